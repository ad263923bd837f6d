/*
 * Builds the main window, shows in its views what the controller sends and passes the user's input
 * back. The constructor makes the menu bar, then the views, then places the frame; until attach is
 * called there are no rows and the controller's commands stay disabled. Menu actions arrive as
 * strings through respondsTo, validate and perform, and become controller commands, window
 * operations or slots of the focused view. While selecting_ is set, selection changes are the
 * program's own and are not reported back. Changes of the button, rows or selection end in
 * commandsChanged, which validates the menus again.
 */
#include "NVMainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QUrl>
#include <array>
#include <utility>

#include "NVCells.h"
#include "NVDetailView.h"
#include "NVIcons.h"
#include "NVLayout.h"
#include "NVProgramIcon.h"
#include "NVSpinner.h"
#include "NVStyle.h"
#include "NVTable.h"
#include "NVWindow.h"
#include "NVWindowFrame.h"
#include "QXControls.h"
#include "QXDefaults.h"

namespace {

// The names must match the action strings in NVMenuTable, or the item finds no command here. Keep
// the count in the type equal to the entries: one too many leaves a blank entry that would match
// an empty action.
constexpr std::array<std::pair<std::string_view, NVCommand>, 9> commands{{
    {"checkNow:", NVCommand::CheckNow},
    {"installTicked:", NVCommand::InstallTicked},
    {"tickUpdates:", NVCommand::TickUpdates},
    {"untickAll:", NVCommand::UntickAll},
    {"stop:", NVCommand::Stop},
    {"openPackage:", NVCommand::OpenPackage},
    {"showInFinder:", NVCommand::ShowInFinder},
    {"openWebPage:", NVCommand::OpenWebPage},
    {"openNotes:", NVCommand::OpenNotes},
}};

// The edit commands, done by the focused view's slot of the same name.
constexpr std::array<std::pair<std::string_view, const char*>, 6> editing{{
    {"undo:", "undo()"},
    {"redo:", "redo()"},
    {"cut:", "cut()"},
    {"copy:", "copy()"},
    {"paste:", "paste()"},
    {"selectAll:", "selectAll()"},
}};

std::optional<NVCommand> commandOf(std::string_view action) {
  for (const auto& [name, command] : commands)
    if (name == action) return command;
  return std::nullopt;
}

// The focused view's slot for an edit action, or nullptr.
const char* editSlotOf(std::string_view action) {
  // The slot is looked up by its full signature, such as "copy()", in the focused view's meta
  // object. With no focus, or a view without that slot, the result is nullptr and the window does
  // not answer the edit action.
  QWidget* focus = QApplication::focusWidget();
  for (const auto& [name, slot] : editing)
    if (name == action && focus && focus->metaObject()->indexOfSlot(slot) >= 0) return slot;
  return nullptr;
}

// Each name here needs its own branch in perform; respondsTo claims the action on the strength of
// this test.
bool isWindowAction(std::string_view action) {
  return action == "performClose:" || action == "performMiniaturize:" || action == "performZoom:";
}

QString text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

NVMainWindow::NVMainWindow(QXDefaults& defaults, NVIcons& icons, const QString& siteHost,
                           NVResponder* application)
    : defaults_(defaults), icons_(icons) {
  setWindowTitle("Norvane");
  // The window comes first in the chain, so the application sees only actions the window does not
  // answer. The menu bar calls respondsTo and validate while it is being made, when controller_ is
  // still null, so the package commands start disabled.
  std::vector<NVResponder*> chain{this};
  if (application) chain.push_back(application);
  menus_ = new NVMenuBar(*menuBar(), siteHost, std::move(chain));
  // The views must exist before placeFrame, which lays them out, and the menus before both, as the
  // menu bar's height is part of the frame.
  build();
  placeFrame();
}

NVMainWindow::~NVMainWindow() = default;

void NVMainWindow::build() {
  auto* content = new QWidget(this);
  setCentralWidget(content);
  content->setMinimumSize(NVMinimumContentSize);
  content->installEventFilter(this);

  icon_ = new QLabel(content);
  icon_->setPixmap(QPixmap::fromImage(NVProgramIcon(48)));
  icon_->setScaledContents(false);
  icon_->setAlignment(Qt::AlignCenter);

  headline_ = QXLabel(content, {}, QString(), 13, false);
  headline_->setFont(NVSystemFont(13, true));
  subline_ = QXLabel(content, {}, QString(), 11, false);
  subline_->setStyleSheet(QString("color: %1").arg(NVGray(64).name()));
  spinner_ = new NVSpinner(content);

  split_ = new QSplitter(Qt::Vertical, content);
  split_->setHandleWidth(NVDividerThickness);
  split_->setChildrenCollapsible(false);
  table_ = new NVTable(split_);
  table_->setModel(&model_);
  table_->setItemDelegate(new NVCells(*table_, icons_));
  table_->setUpColumns();
  table_->setMenuMaker([this](int row) { return menuForRow(row); });
  detail_ = new NVDetailView(split_);
  split_->addWidget(table_);
  split_->addWidget(detail_);

  bar_ = new QProgressBar(content);
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  bar_->hide();
  status_ = QXLabel(content, {}, QString(), 11, false);
  status_->setWordWrap(false);
  status_->setStyleSheet(QString("color: %1").arg(NVGray(51).name()));
  button_ = QXButton(content, {}, "Install", [this](QPushButton*) {
    if (controller_) controller_->pressed();
  });

  // Qt presses a default button on Return by itself only in a QDialog, so this window needs
  // shortcuts. Return and the keypad's Enter are different keys to Qt.
  auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
  auto* enterKey = new QShortcut(QKeySequence(Qt::Key_Enter), this);
  connect(returnKey, &QShortcut::activated, this, &NVMainWindow::pressDefaultButton);
  connect(enterKey, &QShortcut::activated, this, &NVMainWindow::pressDefaultButton);

  // setModel gives the table a new selection model, so this connection must come after it.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &NVMainWindow::userSelected);
  connect(table_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    // The tick column is left out so that two quick clicks on a tick do not also open the package.
    if (controller_ && index.isValid() && index.column() != NVTickColumn)
      controller_->perform(NVCommand::OpenPackage);
  });
  connect(detail_, &NVDetailView::linkChosen, this,
          [this](const QString& address) { openURL(address.toStdString()); });
  connect(&icons_, &NVIcons::arrived, table_->viewport(), qOverload<>(&QWidget::update));

