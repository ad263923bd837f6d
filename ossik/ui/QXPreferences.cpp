/*
 * Runs a window that shows one of several panes under a row of exclusive buttons, and supplies the
 * helpers that build those panes. A button press and the first show both end in showPane, which
 * finishes pending edits, swaps the views, refits the window and saves the identifier. An event
 * filter on the window catches moves, to save the place, and closing, to finish edits and tell the
 * delegate. Identifiers, labels, views and actions sit in parallel lists, so one index serves them
 * all.
 */
#include "QXPreferences.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QToolBar>

#include "QXControls.h"
#include "QXDefaults.h"

namespace {

constexpr int kPaneWidth = 500;
constexpr int kFirstContentHeight = 200;

QString pointText(QPoint point) { return QString("{%1, %2}").arg(point.x()).arg(point.y()); }

// Accepts just the form pointText writes, such as "{200, 160}"; other text counts as no saved
// place, and show then centres the window.
std::optional<QPoint> pointFrom(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  static const QRegularExpression form(R"(^\{(-?\d+), (-?\d+)\}$)");
  const auto match = form.match(QString::fromStdString(*text));
  if (!match.hasMatch()) return std::nullopt;
  return QPoint(match.captured(1).toInt(), match.captured(2).toInt());
}

// The Qt frame of a rectangle given with y growing upwards from the pane's bottom.
QRect flipped(const QWidget* pane, int x, int y, int width, int height) {
  // In a pane 200 high, a field at y 150 and 22 high gets the top 200 - 150 - 22 = 28. The pane's
  // height must be final by then, since a later resize does not convert again.
  return QRect(x, pane->height() - y - height, width, height);
}

}  // namespace

QXPreferences::QXPreferences(const QString& name, QXDefaults& defaults)
    : name_(name), defaults_(defaults), window_(std::make_unique<QWidget>()) {
  window_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint);
  window_->setWindowTitle("Preferences");
  toolbar_ = new QToolBar(window_.get());
  toolbar_->setObjectName(name + " tabs");
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar_->setIconSize(QSize(32, 32));
  group_ = new QActionGroup(toolbar_);
  group_->setExclusive(true);
  content_ = new QWidget(window_.get());
  window_->setGeometry(200, 160, kPaneWidth, toolbar_->sizeHint().height() + kFirstContentHeight);
  fitTo(kFirstContentHeight);
  // Set before the filter is installed, so that the starting place does not count as a move and
  // get saved over the stored one.
  lastPlace_ = window_->geometry().topLeft();
  window_->installEventFilter(this);
}

// The window is destroyed after this body, and events sent during its teardown must not reach a
// filter whose object is already going away.
QXPreferences::~QXPreferences() { window_->removeEventFilter(this); }

void QXPreferences::addPane(QWidget* view, const QString& identifier, const QString& label,
                            const std::optional<QString>& picture) {
  idents_.append(identifier);
  labels_.append(label);
  views_.push_back(view);
  kinds_.append(picture.value_or(QString()));
  view->setParent(content_);
  // Qt shows a parent's children along with it unless they were hidden explicitly; without this,
  // the panes would appear on top of one another.
  view->hide();
  // An action made with a group as its parent joins that group, so checking one button unchecks
  // the others.
  auto* item = new QAction(label, group_);
  item->setData(identifier);
  item->setCheckable(true);
  if (const QPixmap icon = QXPrefsPicture(kinds_.last()); !icon.isNull()) item->setIcon(icon);
  connect(item, &QAction::triggered, this, [this, item] { pickPane(item); });
  toolbar_->addAction(item);
  items_.push_back(item);
  toolbar_->resize(window_->width(), toolbar_->sizeHint().height());
}

