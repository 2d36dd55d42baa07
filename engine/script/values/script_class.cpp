/*
 * Builds and tears down the counted class record and works out instance layout from the callables
 * stored in it. A class starts with one count, and the destructor runs when Release drops the last
 * one. SetCallbacks decides what the size and alignment queries answer, so a layout computed
 * earlier is stale once CallbacksVersion has moved.
 */
#include "engine/script/values/script_class.h"

#include "engine/hash.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

ScriptClass::ScriptClass(platform::ScriptVm* vm, platform::ScriptScope* scope, std::string_view name)
    : ScriptClass(vm, scope, name, engine::NameHash(name)) {}

ScriptClass::ScriptClass(platform::ScriptVm* vm, platform::ScriptScope* scope, std::string_view name,
                         uint32_t nameHash)
    : nameHash_(nameHash), vm_(vm), scope_(scope), name_(name) {}

ScriptClass::~ScriptClass() {
  SetInstancePool(nullptr);
  members_.Free();
  WeakRefBlock::DetachTarget(&weakBlock_);
  platform::ScriptVm::DestroyScope(scope_);
}

// Duplicate hashes are not refused: a second member with the same hash gets its own index, while
// FindMemberIndex keeps answering the first.
int32_t ScriptClass::AddMember(uint32_t memberHash, int32_t kind, uint32_t flags, uint32_t typeHash) {
  const Member member{memberHash, kind, flags, typeHash};
  if (members_.Grow(ElementWordOf<Member>(), &member) == nullptr) return -1;
  return members_.count - 1;
}

void ScriptClass::Release(ScriptClass* scriptClass) {
  if (scriptClass != nullptr && AtomicDecrement(&scriptClass->refCount_) == 0) delete scriptClass;
}

void ScriptClass::SetNativePartCallbacks(bool (*construct)(ScriptClass*, void*, ScriptObject*)) {
  const ScriptSizeCallable size([] { return sizeof(ScriptNativePart); });
  const ScriptSizeCallable alignment([] { return alignof(ScriptNativePart); });
  const ScriptConstructCallable make(construct);
  SetCallbacks(&size, &alignment, &make);
}

void ScriptClass::SetCallbacks(const ScriptSizeCallable* size, const ScriptSizeCallable* alignment,
                               const ScriptConstructCallable* construct) {
  // Changed first: a copy that throws may leave some callables replaced.
  if (++callbacksVersion_ == 0) callbacksVersion_ = 1;
  size_ = size != nullptr ? *size : ScriptSizeCallable();
  alignment_ = alignment != nullptr ? *alignment : ScriptSizeCallable();
  construct_ = construct != nullptr ? *construct : ScriptConstructCallable();
  // Read from the stored copy, so it has to follow the assignment above. Construct prefers this
  // pointer when it is non-null, and a stale one would keep running the previous function.
  plainConstruct_ = construct_.PlainFunction();
}

void ScriptClass::Finalize() { ++finalizeCount_; }

size_t ScriptClass::NativeSize() const { return size_.IsEmpty() ? 0 : size_(); }

size_t ScriptClass::NativeAlignment() const { return alignment_.IsEmpty() ? 8 : alignment_(); }

size_t ScriptClass::GetInstanceAlignment() const {
  const size_t native = NativeAlignment();
  return native > alignof(ScriptObject) ? native : alignof(ScriptObject);
}

size_t ScriptClass::GetInstanceSize() const {
  // An alignment of 0 counts as 1, which keeps the division below defined.
  const size_t align = NativeAlignment() > 0 ? NativeAlignment() : 1;
  // Rounds the 16-byte object header up to the native part's alignment: at 32 it gives (16 + 31) /
  // 32 * 32 = 32, so a 24-byte part makes 56 in all; at 8 the header stays 16.
  const size_t header = (sizeof(ScriptObject) + align - 1) / align * align;
  return header + NativeSize();
}

void ScriptClass::SetInstancePool(ScriptInstancePool* pool) {
  ScriptInstancePool* old = instancePool_;
  instancePool_ = pool;
  delete old;
}

}  // namespace engine
