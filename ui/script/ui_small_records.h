#pragma once
// Small value records of the UI module: five floats (the box of a gradient
// fill) and one text (the items a combo box makes of its strings).
#include <cstdint>

#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"

namespace engine {

struct ScriptBindingTable;

struct UiFiveFloatRecord {
  static constexpr uint32_t ClassHash = 0x9674d5c0u;
  float values[5] = {0, 0, 0, 0, 0};
};

struct UiTextHolderRecord {
  static constexpr uint32_t ClassHash = 0x146b8cacu;
  uint64_t word = 0;  // not seen by scripts
  EngineString text;
};

const UiFiveFloatRecord* UiFiveFloatRecordOf(ScriptObject* object);
const UiTextHolderRecord* UiTextHolderRecordOf(ScriptObject* object);
// A new array of text holders, one per string of the array (null when the
// class is not made yet or the argument is no array).
ScriptRef NewTextHolderArray(const ScriptRef& strings);

ScriptBindingTable* GetUiFiveFloatRecordTable();
ScriptBindingTable* GetUiTextHolderRecordTable();
void RegisterUiFiveFloatRecordClass();
void UnregisterUiFiveFloatRecordClass();
void LoadUiFiveFloatRecordClass(ScriptClass* scriptClass);
void RegisterUiTextHolderRecordClass();
void UnregisterUiTextHolderRecordClass();
void LoadUiTextHolderRecordClass(ScriptClass* scriptClass);

}  // namespace engine
