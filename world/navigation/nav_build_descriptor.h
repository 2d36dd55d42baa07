#pragma once
// The descriptor of a navigation-mesh build: the reflected base with the
// build's own inputs (shared objects by key, key lists, per-region value
// tables, grouped keys and named values), followed by the build settings.
#include <cstdint>

#include "core/reflection/descriptor.h"
#include "engine/array.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "world/navigation/nav_build_settings.h"

namespace engine {

// A shared object under a key; the pair holds one count of the object.
struct NavBuildKeyedObject {
  uint64_t key = 0;
  CountedObject* object = nullptr;
};

struct NavBuildValue16 {
  uint32_t words[4] = {};
};

struct NavBuildNamedValue {
  int32_t value = 0;
  EngineString name;
};

class NavBuildDescriptor : public DescriptorBase {
 public:
  static constexpr int32_t MaxValueTables = 64;
  static constexpr uint32_t KeyedObjectWord = ElementWordOf<NavBuildKeyedObject>();
  static constexpr uint32_t KeyWord = ElementWordOf<uint64_t>();
  static constexpr uint32_t ValueWord = ElementWordOf<NavBuildValue16>();
  static constexpr uint32_t ArrayWord = ElementWordOf<EngineArray>();
  static constexpr uint32_t NamedValueWord = ElementWordOf<NavBuildNamedValue>();

  NavBuildDescriptor() noexcept = default;
  ~NavBuildDescriptor() override;

  // The base first, then every member of the build: each copied object
  // takes a count, the tables and inner arrays are built anew from the
  // source's, the names are copied. Copying onto itself changes nothing.
  // False when memory ran out; every array left behind is complete (a copy
  // or emptied), never half-written.
  static bool CopyFrom(NavBuildDescriptor* to, const NavBuildDescriptor* from);

  // Appenders (false when memory runs out or the table is full).
  bool AddKeyedObject(uint64_t key, CountedObject* object);  // takes a count of its own
  bool AddNamedValue(int32_t value, const EngineString& name);
  EngineArray* AddValueTable();

  EngineArray keyedObjects;  // NavBuildKeyedObject
  EngineArray keys;          // uint64_t
  int32_t intValue = 0;
  uint64_t wideValue = 0;
  EngineArray valueTables[MaxValueTables];  // NavBuildValue16
  int32_t valueTableCount = 0;
  EngineArray keyGroups;    // EngineArray of uint64_t
  EngineArray namedValues;  // NavBuildNamedValue

  // The build settings that follow the descriptor part (default values).
  NavBuildSettings settings;

 private:
  void ClearKeyedObjects();
  void ClearValueTables();
  void ClearKeyGroups();
  void ClearNamedValues();
};

// The whole descriptor: the descriptor part (CopyFrom), then the settings
// member by member. False when memory ran out in either.
bool CopyNavBuildDescriptor(NavBuildDescriptor* to, const NavBuildDescriptor* from);

}  // namespace engine
