#pragma once
// Native classes as script classes: the mechanism that every bound native
// class of the job-system module shares, written once and instantiated per
// class.
//
//   - The class registration routine that the ScriptEnvironment calls while
//     it builds the class: the class handle is pointed at the class, the
//     native part is described (size, alignment, construct), the instance
//     hook is installed, the binding table applied and, for some classes,
//     the class finalized.
//   - The native part of a script instance, a holder of two machine words
//     {holder table, word} at the object's native offset:
//       CountedNativeHolder: the word is the native object and the holder
//       owns one count of it; releasing the part drops that count (the
//       native is deleted when it falls below 1);
//       WeakHolder: the word is a WeakRef to the native object; releasing
//       the part releases the WeakRef. Classes whose natives belong to
//       someone else (module objects that scripts reach weakly) use it.
//   - The instance hook, run with every new instance: BindWeakSelf points
//     the native's `weakSelf` at the instance; IgnoreInstance does nothing.
//   - Wrapping an existing native object in a new script instance.
//   - Releasing the registration and the class handle at shutdown.
//
// A class describes itself with a traits type:
//
//   struct MotorClass {
//     using Native = Motor;                        // counted: AddRef, static Release
//     static constexpr const char* Name = "Motor";
//     static constexpr uint32_t ClassNameHash = 0; // 0: NameHash(Name)
//     static constexpr NativeHold Hold = NativeHold::Counted;
//     static constexpr InstanceHookKind Hook = InstanceHookKind::BindWeakSelf;
//     static constexpr bool Finalize = true;
//     static ScriptBindingTable* Table();          // null: no members
//     static Motor* CreateDefault();               // counted only: count 1, or null
//   };
//   using MotorScript = NativeScriptClass<MotorClass>;
//   // module init:      MotorScript::RegisterWith(GetScriptEnvironment());
//   // module shutdown:  MotorScript::Release(environment);
//
// Thunks of counted classes reach their native with ResolveThunkSelf (the
// part's word), those whose traits name an `Interface` (the part holds that
// interface inside the native) and weak classes with
// NativeScriptClass::NativeOf; weak ones report a bad bound object while the
// holder or its object is null.
//
// Everything runs on the script thread; the native counts and the weak
// blocks change atomically.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/weak_ref.h"
#include "engine/hash.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "engine/string.h"
#include "engine/script/binding_table.h"
#include "script/binding/class_registration.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"

