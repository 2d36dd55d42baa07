/*
 * Connects five plain UI records to the script system, so that scripts reach their fields as
 * properties. For each record a traits type gives NativeScriptClass the native type, the class
 * hash and the property table; the resulting class then does the registering, loading and
 * releasing. The table functions pair a property hash with a getter and a setter for one member.
 * C++ code gets back to a record through the Of functions, and an input event can also go the
 * other way, boxed into a new script object.
 */
#include "ui/script/ui_value_records.h"

#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "script/jobbindings/native_class.h"
#include "ui/elements/ui_thunks.h"

namespace engine {

namespace {

// TableOf is a function and not a table because the table does not exist until it is first asked
// for. Only the function's address is needed here, so the definitions can follow further down.
template <class Record, ScriptBindingTable* (*TableOf)()>
struct RecordTraits {
  using Native = Record;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = Record::ClassHash;
  // The Of functions below read through ValueNativeHolder, so this choice and theirs have to stay
  // in step.
  static constexpr NativeHold Hold = NativeHold::Value;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return TableOf(); }
};

using FloatObjectScript = NativeScriptClass<RecordTraits<UiFloatObjectRecord, &GetUiFloatObjectRecordTable>>;
using ObjectPairScript = NativeScriptClass<RecordTraits<UiObjectPairRecord, &GetUiObjectPairRecordTable>>;
using InputEventScript = NativeScriptClass<RecordTraits<UiInputEventRecord, &GetUiInputEventRecordTable>>;
using ScalarTripleScript = NativeScriptClass<RecordTraits<UiScalarTriple, &GetUiScalarTripleTable>>;
using TextStyleRuleScript = NativeScriptClass<RecordTraits<UiTextStyleRule, &GetUiTextStyleRuleTable>>;

}  // namespace

// The record lies inside the script object, so the returned pointer must not be kept longer than
// the object itself.
const UiFloatObjectRecord* UiFloatObjectRecordOf(ScriptObject* object) {
  return ValueNativeHolder<UiFloatObjectRecord>::Of(object);
}

const UiObjectPairRecord* UiObjectPairRecordOf(ScriptObject* object) {
  return ValueNativeHolder<UiObjectPairRecord>::Of(object);
}

const UiInputEventRecord* UiInputEventRecordOf(ScriptObject* object) {
  return ValueNativeHolder<UiInputEventRecord>::Of(object);
}

const UiScalarTriple* UiScalarTripleOf(ScriptObject* object) { return ValueNativeHolder<UiScalarTriple>::Of(object); }

const UiTextStyleRule* UiTextStyleRuleOf(ScriptObject* object) {
  return ValueNativeHolder<UiTextStyleRule>::Of(object);
}

ScriptBindingTable* GetUiScalarTripleTable() {
  using R = UiScalarTriple;
  // The lambda uses this without capturing it, which works because it is a compile-time constant;
  // a run-time value here would not compile.
  constexpr uint32_t Plain = ScriptPropertyPlainField;
  // Built and filled once, on the first call; later calls return the same address. The 3 matches
  // the three rows, so a new field means changing both.
  static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
    AddUiRows(t, {}, {},
              {{0x935b9de7u, &UiFloatFieldGet<&R::first>, &UiFloatFieldSet<&R::first>, Plain},
               {0xc0af93eeu, &UiFloatFieldGet<&R::second>, &UiFloatFieldSet<&R::second>, Plain},
               {0x708b5df9u, &UiFloatFieldGet<&R::third>, &UiFloatFieldSet<&R::third>, Plain}});
  });
  return &table;
}

ScriptBindingTable* GetUiTextStyleRuleTable() {
  using R = UiTextStyleRule;
  constexpr uint32_t Plain = ScriptPropertyPlainField;
  static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
    // The accessor family has to fit the member's type: these members are EngineString, so they
    // take the string pair where the triple above takes the float pair.
    AddUiRows(t, {}, {},
              {{0xc3634219u, &UiStringFieldGet<&R::name>, &UiStringFieldSet<&R::name>, Plain},
               {0xeb6a643fu, &UiStringFieldGet<&R::firstValue>, &UiStringFieldSet<&R::firstValue>, Plain},
               {0x05f2acb7u, &UiStringFieldGet<&R::secondValue>, &UiStringFieldSet<&R::secondValue>, Plain}});
  });
  return &table;
}

// The object gets a copy, so what a script sets later does not show in the caller's record. To
// learn whether `handled` was set, read it back from the object with UiInputEventRecordOf.
bool BoxUiInputEventRecord(ScriptRef* out, const UiInputEventRecord& record) { return InputEventScript::Box(out, record); }

