#pragma once
// The callables the UI's request records hand out with their requests: a
// name-list load's cancel, which fails the load (code 0 and a fixed text),
// and the removal of a name from the name set its owner keeps. UI thread
// only.
#include <string>
#include <string_view>

#include "ui/request_records.h"

namespace engine {

inline constexpr std::string_view PendingLoadCancelledText = "load cancelled";

// Holds no count of the record: the record's own count is the one its
// failure drops, so whoever hands the cancel out keeps the record alive
// until it runs.
struct PendingLoadCancel {
  PendingLoadRecord* record = nullptr;
  // Always false: the promise goes on to its own cancel steps.
  bool operator()() const;
};

struct PendingNameRemoval {
  PendingNameSet* owner = nullptr;
  std::string name;
  void operator()() const;
};

}  // namespace engine