namespace engine {

enum class NativeHold : uint8_t { Counted = 0, Weak = 1, Value = 2 };
// AttachScriptSelf: the native's own AttachScriptSelf(ScriptObject*) keeps
// its back reference.
enum class InstanceHookKind : uint8_t { Ignore = 0, BindWeakSelf = 1, AttachScriptSelf = 2 };

// Natives held by a CountedNativeHolder.
template <class T>
concept CountedNative = requires(T* native) {
  native->AddRef();
  T::Release(native);
};

// Natives that keep a weak reference to the script instance representing them.
template <class T>
concept WeakSelfNative = requires(T* native) {
  { native->weakSelf } -> std::convertible_to<WeakRef&>;
};

// The native part of every bound class: two machine words.
inline constexpr size_t NativeHolderSize = sizeof(ScriptNativePart);
inline constexpr size_t NativeHolderAlignment = alignof(void*);
static_assert(NativeHolderSize == 2 * sizeof(void*), "a holder is two machine words");

// The common base table of the holders: releasing its part does nothing. A
// holder's own release re-installs it once it has let go of its word.
extern const ScriptHolderTable NativeHolderBaseTable;

// Shared steps of the holders (in the .cpp).
namespace native_class_detail {
// WeakHolder's table and its reset (releases the WeakRef, base table).
extern const ScriptHolderTable WeakHolderTable;
// The same holder for the script objects of composite scene objects: a
// table of their own, so that code handed any script object tells such an
// object from a part or a module object before it reads the native as one.
extern const ScriptHolderTable ObjectWeakHolderTable;
void ResetWeakHolder(ScriptNativePart* part);
// Writes a WeakHolder with a WeakRef to `target` (null for an empty one)
// into the object's part and sets flag bit 0. False when the object has no
// room for a part.
bool InstallWeakHolder(ScriptObject* object, void* target, WeakRefBlock** targetSlot);
// The same with the composite objects' table.
bool InstallObjectWeakHolder(ScriptObject* object, void* target, WeakRefBlock** targetSlot);
// Points `weakSelf` at the instance (the instance's block is created on the
// first weak reference); the new block is counted before the old one is
// released; a null instance clears the reference. Nothing happens for an
// instance without a live native part.
void BindWeakSelfTo(WeakRef* weakSelf, ScriptObject* instance);
// The core of CreateScriptInstance: the global environment's VM and
// allocator, a record {attach, a copy of the VM's instance callable, the
// name}. *out is set to the new instance (one count for the caller) or null.
ScriptObject** CreateInstanceWith(ScriptObject** out, const EngineString* name, const ClassRef* scriptClass,
                                  ScriptInitializer&& attach);
// The class of the hash built on the global environment (its loaders run
// the first time); empty without an environment or a loader of the hash.
ClassRef BuildRegisteredClass(uint32_t nameHash);
// A default instance of `scriptClass` through the global environment's VM.
void CreateDefaultInstance(ScriptRef* out, const ClassRef& scriptClass);
// The same for a class the caller keeps alive (no count taken for the call).
void CreateDefaultInstance(ScriptRef* out, ScriptClass* scriptClass);
}  // namespace native_class_detail

// The holder of counted natives of type T.
template <CountedNative T>
struct CountedNativeHolder {
  static void Destroy(ScriptNativePart* part) {
    T* native = static_cast<T*>(part->word);
    part->word = nullptr;
    T::Release(native);
    part->holder = &NativeHolderBaseTable;
  }
  static constexpr ScriptHolderTable Table = {&Destroy};

  // Writes the holder with `native` into the object's part and sets flag
  // bit 0; the holder takes over one count the caller hands it.
  static bool Install(ScriptObject* object, T* native) { return object->InstallNativePart(&Table, native); }
};

// The holder of counted natives that scripts reach through an interface
// inside them: the word is that interface (what code holding the object as
// the interface reads), the count is the enclosing native's. Releasing the
// part drops that count.
template <CountedNative T, class Interface>
struct InterfaceNativeHolder {
  static void Destroy(ScriptNativePart* part) {
    auto* side = static_cast<Interface*>(part->word);
    part->word = nullptr;
    if (side != nullptr) T::Release(static_cast<T*>(side));
    part->holder = &NativeHolderBaseTable;
  }
  static constexpr ScriptHolderTable Table = {&Destroy};

  // Writes the holder with the native's interface and sets flag bit 0; the
  // holder takes over one count the caller hands it.
  static bool Install(ScriptObject* object, T* native) {
    return object->InstallNativePart(&Table, static_cast<Interface*>(native));
  }
  // The enclosing native (the interface stepped back to its object); null
  // without this holder or with an empty word. Destroyed objects are not
  // refused: thunks get their object from the VM.
  static T* Of(ScriptObject* object) {
    ScriptNativePart* part = object != nullptr ? object->NativePart() : nullptr;
    if (part == nullptr || part->holder != &Table || part->word == nullptr) return nullptr;
    return static_cast<T*>(static_cast<Interface*>(part->word));
  }
};

// The native behind an object whose part is T's counted holder; null for a
// null or destroyed object and for every other part, so an object of an
// unrelated class is never read as a T.
template <CountedNative T>
T* CountedNativeOf(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  if (part == nullptr || part->holder != &CountedNativeHolder<T>::Table) return nullptr;
  return static_cast<T*>(part->word);
}

// The holder of value natives (records copied into the object): the word is
// a T allocated with the object's part and destroyed with it.
template <class T>
struct ValueNativeHolder {
  static void Destroy(ScriptNativePart* part) {
    T* value = static_cast<T*>(part->word);
    part->word = nullptr;
    part->holder = &NativeHolderBaseTable;
    if (value != nullptr) {
      value->~T();
      EngineFree(value);
    }
  }
  static constexpr ScriptHolderTable Table = {&Destroy};

