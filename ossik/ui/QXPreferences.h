// The kit's preferences window: a window with a row of pane buttons, one per
// pane, that shows one pane at a time, fits its height to the pane, and
// remembers across launches which pane was shown last and where it stood.
//
// The owner builds each pane with the builders below, wires its controls
// with QXTakes, adds the panes and calls show. The window object owns the
// window and, through it, the panes. Closing the window only hides it; the
// next show brings the same window back.
//
// Two settings are kept per window name n in the store given at making:
//   n + " pane"  the identifier of the pane shown last
//   n + " at"    the window's top-left corner as point text "{x, y}", in
//                this host's screen coordinates (y growing downwards)
// The content area below the pane buttons is always exactly as high as the
// pane shown; a switch keeps the window's top edge and width.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QXResources.h"

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QToolBar;
class QWidget;
class QXDefaults;
class QXPreferences;

// Told about pane switches and the closing; each call is optional.
class QXPreferencesDelegate {
 public:
  virtual ~QXPreferencesDelegate() = default;
  virtual void preferencesWillShowPane(QXPreferences& /*window*/, const QString& /*pane*/) {}
  virtual void preferencesDidShowPane(QXPreferences& /*window*/, const QString& /*pane*/) {}
  virtual void preferencesWillClose(QXPreferences& /*window*/) {}
};

class QXPreferences : public QObject {
  Q_OBJECT

 public:
  // A window named name, with no panes and not on screen, whose settings
  // go to defaults (which must outlive it).
  QXPreferences(const QString& name, QXDefaults& defaults);
  ~QXPreferences() override;

  // Adds view as the last pane, with its button labelled label and showing
  // QXPrefsPicture(picture); no picture name asks for "prefs-.png".
  void addPane(QWidget* view, const QString& identifier, const QString& label,
               const std::optional<QString>& picture);
  // Puts the window in front. The first time with panes it shows the saved
  // pane (the first when that is missing or unknown) and moves the window to
  // the saved place, or centres it without one.
  void show();
  // Switches to the pane; nothing for an unknown identifier or the pane shown.
  void showPane(const QString& identifier);
  // showPane of the button's identifier.
  void pickPane(QAction* item);
  // The identifier of the pane on screen, or none.
  std::optional<QString> shown() const;
  QWidget* window() const { return window_.get(); }
  // The area below the pane buttons that holds the pane shown.
  QWidget* contentArea() const { return content_; }
  QToolBar* toolbar() const { return toolbar_; }
  // The delegate is not owned; none for no delegate.
  void setDelegate(QXPreferencesDelegate* delegate) { delegate_ = delegate; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void endEditing();
  void windowWillClose();
  void windowDidMove();
  void fitTo(int contentHeight);
  std::string key(const char* suffix) const;

  QString name_;
  QXDefaults& defaults_;
  QStringList idents_;
  QStringList labels_;
  std::vector<QWidget*> views_;
  QStringList kinds_;
  std::vector<QAction*> items_;
  QWidget* shown_ = nullptr;
  QXPreferencesDelegate* delegate_ = nullptr;
  std::unique_ptr<QWidget> window_;
  QToolBar* toolbar_ = nullptr;
  QActionGroup* group_ = nullptr;
  QWidget* content_ = nullptr;
  QPoint lastPlace_;
};

// Pane builders. Coordinates are points in the pane with y growing upwards,
// converted once to Qt's here; every control is added to the pane.

// The picture of the resource "prefs-" + kind + ".png" in folder (the
// program's resource folder unless given), or a null pixmap without one.
QPixmap QXPrefsPicture(const QString& kind, const QString& folder = QXResourceFolder());
// An empty pane 500 points wide and height high.
QWidget* QXPrefsPane(int height);
// A right-aligned label at (12, y + 2), 116 x 17, system font 13 points.
QLabel* QXPrefsLabel(QWidget* pane, int y, const QString& text);
// An editable field at (136, y), 344 x 22, showing placeholder when empty;
// a password field when secure.
QLineEdit* QXPrefsField(QWidget* pane, int y, const std::optional<QString>& placeholder,
                        bool secure);
// A grey hint (white level 0.33) at (138, y), 342 wide and lines x 14 + 2
// high, system font 11 points.
QLabel* QXPrefsHint(QWidget* pane, int y, int lines, const QString& text);
// Calls action with control whenever the control is used: a field when its
// editing ends (Return, or the field losing the keyboard), a button when
// pressed. Other controls are left alone.
void QXTakes(QWidget* control, std::function<void(QWidget*)> action);