void QXPreferences::show() {
  // Once a pane is shown this is skipped, so reopening keeps the pane and place the window had.
  if (!shown_ && !views_.empty()) {
    const auto saved = defaults_.string(key(" pane"));
    const QString pane = saved ? QString::fromStdString(*saved) : QString();
    // The pane is shown before the window is placed because it sets the height that centring works
    // from.
    showPane(idents_.contains(pane) ? pane : idents_.first());
    if (const auto place = pointFrom(defaults_.string(key(" at")))) {
      window_->move(*place);
    } else if (const QScreen* screen = window_->screen()) {
      QRect frame = window_->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      window_->move(frame.topLeft());
    }
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void QXPreferences::showPane(const QString& identifier) {
  const qsizetype index = idents_.indexOf(identifier);
  if (index < 0 || views_[index] == shown_) return;
  QWidget* view = views_[index];
  // Comes before the switch, so a field's action runs while its own pane is still the one shown.
  endEditing();
  if (delegate_) delegate_->preferencesWillShowPane(*this, identifier);
  if (shown_) shown_->hide();
  // The pane's own height decides the window's, so it must be set before the pane is shown.
  fitTo(view->height());
  view->move(0, 0);
  view->show();
  shown_ = view;
  window_->setWindowTitle(labels_[index]);
  // Checking an action from code does not emit triggered, so this does not lead back into
  // pickPane.
  items_[index]->setChecked(true);
  // A place that cannot be written only forgets the pane for the next run.
  static_cast<void>(defaults_.setString(key(" pane"), identifier.toStdString()));
  if (delegate_) delegate_->preferencesDidShowPane(*this, identifier);
}

void QXPreferences::pickPane(QAction* item) { showPane(item->data().toString()); }

// Closing leaves shown_ as it is, so the last pane is still answered while the window is hidden.
std::optional<QString> QXPreferences::shown() const {
  for (std::size_t i = 0; i < views_.size(); ++i)
    if (views_[i] == shown_) return idents_[static_cast<qsizetype>(i)];
  return std::nullopt;
}

// Makes the content area contentHeight high below the pane buttons. Qt keeps
// a window's top-left corner when it is resized, so the top edge stays.
void QXPreferences::fitTo(int contentHeight) {
  // Asked anew each time, because added buttons can change the height. With 60 for the buttons and
  // 200 of content, the window becomes 260 high.
  const int buttons = toolbar_->sizeHint().height();
  toolbar_->setGeometry(0, 0, window_->width(), buttons);
  content_->setGeometry(0, buttons, window_->width(), contentHeight);
  window_->resize(window_->width(), buttons + contentHeight);
}

// A field being typed in delivers its edit when it loses the keyboard.
void QXPreferences::endEditing() {
  if (QWidget* editing = window_->focusWidget()) editing->clearFocus();
}

bool QXPreferences::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_.get() && event->type() == QEvent::Close) windowWillClose();
  if (watched == window_.get() && event->type() == QEvent::Move) windowDidMove();
  // The base answers false, so the window still handles the close or move itself.
  return QObject::eventFilter(watched, event);
}

void QXPreferences::windowWillClose() {
  // Edits are delivered first, so that the delegate is told after the fields' actions have run.
  endEditing();
  if (delegate_) delegate_->preferencesWillClose(*this);
}

// Qt also reports a move when a window is first shown and its frame becomes
// known; only a new place of its content is a move. The frame's corner is
// saved, as move() takes it.
void QXPreferences::windowDidMove() {
  const QPoint content = window_->geometry().topLeft();
  if (content == lastPlace_) return;
  lastPlace_ = content;
  // A place that cannot be written only forgets where the window stood.
  static_cast<void>(
      defaults_.setString(key(" at"), pointText(window_->frameGeometry().topLeft()).toStdString()));
}

std::string QXPreferences::key(const char* suffix) const { return name_.toStdString() + suffix; }

QPixmap QXPrefsPicture(const QString& kind, const QString& folder) {
  const QString path = folder + "/prefs-" + kind + ".png";
  return QFile::exists(path) ? QPixmap(path) : QPixmap();
}

// The pane has no parent yet; the caller owns it until addPane hands it to the window.
QWidget* QXPrefsPane(int height) {
  auto* pane = new QWidget;
  pane->resize(kPaneWidth, height);
  return pane;
}

QLabel* QXPrefsLabel(QWidget* pane, int y, const QString& text) {
  // At y 150 in a pane 200 high the label's top is 31, three below that of a field at the same y,
  // which puts the text beside the field's.
  QLabel* label = QXLabel(pane, flipped(pane, 12, y + 2, 116, 17), text, 13, false);
  label->setAlignment(Qt::AlignRight | Qt::AlignTop);
  return label;
}

QLineEdit* QXPrefsField(QWidget* pane, int y, const std::optional<QString>& placeholder,
                        bool secure) {
  auto* field = new QLineEdit(pane);
  // Starts 8 to the right of the label's edge at 128 and ends at 480, as the hint does.
  field->setGeometry(flipped(pane, 136, y, 344, 22));
  if (secure) field->setEchoMode(QLineEdit::Password);
  if (placeholder) field->setPlaceholderText(*placeholder);
  return field;
}

QLabel* QXPrefsHint(QWidget* pane, int y, int lines, const QString& text) {
  // Two lines give a height of 2 x 14 + 2 = 30.
  QLabel* hint = QXLabel(pane, flipped(pane, 138, y, 342, lines * 14 + 2), text, 11, false);
  QPalette palette = hint->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.33, 0.33, 0.33));
  hint->setPalette(palette);
  return hint;
}

// The control is also the connection's context, so the connection ends with it and the captured
// pointer is not used after the control is gone.
void QXTakes(QWidget* control, std::function<void(QWidget*)> action) {
  if (auto* field = qobject_cast<QLineEdit*>(control))
    QObject::connect(field, &QLineEdit::editingFinished, field,
                     [field, action = std::move(action)] { action(field); });
  else if (auto* button = qobject_cast<QAbstractButton*>(control))
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [button, action = std::move(action)] { action(button); });
}