  // F10 opens the menu bar's first menu, as on other desktops.
  auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
  connect(menuKey, &QShortcut::activated, this,
          [this] { menuBar()->setActiveAction(menuBar()->actions().value(0)); });
  setUpKeyboard();
  nameViews();
}

void NVMainWindow::setUpKeyboard() {
  // Tab goes from the table to the detail pane (through its links) to the
  // button, and back with Shift-Tab; nothing else takes the focus.
  for (QWidget* view :
       std::initializer_list<QWidget*>{icon_, headline_, subline_, spinner_, bar_, status_, split_})
    view->setFocusPolicy(Qt::NoFocus);
  table_->setFocusPolicy(Qt::StrongFocus);
  detail_->setFocusPolicy(Qt::StrongFocus);
  button_->setFocusPolicy(Qt::StrongFocus);
  setTabOrder(table_, detail_);
  setTabOrder(detail_, button_);
  // A frame in the focused selection's colour marks the view that has the focus.
  const QString frame =
      QString(
          "NVTable, NVDetailView { border: 1px solid %1; padding: 1px; }"
          "NVTable:focus, NVDetailView:focus { border: 2px solid %2; padding: 0; }")
          .arg(NVGray(160).name(), NVFocusedSelection().name());
  // Border and padding add up to 2 pixels either way, 1 + 1 without the focus and 2 + 0 with it,
  // so the contents do not shift as the focus moves.
  table_->setStyleSheet(frame);
  detail_->setStyleSheet(frame);
}

