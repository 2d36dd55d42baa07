#pragma once
// Small value records that scripts fill and hand to UI objects: three
// floats, a text style rule, a float
// with one object (a view's backdrop: its value and a 2-float offset) and a
// pair of objects (an element's colour transform: two 4-float colours).
// The records live inline in their script objects and hold counted
// references to what they point at.
#include <cstdint>

#include "engine/script/values/script_class.h"
#include "engine/string.h"
#include "engine/script/values/script_object.h"

namespace engine {

struct ScriptBindingTable;

struct UiFloatObjectRecord {
  static constexpr uint32_t ClassHash = 0xe9f6083fu;
  static constexpr uint32_t ValueProperty = 0x011fd516u;
  static constexpr uint32_t ObjectProperty = 0xc912f8b8u;
  float value = 0;
  ScriptRef object;
};

struct UiObjectPairRecord {
  static constexpr uint32_t ClassHash = 0x32feb48du;
  static constexpr uint32_t FirstProperty = 0xfaacbfbeu;
  static constexpr uint32_t SecondProperty = 0xbc5761edu;
  ScriptRef first;
  ScriptRef second;
};

// What an input element hands its script with each movie input event; a
// script that sets `handled` marks the movie event handled.
struct UiInputEventRecord {
  static constexpr uint32_t ClassHash = 0x5f23248fu;
  bool handled = false;
  EngineString text;
  int32_t number = 0;
  EngineString detailText;
  int32_t inputCode = 0;
  bool flagA = false, flagB = false, flagC = false;
};

// Three floats list widgets write into their display object; a new one
// starts at 1.0 each.
struct UiScalarTriple {
  static constexpr uint32_t ClassHash = 0xf54d8e6eu;
  static constexpr float Default = 1.0f;
  float first = Default, second = Default, third = Default;
};

// One rule of a text style sheet: its name and two style values.
struct UiTextStyleRule {
  static constexpr uint32_t ClassHash = 0x166a8c75u;
  EngineString name;
  EngineString firstValue;
  EngineString secondValue;
};

// The record behind a live script object of its class; null for null,
// destroyed or foreign objects.
const UiFloatObjectRecord* UiFloatObjectRecordOf(ScriptObject* object);
const UiObjectPairRecord* UiObjectPairRecordOf(ScriptObject* object);
const UiInputEventRecord* UiInputEventRecordOf(ScriptObject* object);
const UiScalarTriple* UiScalarTripleOf(ScriptObject* object);
const UiTextStyleRule* UiTextStyleRuleOf(ScriptObject* object);
// A new script object of the class holding a copy; false (out empty) when
// the class is not made yet.
bool BoxUiInputEventRecord(ScriptRef* out, const UiInputEventRecord& record);
ScriptBindingTable* GetUiInputEventRecordTable();

ScriptBindingTable* GetUiScalarTripleTable();
ScriptBindingTable* GetUiTextStyleRuleTable();
ScriptBindingTable* GetUiFloatObjectRecordTable();
ScriptBindingTable* GetUiObjectPairRecordTable();

// Handler registration at module start and its removal (with the class
// reference) at shutdown; Load* is what the environment runs when it makes
// the class.
void RegisterUiFloatObjectRecordClass();
void UnregisterUiFloatObjectRecordClass();
void LoadUiFloatObjectRecordClass(ScriptClass* scriptClass);
void RegisterUiObjectPairRecordClass();
void UnregisterUiObjectPairRecordClass();
void LoadUiObjectPairRecordClass(ScriptClass* scriptClass);
void RegisterUiInputEventRecordClass();
void UnregisterUiInputEventRecordClass();
void LoadUiInputEventRecordClass(ScriptClass* scriptClass);
void RegisterUiScalarTripleClass();
void UnregisterUiScalarTripleClass();
void LoadUiScalarTripleClass(ScriptClass* scriptClass);
void RegisterUiTextStyleRuleClass();
void UnregisterUiTextStyleRuleClass();
void LoadUiTextStyleRuleClass(ScriptClass* scriptClass);

}  // namespace engine
