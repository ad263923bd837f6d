// Environment values that fixtures set for a test and put back afterwards.
#pragma once

#include <optional>
#include <string>

// The value of the environment variable name, or none when it is not set.
std::optional<std::string> environmentValue(const char* name);

// Sets name to value, or removes it when value is none.
void setEnvironmentValue(const char* name, const std::optional<std::string>& value);
