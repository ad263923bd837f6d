#include "NVBatchNeeders.h"

#include <algorithm>
#include <set>
#include <vector>

#include "NVPrograms.h"
#include "NVWindow.h"

namespace {

// The member of batch that needs added, asking each member in turn (the
// whole walk per member; used only where the one walk cannot answer).
NVPackageRef neederOf(const NVWindow& window, const NVPackageList& batch,
                      const NVPackageRef& added) {
  for (const NVPackageRef& member : batch) {
    if (member == added) continue;
    const NVPackageList required = window.requirementsOf(member);
    const std::vector<std::string> programs = NVProgramsOf(*member);
    if (std::find(required.begin(), required.end(), added) != required.end() ||
        std::find(programs.begin(), programs.end(), added->ident()) != programs.end())
      return member;
  }
  return nullptr;
}

// Marks every requirement that member reaches and no earlier member did with
// member. A requirement marked before is not walked again: what it reaches
// was marked when it was. Answers whether member reaches itself.
bool markRequirements(const NVWindow& window, const NVPackageRef& member,
                      std::map<NVPackageRef, NVPackageRef>& marks) {
  bool reachesItself = false;
  std::vector<NVPackageRef> toWalk{member};
  while (!toWalk.empty()) {
    const NVPackageRef at = toWalk.back();
    toWalk.pop_back();
    for (const std::string& ident : at->requiredIds()) {
      const NVPackageRef required = window.package(ident);
      if (required == member) reachesItself = true;
      if (!required || required == member || !marks.try_emplace(required, member).second) continue;
      toWalk.push_back(required);
    }
  }
  return reachesItself;
}

}  // namespace

std::map<NVPackageRef, NVPackageRef> NVFirstNeeders(const NVWindow& window,
                                                    const NVPackageList& batch) {
  std::map<NVPackageRef, size_t> position;
  for (size_t i = 0; i < batch.size(); ++i) position.try_emplace(batch[i], i);
  std::map<NVPackageRef, NVPackageRef> byRequirement, byProgram;
  // A member that reaches itself is the one requirement its own walk leaves
  // unmarked, and a later walk may pass it by: it is asked about in full.
  std::set<NVPackageRef> onACycle;
  for (const NVPackageRef& member : batch) {
    if (markRequirements(window, member, byRequirement)) onACycle.insert(member);
    for (const std::string& ident : NVProgramsOf(*member))
      if (const NVPackageRef program = window.package(ident); program && program != member)
        byProgram.try_emplace(program, member);
  }
  std::map<NVPackageRef, NVPackageRef> needers;
  for (const NVPackageRef& member : batch) {
    if (onACycle.count(member)) {
      if (const NVPackageRef needer = neederOf(window, batch, member)) needers[member] = needer;
      continue;
    }
    NVPackageRef first;
    for (const auto* marks : {&byRequirement, &byProgram}) {
      const auto found = marks->find(member);
      if (found == marks->end() || !position.count(found->second)) continue;
      if (!first || position[found->second] < position[first]) first = found->second;
    }
    if (first) needers[member] = first;
  }
  return needers;
}
