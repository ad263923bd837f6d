// An attached image is read-only for everyone but its owner, as a Mac mounts
// one: nothing unpacked keeps a write bit for group or others, nor a set-id
// bit, whatever mode the image gives it.
#pragma once

#include <optional>
#include <string>

// Takes those bits off every entry under folder (links themselves are
// neither followed nor changed). Answers none, or the reason it stopped.
// folder must be reachable by its owner alone while this runs.
[[nodiscard]] std::optional<std::string> closeToOthers(const std::string& folder);
