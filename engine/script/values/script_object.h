#pragma once
// Script objects as native code sees them, counted references to them and
// the resolution of a reference to the native object or value behind it.
//
// Header of every ScriptObject, in order: its own WeakRefBlock pointer (null
// until the first weak reference is taken), a plain i32 reference count, u16
// flags (bit 0: has a native part; bit 2: destroyed; the others are the VM's)
// and the u16 offset of its ScriptNativePart from the start of the object.
// Counts are plain integers: references to one object are copied and
// released on the script thread only. Native code never frees an object; it
// calls ScriptObject::Destroy when its own release took the count to 0.
#include <cstddef>
#include <cstdint>

#include "engine/weak_ref.h"

namespace engine {

struct ScriptNativePart;

// Operations of one native type held in native parts; the first destroys
// the part (releasing what the part owns).
struct ScriptHolderTable {
  void (*destroy)(ScriptNativePart* part);
  // The native's 32-bit tag word, for native types that carry one (modules
  // set bits in it that their physics queries test on a body's owner);
  // null for types without one.
  uint32_t* (*tagWord)(ScriptNativePart* part) = nullptr;
};

// Pointer form: `word` is a pointer to a counted native object that lives
// elsewhere. Embedded form: the value itself starts at `word`.
struct ScriptNativePart {
  const ScriptHolderTable* holder;
  void* word;

  void* Pointer() const { return word; }
  void* Embedded() { return &word; }
};

class ScriptObject {
 public:
  static constexpr uint16_t HasNativePartFlag = 1u << 0;
  static constexpr uint16_t DestroyedFlag = 1u << 2;

  WeakRefBlock* weakBlock;
  int32_t refCount;
  uint16_t flags;
  uint16_t nativeOffset;

  WeakRefBlock** WeakBlockSlot() { return &weakBlock; }

  bool HasNativePart() const { return (flags & HasNativePartFlag) != 0; }
  bool IsDestroyed() const { return (flags & DestroyedFlag) != 0; }

  // The native part's address, whether or not one is installed; null when
  // the object has no room for one (offset inside the header).
  ScriptNativePart* NativePartAddress() {
    if (nativeOffset < sizeof(ScriptObject)) return nullptr;
    return reinterpret_cast<ScriptNativePart*>(reinterpret_cast<char*>(this) + nativeOffset);
  }
  // The installed native part, or null (flag bit 0 clear). Destroyed objects
  // are not refused here.
  ScriptNativePart* NativePart() { return HasNativePart() ? NativePartAddress() : nullptr; }

  // The native object: the second word of the native part when flag bit 0 is
  // set, else null.
  void* GetNativeObject() {
    ScriptNativePart* part = NativePart();
    return part != nullptr ? part->word : nullptr;
  }
  // The native's tag word: null without a native part or when its type
  // carries none.
  uint32_t* NativeTagWord() {
    ScriptNativePart* part = NativePart();
    if (part == nullptr || part->holder == nullptr || part->holder->tagWord == nullptr) return nullptr;
    return part->holder->tagWord(part);
  }

  // Writes a pointer-form holder into the native part and sets flag bit 0.
  // False when the object has no room for a part.
  bool InstallNativePart(const ScriptHolderTable* holder, void* pointer) {
    ScriptNativePart* part = NativePartAddress();
    if (part == nullptr) return false;
    part->holder = holder;
    part->word = pointer;
    flags |= HasNativePartFlag;
    return true;
  }

