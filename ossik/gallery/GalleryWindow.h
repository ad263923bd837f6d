// The example program's window: a text area that marks emoji as they are
// typed (with what the emoji layout manager draws of it below), the six
// toolbar pictures, and a button that opens a preferences window of two
// panes.
#pragma once

#include <QWidget>
#include <memory>

class QPlainTextEdit;
class QXDefaults;
class QXPreferences;

class GalleryWindow : public QWidget {
 public:
  explicit GalleryWindow(QXDefaults& defaults);
  ~GalleryWindow() override;

  QPlainTextEdit* textArea() const { return textArea_; }
  QXPreferences& preferences() const { return *preferences_; }

 private:
  void addToolbar();
  void addPreferences(QXDefaults& defaults);

  QPlainTextEdit* textArea_ = nullptr;
  std::unique_ptr<QXPreferences> preferences_;
};
