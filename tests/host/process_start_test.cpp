// A process's start names that process alone: the same for as long as it
// runs, and gone once it has ended and been reaped.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/ProcessStart.h"

TEST(ProcessStart, NamesARunningProcessAndNoneOnceItHasEnded) {
  const std::optional<std::string> own = host::processStart(getpid());
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->find_first_not_of("0123456789"), std::string::npos) << *own;
  EXPECT_EQ(host::processStart(getpid()), own);

  const pid_t child = fork();
  if (child == 0) _exit(0);
  EXPECT_TRUE(host::processStart(child).has_value());  // ended, but not yet reaped
  waitpid(child, nullptr, 0);
  EXPECT_EQ(host::processStart(child), std::nullopt);
}
