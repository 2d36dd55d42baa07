#pragma once
// The type ids of the world-load options and the content service, each taken
// once per process, and the setter of the streamed-content option.
#include <cstdint>

#include "engine/weak_ref.h"
#include "gameobjects/keyed_containers.h"
#include "script/utility/resource_handlers.h"

namespace engine {

int32_t GetContentServiceTypeId();
int32_t GetFlagOptionTypeId();
int32_t GetManagerObjectsOptionTypeId();
int32_t GetStreamedContentOptionTypeId();
int32_t GetNameSetOptionTypeId();
int32_t GetServerLoadOptionTypeId();

// The option that hands a load the state of a background stream.
class StreamedContentOption final : public CountedObject {
 public:
  explicit StreamedContentOption(void* streamState) : state(streamState) {}
  void* state;
};

// The path-query option: a copy of the host's settings record (the path
// queries' switches, shared object, entries, pairs and texts), kept under
// the audio module's second type id.
class PathQueryOption final : public CountedObject {
 public:
  explicit PathQueryOption(const script::HostSettingsRecord& record) : settings(record) {}
  script::HostSettingsRecord settings;
};
int32_t GetPathQueryOptionTypeId();
// Replaces the table's path-query option by one holding a copy of
// `settings` (the table holds the only count); false when the table is full.
bool SetPathQueryOptions(RefPairArray& table, const script::HostSettingsRecord& settings);
// The settings of the table's path-query option, or null.
const script::HostSettingsRecord* FindPathQueryOptions(const RefPairArray& table);

// The flag option: one byte handed to the load.
class FlagOption final : public CountedObject {
 public:
  explicit FlagOption(bool on) : value(on ? 1 : 0) {}
  uint8_t value;
};
// Replaces the table's flag option by one of that value; false when full.
bool SetFlagOption(RefPairArray& table, bool value);
// The value of the table's flag option (false without one).
bool FindFlagOption(const RefPairArray& table);

// The server-load option: a load made without the background pools
// ({1, 0} as such a load builds it).
class ServerLoadOption final : public CountedObject {
 public:
  uint8_t enabled = 1;
  uint64_t word = 0;
};
// Replaces the table's server-load option; false when the table is full.
bool SetServerLoadOption(RefPairArray& table);
// The table's server-load option, or null.
const ServerLoadOption* FindServerLoadOption(const RefPairArray& table);

// The manager-objects option: the manager's held-object list
// (CountedObject*, one count each), for the loader to fill.
class ManagerObjectsOption final : public CountedObject {
 public:
  explicit ManagerObjectsOption(EngineArray* list) : objects(list) {}
  EngineArray* objects;
};
// Replaces the table's manager-objects option; false when the table is full.
bool SetManagerObjectsOption(RefPairArray& table, EngineArray* objects);
// The list of the table's manager-objects option, or null.
EngineArray* FindManagerObjects(const RefPairArray& table);

// Puts a streamed-content option over `streamState` into the table (the
// table holds the only count); false when the table is full.
bool SetStreamedContentOption(RefPairArray& table, void* streamState);
// The stream state of the table's streamed-content option, or null.
void* FindStreamedContentState(const RefPairArray& table);

}  // namespace engine
