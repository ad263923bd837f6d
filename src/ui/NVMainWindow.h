// The main window on Qt: the view that draws what NVWindow tells it and hands
// the user's actions back to it.
//
// The content area is laid out by NVLayoutFor from its size, when it is made
// and after every resize; the split between the table and the detail pane is
// set once, at half its height, and is the user's afterwards. The frame is read
// from the settings store when the window is made, placed on the screen's
// available area (moved, and shrunk where it must be), and written back when
// it is hidden or closed.
//
// The keyboard reaches everything: Tab goes table, detail pane (and its
// links), button; F10 and Alt with a title's underlined letter open the
// menus; the focused view wears a frame in the selection's colour. Every
// view a person uses has a name for screen readers. The window is also the first responder of the
// menu bar: it answers the "Packages" commands (asking the controller whether they are enabled and
// how they are titled), the window commands and, through the focused text, the edit commands.
#pragma once

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <functional>

#include "NVMenuBar.h"
#include "NVPackageModel.h"
#include "NVWindowView.h"

class NVDetailView;
class NVIcons;
class NVSpinner;
class NVTable;
class NVWindow;
class QLabel;
class QMenu;

class QProgressBar;
class QPushButton;
class QSplitter;
class QXDefaults;

class NVMainWindow : public QMainWindow, public NVWindowView, public NVResponder {
  Q_OBJECT
 public:
  // The window with its menu bar (the Help item titled siteHost; actions the
  // window does not answer go to application), laid out for the frame saved
  // in defaults or at the default size, drawing package pictures with icons.
  // Not shown yet.
  NVMainWindow(QXDefaults& defaults, NVIcons& icons, const QString& siteHost,
               NVResponder* application);
  ~NVMainWindow() override;

  // The controller this window draws for (not owned); rows come from it.
  void attach(NVWindow* controller);
  NVMenuBar& menus() const { return *menus_; }
  // What quit does: the application's end, now or after a delay.
  void setQuitter(std::function<void(double delaySeconds)> quitter) {
    quitter_ = std::move(quitter);
  }

  // The views, for the application and the tests.
  QWidget* content() const { return centralWidget(); }
  QLabel* headline() const { return headline_; }
  QLabel* subline() const { return subline_; }
  QLabel* statusLine() const { return status_; }
  QProgressBar* bar() const { return bar_; }
  NVSpinner* spinner() const { return spinner_; }
  QSplitter* split() const { return split_; }
  NVTable* table() const { return table_; }
  NVDetailView* detail() const { return detail_; }
  QPushButton* button() const { return button_; }
  QLabel* iconView() const { return icon_; }
  NVPackageModel& model() { return model_; }
  QMessageBox* sheet() const { return sheet_; }

  // The context menu of row, built from the controller's entries, each
  // validated; nullptr when the row has none.
  QMenu* menuForRow(int row);
  // Writes the frame to the settings store.
  void saveFrame();

  // NVWindowView
  void setHeadline(const std::string& text) override;
  void setSubline(const std::string& text) override;
  void setStatus(const std::string& text) override;
  void setBarVisible(bool visible) override;
  void setBarValue(double fraction) override;
  void setSpinning(bool spinning) override;
  void setButton(const std::string& title, bool enabled, bool isDefault) override;
  void reloadTable() override;
  void selectRow(int row) override;
  void setDetail(const NVStyledText& text) override;
  void showAlert(const NVAlert& alert, std::function<void(size_t button)> answer) override;
  bool sheetOpen() const override;
  void beep() override;
  void openURL(const std::string& address) override;
  void openFile(const std::string& path) override;
  void revealFile(const std::string& path) override;
  void quit(double delaySeconds) override;

  // NVResponder
  bool respondsTo(std::string_view action) const override;
  bool validate(std::string_view action, QAction& item) override;
  void perform(std::string_view action) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void build();
  void layOut();
  void setUpKeyboard();
  // Gives the views their names for screen readers.
  void nameViews();
  // Places the window on its screen, with the saved frame when there is one.
  void placeFrame();
  // The least frame: the least content area under the menu bar.
  QSize leastSize() const;
  void userSelected();
  void pressDefaultButton();
  void commandsChanged();

  QXDefaults& defaults_;
  NVIcons& icons_;
  NVWindow* controller_ = nullptr;
  NVMenuBar* menus_ = nullptr;
  std::function<void(double)> quitter_;
  NVPackageModel model_;
  bool selecting_ = false;
  bool splitSet_ = false;

  QLabel* icon_ = nullptr;
  QLabel* headline_ = nullptr;
  QLabel* subline_ = nullptr;
  NVSpinner* spinner_ = nullptr;
  QSplitter* split_ = nullptr;
  NVTable* table_ = nullptr;
  NVDetailView* detail_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* button_ = nullptr;
  QPointer<QMessageBox> sheet_;
};
