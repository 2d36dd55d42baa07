#include "script/values/script_vector.h"

#include <atomic>
#include <cstring>

#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

std::atomic<ScriptClass*> g_vectorClass{nullptr};

void DestroyVectorPart(ScriptNativePart*) {}
const ScriptHolderTable kVectorHolder{&DestroyVectorPart};

struct VectorPart {
  const ScriptHolderTable* holder;
  float xyz[3];
};

bool FillVector(ScriptObject* instance, void* nativePart, const Float3& value) {
  if (nativePart == nullptr) return false;
  auto* part = static_cast<VectorPart*>(nativePart);
  part->holder = &kVectorHolder;
  part->xyz[0] = value.x, part->xyz[1] = value.y, part->xyz[2] = value.z;
  instance->flags |= ScriptObject::HasNativePartFlag;
  return true;
}

}  // namespace

void SetScriptVectorClass(ScriptClass* vectorClass) { g_vectorClass.store(vectorClass); }
ScriptClass* GetScriptVectorClass() { return g_vectorClass.load(); }

size_t ScriptVectorPartSize() { return sizeof(VectorPart); }

bool ConstructScriptVectorPart(ScriptClass*, void* nativePart, ScriptObject* instance) {
  FillVector(instance, nativePart, Float3{});
  return false;
}

void SetScriptVectorCallbacks(ScriptClass* vectorClass) {
  if (vectorClass == nullptr) return;
  const ScriptSizeCallable size(&ScriptVectorPartSize);
  const ScriptSizeCallable alignment([] { return size_t{8}; });
  const ScriptConstructCallable construct(&ConstructScriptVectorPart);
  vectorClass->SetCallbacks(&size, &alignment, &construct);
}

void NewScriptVector3(const Float3& value, ScriptRef* out) {
  out->Reset();
  ScriptClass* vectorClass = GetScriptVectorClass();
  ScriptVm* vm = vectorClass != nullptr ? vectorClass->Vm() : nullptr;
  if (vm == nullptr) return;
  // The value goes in as the object is made: no construct-then-write.
  ScriptConstructionRecord record;
  record.initializer = [value](ScriptObject* instance, void* part) { return FillVector(instance, part, value); };
  vm->CreateObjectWith(vm->ObjectAllocator(), ClassRef::FromClass(vectorClass), &record, out);
}

bool ReadScriptVector3(const ScriptRef& ref, Float3* out) {
  ScriptObject* object = ref.Get();
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return false;
  ScriptNativePart* part = object->NativePartAddress();
  if (part == nullptr || part->holder != &kVectorHolder) return false;
  const float* xyz = reinterpret_cast<VectorPart*>(part)->xyz;
  *out = {xyz[0], xyz[1], xyz[2]};
  return true;
}

}  // namespace engine
