// The detail pane: the controller's styled runs as rich text in a read-only,
// selectable text view.
//
// Every run's text goes in as plain text, so markup in the index shows as
// written. A link run is a clickable link: the controller makes one only for
// an address that the browser may open. The text sits 6 points in from the
// sides and 8 from the top and bottom.
//
// From the keyboard, Tab moves through the links before it leaves the pane,
// and Return, Enter or Space chooses the focused link (ahead of the window's
// default button).
#pragma once

#include <QTextBrowser>

#include "NVWindowView.h"

class NVDetailView : public QTextBrowser {
  Q_OBJECT
 public:
  explicit NVDetailView(QWidget* parent = nullptr);

  // Replaces the whole content with text.
  void setRuns(const NVStyledText& text);
  // The address of the link that has the keyboard focus; empty for none.
  QString focusedLink() const;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 signals:
  // A link was clicked; its address is one the browser may open.
  void linkChosen(const QString& address);
};

// The character format of a run of style (without its link address).
QTextCharFormat NVFormatOf(NVTextStyle style);
