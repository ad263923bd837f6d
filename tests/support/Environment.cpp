/*
 * Reads and changes process environment values, keeping a variable that is not set distinct from
 * one holding an empty string.
 */
#include "Environment.h"

#include <stdlib.h>

std::optional<std::string> environmentValue(const char* name) {
  const char* value = getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void setEnvironmentValue(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}
