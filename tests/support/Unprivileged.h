// Tests that run as root and need the view of an ordinary user: a child
// process with uid and gid 65534 (nobody, nogroup), and a set-user-id root
// stand-in for the elevation command that such a child may use.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "TempDir.h"

inline constexpr unsigned kNobody = 65534;

// How a child ended: its exit status (-1 when killed) and what its body returned.
struct ChildOutcome {
  int status = -1;
  std::string result;
};

// Runs body in a forked child with uid and gid 65534 and no other groups
// (or as this process's user with asNobody false). The child must not use
// gtest assertions; it hands its findings back as body's result.
ChildOutcome runInChild(const std::function<std::string()>& body, bool asNobody = true);

// A folder holding the fake elevation command (set-user-id root, runnable
// only by group 65534) and a small bundle with the root helper and the tool
// stand-ins, all reachable by the unprivileged child. While it lives,
// NORVANE_ELEVATE and NORVANE_BUNDLE name them.
class FakeElevation {
 public:
  FakeElevation();
  ~FakeElevation();
  FakeElevation(const FakeElevation&) = delete;
  FakeElevation& operator=(const FakeElevation&) = delete;

  // Later elevations end at once with status (126: the dialog was
  // dismissed); none: they run the helper as root again.
  void answer(std::optional<int> status) const;
  // How many times the elevation command has run.
  int prompts() const;
  const std::string& bundle() const { return bundle_; }

 private:
  std::optional<TempDir> dir_;
  std::string folder_;
  std::string bundle_;
  std::optional<std::string> oldElevate_;
  std::optional<std::string> oldBundle_;
};

// Gives path and everything under it to uid and gid 65534.
void giveToNobody(const std::string& path);
