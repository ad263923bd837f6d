#include "QXFormat.h"

std::string QXFormat(std::string_view templ, std::initializer_list<std::string_view> texts) {
  std::string out;
  auto next = texts.begin();
  size_t start = 0;
  for (size_t at = templ.find("%@"); at != std::string_view::npos && next != texts.end();
       at = templ.find("%@", start)) {
    out.append(templ.substr(start, at - start));
    out.append(*next++);
    start = at + 2;
  }
  out.append(templ.substr(start));
  return out;
}
