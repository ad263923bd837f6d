// Small text helpers of the kit.
#pragma once

#include <string>
#include <string_view>

// Turns an error fragment into a sentence: the first character in upper case
// and a "." appended unless it already ends in ".", "?" or "!". An empty or
// missing fragment gives the empty string.
std::string QXSentence(std::string_view fragment);
