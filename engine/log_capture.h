#pragma once
// What a log sink receives, and a sink that collects records for tests.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/log.h"

namespace engine {

// One committed record or direct line.
struct LogEntry {
  uint32_t level = 0;
  std::string category;
  std::string function;
  std::string message;
  std::vector<std::string> arguments;
  std::string text;  // the full line: message with the arguments filled in
  bool direct = false;  // written through LogDirect
};

// Collects entries while alive; thread-safe.
class LogCapture : public LogSink {
 public:
  LogCapture();
  ~LogCapture() override;
  void Write(const LogEntry& entry) override;
  std::vector<LogEntry> Entries() const;
  bool Contains(std::string_view textFragment) const;
  size_t Count() const;
  void Clear();

 private:
  // On the heap: the thread checker knows a lock by its address, and a
  // capture made on the stack where another object's lock once was (a
  // test's frame after another's) would inherit that lock's order history;
  // a capture's lock is taken under the log's, so each such lock held while
  // logging would read as a deadlock.
  const std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
  std::vector<LogEntry> entries_;
};

}  // namespace engine