  // Atomic: jobs that post callbacks take counts on workers while the script
  // thread changes the same objects' counts; a lost step would free an object
  // early or leak it.
  void AddRef() { __atomic_add_fetch(&refCount, 1, __ATOMIC_RELAXED); }
  // Called by native code when its decrement took the count to 0 (the VM
  // frees the object).
  static void Destroy(ScriptObject* object);
  // Drops one count; ScriptObject::Destroy at 0. Null is ignored.
  static void Release(ScriptObject* object) {
    if (object != nullptr && __atomic_sub_fetch(&object->refCount, 1, __ATOMIC_ACQ_REL) == 0) Destroy(object);
  }
};
static_assert(sizeof(ScriptObject) == 16, "the script object header is 16 bytes");

// An 8-byte pointer to a ScriptObject holding one count of it.
class ScriptRef {
 public:
  ScriptRef() noexcept = default;
  ScriptRef(std::nullptr_t) noexcept {}
  // Takes a count of its own.
  explicit ScriptRef(ScriptObject* object) noexcept : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  // Takes over a count the caller holds.
  static ScriptRef Adopt(ScriptObject* object) noexcept {
    ScriptRef ref;
    ref.object_ = object;
    return ref;
  }
  // A counted reference to a weak target that is alive and not destroyed.
  static ScriptRef FromWeak(const WeakRef& weak) {
    auto* object = weak.GetAs<ScriptObject>();
    return ScriptRef(object != nullptr && !object->IsDestroyed() ? object : nullptr);
  }
  ScriptRef(const ScriptRef& other) noexcept : ScriptRef(other.object_) {}
  ScriptRef(ScriptRef&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  ~ScriptRef() { Reset(); }
  ScriptRef& operator=(const ScriptRef& other) noexcept {
    if (other.object_ != nullptr) other.object_->AddRef();
    ScriptObject* old = object_;
    object_ = other.object_;
    ScriptObject::Release(old);
    return *this;
  }
  ScriptRef& operator=(ScriptRef&& other) noexcept {
    if (this != &other) {
      ScriptObject* old = object_;
      object_ = other.object_;
      other.object_ = nullptr;
      ScriptObject::Release(old);
    }
    return *this;
  }

  void Reset() noexcept {
    ScriptObject* old = object_;
    object_ = nullptr;
    ScriptObject::Release(old);
  }
  // Hands the count to the caller and clears the reference.
  ScriptObject* Detach() noexcept {
    ScriptObject* object = object_;
    object_ = nullptr;
    return object;
  }
  ScriptObject* Get() const noexcept { return object_; }
  ScriptObject* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  friend bool operator==(const ScriptRef& a, const ScriptRef& b) { return a.object_ == b.object_; }

  // Resolvers. Each returns null when the reference is null, the object was
  // destroyed (bit 2), has no native part (bit 0 clear) or no room for one.
  // Pointer form: the pointer stored in the part's second word.
  void* GetNativePointer() const {
    ScriptNativePart* part = ResolvablePart();
    return part != nullptr ? part->word : nullptr;
  }
  template <class T>
  T* GetNativeAs() const {
    return static_cast<T*>(GetNativePointer());
  }
  // Embedded form: the address of the part's second word.
  void* GetEmbedded() const {
    ScriptNativePart* part = ResolvablePart();
    return part != nullptr ? part->Embedded() : nullptr;
  }
  template <class T>
  T* GetEmbeddedAs() const {
    return static_cast<T*>(GetEmbedded());
  }
  // A boxed vector's three floats x, y, z.
  float* GetVector3() const { return GetEmbeddedAs<float>(); }

 private:
  ScriptNativePart* ResolvablePart() const {
    if (object_ == nullptr || object_->IsDestroyed() || !object_->HasNativePart()) return nullptr;
    return object_->NativePartAddress();
  }

  ScriptObject* object_ = nullptr;
};
static_assert(sizeof(ScriptRef) == 8, "a ScriptRef is one pointer");

// The resolvers over a pointer to a reference, as call sites hold them.
inline void* ResolveNativePointer(const ScriptRef* ref) { return ref != nullptr ? ref->GetNativePointer() : nullptr; }
inline void* ResolveEmbedded(const ScriptRef* ref) { return ref != nullptr ? ref->GetEmbedded() : nullptr; }

// Binding thunks test self more weakly than the resolvers: flag bit 0 and a
// non-null native pointer; bit 2 is not looked at (the VM empties the native
// part of an object it destroys, so a dead self fails here too).
inline void* ResolveThunkSelf(ScriptObject* self) { return self != nullptr ? self->GetNativeObject() : nullptr; }

// Weak references to script objects (the block pointer is the object's
// first word). A weak reference to a destroyed object reads null.
inline WeakRef& AssignWeak(WeakRef* ref, ScriptObject* object) {
  return ref->Assign(object != nullptr && !object->IsDestroyed() ? object : nullptr);
}

}  // namespace engine
