/*
 * Runs a callable through RunApplication for several return values and checks that the answer
 * comes back as it was, that the callable is called once and emptied, and that the working
 * directory ends up the same.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/files.h"
#include "input/app/application_runner.h"

namespace engine {
namespace {

TEST(ApplicationRunnerTest, RunsTheStartOnceAndDestroysItWhateverItReturned) {
  int marker = 0;
  CommandLine* const commandLine = reinterpret_cast<CommandLine*>(&marker);
  const std::string directory = GetWorkingDirectory();
  for (const int32_t answer : {0, 3, -7}) {
    auto captured = std::make_shared<int>(0);
    int calls = 0;
    CommandLine* seen = nullptr;
    ApplicationCallable start([captured, &calls, &seen, answer](CommandLine* line) {
      ++calls;
      seen = line;
      return answer;
    });
    // One count belongs to the local pointer and one to the copy inside start, so a count of 1
    // after the run proves that the lambda was destroyed.
    ASSERT_EQ(captured.use_count(), 2);
    EXPECT_EQ(RunApplication(&start, commandLine), answer);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, commandLine) << "the start gets the command line as given";
    EXPECT_FALSE(start) << "the callable is cleared after the run";
    EXPECT_EQ(captured.use_count(), 1) << "and its captures destroyed";
  }
  EXPECT_EQ(GetWorkingDirectory(), directory) << "the directory is set again, not changed";

  // With nothing to run, be it an empty callable or a null pointer, the answer is 0.
  ApplicationCallable empty;
  EXPECT_EQ(RunApplication(&empty, commandLine), 0);
  EXPECT_EQ(RunApplication(nullptr, commandLine), 0);
}

}  // namespace
}  // namespace engine
