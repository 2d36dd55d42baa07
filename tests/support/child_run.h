#pragma once
// One run of a scenario in a child process, for sweeps whose runs may end
// the process (the string layer stops a process that runs out of memory):
// the child's standard error is kept, and its end is waited for with a
// bound (poll), not a pace.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace engine::testing {

inline constexpr int kFirstVerdict = 20;

struct ChildRun {
  pid_t pid = -1;
  int output = -1;  // the read end of the child's standard error
};

// Forks; the child runs `run`, which ends it (_exit) with its verdict.
template <class F>
ChildRun SpawnChild(F&& run) {
  int pipeFds[2] = {-1, -1};
  if (pipe(pipeFds) != 0) return ChildRun{};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 2);
    close(pipeFds[0]);
    close(pipeFds[1]);
    run();
    _exit(0);
  }
  close(pipeFds[1]);
  if (pid < 0) {
    close(pipeFds[0]);
    return ChildRun{};
  }
  return ChildRun{pid, pipeFds[0]};
}

// The threads of this process, from the system's status of it.
inline int ProcessThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return 1;
}

// Where a sweep's child started afresh finds its allocation number.
inline constexpr const char* kSweepPointVariable = "ENGINE_SWEEP_POINT";

// Starts this test program again on the current test alone, the point in
// its environment; its standard error is kept as SpawnChild keeps it. The
// test runs up to its sweep as before and the sweep runs the one point.
inline ChildRun ExecSweepChild(int64_t point) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return ChildRun{};
  std::string program = "/proc/self/exe";
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<std::string> environment;
  const size_t nameLength = std::strlen(kSweepPointVariable);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, kSweepPointVariable, nameLength) != 0 || (*entry)[nameLength] != '=')
      environment.emplace_back(*entry);
  }
  environment.push_back(std::string(kSweepPointVariable) + "=" + std::to_string(point));
  std::vector<char*> argv = {program.data(), filter.data(), nullptr};
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return ChildRun{};
  const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe after a fork of a process with threads.
    dup2(pipeFds[1], 2);
    if (quiet >= 0) dup2(quiet, 1);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(pipeFds[1]);
  if (quiet >= 0) close(quiet);
  if (pid < 0) {
    close(pipeFds[0]);
    return ChildRun{};
  }
  return ChildRun{pid, pipeFds[0]};
}

// The child's standard error (its first 4 KB) once it has ended; *status as
// waitpid gives it. A child that says nothing for a minute is killed.
inline std::string FinishChild(ChildRun& run, int* status) {
  std::string output;
  char buffer[512];
  for (;;) {
    pollfd ready{run.output, POLLIN, 0};
    if (poll(&ready, 1, 60000) <= 0) {
      kill(run.pid, SIGKILL);
      output += "(no end within a minute)";
      break;
    }
    const ssize_t got = read(run.output, buffer, sizeof buffer);
    if (got <= 0) break;
    if (output.size() < 4096) output.append(buffer, static_cast<size_t>(got));
  }
  close(run.output);
  waitpid(run.pid, status, 0);
  run = ChildRun{};
  return output;
}

// The string layer's end of a process that ran out of memory.
inline bool EndedOutOfMemory(int status, const std::string& output) {
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT && output.find("out of memory") != std::string::npos;
}

// Runs `run(n)` in a child for each allocation number of `points`, four at
// a time, and tells `verdict(n, code)` each child's exit code (verdicts
// start at kFirstVerdict, clear of the codes a sanitizer or the runtime
// ends a process with); a child that ended with the string layer's
// out-of-memory stop is told as code -1, and one ended by anything else, or
// that a sanitizer reported on, fails the test. `total` names the sweep's size
// in the messages.
//
// A forked child of a process with other threads (those earlier tests left)
// holds none of them, nor the locks they held, and the thread sanitizer
// stops it when it starts one: such a process starts each child afresh on
// the current test instead (which must reach its sweep the same way).
template <class Run, class Verdict>
void SweepInChildren(const std::vector<int64_t>& points, int64_t total, Run&& run, Verdict&& verdict) {
  if (const char* point = std::getenv(kSweepPointVariable)) {
    run(std::strtoll(point, nullptr, 10));
    _exit(0);
  }
  constexpr size_t kAtOnce = 4;
  const bool afresh = ProcessThreadCount() > 1;
  for (size_t first = 0; first < points.size(); first += kAtOnce) {
    std::vector<std::pair<int64_t, ChildRun>> runs;
    for (size_t i = first; i < points.size() && i < first + kAtOnce; ++i)
      runs.emplace_back(points[i], afresh ? ExecSweepChild(points[i]) : SpawnChild([&, n = points[i]] { run(n); }));
    for (auto& [n, child] : runs) {
      ASSERT_GT(child.pid, 0);
      int status = 0;
      const std::string output = FinishChild(child, &status);
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) + ": " + output);
      // A sanitizer's report in a child fails the sweep whatever its exit.
      if (output.find("Sanitizer") != std::string::npos || output.find("runtime error:") != std::string::npos) {
        ADD_FAILURE() << "a sanitizer's report";
      } else if (EndedOutOfMemory(status, output)) {
        verdict(n, -1);
      } else if (WIFEXITED(status)) {
        verdict(n, WEXITSTATUS(status));
      } else {
        ADD_FAILURE() << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
      }
    }
  }
}

}  // namespace engine::testing
