/*
 * Fills templates by two routes: one copies pieces around each "%@", the other lets vsnprintf
 * measure, then write.
 */
#include "QXFormat.h"

#include <cstdarg>
#include <cstdio>

std::string QXFormat(std::string_view templ, std::initializer_list<std::string_view> texts) {
  std::string out;
  auto next = texts.begin();
  size_t start = 0;
  for (size_t at = templ.find("%@"); at != std::string_view::npos && next != texts.end();
       at = templ.find("%@", start)) {
    out.append(templ.substr(start, at - start));
    out.append(*next++);
    // The search resumes after the placeholder in templ, so a "%@" inside an inserted text is
    // never replaced.
    start = at + 2;
  }
  out.append(templ.substr(start));
  return out;
}

std::string QXPrintf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list again;
  // Measuring uses up arguments, so writing needs its own copy.
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, arguments);
  va_end(arguments);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, format, again);
  }
  va_end(again);
  return text;
}
