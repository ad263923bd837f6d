// The "needed by" of a printed batch: the one walk against asking every
// member in full, on random requirement graphs with cycles, requirements
// that are missing from the index and members in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "NVBatchNeeders.h"
#include "WindowFixture.h"

namespace {

class BatchNeeders : public WindowFixture {};

// The first member of batch, other than added, whose requirements hold it.
NVPackageRef askingEveryMember(NVWindow& window, const NVPackageList& batch,
                               const NVPackageRef& added) {
  for (const NVPackageRef& member : batch) {
    const NVPackageList required = window.requirementsOf(member);
    if (member != added && std::find(required.begin(), required.end(), added) != required.end())
      return member;
  }
  return nullptr;
}

TEST_F(BatchNeeders, TheOneWalkFindsWhatAskingEveryMemberFinds) {
  std::mt19937 random(7);
  constexpr int kPackages = 10;
  std::vector<std::string> items;
  for (int i = 0; i < kPackages; ++i) {
    std::string needs;
    for (int j = 0; j < kPackages + 1; ++j)  // j == kPackages: one the index lacks
      if (random() % 6 == 0) needs += (needs.empty() ? "\"p" : ",\"p") + std::to_string(j) + "\"";
    items.push_back(appEntry("p" + std::to_string(i), "1.0", ",\"requires\":[" + needs + "]"));
  }
  load(items);
  NVPackageList all = window().packages();
  for (int round = 0; round < 200; ++round) {
    std::shuffle(all.begin(), all.end(), random);
    const NVPackageList batch(all.begin(), all.begin() + 1 + random() % kPackages);
    const auto needers = NVFirstNeeders(window(), batch);
    for (const NVPackageRef& member : batch) {
      const NVPackageRef expected = askingEveryMember(window(), batch, member);
      const auto found = needers.find(member);
      EXPECT_EQ(found == needers.end() ? nullptr : found->second, expected)
          << "round " << round << ", " << member->ident();
    }
  }
}

}  // namespace
