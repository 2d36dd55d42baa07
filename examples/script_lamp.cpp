// A script against the library: a native class bound through a binding
// table (a method, a property and a member scripts implement), a Lua
// script that makes objects of it, sets the property, calls the method and
// implements the member, and native code calling that member back.
#include <cstdio>
#include <cstring>

#include "engine/hash.h"
#include "engine/script/binding_table.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"

namespace {

using namespace engine;

// The native state behind one script object. It is reference counted, and the object's native part
// holds the reference that DestroyLamp gives up.
struct Lamp : CountedObject {
  float brightness = 0.0f;
  int32_t switches = 0;
};

void DestroyLamp(ScriptNativePart* part) { CountedObject::Release(static_cast<Lamp*>(part->word)); }
const ScriptHolderTable kLampHolder{&DestroyLamp};
size_t LampPartSize() { return sizeof(ScriptNativePart); }
// Runs for derived classes too: Flicker.new() in the script also ends up with a Lamp of its own,
// which main reads back.
bool ConstructLamp(ScriptClass*, void*, ScriptObject* instance) {
  instance->InstallNativePart(&kLampHolder, new Lamp());
  return false;
}

// Toggle(): switches the lamp, returns how often it was switched.
bool ToggleThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  Lamp* lamp = nullptr;
  // No arguments are expected. When this fails, lamp can't be relied on, so the thunk leaves with
  // true before touching it.
  if (!BeginMethodCall(vm, self, argc, 0, argv, &lamp)) return true;
  // Counts before returning, so the first call gives 1. OnSwitched is not called from here; main
  // does that.
  ReturnInt(result, ++lamp->switches);
  return EndCall(vm);
}

bool GetBrightness(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Lamp* lamp = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &lamp)) return true;
  ReturnFloat(value, lamp->brightness);
  return EndCall(vm);
}

bool SetBrightness(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Lamp* lamp = nullptr;
  if (!BeginPropertyCall(vm, self, argc, value, &lamp)) return true;
  // Checked before AsFloat and before the store, so a value of another type leaves brightness as
  // it was.
  if (!value->Is(ScriptValueTag::Float)) return vm->ReportArgumentType(0, "float");
  lamp->brightness = value->AsFloat();
  return EndCall(vm);
}

constexpr uint32_t kOnSwitched = NameHash("OnSwitched");

ScriptBindingTable* LampTable() {
  // Built on the first call and shared after that: main binds this table and later asks the same
  // one for the member's handle. The template argument must cover the slots used, here 0 to 2.
  static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
    t.AddMethod(NameHash("Toggle"), &ToggleThunk, nullptr, t.Slot(0));
    t.AddProperty(NameHash("brightness"), &GetBrightness, &SetBrightness, ScriptPropertyNativeAccessors, t.Slot(1));
    // No native function is given, since scripts supply the body; the hashed name must match the
    // one they define.
    t.AddMember(kOnSwitched, t.Slot(2));
  });
  return &table;
}

// lamps is a global so that later chunks can reach it. The loop sets brightness 50 and 100 and
// toggles each lamp once, so both counts are 1.
const char* kScript = R"(
  -- Every lamp says what it does when it is switched.
  function Lamp:OnSwitched(times)
    return string.format("lamp at %.1f switched %d times", self.brightness, times)
  end
  local Flicker = derive(Lamp)
  function Flicker:OnSwitched(times) return "flicker " .. times end

  lamps = { Lamp.new(), Flicker.new() }
  for i, lamp in ipairs(lamps) do
    lamp.brightness = i * 50
    lamp:Toggle()
  end
)";

}  // namespace

int main() {
  ScriptVm vm;
  ClassRef lampClass = vm.CreateClass("Lamp");
  const ScriptSizeCallable size(&LampPartSize);
  const ScriptConstructCallable construct(&ConstructLamp);
  lampClass->SetCallbacks(&size, nullptr, &construct);
  // Has to come before the script, which already uses new, brightness and Toggle while its chunk
  // runs.
  ScriptVm::ApplyBindingTable(LampTable(), lampClass.Get());

  if (!vm.CompileSource("lamps.lua", kScript, std::strlen(kScript))) {
    std::printf("FAIL: the script did not compile: %s\n", vm.GetError().message.CStr());
    return 1;
  }
  // Small functions that hand the script's globals to native code, which fetches each object by
  // calling them.
  const char* reader = "function Lamp2() return lamps[2] end function Lamp1() return lamps[1] end";
  vm.CompileSource("reader.lua", reader, std::strlen(reader));
  int failures = 0;
  const char* expected[2] = {"lamp at 50.0 switched 1 times", "flicker 1"};
  for (int i = 0; i < 2; ++i) {
    ScriptValue object;
    vm.CallScriptFunction(i == 0 ? "Lamp1" : "Lamp2", 0, nullptr, &object);
    Lamp* lamp = ScriptRef(object.AsObject()).GetNativeAs<Lamp>();
    if (lamp == nullptr) {
      std::printf("FAIL: lamp %d is missing\n", i + 1);
      return 1;
    }
    // Native code calls the member the script implemented, by its handle.
    ScriptValue times = ScriptValue::FromInt(lamp->switches);
    ScriptValue said;
    // The same handle serves both objects: the first answers with Lamp's function, the second with
    // Flicker's override.
    vm.CallMember(object.AsObject(), LampTable()->MemberHandleOf(kOnSwitched), 1, &times, &said);
    // The null test comes first because View needs a string. Exact float comparison works, as 50
    // and 100 have exact float values.
    const bool ok = said.AsString() != nullptr && said.AsString()->View() == expected[i] &&
                    lamp->brightness == 50.0f * static_cast<float>(i + 1);
    std::printf("%s: lamp %d brightness %.0f, says \"%s\"\n", ok ? "ok" : "FAIL", i + 1, lamp->brightness,
                said.AsString() != nullptr ? said.AsString()->CStr() : "");
    failures += ok ? 0 : 1;
  }
  return failures == 0 ? 0 : 1;
}
