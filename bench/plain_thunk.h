#pragma once
// The plain scalar binding thunk the thunk benchmarks measure against: an
// int method of a counted native, called through CallMember by its handle
// (count and self checks, enter the call, read an int, call the native,
// move an int result back).
#include "engine/hash.h"
#include "engine/script/binding_table.h"
#include "engine/weak_ref.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"

namespace engine::bench {

struct Accumulator : CountedObject {
  int32_t total = 0;
  int32_t Add(int32_t amount) { return total += amount; }
};

inline void DestroyAccumulatorHolder(ScriptNativePart* part) {
  CountedObject::Release(static_cast<Accumulator*>(part->word));
}
inline const ScriptHolderTable kAccumulatorHolder{&DestroyAccumulatorHolder};

inline bool AccumulatorAddThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv,
                                ScriptValue* result) {
  Accumulator* native;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &native)) return true;
  ScriptArguments args(vm, argv);
  int32_t amount = args.Int(0);
  if (args.Failed()) return true;
  ReturnInt(result, native->Add(amount));
  return EndCall(vm);
}

inline ScriptBindingTableOf<1>* GetAccumulatorTable() {
  static ScriptBindingTableOf<1> table([](ScriptBindingTableOf<1>& t) {
    t.AddMethod(NameHash("add"), &AccumulatorAddThunk, &CheckSignatureIntInt, t.Slot(0));
  });
  return &table;
}

// The accumulator class on a VM and one object of it; `handle` names its
// add method.
struct PlainThunkObject {
  ClassRef scriptClass;
  ScriptRef object;
  uint32_t handle = 0;

  explicit PlainThunkObject(ScriptVm& vm) : scriptClass(vm.CreateClass("Accumulator")) {
    ScriptSizeCallable size([] { return sizeof(ScriptNativePart); });
    ScriptSizeCallable alignment([] { return alignof(ScriptNativePart); });
    ScriptConstructCallable construct([](ScriptClass*, void*, ScriptObject* instance) {
      instance->InstallNativePart(&kAccumulatorHolder, new Accumulator());
      return false;
    });
    scriptClass->SetCallbacks(&size, &alignment, &construct);
    ScriptBindingTableOf<1>* table = GetAccumulatorTable();
    ScriptVm::ApplyBindingTable(table, scriptClass.Get());
    handle = table->HandleAt(table->Slot(0));
    vm.CreateObject(vm.ObjectAllocator(), scriptClass, &object);
  }
};

}  // namespace engine::bench
