#pragma once
// A small bound class for tests of the script boundary: a counted native
// object held in pointer form, and a VM with that class.
#include <cstddef>
#include <cstdint>

#include "engine/weak_ref.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"

namespace engine::scripttest {

struct TestNative : CountedObject {
  static inline int32_t live = 0;
  int32_t value = 0;
  float scale = 1.0f;
  TestNative() { ++live; }
  ~TestNative() override { --live; }
};

inline void DestroyTestHolder(ScriptNativePart* part) { CountedObject::Release(static_cast<TestNative*>(part->word)); }
inline const ScriptHolderTable kTestHolder{&DestroyTestHolder};

inline size_t TestPartSize() { return sizeof(ScriptNativePart); }
inline size_t TestPartAlignment() { return alignof(ScriptNativePart); }
inline bool ConstructTestPart(ScriptClass*, void*, ScriptObject* instance) {
  instance->InstallNativePart(&kTestHolder, new TestNative());
  return false;
}

// A VM with one class whose objects hold a TestNative.
struct TestVm {
  ScriptVm vm;
  ClassRef testClass;

  TestVm() : testClass(vm.CreateClass("TestNative")) {
    ScriptSizeCallable size(&TestPartSize);
    ScriptSizeCallable alignment(&TestPartAlignment);
    ScriptConstructCallable construct(&ConstructTestPart);
    testClass->SetCallbacks(&size, &alignment, &construct);
  }

  ScriptRef NewObject() {
    ScriptRef out;
    vm.CreateObject(vm.ObjectAllocator(), testClass, &out);
    return out;
  }
  static TestNative* NativeOf(const ScriptRef& ref) { return ref.GetNativeAs<TestNative>(); }
};

}  // namespace engine::scripttest
