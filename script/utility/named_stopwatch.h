#pragma once
// Stopwatches for scripts, measured with the engine timer and findable by
// name. Every stopwatch with a non-empty name is listed in one process-wide
// registry; a name given to a second stopwatch points the registry at the
// later one. Used from the script thread only (no locking).
#include <cstdint>
#include <string_view>

#include "engine/string.h"

namespace script {

class NamedStopwatch {
 public:
  // Started at creation, with no name.
  NamedStopwatch();
  ~NamedStopwatch();
  NamedStopwatch(const NamedStopwatch&) = delete;
  NamedStopwatch& operator=(const NamedStopwatch&) = delete;

  void Restart();
  // Time units since the last start; also kept as the last reading.
  float Elapsed();
  float LastElapsed() const { return lastElapsed_; }

  const engine::EngineString& Name() const { return name_; }
  // Moves the stopwatch to the new name in the registry (the empty name
  // takes it out).
  void SetName(std::string_view name);
  // Takes the name out of the registry, if the registry still lists this
  // stopwatch under it; the stopwatch keeps no name.
  void Unregister();

  int32_t refCount = 1;

 private:
  engine::EngineString name_;
  int64_t startTicks_ = 0;
  float lastElapsed_ = 0.0f;
};

// The stopwatch listed under the name, or null.
NamedStopwatch* FindStopwatchByName(std::string_view name);
// Entries of the registry (for checks of its state).
int32_t StopwatchRegistryCount();

}  // namespace script