void NVMainWindow::nameViews() {
  table_->setAccessibleName("Packages");
  table_->setAccessibleDescription("Tick a package to install or update it.");
  detail_->setAccessibleName("Package details");
  icon_->setAccessibleName("Norvane");
  spinner_->setAccessibleName("Checking the site");
  bar_->setAccessibleName("Install progress");
  headline_->setAccessibleDescription("Headline");
  subline_->setAccessibleDescription("Summary");
  status_->setAccessibleDescription("Status");
}

void NVMainWindow::placeFrame() {
  const QRect screen = this->screen()->availableGeometry();
  const int menuHeight = menuBar()->sizeHint().height();
  QRect frame(0, 0, NVDefaultContentSize.width(), NVDefaultContentSize.height() + menuHeight);
  // The first position is 80 from the left and 60 above the bottom of the available area. On an
  // area of 1920 by 1040 at the origin, with a menu bar 22 high, the frame is 642 high and its top
  // is at 1040 - 60 - 642 = 338.
  frame.moveTopLeft(QPoint(screen.x() + 80, screen.y() + screen.height() - 60 - frame.height()));
  // A missing or unusable saved frame leaves the default one in place; either goes through
  // NVFrameOnScreen below.
  if (const auto saved = defaults_.string(NVFrameKey))
    if (const auto restored = NVFrameFrom(*saved, screen)) frame = *restored;
  setGeometry(NVFrameOnScreen(frame, screen, leastSize()));
  // A hidden widget gets its resize event only when shown, so the event filter cannot be relied on
  // here. Activating the layout gives the central widget its new size, which layOut then reads.
  layout()->activate();
  layOut();
}

QSize NVMainWindow::leastSize() const {
  return NVMinimumContentSize + QSize(0, menuBar()->sizeHint().height());
}

void NVMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The frame the window manager draws around the window must fit as well.
  const QRect outer = frameGeometry();
  const QRect inner = geometry();
  // The margins are the window manager's border on each side: a title bar of 30 and edges of 1
  // give 1, 30, 1, 1. With no border there is nothing to add to the frame already placed.
  const QMargins border(inner.left() - outer.left(), inner.top() - outer.top(),
                        outer.right() - inner.right(), outer.bottom() - inner.bottom());
  if (border.isNull()) return;
  const QRect fitted =
      NVFrameOnScreen(outer, screen()->availableGeometry(), leastSize().grownBy(border));
  // The fitting was done on the outer frame, but setGeometry takes the inner one, so the border
  // comes off again. An outer corner at 0, 0 with the border above puts the inner corner at 1, 30.
  if (fitted != outer) setGeometry(fitted - border);
}

bool NVMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == centralWidget() && event->type() == QEvent::Resize) layOut();
  return QMainWindow::eventFilter(watched, event);
}

void NVMainWindow::layOut() {
  const NVWindowFrames frames = NVLayoutFor(centralWidget()->size(), NVTextSizesNow());
  icon_->setGeometry(frames.icon);
  headline_->setGeometry(frames.headline);
  subline_->setGeometry(frames.subline);
  spinner_->setGeometry(frames.spinner);
  split_->setGeometry(frames.split);
  bar_->setGeometry(frames.bar);
  status_->setGeometry(frames.status);
  button_->setGeometry(frames.button);
  if (splitSet_) return;
  // The first call comes from placeFrame, so the split is set before the window shows. The two
  // heights and the divider add up to the frame's height, so the splitter need not rescale them.
  splitSet_ = true;
  const NVSplitHeights heights = NVSplitFor(frames.split.height());
  split_->setSizes({heights.table, heights.detail});
}

void NVMainWindow::saveFrame() {
  // Unsaved, the next run opens the window where it opens the first time.
  static_cast<void>(defaults_.setString(
      NVFrameKey, NVFrameText(geometry(), QGuiApplication::primaryScreen()->availableGeometry())));
}

void NVMainWindow::attach(NVWindow* controller) {
  controller_ = controller;
  // The source holds the plain pointer, so controller must not be null and must live as long as
  // the model may ask for rows.
  model_.setSource(NVRowSource{
      [controller] { return controller->rowCount(); },
      [controller](int row) { return controller->row(row); },
      [controller](int row, bool value) { controller->setTicked(row, value); },
  });
  commandsChanged();
}

