#pragma once
// Test helpers for the module start-up: a recorder of the sequence's calls
// (installed as the sequence's seam while it lives) and the fatal messages
// of a log capture.
#include <string>
#include <vector>

#include "core/startup/module_sequence.h"
#include "engine/log.h"
#include "engine/log_capture.h"

namespace engine {

class ModuleCallRecorder {
 public:
  ModuleCallRecorder() {
    seam_.onCall = &OnCall;
    seam_.context = this;
    SetModuleSequenceSeam(&seam_);
  }
  ~ModuleCallRecorder() { SetModuleSequenceSeam(nullptr); }
  ModuleCallRecorder(const ModuleCallRecorder&) = delete;
  ModuleCallRecorder& operator=(const ModuleCallRecorder&) = delete;

  void Fail(int32_t position, ModuleFault fault) { seam_.faults[position] = fault; }
  void ClearFaults() {
    for (ModuleFault& fault : seam_.faults) fault = ModuleFault::None;
  }
  void ClearCalls() {
    inits.clear();
    waits.clear();
    shutdowns.clear();
  }

  std::vector<int32_t> inits;
  std::vector<int32_t> waits;
  std::vector<int32_t> shutdowns;
  // Called with each position after it is recorded, when set.
  void (*also)(ModuleCall call, int32_t position) = nullptr;

 private:
  static void OnCall(void* context, ModuleCall call, int32_t position) {
    auto* self = static_cast<ModuleCallRecorder*>(context);
    std::vector<int32_t>& calls = call == ModuleCall::Init   ? self->inits
                                  : call == ModuleCall::Wait ? self->waits
                                                             : self->shutdowns;
    calls.push_back(position);
    if (self->also != nullptr) self->also(call, position);
  }

  ModuleSequenceSeam seam_;
};

// Positions first..last in that order (last < first counts down).
inline std::vector<int32_t> PositionRange(int32_t first, int32_t last) {
  std::vector<int32_t> positions;
  const int32_t step = first <= last ? 1 : -1;
  for (int32_t p = first;; p += step) {
    positions.push_back(p);
    if (p == last) break;
  }
  return positions;
}

// The LogFatal calls seen by a capture, as {title, text}.
inline std::vector<std::vector<std::string>> FatalMessages(const LogCapture& capture) {
  std::vector<std::vector<std::string>> fatals;
  for (const LogEntry& entry : capture.Entries())
    if (entry.category == "fatal") fatals.push_back(entry.arguments);
  return fatals;
}

// Keeps the expected fatal messages of a test off standard error.
class QuietLog {
 public:
  QuietLog() { SetStandardErrorLogging(false); }
  ~QuietLog() { SetStandardErrorLogging(true); }
};

}  // namespace engine