  // Writes the holder with a copy of `value` (Install) or a default T
  // (InstallDefault) into the object's part and sets flag bit 0. False when
  // the object has no room or memory runs out; the object then has no part.
  static bool Install(ScriptObject* object, const T& value) {
    return Place(object, [&value](void* memory) { return ::new (memory) T(value); });
  }
  static bool InstallDefault(ScriptObject* object) {
    return Place(object, [](void* memory) { return ::new (memory) T(); });
  }

  // The value behind an object whose part is this holder; null for a null or
  // destroyed object and for every other part.
  static T* Of(ScriptObject* object) {
    if (object == nullptr || object->IsDestroyed()) return nullptr;
    return OfPart(object);
  }
  // The same without the destroyed test: thunks get their object from the VM.
  static T* OfPart(ScriptObject* object) {
    ScriptNativePart* part = object != nullptr ? object->NativePart() : nullptr;
    if (part == nullptr || part->holder != &Table) return nullptr;
    return static_cast<T*>(part->word);
  }

 private:
  template <class Make>
  static bool Place(ScriptObject* object, Make&& make) {
    if (object == nullptr || object->NativePartAddress() == nullptr) return false;
    void* memory = EngineAlloc(sizeof(T), alignof(T));
    if (memory == nullptr) return false;
    T* made = make(memory);
    if (!object->InstallNativePart(&Table, made)) {
      made->~T();
      EngineFree(made);
      return false;
    }
    return true;
  }
};

// The holder of weakly held natives.
struct WeakHolder {
  static const ScriptHolderTable* Table() { return &native_class_detail::WeakHolderTable; }
  // Releases the WeakRef and re-installs the base table.
  static void Reset(ScriptNativePart* part) { native_class_detail::ResetWeakHolder(part); }
  // The WeakRef in an object's part; null when the object has no live
  // WeakHolder part (no part, another holder, or destroyed). Both tables
  // hold their reference alike.
  static WeakRef* RefOf(ScriptObject* object) {
    if (object == nullptr || object->IsDestroyed()) return nullptr;
    ScriptNativePart* part = object->NativePart();
    if (part == nullptr || (part->holder != Table() && part->holder != ObjectTable())) return nullptr;
    return reinterpret_cast<WeakRef*>(&part->word);
  }
  static const ScriptHolderTable* ObjectTable() { return &native_class_detail::ObjectWeakHolderTable; }
  // True when the object's part is the composite objects' holder.
  static bool HoldsCompositeObject(ScriptObject* object) {
    const ScriptNativePart* part = object != nullptr ? object->NativePart() : nullptr;
    return part != nullptr && part->holder == ObjectTable();
  }
  // The native object, or null when the holder, its reference or its object is null.
  static void* NativeOf(ScriptObject* object) {
    WeakRef* ref = RefOf(object);
    return ref != nullptr ? ref->Get() : nullptr;
  }
};
static_assert(sizeof(WeakRef) == sizeof(void*), "a WeakRef fits the holder's word");

// The handle of a registered class: a weak reference to its ScriptClass,
// set by the class's registration and released at shutdown.
struct ClassHandle {
  WeakRef ref;

  // A counted reference to the class; null when the class was never
  // registered or is gone.
  ClassRef Get() const { return ClassRef::FromWeak(ref); }
  bool IsSet() const { return !ref.IsNull(); }
};

// One row of a module's class list: what its registration, lookup and
// shutdown need of one NativeScriptClass.
struct NativeClassEntry {
  uint32_t (*hash)();
  ClassHandle& (*handle)();
  void (*define)(ScriptClass*);
  void (*registerWith)(ScriptEnvironment*);
  void (*release)(ScriptEnvironment*);
};
template <class Script>
constexpr NativeClassEntry NativeClassEntryOf() {
  return {&Script::ClassNameHash, &Script::Handle, &Script::Register, &Script::RegisterWith,
          static_cast<void (*)(ScriptEnvironment*)>(&Script::Release)};
}
// A module's class list: registration in order, release in order (or in
// reverse), lookup by class hash. Registration and release do nothing
// without an environment, so the handles then stay set.
class NativeClassList {
 public:
  template <size_t N>
  constexpr explicit NativeClassList(const NativeClassEntry (&entries)[N]) : entries_(entries), count_(N) {}
  void RegisterAll(ScriptEnvironment* environment) const;
  void ReleaseAll(ScriptEnvironment* environment, bool reverse) const;
  // One class of the list by its hash (nothing for a hash not in it).
  void RegisterOne(ScriptEnvironment* environment, uint32_t classHash) const;
  void ReleaseOne(ScriptEnvironment* environment, uint32_t classHash) const;
  // False for a hash not in the list.
  bool Define(uint32_t classHash, ScriptClass* scriptClass) const;
  ClassHandle* HandleOf(uint32_t classHash) const;

