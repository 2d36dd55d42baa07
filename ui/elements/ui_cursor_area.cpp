/*
 * Makes and reads script objects whose native part is a holder pointer followed by four floats.
 * The owning module first stores the class; NewUiCursorArea takes the vm from it and fills the new
 * part through an initializer, while the class's construct callback fills a zero rectangle. The
 * address of kAreaHolder is the type mark: FillArea writes it, and ReadUiCursorArea compares it
 * before touching the floats.
 */
#include "ui/elements/ui_cursor_area.h"

#include <atomic>
#include <cstring>

#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

std::atomic<ScriptClass*> g_areaClass{nullptr};

// The part holds plain floats only, so there is nothing to release.
void DestroyAreaPart(ScriptNativePart*) {}
const ScriptHolderTable kAreaHolder{&DestroyAreaPart};

// holder has to stay first: readers see the part as a ScriptNativePart and check its holder before
// casting.
struct AreaPart {
  const ScriptHolderTable* holder;
  float rect[4];
};

bool FillArea(ScriptObject* instance, void* nativePart, const float* rect) {
  if (nativePart == nullptr) return false;
  auto* part = static_cast<AreaPart*>(nativePart);
  part->holder = &kAreaHolder;
  std::memcpy(part->rect, rect, sizeof(part->rect));
  instance->flags |= ScriptObject::HasNativePartFlag;
  return true;
}

}  // namespace

void SetUiCursorAreaClass(ScriptClass* areaClass) { g_areaClass.store(areaClass); }

void SetUiCursorAreaCallbacks(ScriptClass* areaClass) {
  if (areaClass == nullptr) return;
  const ScriptSizeCallable size([] { return sizeof(AreaPart); });
  const ScriptSizeCallable alignment([] { return alignof(AreaPart); });
  const ScriptConstructCallable construct([](ScriptClass*, void* part, ScriptObject* instance) {
    const float zero[4] = {};
    FillArea(instance, part, zero);
    return false;
  });
  areaClass->SetCallbacks(&size, &alignment, &construct);
}

void NewUiCursorArea(const float (&rect)[4], ScriptRef* out) {
  out->Reset();
  ScriptClass* areaClass = g_areaClass.load();
  ScriptVm* vm = areaClass != nullptr ? areaClass->Vm() : nullptr;
  if (vm == nullptr) return;
  // The lambda captures this copy, so it does not depend on the caller's array.
  AreaPart copy{};
  std::memcpy(copy.rect, rect, sizeof(copy.rect));
  ScriptConstructionRecord record;
  record.initializer = [copy](ScriptObject* instance, void* part) { return FillArea(instance, part, copy.rect); };
  vm->CreateObjectWith(vm->ObjectAllocator(), ClassRef::FromClass(areaClass), &record, out);
}

bool ReadUiCursorArea(const ScriptRef& ref, float (&out)[4]) {
  ScriptObject* object = ref.Get();
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return false;
  ScriptNativePart* part = object->NativePartAddress();
  if (part == nullptr || part->holder != &kAreaHolder) return false;
  std::memcpy(out, reinterpret_cast<AreaPart*>(part)->rect, sizeof(out));
  return true;
}

}  // namespace engine
