// Filling a message template: each "%@" takes the next text, in order.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// templ with its "%@" placeholders replaced by texts in order; a placeholder
// with no text left stays as it is, texts left over are dropped.
std::string QXFormat(std::string_view templ, std::initializer_list<std::string_view> texts);
