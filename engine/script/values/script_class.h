#pragma once
// ScriptClass: a native class exposed to scripts, made by the script VM when
// the environment builds a class; ClassRef: a counted reference to one.
//
// Layout of the first two words: {i32 count, u32 name hash}, then the
// class's own WeakRefBlock pointer, so class handles (WeakRefs) can follow a
// class that goes away. The VM fills in the scope; the class's registration
// gives it the three callables that describe its native part (size,
// alignment, construct) and its instance hook.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/weak_ref.h"
#include "engine/array.h"
#include "engine/callable.h"
#include "engine/string.h"
#include "engine/script/values/script_object.h"

namespace engine {

namespace platform {
class ScriptVm;
class ScriptScope;
}  // namespace platform

class ScriptClass;

// Size and alignment of a class's native part.
using ScriptSizeCallable = Callable<size_t()>;
// Fills a new object's native part (the part's address, then the object);
// the result is the VM's to interpret (the bound classes return false).
using ScriptConstructCallable = Callable<bool(ScriptClass* scriptClass, void* nativePart, ScriptObject* instance)>;
// Runs with every new object of the class, as a counted reference.
using ScriptInstanceHook = Callable<bool(ScriptRef instance)>;
// The class's per-object callables that follow the instance hook.
using ScriptObjectCallable = Callable<bool(ScriptObject* instance)>;

// A pool the VM reserves for a class's instances: its name, the size and
// alignment of one instance and how many it holds. The stand-in keeps the
// description; it allocates objects as it always does.
struct ScriptInstancePool {
  EngineString name;
  size_t instanceSize = 0;
  size_t instanceAlignment = 8;
  int32_t capacity = 0;
};

class ScriptClass {
 public:
  // Made by the VM with one count for the caller; `scope` becomes the
  // class's (the VM destroys it with the class).
  ScriptClass(platform::ScriptVm* vm, platform::ScriptScope* scope, std::string_view name);
  // A class known by its name hash alone (native code registers classes by
  // hash; the name is a label for messages).
  ScriptClass(platform::ScriptVm* vm, platform::ScriptScope* scope, std::string_view name, uint32_t nameHash);
  ScriptClass(const ScriptClass&) = delete;
  ScriptClass& operator=(const ScriptClass&) = delete;

  void AddRef() { AtomicIncrement(&refCount_); }
  // Deletes the class when the count reaches 0. Null is ignored.
  static void Release(ScriptClass* scriptClass);
  int32_t RefCount() const { return AtomicLoad(&refCount_); }

  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

  uint32_t NameHash() const { return nameHash_; }
  const EngineString& Name() const { return name_; }
  platform::ScriptVm* Vm() const { return vm_; }
  platform::ScriptScope* Scope() const { return scope_; }

  // Copies the three callables (null pointers leave that callable empty);
  // the caller destroys its own.
  // Each call changes CallbacksVersion.
  void SetCallbacks(const ScriptSizeCallable* size, const ScriptSizeCallable* alignment,
                    const ScriptConstructCallable* construct);
  // The same for a native part of one holder (ScriptNativePart) that
  // `construct` fills.
  void SetNativePartCallbacks(bool (*construct)(ScriptClass* scriptClass, void* nativePart, ScriptObject* instance));
  // Completes the class; the stand-in VM counts the calls.
  void Finalize();
  bool IsFinalized() const { return finalizeCount_ > 0; }
  // A class the VM tore down stays allocated while counted references hold
  // it; holders treat it as absent.
  void MarkDestroyed() { destroyed_ = true; }
  bool IsDestroyed() const { return destroyed_; }
  int32_t FinalizeCount() const { return finalizeCount_; }

  // The class's hook callable; registration copy-assigns into it.
  ScriptInstanceHook& InstanceHook() { return instanceHook_; }
  const ScriptInstanceHook& InstanceHook() const { return instanceHook_; }
  // The slots after the hook. The VM runs slot 0 with an object once the
  // object's fields hold their values (ScriptVm::RunObjectCallable); the
  // others are kept for whoever installs them. Registration copy-assigns
  // into a slot, which destroys what it held.
  static constexpr int32_t ObjectCallableCount = 3;
  ScriptObjectCallable& ObjectCallable(int32_t slot) { return objectCallables_[slot]; }
  const ScriptObjectCallable& ObjectCallable(int32_t slot) const { return objectCallables_[slot]; }

  // What the callables answer: 0 without a size callable, 8 without an
  // alignment callable.
  size_t NativeSize() const;
  size_t NativeAlignment() const;
  // One instance: the object header, then the native part at its alignment.
  size_t GetInstanceSize() const;
  size_t GetInstanceAlignment() const;