 private:
  const NativeClassEntry* Find(uint32_t classHash) const;
  const NativeClassEntry* entries_;
  size_t count_;
};

// Instance hooks. Both take the instance as a counted reference and return
// false.
template <WeakSelfNative T>
bool BindWeakSelf(ScriptRef instance) {
  ScriptObject* object = instance.Get();
  if (object == nullptr || !object->HasNativePart() || object->IsDestroyed()) return false;
  T* native = static_cast<T*>(object->GetNativeObject());
  if (native != nullptr) native_class_detail::BindWeakSelfTo(&native->weakSelf, object);
  return false;
}

inline bool IgnoreInstance(ScriptRef instance) {
  (void)instance;
  return false;
}

// Traits of classes that bind no members of their own (yet): a value class
// copying a Payload, and a counted class whose default native comes from
// Native::Create() (a class with another default derives and hides it).
namespace native_class_detail {
// The holder of a counted class: through its Interface when the traits
// name one.
template <class Traits>
struct CountedHolderOf {
  using type = CountedNativeHolder<typename Traits::Native>;
};
template <class Traits>
  requires requires { typename Traits::Interface; }
struct CountedHolderOf<Traits> {
  using type = InterfaceNativeHolder<typename Traits::Native, typename Traits::Interface>;
};
}  // namespace native_class_detail

template <class Payload, uint32_t Hash, bool FinalizeClass = false>
struct ValueClassTraits {
  using Native = Payload;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = Hash;
  static constexpr NativeHold Hold = NativeHold::Value;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = FinalizeClass;
  static ScriptBindingTable* Table() { return nullptr; }
};
template <class NativeType, uint32_t Hash, InstanceHookKind HookKind, bool FinalizeClass = false>
struct CountedClassTraits {
  using Native = NativeType;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = Hash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = HookKind;
  static constexpr bool Finalize = FinalizeClass;
  static ScriptBindingTable* Table() { return nullptr; }
  static NativeType* CreateDefault() { return NativeType::Create(); }
};

template <class Traits>
class NativeScriptClass {
 public:
  using Native = typename Traits::Native;
  static constexpr bool Counted = Traits::Hold == NativeHold::Counted;
  static constexpr bool Valued = Traits::Hold == NativeHold::Value;
  // Counted natives whose parts hold an interface inside them.
  static constexpr bool ViaInterface = requires { typename Traits::Interface; };

  // The class-name hash, computed once.
  static uint32_t ClassNameHash() {
    static const uint32_t hash = ComputeHash();
    return hash;
  }

  static ClassHandle& Handle() { return handle_; }
  // The class, built on the global environment when no script has named it
  // yet: native code that hands scripts an object of it needs it either way.
  static ClassRef BuiltClass() {
    if (ClassRef made = handle_.Get()) return made;
    return native_class_detail::BuildRegisteredClass(ClassNameHash());
  }

  // The registration routine (the handler under the class-name hash).
  static void Register(ScriptClass* scriptClass) {
    RegisterScriptClassInSlot(&handle_.ref, scriptClass, Binding(), Traits::Finalize);
  }

  // The same steps for a further class (an alias) that shares the binding
  // table; the class handle is not touched.
  static void RegisterAlias(ScriptClass* scriptClass) { RegisterScriptClass(scriptClass, Binding()); }

