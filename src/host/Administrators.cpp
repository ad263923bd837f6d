/*
 * Turns owners as a Mac writes them into ones this host knows, by looking up at each call which
 * administrators' group exists here.
 */
#include "host/Administrators.h"

#include <grp.h>

#include <vector>

namespace host {

namespace {

bool groupExists(const char* name) {
  group entry{};
  group* found = nullptr;
  std::vector<char> buffer(16384);
  return getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) == 0 && found;
}

}  // namespace

std::string administratorsGroup() {
  for (const char* name : {"admin", "sudo", "wheel"})
    if (groupExists(name)) return name;
  return "root";
}

std::string ownerOnHost(std::string_view owner) {
  constexpr std::string_view admin = ":admin";
  if (!owner.ends_with(admin)) return std::string(owner);
  // The + 1 keeps the colon: for "root:admin", 10 - 6 + 1 = 5 leaves "root:".
  return std::string(owner.substr(0, owner.size() - admin.size() + 1)) + administratorsGroup();
}

}  // namespace host
