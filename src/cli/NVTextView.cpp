/*
 * Turns the window's status and alert calls into text on a stream. lineOpen_ records that an
 * unfinished progress line is on the terminal; finished lines go through line(), which erases it
 * first so that the two never share a row.
 */
#include "NVTextView.h"

#include <algorithm>
#include <cctype>

#include "QXText.h"

namespace {

// text without its digits: the part of a progress text that says what happens.
std::string shapeOf(const std::string& text) {
  std::string shape = text;
  std::erase_if(shape, [](unsigned char c) { return std::isdigit(c) != 0; });
  return shape;
}

}  // namespace

NVTextView::NVTextView(std::FILE* stream, bool onTerminal)
    : stream_(stream), onTerminal_(onTerminal) {}

void NVTextView::setStatus(const std::string& text) {
  if (!barVisible_ || text.empty()) return;
  if (onTerminal_) {
    progress_ = text;
    drawProgress();
    return;
  }
  // "12 of 40 MB" and "13 of 40 MB" both reduce to " of  MB", so the second is dropped.
  std::string shape = shapeOf(text);
  if (shape == lastShape_) return;
  lastShape_ = std::move(shape);
  line(text);
}

void NVTextView::setBarVisible(bool visible) {
  if (!visible) endLine();
  barVisible_ = visible;
  // Forgetting the shape lets the next batch print its first text even if it matches the last one
  // printed.
  lastShape_.clear();
}

void NVTextView::showAlert(const NVAlert& alert, std::function<void(size_t)>) {
  endLine();
  line(alert.message);
  size_t start = 0;
  while (start <= alert.informative.size()) {
    // The min turns "not found" into the text's end: "a\n\nb" prints "a", goes on at 3, prints "b"
    // and ends with start at 6.
    const size_t end = std::min(alert.informative.find("\n\n", start), alert.informative.size());
    if (end > start) line(alert.informative.substr(start, end - start));
    start = end + 2;
  }
}

void NVTextView::openURL(const std::string& address) { line("open " + address); }
void NVTextView::openFile(const std::string& path) { line("open " + path); }
void NVTextView::revealFile(const std::string& path) { line("reveal " + path); }

void NVTextView::printLine(const std::string& text) {
  // Read before line(), which resets lineOpen_.
  const bool progressShown = lineOpen_;
  line(text);
  if (progressShown) drawProgress();
}

void NVTextView::drawProgress() {
  std::fprintf(stream_, "\r%s\033[K", qx_escape_controls(progress_).c_str());
  std::fflush(stream_);
  lineOpen_ = true;
}

void NVTextView::line(const std::string& text) {
  endLine();
  std::fprintf(stream_, "%s\n", qx_escape_controls(text).c_str());
  std::fflush(stream_);
}

void NVTextView::endLine() {
  if (!lineOpen_) return;
  std::fputs("\r\033[K", stream_);
  std::fflush(stream_);
  lineOpen_ = false;
}
