// The window's view for norvane-install: progress on a stream (standard
// error), alerts as lines, nothing else shown.
//
// Only the batch's status texts are printed, while the progress bar is
// shown: on a terminal as one line rewritten in place and cleared when the
// bar goes or a line is printed, otherwise as lines, thinned so that a text
// that differs from the last printed one only in its numbers (a download's
// progress) is not printed again. A line from elsewhere (the log) clears the
// rewritten line first, which is then drawn again under it. Control
// characters in the texts (which may come from the index) are printed
// escaped (qx_escape_controls).
#pragma once

#include <cstdio>
#include <string>

#include "NVWindowView.h"

class NVTextView final : public NVWindowView {
 public:
  // Prints on stream (not owned); rewrites one line when onTerminal.
  NVTextView(std::FILE* stream, bool onTerminal);

  void setHeadline(const std::string&) override {}
  void setSubline(const std::string&) override {}
  void setStatus(const std::string& text) override;
  void setBarVisible(bool visible) override;
  void setBarValue(double) override {}
  void setSpinning(bool) override {}
  void setButton(const std::string&, bool, bool) override {}
  void reloadTable() override {}
  void selectRow(int) override {}
  void setDetail(const NVStyledText&) override {}
  // Prints the message and each paragraph of the informative text as a line;
  // awaits no answer (the tool asks nothing).
  void showAlert(const NVAlert& alert, std::function<void(size_t button)> answer) override;
  bool sheetOpen() const override { return false; }
  void beep() override {}
  void openURL(const std::string& address) override;
  void openFile(const std::string& path) override;
  void revealFile(const std::string& path) override;
  void quit(double) override {}

  // Prints text as a line of its own: on a terminal, not on the open
  // progress line, which is drawn again below it.
  void printLine(const std::string& text);

 private:
  void line(const std::string& text);
  // Draws the progress line anew on the terminal.
  void drawProgress();
  // Clears the rewritten line, if one is open.
  void endLine();

  std::FILE* stream_;
  bool onTerminal_;
  bool barVisible_ = false;
  bool lineOpen_ = false;
  std::string lastShape_;
  std::string progress_;  // the terminal's progress text
};
