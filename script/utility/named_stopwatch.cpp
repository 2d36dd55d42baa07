/*
 * Times intervals with the engine timer and keeps a map from names to stopwatches. The map holds
 * plain pointers, so the destructor takes the stopwatch's own entry out before the object goes.
 */
#include "script/utility/named_stopwatch.h"

#include "core/time_units.h"
#include "engine/hash_map.h"
#include "engine/time.h"

namespace script {
namespace {

engine::EngineStringMapOf<NamedStopwatch*>& Registry() {
  static engine::EngineStringMapOf<NamedStopwatch*> registry;
  return registry;
}

// A name handed to a second stopwatch belongs to that one: the first one
// leaving the name must not take the second one out of the registry.
void EraseIfOwn(const engine::EngineString& name, NamedStopwatch* owner) {
  if (name.Empty()) return;
  // The entry is erased only while it still points at this owner.
  NamedStopwatch** listed = Registry().FindValue(name.View());
  if (listed != nullptr && *listed == owner) Registry().EraseKey(name.View());
}

}  // namespace

NamedStopwatch::NamedStopwatch() : startTicks_(engine::GetTimerTicks()) {}

NamedStopwatch::~NamedStopwatch() { Unregister(); }

void NamedStopwatch::Restart() { startTicks_ = engine::GetTimerTicks(); }

float NamedStopwatch::Elapsed() {
  // Subtracting as integers before the conversion keeps short intervals exact. At 1000 ticks per
  // second, 500 ticks give half of TimeUnitsPerSecond.
  const int64_t ticks = engine::GetTimerTicks() - startTicks_;
  lastElapsed_ = static_cast<float>(ticks) * core::TimeUnitsPerSecond /
                 static_cast<float>(engine::GetTimerFrequency());
  return lastElapsed_;
}

void NamedStopwatch::SetName(std::string_view name) {
  if (name_.View() == name) return;
  // The old entry has to go while name_ still holds its key.
  EraseIfOwn(name_, this);
  if (!name.empty()) Registry().InsertOrAssign(engine::EngineString(name), this);
  name_ = name;
}

void NamedStopwatch::Unregister() {
  EraseIfOwn(name_, this);
  name_ = std::string_view();
}

NamedStopwatch* FindStopwatchByName(std::string_view name) {
  NamedStopwatch** listed = Registry().FindValue(name);
  return listed != nullptr ? *listed : nullptr;
}

int32_t StopwatchRegistryCount() { return Registry().Count(); }

}  // namespace script
