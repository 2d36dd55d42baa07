#include "diagnostics/tools/forwarding_log_targets.h"

#include <new>

#include "platform/online/online_platform.h"

namespace engine {

namespace {

class ForwardingLogFactory : public NamedFactory {
 public:
  std::string_view Name() const override { return ForwardingFactoryName; }
  std::string_view Description() const override { return ForwardingFactoryText; }
  int32_t Version() const override { return ForwardingFactoryVersion; }
  std::vector<std::string> Entries() const override { return {platform::GetServiceComponentText()}; }
};

const bool gRegistered = [] {
  RegisterForwardingLogTargets();
  RegisterForwardingLogFactory();
  return true;
}();

}  // namespace

bool RecordBuffer::Add(const LogEntry& record) {
  if (platform::IsServiceLogReady()) {
    Write(record);
    return true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (held_.size() >= ForwardingHeldLimit) return true;
  // A held copy keeps only what its writing reads: the level, the category,
  // the function and the finished line. The message and its arguments again
  // doubled every copy, and a run whose service is never ready holds the
  // full count in both targets for the whole run.
  LogEntry& held = held_.emplace_back();
  held.level = record.level;
  held.category = record.category;
  held.function = record.function;
  held.text = record.text;
  held.direct = record.direct;
  return true;
}

void RecordBuffer::Flush() {
  if (!platform::IsServiceLogReady()) return;
  std::vector<LogEntry> held;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held.swap(held_);
  }
  for (const LogEntry& record : held) Write(record);
}

void RecordBuffer::Write(const LogEntry& record) {
  std::string prefix = WritePrefix(record);
  if (prefix.size() > 255) prefix.resize(255);  // the prefix buffer holds 256 characters
  platform::WriteServiceLog(prefix.c_str(), FormatMessage(record));
}

std::string RecordBuffer::WritePrefix(const LogEntry& record) {
  std::string prefix = record.category;
  if (record.level >= 4 && record.level <= 6) prefix += ForwardingLevelTags[record.level - 4];
  if (record.category == ForwardingServiceCategory) prefix += ForwardingServiceMark;
  prefix += ':';
  prefix += record.function;
  return prefix;
}

std::string RecordBuffer::FormatMessage(const LogEntry& record) {
  // The line is "[level word] category: message".
  std::string_view line = record.text;
  const size_t head = line.find("] ");
  if (head == std::string_view::npos) return std::string(line);
  line.remove_prefix(head + 2);
  if (!record.category.empty() && line.substr(0, record.category.size() + 2) == record.category + ": ") {
    line.remove_prefix(record.category.size() + 2);
  }
  return std::string(line);
}

size_t RecordBuffer::HeldCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_.size();
}

bool RegisterForwardingLogFactory() {
  return RegisterNamedFactory(ForwardingFactoryName, new (std::nothrow) ForwardingLogFactory());
}

void RegisterForwardingLogTargets() {
  for (const char* name : ForwardingTargetNames) {
    const std::string captured = name;
    GetLogTargetRegistry()->RegisterFactory(name, [captured](std::string_view, std::string* error) -> LogTarget* {
      auto* target = new (std::nothrow) ForwardingLogTarget(captured);
      if (target == nullptr && error != nullptr) *error = "no memory for the log target '" + captured + "'";
      return target;
    });
  }
}

}  // namespace engine
