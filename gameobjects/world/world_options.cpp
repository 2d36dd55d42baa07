/*
 * Puts typed options into a load's option table and finds them again. Each setter allocates a
 * fresh option and passes it through Store, which leaves the table as its only owner. The finders
 * look up the same type id and cast without a check, so one id must stand for one class.
 */
#include "gameobjects/world/world_options.h"

#include "audio/audio_module.h"
#include "engine/startup/service_registry.h"

namespace engine {

namespace {

// Kind is unused in the body; it gives each instantiation its own pair of statics. OnceId<1> and
// OnceId<2> therefore keep separate ids, while a reused number would make two options share one.
template <int Kind>
int32_t OnceId() {
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

}  // namespace

int32_t GetContentServiceTypeId() { return OnceId<0>(); }
int32_t GetFlagOptionTypeId() { return OnceId<1>(); }
int32_t GetManagerObjectsOptionTypeId() { return OnceId<2>(); }
int32_t GetStreamedContentOptionTypeId() { return OnceId<3>(); }
int32_t GetNameSetOptionTypeId() { return OnceId<4>(); }
int32_t GetServerLoadOptionTypeId() { return OnceId<5>(); }

namespace {

bool Store(RefPairArray& table, int32_t typeId, CountedObject* option) {
  const bool stored = table.SetByType(typeId, option);
  // Stored: the count goes from 1 to 2 and back to 1. Refused by a full table: it goes from 1 to
  // 0, so the option is freed here.
  CountedObject::Release(option);  // the creator's count; the table keeps its own
  return stored;
}

}  // namespace

bool SetStreamedContentOption(RefPairArray& table, void* streamState) {
  return Store(table, GetStreamedContentOptionTypeId(), new StreamedContentOption(streamState));
}

int32_t GetPathQueryOptionTypeId() { return GetAudioTypeIdB(); }

bool SetPathQueryOptions(RefPairArray& table, const script::HostSettingsRecord& settings) {
  return Store(table, GetPathQueryOptionTypeId(), new PathQueryOption(settings));
}

// The result points into the option the table owns, so it must not be used after that option is
// replaced or released.
const script::HostSettingsRecord* FindPathQueryOptions(const RefPairArray& table) {
  const auto* option = static_cast<const PathQueryOption*>(table.Find(GetPathQueryOptionTypeId()));
  return option != nullptr ? &option->settings : nullptr;
}

bool SetFlagOption(RefPairArray& table, bool value) {
  return Store(table, GetFlagOptionTypeId(), new FlagOption(value));
}

// A missing option and a stored false give the same answer.
bool FindFlagOption(const RefPairArray& table) {
  const auto* option = static_cast<const FlagOption*>(table.Find(GetFlagOptionTypeId()));
  return option != nullptr && option->value != 0;
}

bool SetServerLoadOption(RefPairArray& table) {
  return Store(table, GetServerLoadOptionTypeId(), new ServerLoadOption());
}

const ServerLoadOption* FindServerLoadOption(const RefPairArray& table) {
  return static_cast<const ServerLoadOption*>(table.Find(GetServerLoadOptionTypeId()));
}

// Only the pointer is kept, so the list must outlive every use of the option.
bool SetManagerObjectsOption(RefPairArray& table, EngineArray* objects) {
  return Store(table, GetManagerObjectsOptionTypeId(), new ManagerObjectsOption(objects));
}

EngineArray* FindManagerObjects(const RefPairArray& table) {
  const auto* option = static_cast<const ManagerObjectsOption*>(table.Find(GetManagerObjectsOptionTypeId()));
  return option != nullptr ? option->objects : nullptr;
}

void* FindStreamedContentState(const RefPairArray& table) {
  auto* option = static_cast<StreamedContentOption*>(table.Find(GetStreamedContentOptionTypeId()));
  return option != nullptr ? option->state : nullptr;
}

}  // namespace engine
