// Reading the attributes of one element of a small XML document (a flat
// package's PackageInfo).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The attributes of the first element named tag in xml, with the five
// predefined entities decoded; none when xml has no such element.
std::optional<std::map<std::string, std::string>> elementAttributes(std::string_view xml,
                                                                    std::string_view tag);