// ---- NVWindowView

void NVMainWindow::setHeadline(const std::string& s) { headline_->setText(text(s)); }

void NVMainWindow::setSubline(const std::string& s) { subline_->setText(text(s)); }

void NVMainWindow::setStatus(const std::string& s) {
  status_->setText(status_->fontMetrics().elidedText(text(s), Qt::ElideRight, status_->width()));
  status_->setToolTip(text(s));
  // A screen reader reads the whole text, not the shown cut.
  status_->setAccessibleName(text(s));
}

void NVMainWindow::setBarVisible(bool visible) { bar_->setVisible(visible); }

void NVMainWindow::setBarValue(double fraction) {
  // The fraction is held within 0 to 1 and cut, not rounded, to the bar's 1000 steps: 0.4567 gives
  // 456 and 1.2 gives 1000.
  bar_->setValue(int(std::clamp(fraction, 0.0, 1.0) * bar_->maximum()));
}

void NVMainWindow::setSpinning(bool spinning) { spinner_->setSpinning(spinning); }

void NVMainWindow::setButton(const std::string& title, bool enabled, bool isDefault) {
  button_->setText(text(title));
  button_->setEnabled(enabled);
  button_->setDefault(isDefault);
  commandsChanged();
}

void NVMainWindow::reloadTable() {
  // The flag keeps a selection change caused by the reload from reaching the controller through
  // userSelected.
  selecting_ = true;
  model_.reload();
  selecting_ = false;
  commandsChanged();
}

void NVMainWindow::selectRow(int row) {
  selecting_ = true;
  // Any row outside the model, such as -1, means no selection.
  if (row < 0 || row >= model_.rowCount())
    table_->clearSelection();
  else
    table_->selectRow(row);
  selecting_ = false;
  // userSelected returned early while selecting_ was set, so the menus are validated here instead.
  commandsChanged();
}

void NVMainWindow::setDetail(const NVStyledText& runs) { detail_->setRuns(runs); }

void NVMainWindow::showAlert(const NVAlert& alert, std::function<void(size_t)> answer) {
  auto* box = new QMessageBox(this);
  // The box deletes itself when closed; sheet_ is a QPointer and turns null then, so sheetOpen
  // stays valid afterwards.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setWindowTitle("Norvane");
  box->setIconPixmap(icon_->pixmap().scaled(48, 48));
  box->setTextFormat(Qt::PlainText);
  box->setText(text(alert.message));
  // This must come before the loop, so that the label for the informative text is among those set
  // to plain text.
  box->setInformativeText(text(alert.informative));
  // Texts from the index are shown as written, never read as markup.
  for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  std::vector<QAbstractButton*> buttons;
  for (size_t i = 0; i < alert.buttons.size(); ++i) {
    // The role may decide where the platform places a button, so the answer is the index in
    // alert.buttons, found through the buttons list, and not the position on screen.
    const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
    buttons.push_back(box->addButton(text(alert.buttons[i]), role));
  }
  if (!buttons.empty()) box->setDefaultButton(static_cast<QPushButton*>(buttons.front()));
  // open returns at once and the click comes later, so the list and the answer are captured by
  // value.
  connect(box, &QMessageBox::buttonClicked, this, [buttons, answer](QAbstractButton* clicked) {
    for (size_t i = 0; i < buttons.size(); ++i)
      if (buttons[i] == clicked && answer) answer(i);
  });
  sheet_ = box;
  box->open();
}

bool NVMainWindow::sheetOpen() const { return sheet_ && sheet_->isVisible(); }

void NVMainWindow::beep() { QApplication::beep(); }

void NVMainWindow::openURL(const std::string& address) {
  QDesktopServices::openUrl(QUrl(text(address)));
}

void NVMainWindow::openFile(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(text(path)));
}

