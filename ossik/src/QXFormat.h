// Filling message templates: "%@" templates, and printf-style ones.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// templ with its "%@" placeholders replaced by texts in order; a placeholder
// with no text left stays as it is, texts left over are dropped.
std::string QXFormat(std::string_view templ, std::initializer_list<std::string_view> texts);

// The text of format filled with the arguments as printf fills them (%s for
// a string's bytes). Never fails; a bad format gives the empty string.
std::string QXPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
