#pragma once
// Two log targets that forward every record to the online service's log
// output. Records that arrive before the service is ready are held (at most
// ForwardingHeldLimit; later ones are dropped) and written in arrival order
// at the first update after it becomes ready. The factories are registered
// with the log target registry by a start-up initializer; the program opens
// the targets by name.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/log_targets.h"
#include "engine/named_factories.h"

namespace engine {

inline constexpr const char* ForwardingTargetNames[2] = {"service", "serviceTrace"};
inline constexpr size_t ForwardingHeldLimit = 4001;
// The level tags of the line prefix (levels 4, 5, 6), and the mark of the
// service's own category.
inline constexpr const char* ForwardingLevelTags[3] = {" [warning]", " [error]", " [fatal]"};
inline constexpr const char* ForwardingServiceCategory = "online";
inline constexpr const char* ForwardingServiceMark = " (service)";

class RecordBuffer {
 public:
  // Writes the record at once when the service is ready, else holds a copy
  // (dropped when ForwardingHeldLimit are held). True.
  bool Add(const LogEntry& record);
  // Writes and drops every held record, oldest first, once the service is
  // ready.
  void Flush();
  void Write(const LogEntry& record);
  // Category, level tag, service mark, ':' and the record's function.
  static std::string WritePrefix(const LogEntry& record);
  // The message with its arguments filled in (the line without its head).
  static std::string FormatMessage(const LogEntry& record);
  size_t HeldCount() const;

 private:
  mutable std::mutex mutex_;  // records arrive on any thread, updates on the main thread
  std::vector<LogEntry> held_;
};

class ForwardingLogTarget : public LogTarget {
 public:
  explicit ForwardingLogTarget(std::string_view name) : LogTarget(name) {}
  void Write(const LogEntry& entry) override { buffer_.Add(entry); }
  void Update() override { buffer_.Flush(); }
  RecordBuffer& Buffer() { return buffer_; }

 private:
  RecordBuffer buffer_;
};

// The named factory that describes the two targets: its name, its text, its
// version and one entry, the text the online service reports for itself.
inline constexpr const char* ForwardingFactoryName = "serviceLogTargets";
inline constexpr const char* ForwardingFactoryText = "log records forwarded to the online service";
inline constexpr int32_t ForwardingFactoryVersion = 17;

// The registrations the start-up initializer makes (also callable again).
void RegisterForwardingLogTargets();
// The named factory's registration (the start-up initializer's; a second
// call leaves the first in place).
bool RegisterForwardingLogFactory();

}  // namespace engine