void NVMainWindow::revealFile(const std::string& path) {
  // Opens the folder that holds the file, without selecting the file: /a/b.zip opens /a.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(text(path)).absolutePath()));
}

void NVMainWindow::quit(double delaySeconds) {
  if (quitter_) quitter_(delaySeconds);
}

// ---- the user's doing

void NVMainWindow::userSelected() {
  // Without this check a selectRow from the controller would come straight back to it as a choice
  // of the user.
  if (selecting_ || !controller_) return;
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  // An empty selection is reported as -1, the same value selectRow takes for none.
  controller_->selectRow(rows.isEmpty() ? -1 : rows.front().row());
  commandsChanged();
}

void NVMainWindow::pressDefaultButton() {
  // The shortcuts work for the whole window, so the button's state is checked here: Return does
  // nothing unless the button is both the default and enabled.
  if (button_->isDefault() && button_->isEnabled()) button_->click();
}

void NVMainWindow::commandsChanged() {
  if (menus_) menus_->validate();
}

QMenu* NVMainWindow::menuForRow(int row) {
  if (!controller_) return nullptr;
  const std::vector<NVMenuEntry> entries = controller_->menuForRow(row);
  if (entries.empty()) return nullptr;
  auto* menu = new QMenu(this);
  for (const NVMenuEntry& entry : entries) {
    if (entry.separator) {
      menu->addSeparator();
      continue;
    }
    QAction* item = menu->addAction(NVMenuTitle(text(entry.title)));
    const NVCommand command = entry.command;
    connect(item, &QAction::triggered, this, [this, command] {
      // The state may have changed since the menu was shown, so the command is validated once more
      // before it runs.
      if (controller_ && controller_->validate(command).enabled) controller_->perform(command);
    });
    // Validated as the menu shows, once the row is the selected one.
    connect(menu, &QMenu::aboutToShow, item, [this, item, command] {
      const NVMenuState state = controller_->validate(command);
      item->setEnabled(state.enabled);
      // An empty title in the state keeps the one the entry was made with.
      if (!state.title.empty()) item->setText(NVMenuTitle(text(state.title)));
    });
  }
  return menu;
}

void NVMainWindow::closeEvent(QCloseEvent* event) {
  // A refused close leaves the window open and the stored frame untouched.
  if (controller_ && !controller_->windowShouldClose()) return event->ignore();
  saveFrame();
  QMainWindow::closeEvent(event);
}

void NVMainWindow::hideEvent(QHideEvent* event) {
  saveFrame();
  QMainWindow::hideEvent(event);
}

// ---- NVResponder

bool NVMainWindow::respondsTo(std::string_view action) const {
  // The package commands are claimed even without a controller, so that validate can disable them
  // rather than let the search go on to the application.
  return commandOf(action).has_value() || isWindowAction(action) || editSlotOf(action) != nullptr;
}

bool NVMainWindow::validate(std::string_view action, QAction& item) {
  const std::optional<NVCommand> command = commandOf(action);
  // Window and edit actions need no further test: respondsTo has already found the focused view's
  // slot for an edit action.
  if (!command) return true;
  if (!controller_) return false;
  const NVMenuState state = controller_->validate(*command);
  if (!state.title.empty()) item.setText(NVMenuTitle(text(state.title)));
  return state.enabled;
}

void NVMainWindow::perform(std::string_view action) {
  if (const std::optional<NVCommand> command = commandOf(action)) {
    if (controller_) controller_->perform(*command);
  } else if (action == "performClose:") {
    close();
  } else if (action == "performMiniaturize:") {
    showMinimized();
  } else if (action == "performZoom:") {
    isMaximized() ? showNormal() : showMaximized();
  } else if (const char* slot = editSlotOf(action)) {
    // invokeMethod wants the bare name, so the closing "()" is cut off: "selectAll()" has 11
    // characters and gives the 9 of "selectAll". The focused view is not null here, as editSlotOf
    // found a slot in it.
    const QByteArray name(slot, qsizetype(std::string_view(slot).size() - 2));
    QMetaObject::invokeMethod(QApplication::focusWidget(), name.constData());
  }
}