ScriptBindingTable* GetUiInputEventRecordTable() {
  using R = UiInputEventRecord;
  constexpr uint32_t Plain = ScriptPropertyPlainField;
  static ScriptBindingTableOf<8> table([](ScriptBindingTableOf<8>& t) {
    // The eight rows cover all eight fields in declaration order. A row carries the hash and not
    // the C++ name, so renaming a field changes nothing for scripts, while changing a hash does.
    AddUiRows(t, {}, {},
              {{0x06ceee36u, &UiBoolFieldGet<&R::handled>, &UiBoolFieldSet<&R::handled>, Plain},
               {0x8eb06a23u, &UiStringFieldGet<&R::text>, &UiStringFieldSet<&R::text>, Plain},
               {0xd2fc904cu, &UiIntFieldGet<&R::number>, &UiIntFieldSet<&R::number>, Plain},
               {0x4c124fc8u, &UiStringFieldGet<&R::detailText>, &UiStringFieldSet<&R::detailText>, Plain},
               {0x8fcc5739u, &UiIntFieldGet<&R::inputCode>, &UiIntFieldSet<&R::inputCode>, Plain},
               {0x1b07d435u, &UiBoolFieldGet<&R::flagA>, &UiBoolFieldSet<&R::flagA>, Plain},
               {0x2f155269u, &UiBoolFieldGet<&R::flagB>, &UiBoolFieldSet<&R::flagB>, Plain},
               {0x88031b31u, &UiBoolFieldGet<&R::flagC>, &UiBoolFieldSet<&R::flagC>, Plain}});
  });
  return &table;
}

ScriptBindingTable* GetUiFloatObjectRecordTable() {
  using R = UiFloatObjectRecord;
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    // These hashes are constants of the record, so code that includes the header can use the same
    // numbers; change them there and not here.
    AddUiRows(t, {}, {},
              {{R::ValueProperty, &UiFloatFieldGet<&R::value>, &UiFloatFieldSet<&R::value>, ScriptPropertyPlainField},
               {R::ObjectProperty, &UiObjectFieldGet<&R::object>, &UiObjectFieldSet<&R::object>,
                ScriptPropertyPlainField}});
  });
  return &table;
}

ScriptBindingTable* GetUiObjectPairRecordTable() {
  using R = UiObjectPairRecord;
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    // The object accessors go with ScriptRef members. The record holds counted references, so a
    // setter that stored a bare pointer would leave the count wrong.
    AddUiRows(t, {}, {},
              {{R::FirstProperty, &UiObjectFieldGet<&R::first>, &UiObjectFieldSet<&R::first>, ScriptPropertyPlainField},
               {R::SecondProperty, &UiObjectFieldGet<&R::second>, &UiObjectFieldSet<&R::second>,
                ScriptPropertyPlainField}});
  });
  return &table;
}

// The environment is looked up at the moment of this call, so the one current then gets the
// handler. Release and Register are given no environment.
void RegisterUiFloatObjectRecordClass() { FloatObjectScript::RegisterWith(GetScriptEnvironment()); }
void UnregisterUiFloatObjectRecordClass() { FloatObjectScript::Release(); }
void LoadUiFloatObjectRecordClass(ScriptClass* scriptClass) { FloatObjectScript::Register(scriptClass); }
void RegisterUiObjectPairRecordClass() { ObjectPairScript::RegisterWith(GetScriptEnvironment()); }
void UnregisterUiObjectPairRecordClass() { ObjectPairScript::Release(); }
void LoadUiObjectPairRecordClass(ScriptClass* scriptClass) { ObjectPairScript::Register(scriptClass); }
// BoxUiInputEventRecord works through this same class: it can succeed only after Load has run, and
// no longer once Unregister has dropped the class reference.
void RegisterUiInputEventRecordClass() { InputEventScript::RegisterWith(GetScriptEnvironment()); }
void UnregisterUiInputEventRecordClass() { InputEventScript::Release(); }
void LoadUiInputEventRecordClass(ScriptClass* scriptClass) { InputEventScript::Register(scriptClass); }
void RegisterUiScalarTripleClass() { ScalarTripleScript::RegisterWith(GetScriptEnvironment()); }
void UnregisterUiScalarTripleClass() { ScalarTripleScript::Release(); }
void LoadUiScalarTripleClass(ScriptClass* scriptClass) { ScalarTripleScript::Register(scriptClass); }
void RegisterUiTextStyleRuleClass() { TextStyleRuleScript::RegisterWith(GetScriptEnvironment()); }
void UnregisterUiTextStyleRuleClass() { TextStyleRuleScript::Release(); }
void LoadUiTextStyleRuleClass(ScriptClass* scriptClass) { TextStyleRuleScript::Register(scriptClass); }

}  // namespace engine