  // The class's instance pool (owned; replacing one deletes the old, and so
  // does the class's end); null without one.
  void SetInstancePool(ScriptInstancePool* pool);
  void ClearInstancePool() { SetInstancePool(nullptr); }
  const ScriptInstancePool* InstancePool() const { return instancePool_; }
  bool HasConstruct() const { return !construct_.IsEmpty(); }
  // Changes (never to 0) whenever the callables are set, so that what a VM
  // worked out from their answers once (how its objects of the class are
  // laid out) can tell that it is out of date.
  uint32_t CallbacksVersion() const { return callbacksVersion_; }
  bool Construct(void* nativePart, ScriptObject* instance) {
    return plainConstruct_ != nullptr ? plainConstruct_(this, nativePart, instance)
                                      : construct_(this, nativePart, instance);
  }

  // The class's declared members in declaration order: name hash, kind
  // (5 a field), attribute flag bits and, for object fields, the name hash
  // of the field's class.
  struct Member {
    uint32_t nameHash = 0;
    int32_t kind = 0;
    uint32_t flags = 0;
    uint32_t typeHash = 0;
  };
  static constexpr int32_t FieldKind = 5;
  // The new member's index, -1 when memory runs out.
  int32_t AddMember(uint32_t memberHash, int32_t kind, uint32_t flags = 0, uint32_t typeHash = 0);
  int32_t MemberCount() const { return members_.count; }
  const Member& MemberAt(int32_t index) const { return ArrayAt<Member>(members_, index); }
  // The first member with the hash, or -1.
  int32_t FindMemberIndex(uint32_t memberHash) const {
    for (int32_t i = 0; i < members_.count; ++i) {
      if (MemberAt(i).nameHash == memberHash) return i;
    }
    return -1;
  }

 private:
  ~ScriptClass();

  int32_t refCount_ = 1;
  uint32_t nameHash_ = 0;
  WeakRefBlock* weakBlock_ = nullptr;
  platform::ScriptVm* vm_;
  platform::ScriptScope* scope_;
  EngineString name_;
  ScriptSizeCallable size_;
  ScriptSizeCallable alignment_;
  ScriptConstructCallable construct_;
  // construct_'s function when it is a plain one: every object of the class
  // runs it, so it is called without the callable's indirection.
  ScriptConstructCallable::Function plainConstruct_ = nullptr;
  ScriptInstanceHook instanceHook_;
  ScriptObjectCallable objectCallables_[ObjectCallableCount];
  int32_t finalizeCount_ = 0;
  uint32_t callbacksVersion_ = 1;
  bool destroyed_ = false;
  EngineArray members_;  // Member
  ScriptInstancePool* instancePool_ = nullptr;
};

// A counted reference to a ScriptClass; null when there is no class.
class ClassRef {
 public:
  ClassRef() noexcept = default;
  // Takes a count of its own; a null class gives a null reference.
  static ClassRef FromClass(ScriptClass* scriptClass) {
    ClassRef ref;
    ref.class_ = scriptClass;
    if (scriptClass != nullptr) scriptClass->AddRef();
    return ref;
  }
  // The class a handle points at, or null when the handle is empty or the
  // class is gone.
  static ClassRef FromWeak(const WeakRef& handle) { return FromClass(handle.GetAs<ScriptClass>()); }
  static ClassRef Adopt(ScriptClass* scriptClass) {
    ClassRef ref;
    ref.class_ = scriptClass;
    return ref;
  }
  ClassRef(const ClassRef& other) noexcept : class_(other.class_) {
    if (class_ != nullptr) class_->AddRef();
  }
  ClassRef(ClassRef&& other) noexcept : class_(other.class_) { other.class_ = nullptr; }
  ~ClassRef() { Reset(); }
  ClassRef& operator=(const ClassRef& other) noexcept {
    if (other.class_ != nullptr) other.class_->AddRef();
    ScriptClass* old = class_;
    class_ = other.class_;
    ScriptClass::Release(old);
    return *this;
  }
  ClassRef& operator=(ClassRef&& other) noexcept {
    if (this != &other) {
      ScriptClass* old = class_;
      class_ = other.class_;
      other.class_ = nullptr;
      ScriptClass::Release(old);
    }
    return *this;
  }
  void Reset() noexcept {
    ScriptClass* old = class_;
    class_ = nullptr;
    ScriptClass::Release(old);
  }
  ScriptClass* Get() const { return class_; }
  ScriptClass* operator->() const { return class_; }
  explicit operator bool() const { return class_ != nullptr; }

 private:
  ScriptClass* class_ = nullptr;
};
static_assert(sizeof(ClassRef) == 8, "a ClassRef is one pointer");

}  // namespace engine
