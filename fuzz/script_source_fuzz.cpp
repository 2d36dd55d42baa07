// Random bytes as a script source: the VM compiles or refuses them, and a
// chunk that compiles runs within a small instruction budget and memory
// cap, so no input hangs or exhausts the process. The VM has a bound class
// (a method, a property, a declared member) and global functions, so that
// inputs that reach them exercise objects, their counts and the calls both
// ways; native code then calls the declared member on the object the
// script kept. The same bytes run again in a script space of their own,
// after the first run's chunk may have tried to change what every chunk
// sees. The seeds (corpus/script_source_fuzz/) hold the hostile forms:
// loops in handlers and in C, costly patterns, finalizers, memory and
// stack exhaustion, changes to the shared libraries.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/hash.h"
#include "engine/log.h"
#include "engine/weak_ref.h"
#include "platform/scriptvm/script_vm.h"

namespace {

using namespace engine;

struct Counter : CountedObject {
  int32_t value = 0;
  float speed = 1.0f;
};

void DestroyPart(ScriptNativePart* part) { CountedObject::Release(static_cast<Counter*>(part->word)); }
const ScriptHolderTable kHolder{&DestroyPart};
size_t PartSize() { return sizeof(ScriptNativePart); }
bool Construct(ScriptClass*, void*, ScriptObject* instance) {
  instance->InstallNativePart(&kHolder, new Counter());
  return false;
}

Counter* Self(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv) {
  Counter* counter = static_cast<Counter*>(ResolveThunkSelf(self));
  if (counter == nullptr) {
    vm->ReportBadSelf(self, argc, argv);
    return nullptr;
  }
  vm->EnterCall(self, argc, argv);
  return counter;
}

bool AddThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (argc != 1) return vm->ReportArgumentCount(argc, 1, argv);
  Counter* counter = Self(vm, self, argc, argv);
  if (counter == nullptr) return true;
  if (!argv[0].Is(ScriptValueTag::Int)) return vm->ReportArgumentType(0, "int");
  result->SetInt(counter->value += argv[0].AsInt());
  return false;
}

bool AddChecker(ScriptCheckContext* context) {
  if (ScriptVm::CheckArgumentCount(context, 1)) return true;
  if (!context->Argument(0).IsInt()) return ScriptVm::ReportArgumentType(context, 0, "int");
  return false;
}

bool GetSpeed(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Counter* counter = Self(vm, self, argc, value);
  if (counter == nullptr) return true;
  value->SetFloat(counter->speed);
  return false;
}

bool SetSpeed(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  Counter* counter = Self(vm, self, argc, value);
  if (counter == nullptr) return true;
  if (!value->Is(ScriptValueTag::Float)) return vm->ReportArgumentType(0, "float");
  counter->speed = value->AsFloat();
  return false;
}

// Keep(object): the object native code calls back after the chunk.
ScriptRef* gKept = nullptr;
bool KeepThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (argc != 1) return vm->ReportArgumentCount(argc, 1, argv);
  *gKept = ScriptRef(argv[0].AsObject());
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (SetLogLevelLimit(7), true);
  (void)quiet;
  ScriptRef kept;
  gKept = &kept;
  {
    ScriptVm vm;
    vm.SetInstructionBudget(200000);
    vm.SetMemoryCap(size_t{8} << 20);
    ClassRef counterClass = vm.CreateClass("Counter");
    const ScriptSizeCallable partSize(&PartSize);
    const ScriptConstructCallable construct(&Construct);
    counterClass->SetCallbacks(&partSize, nullptr, &construct);
    ScriptVm::BindMethod(counterClass->Scope(), NameHash("Add"), &AddThunk, &AddChecker, nullptr);
    ScriptVm::BindProperty(counterClass->Scope(), NameHash("speed"), &GetSpeed, &SetSpeed, 0, nullptr);
    const uint32_t onHit = ScriptVm::DeclareMember(counterClass->Scope(), NameHash("OnHit"), nullptr);
    ScriptVm::BindMethod(vm.GlobalScope(), NameHash("Keep"), &KeepThunk, nullptr, nullptr);
    vm.CompileSource("fuzz.lua", data, size);
    const int32_t space = vm.CreateScriptSpace();
    vm.CompileSourceIn(space, "fuzz_space.lua", data, size);
    vm.ReleaseScriptSpace(space);
    if (kept) {
      ScriptValue argument = ScriptValue::FromInt(1);
      ScriptValue result;
      vm.CallMember(kept.Get(), onHit, 1, &argument, &result);
    }
    kept.Reset();
  }
  gKept = nullptr;
  return 0;
}
