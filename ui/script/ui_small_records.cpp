/*
 * Exposes two small value records to scripts, one of five floats and one of a single text.
 * RecordTraits describes a record to NativeScriptClass, whose two instances carry the
 * registration, release and boxing, while the binding tables supply the getters and setters by
 * hash. NewTextHolderArray turns a script array of strings into an array of boxed text records, so
 * it gives a result only once the text record's class is in place.
 */
#include "ui/script/ui_small_records.h"

#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "ui/elements/ui_thunks.h"

namespace engine {

namespace {

// The five-float record passes false for FinalizeClass; the text record, which holds a string,
// passes true.
template <class Record, ScriptBindingTable* (*TableOf)(), bool FinalizeClass>
struct RecordTraits {
  using Native = Record;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = Record::ClassHash;
  static constexpr NativeHold Hold = NativeHold::Value;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = FinalizeClass;
  static ScriptBindingTable* Table() { return TableOf(); }
};

using FiveFloatScript = NativeScriptClass<RecordTraits<UiFiveFloatRecord, &GetUiFiveFloatRecordTable, false>>;
using TextHolderScript = NativeScriptClass<RecordTraits<UiTextHolderRecord, &GetUiTextHolderRecordTable, true>>;

// Index is a template argument because a table row takes a plain function, with no place to carry
// an index: FloatGet<3> reads values[3].
template <int Index>
bool FloatGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiFiveFloatRecord>(vm, self, argc, value,
                                     [](UiFiveFloatRecord* r, ScriptValue* v) { ReturnFloat(v, r->values[Index]); });
}
template <int Index>
bool FloatSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiFiveFloatRecord>(vm, self, argc, value, [](UiFiveFloatRecord* r, ScriptArguments& a) {
    const float v = UiNumberArg(a, 0);
    // An argument that fails to convert leaves the old value in place.
    if (!a.Failed()) r->values[Index] = v;
  });
}

}  // namespace

const UiFiveFloatRecord* UiFiveFloatRecordOf(ScriptObject* object) {
  return ValueNativeHolder<UiFiveFloatRecord>::Of(object);
}
const UiTextHolderRecord* UiTextHolderRecordOf(ScriptObject* object) {
  return ValueNativeHolder<UiTextHolderRecord>::Of(object);
}

ScriptRef NewTextHolderArray(const ScriptRef& strings) {
  ScriptRef out;
  const ScriptArray* source = GetScriptArray(strings);
  // A source that is no array, or a missing class, gives a null reference; an empty source array
  // gives an empty array instead.
  if (source == nullptr || TextHolderScript::Handle().Get().Get() == nullptr) return out;
  if (!NewScriptArray(&out, ScriptType::Object("UiTextHolder"))) return out;
  for (int32_t i = 0; i < source->Count(); ++i) {
    UiTextHolderRecord record;
    // An element that is no string still gets a holder, with the record's default text, so "a", 5,
    // "b" is boxed as three records.
    if (const EngineString* text = source->At(i).AsString()) record.text = *text;
    ScriptRef holder;
    // A failed box adds nothing, which makes the result shorter than the source and shifts the
    // later elements down.
    if (TextHolderScript::Box(&holder, record)) GetScriptArray(out)->PushBack(ScriptValue::FromObject(holder.Get()));
  }
  return out;
}

ScriptBindingTable* GetUiFiveFloatRecordTable() {
  constexpr uint32_t Plain = ScriptPropertyPlainField;
  // Built on the first call and shared by later ones. The size 5 matches the rows below, one for
  // each index of values.
  static ScriptBindingTableOf<5> table([](ScriptBindingTableOf<5>& t) {
    AddUiRows(t, {}, {},
              {{0x08771759u, &FloatGet<0>, &FloatSet<0>, Plain},
               {0x4e3bdcd2u, &FloatGet<1>, &FloatSet<1>, Plain},
               {0x53cc6290u, &FloatGet<2>, &FloatSet<2>, Plain},
               {0x5a453f30u, &FloatGet<3>, &FloatSet<3>, Plain},
               {0x31d1ece6u, &FloatGet<4>, &FloatSet<4>, Plain}});
  });
  return &table;
}

ScriptBindingTable* GetUiTextHolderRecordTable() {
  using R = UiTextHolderRecord;
  static ScriptBindingTableOf<1> table([](ScriptBindingTableOf<1>& t) {
    AddUiRows(t, {}, {},
              {{0x5be1d845u, &UiStringFieldGet<&R::text>, &UiStringFieldSet<&R::text>, ScriptPropertyPlainField}});
  });
  return &table;
}

void RegisterUiFiveFloatRecordClass() { FiveFloatScript::RegisterWith(GetScriptEnvironment()); }
void UnregisterUiFiveFloatRecordClass() { FiveFloatScript::Release(); }
void LoadUiFiveFloatRecordClass(ScriptClass* scriptClass) { FiveFloatScript::Register(scriptClass); }
void RegisterUiTextHolderRecordClass() { TextHolderScript::RegisterWith(GetScriptEnvironment()); }
void UnregisterUiTextHolderRecordClass() { TextHolderScript::Release(); }
void LoadUiTextHolderRecordClass(ScriptClass* scriptClass) { TextHolderScript::Register(scriptClass); }

}  // namespace engine
