#include "ui/script/ui_value_records.h"

#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "script/jobbindings/native_class.h"
#include "ui/elements/ui_thunks.h"

namespace engine {

namespace {

template <class Record, ScriptBindingTable* (*TableOf)()>
struct RecordTraits {
  using Native = Record;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = Record::ClassHash;
  static constexpr NativeHold Hold = NativeHold::Value;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return TableOf(); }
};

using FloatObjectScript = NativeScriptClass<RecordTraits<UiFloatObjectRecord, &GetUiFloatObjectRecordTable>>;
using ObjectPairScript = NativeScriptClass<RecordTraits<UiObjectPairRecord, &GetUiObjectPairRecordTable>>;

}  // namespace

const UiFloatObjectRecord* UiFloatObjectRecordOf(ScriptObject* object) {
  return ValueNativeHolder<UiFloatObjectRecord>::Of(object);
}

const UiObjectPairRecord* UiObjectPairRecordOf(ScriptObject* object) {
  return ValueNativeHolder<UiObjectPairRecord>::Of(object);
}

ScriptBindingTable* GetUiFloatObjectRecordTable() {
  using R = UiFloatObjectRecord;
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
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
    AddUiRows(t, {}, {},
              {{R::FirstProperty, &UiObjectFieldGet<&R::first>, &UiObjectFieldSet<&R::first>, ScriptPropertyPlainField},
               {R::SecondProperty, &UiObjectFieldGet<&R::second>, &UiObjectFieldSet<&R::second>,
                ScriptPropertyPlainField}});
  });
  return &table;
}

void RegisterUiFloatObjectRecordClass() { FloatObjectScript::RegisterWith(GetScriptEnvironment()); }
void UnregisterUiFloatObjectRecordClass() { FloatObjectScript::Release(); }
void LoadUiFloatObjectRecordClass(ScriptClass* scriptClass) { FloatObjectScript::Register(scriptClass); }
void RegisterUiObjectPairRecordClass() { ObjectPairScript::RegisterWith(GetScriptEnvironment()); }
void UnregisterUiObjectPairRecordClass() { ObjectPairScript::Release(); }
void LoadUiObjectPairRecordClass(ScriptClass* scriptClass) { ObjectPairScript::Register(scriptClass); }

}  // namespace engine
