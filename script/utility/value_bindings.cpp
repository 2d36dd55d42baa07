#include "script/utility/value_bindings.h"

#include <string_view>

#include "engine/script/binding_table.h"
#include "script/utility/bound_thunks.h"
#include "script/utility/library_tables.h"
#include "script/utility/named_stopwatch.h"
#include "script/utility/native_box.h"
#include "script/utility/runtime_unit.h"
#include "script/utility/utility_signatures.h"

namespace script {

using namespace engine;

namespace {

using NamedIntegerBox = NativeBox<NamedInteger>;

WeakRef g_namedIntegerClass;

NamedInteger* ResolveNamedInteger(ScriptObject* self) { return NamedIntegerOf(self); }
NamedStopwatch* ResolveStopwatch(ScriptObject* self) { return StopwatchOfObject(ScriptRef(self)); }

bool StopwatchRestartThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return RunBoundMethod<NamedStopwatch>(vm, self, argc, 0, argv, &ResolveStopwatch,
                                        [](NamedStopwatch& s, ScriptArguments&) { s.Restart(); });
}

bool StopwatchElapsedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return RunBoundMethod<NamedStopwatch>(vm, self, argc, 0, argv, &ResolveStopwatch,
                                        [&](NamedStopwatch& s, ScriptArguments&) { ReturnFloat(result, s.Elapsed()); });
}

bool StopwatchLastThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return RunBoundMethod<NamedStopwatch>(
      vm, self, argc, 0, argv, &ResolveStopwatch,
      [&](NamedStopwatch& s, ScriptArguments&) { ReturnFloat(result, s.LastElapsed()); });
}

bool StopwatchNameProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return RunBoundProperty<NamedStopwatch>(vm, self, argc, value, &ResolveStopwatch, [&](NamedStopwatch& s) {
    if (argc == 0) return ReturnString(value, s.Name().View());
    std::string_view name;
    if (SetterString(vm, value, &name)) s.SetName(name);
  });
}

}  // namespace

void LoadNamedIntegerClass(ScriptClass* c) {
  if (c == nullptr) return;
  NamedIntegerBox::SetCallbacks(c);
  g_namedIntegerClass.Assign(c);
}
void ForgetNamedIntegerClass() { g_namedIntegerClass.Release(); }

NamedInteger* NamedIntegerOf(ScriptObject* object) { return NamedIntegerBox::Of(ScriptRef(object)); }

ScriptBindingTable* GetNamedIntegerTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    constexpr ScriptPropertyThunk text =
        &StringFieldProperty<NamedInteger, &ResolveNamedInteger, &NamedInteger::text>;
    constexpr ScriptPropertyThunk value = &IntFieldProperty<NamedInteger, &ResolveNamedInteger, &NamedInteger::value>;
    t.AddProperty(0xdf9ea35fu, text, text, ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(0xd7171365u, value, value, ScriptPropertyPlainField, t.Slot(1));
  });
  return &table;
}

ScriptBindingTable* GetNamedStopwatchTable() {
  static ScriptBindingTableOf<4> table([](ScriptBindingTableOf<4>& t) {
    t.AddMethod(0x2670932fu, &StopwatchRestartThunk, sig::kVoid, t.Slot(0));
    t.AddMethod(0xee01a807u, &StopwatchElapsedThunk, sig::kFloat, t.Slot(1));
    t.AddMethod(0x4a0f12beu, &StopwatchLastThunk, sig::kFloat, t.Slot(2));
    t.AddProperty(0xc3634219u, &StopwatchNameProperty, &StopwatchNameProperty, ScriptPropertyPlainField, t.Slot(3));
  });
  return &table;
}

}  // namespace script