  // Only the native-part callables (construction, size, alignment): the class
  // gets no members, and its creation hook is left as it is.
  static void RegisterCallablesOnly(ScriptClass* scriptClass) {
    if (scriptClass == nullptr) return;
    const ScriptClassBinding binding = Binding();
    ScriptSizeCallable size(binding.nativeSize);
    ScriptSizeCallable alignment(binding.nativeAlignment);
    ScriptConstructCallable construct(binding.construct);
    scriptClass->SetCallbacks(&size, &alignment, &construct);
  }

  // The module init step: registers Register with the environment under the
  // class-name hash. Nothing happens without an environment.
  static void RegisterWith(ScriptEnvironment* environment) {
    if (environment == nullptr) return;
    const ScriptEnvironmentHandler handler(&Register);
    environment->Register(ClassNameHash(), &handler);
  }

  // The construct callable: a default native with its holder (counted
  // classes), or an empty WeakHolder (weak classes). A counted class whose
  // default native cannot be made leaves the part empty. Returns false.
  static bool ConstructNativePart(ScriptClass* scriptClass, void* nativePart, ScriptObject* instance) {
    (void)scriptClass;
    (void)nativePart;
    if (instance == nullptr) return false;
    if constexpr (Counted) {
      using Holder = typename native_class_detail::CountedHolderOf<Traits>::type;
      Native* native = Traits::CreateDefault();
      if (native != nullptr && !Holder::Install(instance, native)) Native::Release(native);
    } else if constexpr (Valued) {
      ValueNativeHolder<Native>::InstallDefault(instance);
    } else {
      native_class_detail::InstallWeakHolder(instance, nullptr, nullptr);
    }
    return false;
  }

  // Release at shutdown, without an argument on the global environment:
  // when there is none nothing at all is released.
  static void Release() {
    ScriptEnvironment* environment = GetScriptEnvironment();
    if (environment == nullptr) return;
    Release(environment);
  }
  // Removes the handler under the class-name hash (when an environment is
  // given) and releases the class handle.
  static void Release(ScriptEnvironment* environment) {
    const uint32_t hash = ClassNameHash();
    if (environment != nullptr) environment->Unregister(hash);
    handle_.ref.Release();
  }

  // Wraps an existing native in a new instance of `scriptClass` made by the
  // global environment's VM: *out is the instance (one count for the
  // caller) or null when the class is null, there is no environment, or no
  // instance was made. A counted native gets one count for the holder; a
  // weak one a WeakRef. The instance hook runs as for every instance.
  static ScriptObject** CreateScriptInstance(ScriptObject** out, const EngineString* name, const ClassRef* scriptClass,
                                             Native* const& native) {
    static_assert(!Valued, "value classes box a copy with Box");
    Native* target = native;
    ScriptInitializer attach = [target](ScriptObject* instance, void*) {
      if constexpr (Counted) {
        using Holder = typename native_class_detail::CountedHolderOf<Traits>::type;
        if (target != nullptr) {
          target->AddRef();
          if (!Holder::Install(instance, target)) Native::Release(target);
        }
      } else {
        native_class_detail::InstallWeakHolder(instance, target, target != nullptr ? target->WeakBlockSlot() : nullptr);
      }
      return false;
    };
    return native_class_detail::CreateInstanceWith(out, name, scriptClass, static_cast<ScriptInitializer&&>(attach));
  }
  // The same with the class of the handle (built when no script named it).
  static ScriptObject** CreateScriptInstance(ScriptObject** out, const EngineString* name, Native* const& native) {
    const ClassRef scriptClass = BuiltClass();
    return CreateScriptInstance(out, name, &scriptClass, native);
  }

  // A new object of the class with its default native part, made by the
  // global environment's VM (the class built when no script named it yet):
  // *out is cleared first and stays empty when no loader defines the class
  // or there is no VM.
  static bool NewInstance(ScriptRef* out) {
    if (out == nullptr) return false;
    out->Reset();
    native_class_detail::CreateDefaultInstance(out, BuiltClass());
    return out->Get() != nullptr;
  }

  // A new object of the class holding a copy of `value` (value classes; the
  // class built when no script named it yet): *out is cleared first and
  // stays empty when no loader defines the class or no object was made. The
  // class's default construction does not run.
  static bool Box(ScriptRef* out, const Native& value) { return BoxIn(out, BuiltClass(), value); }
  // The same in a given class, one that this class's registration defined
  // (a second environment builds its own); empty for a null class.
  static bool BoxIn(ScriptRef* out, const ClassRef& scriptClass, const Native& value) {
    static_assert(Valued, "only value classes box copies");
    if (out == nullptr) return false;
    out->Reset();
    if (!scriptClass) return false;
    const Native* source = &value;
    ScriptInitializer attach = [source](ScriptObject* instance, void*) {
      ValueNativeHolder<Native>::Install(instance, *source);
      return false;
    };
    ScriptObject* made = nullptr;
    native_class_detail::CreateInstanceWith(&made, nullptr, &scriptClass, static_cast<ScriptInitializer&&>(attach));
    *out = ScriptRef::Adopt(made);
    return made != nullptr;
  }

  // The native behind a script object of the class as a thunk finds it;
  // null when there is none.
  static Native* NativeOf(ScriptObject* object) {
    if constexpr (Valued) {
      return ValueNativeHolder<Native>::OfPart(object);
    } else if constexpr (Counted && ViaInterface) {
      return native_class_detail::CountedHolderOf<Traits>::type::Of(object);
    } else if constexpr (Counted) {
      return static_cast<Native*>(ResolveThunkSelf(object));
    } else {
      return static_cast<Native*>(WeakHolder::NativeOf(object));
    }
  }

 private:
  static uint32_t ComputeHash() {
    if constexpr (requires { Traits::ClassNameHash; }) {
      if (Traits::ClassNameHash != 0) return Traits::ClassNameHash;
    }
    return NameHash(Traits::Name);
  }
  static ScriptClassBinding Binding() {
    ScriptClassBinding binding;
    binding.nativeSize = &PartSize;
    binding.nativeAlignment = &PartAlignment;
    binding.construct = &ConstructNativePart;
    binding.instanceHook = &Hook;
    binding.table = &Table;
    return binding;
  }
  static size_t PartSize() { return NativeHolderSize; }
  static size_t PartAlignment() { return NativeHolderAlignment; }
  static bool Hook(ScriptRef instance) {
    if constexpr (!Valued && !ViaInterface && Traits::Hook == InstanceHookKind::BindWeakSelf) {
      return BindWeakSelf<Native>(static_cast<ScriptRef&&>(instance));
    } else if constexpr (ViaInterface && Traits::Hook == InstanceHookKind::BindWeakSelf) {
      ScriptObject* object = instance.Get();
      if (object != nullptr && !object->IsDestroyed() && object->HasNativePart()) {
        if (Native* native = NativeOf(object)) native_class_detail::BindWeakSelfTo(&native->weakSelf, object);
      }
      return false;
    } else if constexpr (!Valued && Traits::Hook == InstanceHookKind::AttachScriptSelf) {
      ScriptObject* object = instance.Get();
      if (object != nullptr && !object->IsDestroyed() && object->HasNativePart()) {
        Native* native = nullptr;
        if constexpr (ViaInterface) {
          native = NativeOf(object);
        } else {
          native = static_cast<Native*>(object->GetNativeObject());
        }
        if (native != nullptr) native->AttachScriptSelf(object);
      }
      return false;
    } else if constexpr (Valued && Traits::Hook == InstanceHookKind::AttachScriptSelf) {
      // A payload embedded in the part points back at its object the same way.
      ScriptObject* object = instance.Get();
      if (Native* payload = ValueNativeHolder<Native>::Of(object)) payload->AttachScriptSelf(object);
      return false;
    } else {
      return IgnoreInstance(static_cast<ScriptRef&&>(instance));
    }
  }
  static ScriptBindingTable* Table() { return Traits::Table(); }

  static inline constinit ClassHandle handle_{};
};

}  // namespace engine
