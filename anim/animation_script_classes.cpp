/*
 * Connects the animation module's native objects to script classes, using a class's index in
 * AnimClasses as the shared key for its row list, native-part callables, binding table and weak
 * class reference. Registration puts a handler per class into the script environment. When a class
 * is requested, the handler hands the class its size, constructor, bind hook and member table.
 * Constructing a script object then fills its native part, and the member thunks find their native
 * through that part before they run. Unregistering walks the classes backwards and takes back the
 * pools, object callables and class references.
 */
#include "anim/animation_script_classes.h"

#include <array>
#include <cmath>
#include <new>
#include <type_traits>
#include <utility>

#include "anim/animation_binding.h"
#include "anim/animation_companions.h"
#include "anim/clip_sets.h"
#include "anim/animation_component.h"
#include "anim/animation_services.h"
#include "anim/animation_updaters.h"
#include "anim/parameter_handles.h"
#include "anim/runtime_memory.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/class_registration.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/values/script_vector.h"
#include "script/utility/bound_thunks.h"

namespace engine {

// Eleven function hashes, and AnimationGlobalChecker has a case for each of them. A hash added
// here without a case there would be bound with a null checker, so the two lists have to change
// together.
const uint32_t AnimGlobalFunctions[AnimGlobalFunctionCount] = {0x7a64fef7, 0xdc5df8b5, 0xab5576af, 0xec71316e,
                                                               0xf8a716f1, 0x1ae2bfae, 0x1693bffc, 0x3bc133d6,
                                                               0xa946f360, 0x4e192873, 0x572548d7};

// Scans the roster and returns a pointer into it, so the caller owns nothing. An unknown hash
// gives null, which callers use as the test for whether a class belongs to this module.
const AnimClassInfo* FindAnimClassInfo(uint32_t hash) {
  for (const AnimClassInfo& info : AnimClasses) {
    if (info.hash == hash) return &info;
  }
  return nullptr;
}

namespace {

// Turns a class hash into the index shared by AnimClasses, kTableRows, kParts, kTables and
// g_classRefs. Callers must test for -1 before they index, because the arrays are read without a
// further range check.
int32_t IndexOf(uint32_t hash) {
  for (int32_t i = 0; i < AnimScriptClassCount; ++i) {
    if (AnimClasses[i].hash == hash) return i;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Native values

// Native objects of the holder classes: a count, the back reference to the
// script object, and the stored properties of the class (by entry order).
struct StoredValue {
  // A slot has one field per property type, and the type letter of StoredProperty picks the one in
  // use. The other fields stay at their defaults. The initial values are what a script reads
  // before its first set: zero, false, an empty string or a null object.
  float f = 0.0f;
  int32_t i = 0;
  bool b = false;
  EngineString s;
  ScriptRef o;
};
// Upper bound for the index given to StoredProperty, which goes straight into the array: with 29
// slots the valid indices are 0 to 28. A class with more stored properties needs this number
// raised.
inline constexpr int32_t MaxStored = 29;

// The holder classes without natives of their own keep their stored
// properties here (by entry order).
class StoredNativeObject final : public AnimationNativeObject {
 public:
  // The whole array is part of the object, so an instance carries 29 slots however few its class
  // uses.
  StoredValue values[MaxStored];
};

// Embedded values (the native part: holder word, then the value).
struct ParameterNameValue {
  ParameterName name;
};
// The bound classes' values are the handles themselves.
using BoolParameterValue = BoolParameterHandle;
using FloatParameterValue = FloatParameterHandle;
using VectorParameterValue = VectorParameterHandle;
using TriggerParameterValue = TriggerParameterHandle;
using StateWatcherValue = AnimationTagWatcher;
using EventListenerValue = AnimationEventListener;
// One turn rule as the script edits it. PairMode, PairName and PairFloat change it in place, and
// ReadTurnRuleObject copies it field by field into a TurnRule, so a field added here must be
// carried over there too.
struct NamedPairValue {
  // Mode 1 reads back as the text "toward", which makes that the kind of a new rule.
  int32_t mode = 1;
  InternedString first;
  InternedString second;
  // The order is fixed by ReadTurnRuleObject: speed, dead zone, largest angle, angle offset.
  // PairFloat<0> to PairFloat<3> use the same indices, so reordering the array would silently swap
  // the meaning of the script's properties.
  float values[4] = {DefaultTurnSpeed, 0.0f, DefaultTurnMaxAngle, 0.0f};
};
// The driver record is kept by the driver updater, so it lives on the heap
// for the same reason as the watcher's part.
struct DriverValue {
  // Owned by this value. It is null until ConstructDriver fills it, and the specialised Destroy
  // below gives it back. ResolveDriver passes a null on, so members of an object without a driver
  // see no self.
  AnimationDriver* driver = nullptr;
  uint64_t reserved = 0;
};

// ---------------------------------------------------------------------------
// Native parts

template <class V>
struct EmbeddedPart {
  // The memory layout of an embedded native part. The holder pointer must come first, because the
  // same address is also read as a ScriptNativePart to find out which kind of part it is.
  struct Part {
    const ScriptHolderTable* holder;
    V value;
  };
  // Runs when the script object gives up its native part. It ends the value's lifetime but frees
  // no memory, since the value was placed into storage belonging to the script object.
  static void Destroy(ScriptNativePart* part) { reinterpret_cast<Part*>(part)->value.~V(); }
  // There is one table per value type, so its address doubles as a type mark. Of compares against
  // it to tell, for example, a bool handle's part from a float handle's part.
  static inline const ScriptHolderTable holder{&Destroy};
  // Includes the holder word. For the name classes an eight-byte holder and the 32-byte
  // ParameterName, aligned to 8, give 40 bytes.
  static size_t Size() { return sizeof(Part); }
  // Places a default-built value in the given memory, or at the instance's own native address when
  // memory is null. Both must name the same place, because Of later looks at NativePartAddress.
  // The result is false on every path, so whether a value exists is told by the flag and the
  // holder word, not by the return value.
  static bool Construct(ScriptClass*, void* memory, ScriptObject* instance) {
    auto* part = static_cast<Part*>(memory != nullptr ? memory : instance->NativePartAddress());
    if (part == nullptr) return false;
    part->holder = &holder;
    ::new (&part->value) V();
    // Set last, after the value's constructor has run. Until then Of answers null for this object,
    // so a half-built value cannot be reached through it.
    instance->flags |= ScriptObject::HasNativePartFlag;
    return false;
  }
  // Gives the value only if the object has a native part and its holder is this type's table.
  // Null, an object without a part and an object of another class all give null, and the cast is
  // made after the holder has been compared.
  static V* Of(ScriptObject* object) {
    if (object == nullptr || !object->HasNativePart()) return nullptr;
    ScriptNativePart* part = object->NativePartAddress();
    return part != nullptr && part->holder == &holder ? &reinterpret_cast<Part*>(part)->value : nullptr;
  }
};

// The value holds a plain pointer, so the general Destroy would end the value and leave the driver
// behind. This specialisation destroys the driver first and skips a null one. It has to stand
// before ConstructDriver, the first use that would otherwise instantiate the general form.
template <>
void EmbeddedPart<DriverValue>::Destroy(ScriptNativePart* part) {
  DriverValue& v = reinterpret_cast<Part*>(part)->value;
  if (v.driver != nullptr) DestroyAnimationDriver(v.driver);
  v.~DriverValue();
}

// Builds the value with a null driver first and then looks it up again through Of. If no part
// could be placed, Of gives null and no driver is created, so nothing is left without an owner.
bool ConstructDriver(ScriptClass* c, void* memory, ScriptObject* instance) {
  EmbeddedPart<DriverValue>::Construct(c, memory, instance);
  if (DriverValue* v = EmbeddedPart<DriverValue>::Of(instance)) v->driver = CreateAnimationDriver();
  return false;
}

// Holder classes: {holder, native pointer}; the holder drops the native's
// count, and the last drop deletes it (through its updater when one keeps
// it). One holder form per place the native keeps its count.
void ReleaseNative(AnimationNativeObject* native) {
  // The decrement yields the count that remains: going from 2 to 1 returns here, going from 1 to 0
  // carries on to the deletion. Null is accepted because a failed allocation in ConstructHolder
  // installs a null native.
  if (native == nullptr || AtomicDecrement(&native->refCount) >= 1) return;
  // Out of its entity at once: the memory may wait for the updater.
  if (EntityComponent* part = native->EntityPart()) part->Detach();
  // An object with an updater may still be listed there, so the updater receives the deleter along
  // with the removal and decides when to run it. Deleting directly would leave the updater with a
  // dangling pointer. With updater value 0 nothing else lists the object and it goes at once.
  if (static_cast<int32_t>(native->updater) != 0) {
    RemoveAnimationUpdatable(native->updater, native,
                             [](void* object) { delete static_cast<AnimationNativeObject*>(object); });
  } else {
    delete native;
  }
}

// Makes a holder table for a counted pointer, with the type and the release function as template
// arguments. Each combination has its own table address, which identifies what the word points to.
// The count is dropped through Release, so the holder owns one reference.
template <class T, void (*Release)(T*)>
struct CountedPtrHolder {
  static void Destroy(ScriptNativePart* part) {
    Release(static_cast<T*>(part->word));
    // Cleared so that later readers of the word find null instead of a pointer to a native that
    // may be gone.
    part->word = nullptr;
  }
  static inline const ScriptHolderTable table{&Destroy};
};
// Parts with this holder store an AnimationNativeObject pointer in their word, and parts with the
// component holder below store an AnimationComponent pointer. The two are released in different
// ways, so code must compare the holder before casting the word, as the accessors near the end do.
const ScriptHolderTable& kHolder = CountedPtrHolder<AnimationNativeObject, &ReleaseNative>::table;
const ScriptHolderTable& kComponentHolder = CountedPtrHolder<AnimationComponent, &AnimationComponent::Release>::table;

// The part of a holder class is only the holder and a pointer. The native itself lives on the
// heap, so its size does not matter to the script object.
size_t HolderSize() { return sizeof(ScriptNativePart); }
// One alignment is reported for all the module's classes. An embedded value that needs more than
// eight bytes of alignment could not be used with it.
size_t Alignment8() { return 8; }

// Chooses the native type at compile time from the hash at ClassIndex in the roster. A class
// without a branch of its own gets a StoredNativeObject. The word is filled through
// InstallNativePart, which is why the memory argument stays unnamed. As in the embedded form, the
// result is false in all cases.
template <int32_t ClassIndex>
bool ConstructHolder(ScriptClass*, void*, ScriptObject* instance) {
  constexpr uint32_t hash = AnimClasses[ClassIndex].hash;
  AnimationNativeObject* native = nullptr;
  if constexpr (hash == 0x2554ca8fu) {
    native = new (std::nothrow) AimConstraint();
  } else if constexpr (hash == 0x574637beu) {
    native = new (std::nothrow) ArmComponent();
  } else if constexpr (hash == 0xc8f05c79u) {
    auto* probe = new (std::nothrow) SurfaceProbe();
    // A probe whose triangle storage is missing counts as a failed allocation as a whole. It is
    // deleted here, before it joins an updater, and the script object gets a null native instead
    // of a half-usable one.
    if (probe != nullptr && probe->triangles == nullptr) {
      delete probe;
      probe = nullptr;
    }
    native = probe;
  } else if constexpr (hash == 0x35121500u) {
    native = new (std::nothrow) DirectionDriver();
  } else if constexpr (hash == 0x2cb96d73u) {
    native = new (std::nothrow) InputDirectionDriver();
  } else if constexpr (hash == 0xe1c644dcu) {
    native = new (std::nothrow) LocomotionDriver();
  } else if constexpr (hash == 0x0a854a53u) {
    native = new (std::nothrow) StallDetector();
  } else if constexpr (hash == 0x652152f5u) {
    native = new (std::nothrow) ClipSet();
  } else if constexpr (hash == 0x9e469b38u) {
    native = new (std::nothrow) ClipHandle();
  } else {
    native = new (std::nothrow) StoredNativeObject();
  }
  // The aim constraint joins its updater only while enabled and bound.
  if (native != nullptr && static_cast<int32_t>(native->updater) != 0 && hash != 0x2554ca8fu) {
    // Value 0 stands for no updater, the same test that ReleaseNative makes. The native must keep
    // its updater value from here to its last release, since the removal is addressed to whatever
    // updater the field names then.
    AddAnimationUpdatable(native->updater, native);
  }
  // A failed allocation leaves a null native: bound members report a bad
  // self.
  instance->InstallNativePart(&kHolder, native);
  return false;
}

// The created component goes into the part under the component holder, whose Destroy hands it to
// AnimationComponent::Release. No further count is taken here. The component joins no updater at
// this point, unlike the natives in ConstructHolder.
bool ConstructComponent(ScriptClass*, void*, ScriptObject* instance) {
  instance->InstallNativePart(&kComponentHolder, AnimationComponent::Create());
  return false;
}

// ---------------------------------------------------------------------------
// Bind callbacks

void BindBackReference(WeakRef* field, const ScriptRef& instance) { AssignWeak(field, instance.Get()); }

// The class's two per-object callables after the hook once a component has
// taken its entity: nothing left to take.
bool ComponentLinkTaken(ScriptObject*) { return false; }

}  // namespace

// Links a component to the entity named by its script object. True means there was nothing to
// link: no object, no entity in the first field, or no component. False means the entity was
// handed over. BindCallback installs this in slot 0 of the class's object callables.
bool AnimationComponentClassHook(ScriptObject* object) {
  if (object == nullptr) return true;
  // The object's first field links it to its entity (an entity reference).
  ScriptValue link;
  // GetField answers 0 on success. The tag is tested before AsObject is used, so a field that
  // holds a number or nothing at all ends here without being read as an object.
  if (platform::GetField(object, 0, &link) != 0 || !link.Is(ScriptValueTag::Object) || link.AsObject() == nullptr) {
    return true;
  }
  auto* component = object->HasNativePart() ? static_cast<AnimationComponent*>(object->GetNativeObject()) : nullptr;
  if (component == nullptr) return true;
  // Holds a strong reference for the length of the call, since the component receives only its
  // address.
  const ScriptRef reference(link.AsObject());
  component->SetEntityFromScriptRef(&reference);
  if (ScriptClass* scriptClass = ScriptVm::ClassOfObject(object)) {
    const ScriptObjectCallable taken(&ComponentLinkTaken);
    // The callables sit on the class, not on the object, so the replacement in slots 1 and 2
    // applies to the class's other instances as well. UnregisterAnimationClassHandler empties the
    // slots again.
    scriptClass->ObjectCallable(1) = taken;
    scriptClass->ObjectCallable(2) = taken;
  }
  return false;
}

namespace {

// The instance hook: gives a native a weak reference back to its script object, if the roster asks
// for one. The reference is weak because the script object already owns the native, and a strong
// one would keep both alive in a cycle. It needs a constructed part, so it has to run after the
// construct callable; without a part it does nothing.
template <int32_t ClassIndex>
bool BindCallback(ScriptRef instance) {
  ScriptObject* object = instance.Get();
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return false;
  const AnimClassInfo& info = AnimClasses[ClassIndex];
  if (!info.backReference) return false;
  // The back reference lives in three different places: in the component, inside the embedded
  // watcher and listener, and in the common base of the holder natives. The last branch casts to
  // AnimationNativeObject, which is right for the classes under kHolder. A new embedded class with
  // a back reference therefore needs a branch before it.
  if (info.hash == 0x4334849fu) {
    if (auto* component = static_cast<AnimationComponent*>(object->GetNativeObject())) {
      // Must come before the lookup below, which reads the script object through this very
      // reference.
      BindBackReference(&component->scriptObject, instance);
      // The class's object callable takes the entity the object's fields
      // name once they hold their values.
      ScriptObject* bound = component->scriptObject.GetAs<ScriptObject>();
      // The class is looked up only for an object that still exists and is not destroyed, so a
      // component bound to a dying object leaves the class untouched.
      ScriptClass* scriptClass = bound != nullptr && !bound->IsDestroyed() ? ScriptVm::ClassOfObject(bound) : nullptr;
      if (scriptClass != nullptr) {
        const ScriptObjectCallable hook(&AnimationComponentClassHook);
        // Written again at each component bind, with the same callable, so repeated binds change
        // nothing in this slot.
        scriptClass->ObjectCallable(0) = hook;
      }
    }
  } else if (info.hash == 0x09628e07u) {
    if (auto* v = EmbeddedPart<StateWatcherValue>::Of(object)) BindBackReference(&v->selfObject, instance);
  } else if (info.hash == 0x2a1e9dfau) {
    if (auto* v = EmbeddedPart<EventListenerValue>::Of(object)) BindBackReference(&v->selfObject, instance);
  } else if (auto* native = static_cast<AnimationNativeObject*>(object->GetNativeObject())) {
    BindBackReference(&native->scriptBackRef, instance);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Thunks

AnimationNativeObject* ResolveHolder(ScriptObject* self) {
  // The cast fits the classes whose part uses kHolder. A thunk built on this belongs in the tables
  // of those classes; the component and the embedded values have resolvers of their own.
  return static_cast<AnimationNativeObject*>(ResolveThunkSelf(self));
}
AnimationComponent* ResolveComponent(ScriptObject* self) {
  return static_cast<AnimationComponent*>(ResolveThunkSelf(self));
}
template <class V>
V* ResolveEmbedded(ScriptObject* self) {
  // Unlike the two casts above, this compares the holder through Of, so an object of a different
  // class resolves to null.
  return EmbeddedPart<V>::Of(self);
}

// A stored property of a holder class: value `I` of the native.
[[maybe_unused]] StoredNativeObject* ResolveStored(ScriptObject* self) {
  // The dynamic cast turns a native of another type, or a null native, into null. The thunk then
  // has no self and its body is not run.
  return dynamic_cast<StoredNativeObject*>(ResolveHolder(self));
}
template <class T>
T* ResolveAs(ScriptObject* self) {
  // Used by the thunks of the companion classes. T has to be the type ConstructHolder creates for
  // the class, or a base of it; otherwise the cast gives null and the member does not run.
  return dynamic_cast<T*>(ResolveHolder(self));
}

template <char Type, int32_t I>
bool StoredProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // One thunk serves both directions, as do the other property thunks here: TableOf passes the
  // same function as getter and setter. With argc 0 the value is the place for the result,
  // otherwise it is the new value to store.
  return script::RunBoundProperty<StoredNativeObject>(vm, self, argc, value, &ResolveStored,
                                                      [&](StoredNativeObject& n) {
    StoredValue& v = n.values[I];
    if constexpr (Type == 'f') {
      if (argc == 0) return ReturnFloat(value, v.f);
      script::SetterFloat(vm, value, &v.f);
    } else if constexpr (Type == 'i') {
      if (argc == 0) return ReturnInt(value, v.i);
      script::SetterInt(vm, value, &v.i);
    } else if constexpr (Type == 'b') {
      if (argc == 0) return ReturnBool(value, v.b);
      script::SetterBool(vm, value, &v.b);
    } else if constexpr (Type == 's') {
      if (argc == 0) return ReturnString(value, v.s.View());
      std::string_view text;
      // The setter yields a view of the script's text, so it is copied into the slot right away.
      // If the value was not accepted, the slot keeps its old text.
      if (script::SetterString(vm, value, &text)) v.s = text;
    } else {
      if (argc == 0) return ReturnObject(value, v.o.Get());
      ScriptObject* object = nullptr;
      if (script::SetterObject(vm, value, &object)) v.o = ScriptRef(object);
    }
  });
}

// Members whose natives come with the classes' own members: the call
// protocol, then their type's zero.
template <class T, T* (*Resolve)(ScriptObject*), int32_t Arity, char Result>
bool NeutralMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<T>(vm, self, argc, Arity, argv, Resolve, [&](T&, ScriptArguments&) {
    // The result letter is matched at compile time. A letter without a branch, such as 'v', writes
    // nothing, which is how a method without a result is expressed.
    if constexpr (Result == 'f') ReturnFloat(result, 0.0f);
    if constexpr (Result == 'i') ReturnInt(result, 0);
    if constexpr (Result == 'b') ReturnBool(result, false);
    if constexpr (Result == 'o') ReturnObject(result, static_cast<ScriptObject*>(nullptr));
    if constexpr (Result == 's') ReturnString(result, "");
  });
}
template <class T, T* (*Resolve)(ScriptObject*), char Type>
bool NeutralProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<T>(vm, self, argc, value, Resolve, [&](T&) {
    // A set is accepted and has no effect; the next read gives the type's zero again.
    if (argc != 0) return;
    if constexpr (Type == 'f') ReturnFloat(value, 0.0f);
    if constexpr (Type == 'i') ReturnInt(value, 0);
    if constexpr (Type == 'b') ReturnBool(value, false);
    if constexpr (Type == 'o') ReturnObject(value, static_cast<ScriptObject*>(nullptr));
    if constexpr (Type == 's') ReturnString(value, "");
  });
}

// The entity of a native that is a component: as its entity's script
// object (setting it links the entity behind an entity reference), and a
// new entity by name.
EntityComponent* ResolveHolderEntity(ScriptObject* self) {
  // A holder native need not be an entity component. EntityPart is null for those that are not,
  // and then the entity members see no self.
  AnimationNativeObject* native = ResolveHolder(self);
  return native != nullptr ? native->EntityPart() : nullptr;
}
EntityComponent* ResolveComponentEntity(ScriptObject* self) { return ResolveComponent(self); }

template <EntityComponent* (*Resolve)(ScriptObject*)>
bool EntityProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // Shared by the holder natives and the animation component. Only the resolver differs, because
  // the two keep their pointer under different holders. Both arrive here as the common
  // EntityComponent.
  return script::RunBoundProperty<EntityComponent>(vm, self, argc, value, Resolve, [&](EntityComponent& part) {
    if (argc == 0) {
      ScriptRef entity;
      part.GetEntityScriptObject(&entity);
      return ReturnObject(value, entity.Get());
    }
    ScriptObject* object = nullptr;
    // A value that is not accepted leaves the native in the entity it had.
    if (!script::SetterObject(vm, value, &object)) return;
    const ScriptRef reference(object);
    part.SetEntityFromScriptRef(&reference);
  });
}

template <EntityComponent* (*Resolve)(ScriptObject*)>
bool CreateEntityMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<EntityComponent>(vm, self, argc, 1, argv, Resolve,
                                                 [](EntityComponent& part, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    // Argument errors are collected in the argument object instead of being thrown. The general
    // pattern of these thunks is to read the arguments first, ask Failed once, and change the
    // native only after that.
    if (!a.Failed()) part.CreateEntity(name.CStr());
  });
}

// The component's plain members: its root speed, whether it plays, clearing
// its pending signal.
bool ComponentCurrentValue(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // Returns the stored speed as it stands; nothing is computed or advanced by the call.
  return script::RunBoundMethod<AnimationComponent>(vm, self, argc, 0, argv, &ResolveComponent,
                                                    [&](AnimationComponent& c, ScriptArguments&) {
    ReturnFloat(result, c.rootSpeed);
  });
}
bool ComponentGetFlag(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<AnimationComponent>(vm, self, argc, 0, argv, &ResolveComponent,
                                                    [&](AnimationComponent& c, ScriptArguments&) {
    ReturnBool(result, c.playing);
  });
}
bool ComponentSetFlag(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<AnimationComponent>(vm, self, argc, 1, argv, &ResolveComponent,
                                                    [](AnimationComponent& c, ScriptArguments& a) {
    const bool value = a.Bool(0);
    // Reading takes the field directly, but the change goes through SetPlaying, which expects 1 or
    // 0. Writing the field here would bypass whatever that method does besides.
    if (!a.Failed()) c.SetPlaying(value ? 1 : 0);
  });
}
bool ComponentClearCount(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<AnimationComponent>(vm, self, argc, 0, argv, &ResolveComponent,
                                                    [](AnimationComponent& c, ScriptArguments&) {
    c.pendingSignal = 0;
  });
}

using Holder = AnimationNativeObject;
template <int32_t A, char Res>
[[maybe_unused]] constexpr ScriptMethodThunk HM = &NeutralMethod<Holder, &ResolveHolder, A, Res>;
// Shorthand for a component method with the call protocol and no action. CM<1, 'v'> takes one
// argument and leaves the result untouched; the component's table uses it twice, both times with
// the checker for one bool.
template <int32_t A, char Res>
constexpr ScriptMethodThunk CM = &NeutralMethod<AnimationComponent, &ResolveComponent, A, Res>;
template <class V, int32_t A, char Res>
[[maybe_unused]] constexpr ScriptMethodThunk EM = &NeutralMethod<V, &ResolveEmbedded<V>, A, Res>;
template <char T>
[[maybe_unused]] constexpr ScriptPropertyThunk HP = &NeutralProperty<Holder, &ResolveHolder, T>;
template <class V, char T>
[[maybe_unused]] constexpr ScriptPropertyThunk EP = &NeutralProperty<V, &ResolveEmbedded<V>, T>;

// The name property of the name classes: the name as a string; setting it
// forgets the resolved index.
bool NameClassName(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<ParameterNameValue>(vm, self, argc, value, &ResolveEmbedded<ParameterNameValue>,
                                                      [&](ParameterNameValue& v) {
    // ParameterName holds the name in a field that is itself called name, hence the double access.
    if (argc == 0) return ReturnString(value, v.name.name.View());
    std::string_view text;
    if (script::SetterString(vm, value, &text)) v.name.SetName(text);
  });
}

// The common members of the bound classes: the component (its script
// object) and the name (an empty one is a script error).
template <class V>
bool BoundComponent(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<V>(vm, self, argc, value, &ResolveEmbedded<V>, [&](V& v) {
    // The handle is asked for the component's script object, so a script gets an object back and
    // not the native pointer.
    if (argc == 0) return ReturnObject(value, v.GetComponentObject());
    ScriptObject* object = nullptr;
    if (script::SetterObject(vm, value, &object)) v.SetComponent(ScriptRef(object));
  });
}
template <class V>
bool BoundName(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<V>(vm, self, argc, value, &ResolveEmbedded<V>, [&](V& v) {
    if (argc == 0) return ReturnString(value, v.GetName());
    std::string_view text;
    // The VM is passed along so that the handle can raise the error for an empty name itself; the
    // thunk does not look at the text.
    if (script::SetterString(vm, value, &text)) v.SetNameChecked(text, vm);
  });
}

bool ListenerWeight(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::FloatFieldProperty<EventListenerValue, &ResolveEmbedded<EventListenerValue>,
                                    &EventListenerValue::minWeight>(vm, self, argc, value);
}

bool FloatHandleValue(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<FloatParameterHandle>(vm, self, argc, value, &ResolveEmbedded<FloatParameterHandle>,
                                                        [&](FloatParameterHandle& h) {
    if (argc == 0) return ReturnFloat(value, h.GetValue());
    float v = 0.0f;
    if (!script::SetterFloat(vm, value, &v)) return;
    // The conversion and the range test are separate steps. A script value such as NaN or infinity
    // converts without trouble, raises the error here, and the parameter keeps its previous value.
    if (!std::isfinite(v)) return RaiseScriptError(vm, NotFiniteParameterText);
    h.SetValue(v);
  });
}
bool BoolHandleValue(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<BoolParameterHandle>(vm, self, argc, value, &ResolveEmbedded<BoolParameterHandle>,
                                                       [&](BoolParameterHandle& h) {
    if (argc == 0) return ReturnBool(value, h.GetValue());
    bool v = false;
    if (script::SetterBool(vm, value, &v)) h.SetValue(v);
  });
}
bool VectorHandleValue(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<VectorParameterHandle>(vm, self, argc, value,
                                                         &ResolveEmbedded<VectorParameterHandle>,
                                                         [&](VectorParameterHandle& h) {
    if (argc == 0) {
      ScriptRef out;
      h.GetValue(&out);
      // The vector is built into a local reference and moved into the result, so no extra
      // reference is left behind.
      return ReturnObject(value, std::move(out));
    }
    ScriptObject* object = nullptr;
    if (!script::SetterObject(vm, value, &object)) return;
    const ScriptRef vector(object);
    Float3 v{};
    // The error is raised for a vector that can be read and has a component that is not finite,
    // for example {1, infinity, 0}. A null vector cannot be read, so the test is skipped and the
    // reference goes on to SetValue, which decides what it means.
    if (ReadScriptVector3(vector, &v) && !IsFinite(v)) return RaiseScriptError(vm, NotFiniteParameterText);
    h.SetValue(vector);
  });
}
bool TriggerHandleFire(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<TriggerParameterHandle>(vm, self, argc, 0, argv,
                                                        &ResolveEmbedded<TriggerParameterHandle>,
                                                        [&](TriggerParameterHandle& h, ScriptArguments&) { h.Fire(vm); });
}
bool WatcherIsActive(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<AnimationTagWatcher>(vm, self, argc, 0, argv, &ResolveEmbedded<AnimationTagWatcher>,
                                                     [&](AnimationTagWatcher& w, ScriptArguments&) {
    ReturnBool(result, w.IsActive());
  });
}

// The name classes' get, set and fire on the component of argument 0.
template <char Type>
bool NameClassGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<ParameterNameValue>(vm, self, argc, 1, argv, &ResolveEmbedded<ParameterNameValue>,
                                                    [&](ParameterNameValue& v, ScriptArguments& a) {
    const ScriptRef component = a.ObjectRef(0);
    // The component argument must be good before the lookup starts. On failure the result is left
    // untouched and the name is not used.
    if (a.Failed()) return;
    // The lookups take the name by address, because the ParameterName keeps its resolved index
    // between calls. A copy of it would lose that index when the call ends.
    if constexpr (Type == 'b') ReturnBool(result, GetBoolParameterByName(&v.name, component, vm));
    if constexpr (Type == 'i') ReturnInt(result, GetIntParameterByName(&v.name, component, vm));
    if constexpr (Type == 'f') ReturnFloat(result, GetFloatParameterByName(&v.name, component, vm));
    if constexpr (Type == 'o') {
      ScriptRef out;
      GetVectorParameterByName(&v.name, component, &out, vm);
      ReturnObject(result, std::move(out));
    }
  });
}
template <char Type>
bool NameClassSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<ParameterNameValue>(vm, self, argc, 2, argv, &ResolveEmbedded<ParameterNameValue>,
                                                    [&](ParameterNameValue& v, ScriptArguments& a) {
    const ScriptRef component = a.ObjectRef(0);
    // The value is read with the accessor for its type, so the letter must agree with the checker
    // given in the NameClass table. Component and value are both read before Failed is asked, and
    // nothing is set if either was wrong.
    if constexpr (Type == 'b') {
      const bool value = a.Bool(1);
      if (!a.Failed()) SetBoolParameterByName(&v.name, component, value, vm);
    } else if constexpr (Type == 'i') {
      const int32_t value = a.Int(1);
      if (!a.Failed()) SetIntParameterByName(&v.name, component, value, vm);
    } else if constexpr (Type == 'f') {
      const float value = FiniteFloatArg(a, 1);
      if (!a.Failed()) SetFloatParameterByName(&v.name, component, value, vm);
    } else {
      const ScriptRef vector = a.ObjectRef(1);
      if (!a.Failed()) SetVectorParameterByName(&v.name, component, vector, vm);
    }
  });
}
bool NameClassFire(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<ParameterNameValue>(vm, self, argc, 1, argv, &ResolveEmbedded<ParameterNameValue>,
                                                    [&](ParameterNameValue& v, ScriptArguments& a) {
    const ScriptRef component = a.ObjectRef(0);
    if (!a.Failed()) FireTriggerByName(&v.name, component, vm);
  });
}

// The bases' members: the bound component and model.
bool BindingComponent(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<Holder>(vm, self, argc, value, &ResolveHolder, [&](Holder& n) {
    if (argc == 0) return ReturnObject(value, n.binding.GetComponentObject());
    ScriptObject* object = nullptr;
    // The read asks the binding, while the write goes through the native's own SetComponent and so
    // gives the native the chance to react to the change. BindingModel below follows the same
    // split.
    if (script::SetterObject(vm, value, &object)) n.SetComponent(ScriptRef(object));
  });
}
bool BindingModel(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<Holder>(vm, self, argc, value, &ResolveHolder, [&](Holder& n) {
    if (argc == 0) return ReturnObject(value, n.binding.GetModelObject());
    ScriptObject* object = nullptr;
    if (script::SetterObject(vm, value, &object)) n.SetModel(ScriptRef(object));
  });
}

// --- The component's members -------------------------------------------------

template <class Body>
bool ComponentMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, int32_t arity, ScriptValue* argv, Body body) {
  // Fixes the type and resolver for the component's methods, so the thunks below state just their
  // arity and body. The arity must equal the number of arguments in the checker that the table
  // pairs with the thunk.
  return script::RunBoundMethod<AnimationComponent>(vm, self, argc, arity, argv, &ResolveComponent, body);
}

bool ComponentCreateEntity(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return ComponentMethod(vm, self, argc, 1, argv, [](AnimationComponent& c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) c.CreateEntity(name.CStr());
  });
}
// The three body lookups: a new body object or null.
template <int Kind>
bool ComponentBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return ComponentMethod(vm, self, argc, 1, argv, [&](AnimationComponent& c, ScriptArguments& a) {
    void* body = nullptr;
    // Kind 2 looks up by index and takes an int; kinds 0 and 1 take a name and differ in which
    // lookup they call. The table therefore pairs kind 2 with kRigByIndex and the other two with
    // kRigByName. If the argument is bad, the result stays unset.
    if constexpr (Kind == 2) {
      const int32_t index = a.Int(0);
      if (a.Failed()) return;
      body = c.GetBodyByIndex(index);
    } else {
      const EngineString& name = a.String(0);
      if (a.Failed()) return;
      body = Kind == 0 ? c.FindBodyByNode(name.View()) : c.GetBodyBySceneNode(name.View());
    }
    ScriptRef out;
    AnimationComponent::WrapBody(body, &out);
    ReturnObject(result, std::move(out));
  });
}
bool ComponentBodyCount(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return ComponentMethod(vm, self, argc, 0, argv,
                         [&](AnimationComponent& c, ScriptArguments&) { ReturnInt(result, c.GetBodyCount()); });
}
bool ComponentTeleport(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return ComponentMethod(vm, self, argc, 1, argv, [&](AnimationComponent& c, ScriptArguments& a) {
    Float3 position;
    // Vector3 itself tells whether the position was filled, so it takes the place of the Failed
    // test. When it answers false the component is not moved.
    if (a.Vector3(0, &position)) c.Teleport(position, vm);
  });
}
bool ComponentForcedLayer(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return ComponentMethod(vm, self, argc, 1, argv, [](AnimationComponent& c, ScriptArguments& a) {
    const int32_t layer = a.Int(0);
    if (!a.Failed()) c.SetForcedLayer(layer);
  });
}
template <int Kind>
bool ComponentBodies(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return ComponentMethod(vm, self, argc, 0, argv, [&](AnimationComponent& c, ScriptArguments&) {
    // The same body serves two table rows, with Kind chosen at compile time: 0 wakes the bodies
    // and 1 activates them. Another number would compile and do nothing.
    if constexpr (Kind == 0) c.WakeBodies(vm);
    if constexpr (Kind == 1) c.ActivateBodies(vm);
  });
}
bool ComponentLinkBodies(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return ComponentMethod(vm, self, argc, 2, argv, [](AnimationComponent& c, ScriptArguments& a) {
    const EngineString& first = a.String(0);
    const EngineString& second = a.String(1);
    if (!a.Failed()) c.LinkBodies(first.View(), second.View());
  });
}
template <int Kind>
bool ComponentQuery(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return ComponentMethod(vm, self, argc, 0, argv, [&](AnimationComponent& c, ScriptArguments&) {
    // Kinds 1 and 2 pass the VM along because their checked queries can report to it; kinds 0 and
    // 3 read state without it. The table uses the four kinds in four separate rows, each with the
    // bool checker.
    if constexpr (Kind == 0) ReturnBool(result, c.HasMotionState());
    if constexpr (Kind == 1) ReturnBool(result, c.IsPhysicsDrivenChecked(vm));
    if constexpr (Kind == 2) ReturnBool(result, c.IsAnimationDrivenChecked(vm));
    if constexpr (Kind == 3) ReturnBool(result, c.IsFirstBodyActive());
  });
}
bool ComponentPendingSignal(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return ComponentMethod(vm, self, argc, 1, argv, [](AnimationComponent& c, ScriptArguments& a) {
    const int32_t value = a.Int(0);
    if (!a.Failed()) c.SetPendingSignal(value);
  });
}
bool ComponentVelocity(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return ComponentMethod(vm, self, argc, 1, argv, [&](AnimationComponent& c, ScriptArguments& a) {
    Float3 velocity;
    // A null vector sets nothing.
    if (a.Vector3(0, &velocity)) c.SetBodiesVelocity(velocity, vm);
  });
}
bool ComponentRandomVelocity(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return ComponentMethod(vm, self, argc, 2, argv, [&](AnimationComponent& c, ScriptArguments& a) {
    // The first argument is an object of the BodyObject class and the second a vector, as
    // kVoidBodyVector states. Both are held by strong references until the component has finished
    // with them.
    const ScriptRef map = a.ObjectRef(0);
    const ScriptRef fallback = a.ObjectRef(1);
    if (!a.Failed()) c.ApplyRandomVelocity(map, fallback, vm);
  });
}
bool ComponentRandomSpin(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return ComponentMethod(vm, self, argc, 1, argv, [&](AnimationComponent& c, ScriptArguments& a) {
    const ScriptRef map = a.ObjectRef(0);
    if (!a.Failed()) c.ApplyRandomSpin(map, vm);
  });
}
bool ComponentFindBody(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return ComponentMethod(vm, self, argc, 1, argv, [&](AnimationComponent& c, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) ReturnInt(result, c.FindBodyIndexByNodeName(name.View()));
  });
}
bool ComponentImpulse(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return ComponentMethod(vm, self, argc, 3, argv, [&](AnimationComponent& c, ScriptArguments& a) {
    const int32_t part = a.Int(0);
    if (a.Failed()) return;
    // A null or destroyed impulse does nothing (not even the part check);
    // a missing point pushes at the centre.
    Float3 impulse;
    if (!ReadScriptVector3(a.ObjectRef(1), &impulse)) return;
    Float3 point;
    const bool hasPoint = ReadScriptVector3(a.ObjectRef(2), &point);
    // The point is passed by address only when it could be read. The null pointer, not a zero
    // point, is what asks for the centre: a point of {0, 0, 0} is a real position.
    c.ApplyBodyImpulse(part, impulse, hasPoint ? &point : nullptr, vm);
  });
}
bool ComponentModel(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<AnimationComponent>(vm, self, argc, value, &ResolveComponent,
                                                      [&](AnimationComponent& c) {
    if (argc == 0) return ReturnObject(value, c.GetModelObject());
    ScriptObject* object = nullptr;
    // The write goes through the component's own method instead of a field, so this property needs
    // its own thunk and cannot use ComponentField.
    if (script::SetterObject(vm, value, &object)) c.SetModelFromScript(ScriptRef(object));
  });
}
bool ComponentTurnRules(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<AnimationComponent>(vm, self, argc, value, &ResolveComponent,
                                                      [&](AnimationComponent& c) {
    if (argc == 0) return ReturnObject(value, c.turnRuleSet.Get());
    ScriptObject* object = nullptr;
    if (script::SetterObject(vm, value, &object)) c.SetTurnRuleSet(ScriptRef(object));
  });
}

template <int32_t I>
bool PairFloat(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<NamedPairValue>(vm, self, argc, value, &ResolveEmbedded<NamedPairValue>,
                                                  [&](NamedPairValue& v) {
    if (argc == 0) return ReturnFloat(value, v.values[I]);
    script::SetterFloat(vm, value, &v.values[I]);
  });
}

// Takes two steps, since the part holds a pointer to the driver and not the driver itself. Null
// comes back for an object of another class and equally for a driver value whose driver could not
// be created.
AnimationDriver* ResolveDriver(ScriptObject* object) {
  DriverValue* v = EmbeddedPart<DriverValue>::Of(object);
  return v != nullptr ? v->driver : nullptr;
}

template <ScriptRef AnimationDriver::*Field>
bool DriverObject(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // The field is a template argument, so each driver field gets a plain function of its own that
  // fits the table's function pointer.
  return script::ObjectFieldProperty<AnimationDriver, &ResolveDriver, Field>(vm, self, argc, value);
}

template <class T, T AnimationComponent::*Field>
bool ComponentField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // The field's type decides which generic property is used. Types other than bool, float and
  // string fall through to the object form, which suits ScriptRef. There is no branch for int32_t
  // here, unlike in CompanionField, so an int field would need one.
  if constexpr (std::is_same_v<T, bool>) {
    return script::BoolFieldProperty<AnimationComponent, &ResolveComponent, Field>(vm, self, argc, value);
  } else if constexpr (std::is_same_v<T, float>) {
    return script::FloatFieldProperty<AnimationComponent, &ResolveComponent, Field>(vm, self, argc, value);
  } else if constexpr (std::is_same_v<T, EngineString>) {
    return script::StringFieldProperty<AnimationComponent, &ResolveComponent, Field>(vm, self, argc, value);
  } else {
    return script::ObjectFieldProperty<AnimationComponent, &ResolveComponent, Field>(vm, self, argc, value);
  }
}


// Fields of the companions' natives.
template <class T, auto Field>
bool CompanionField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  using V = std::remove_reference_t<decltype(std::declval<T&>().*Field)>;
  // V comes from the accessed expression and not from the pointer's own type. The pointer to a
  // field inherited by T names the base class, so the expression is the simpler way to learn what
  // the field holds.
  if constexpr (std::is_same_v<V, float>) {
    return script::FloatFieldProperty<T, &ResolveAs<T>, Field>(vm, self, argc, value);
  } else if constexpr (std::is_same_v<V, int32_t>) {
    return script::IntFieldProperty<T, &ResolveAs<T>, Field>(vm, self, argc, value);
  } else if constexpr (std::is_same_v<V, bool>) {
    return script::BoolFieldProperty<T, &ResolveAs<T>, Field>(vm, self, argc, value);
  } else if constexpr (std::is_same_v<V, EngineString>) {
    return script::StringFieldProperty<T, &ResolveAs<T>, Field>(vm, self, argc, value);
  } else {
    return script::ObjectFieldProperty<T, &ResolveAs<T>, Field>(vm, self, argc, value);
  }
}
template <class T, auto Field>
constexpr ScriptPropertyThunk CF = &CompanionField<T, Field>;

bool AimEnabled(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<AimConstraint>(vm, self, argc, value, &ResolveAs<AimConstraint>,
                                                 [&](AimConstraint& a) {
    if (argc == 0) return ReturnBool(value, a.enabled);
    bool on = false;
    // Goes through SetEnabled because the constraint is in its updater only while enabled and
    // bound. Writing the field alone would leave that membership as it was.
    if (script::SetterBool(vm, value, &on)) a.SetEnabled(on);
  });
}
bool AimIsAimed(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // Reports the flag stored in the constraint; the call does not itself aim or measure anything.
  return script::RunBoundMethod<AimConstraint>(vm, self, argc, 0, argv, &ResolveAs<AimConstraint>,
                                               [&](AimConstraint& a, ScriptArguments&) { ReturnBool(result, a.aimed); });
}
bool DirectionDrive(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<DirectionDriver>(vm, self, argc, 2, argv, &ResolveAs<DirectionDriver>,
                                                 [&](DirectionDriver& d, ScriptArguments& a) {
    const ScriptRef direction = a.ObjectRef(0);
    // Read through FiniteFloatArg, so a speed that is not finite does not reach the driver. The
    // direction is passed on as an object, and the driver reads the vector itself.
    const float speed = FiniteFloatArg(a, 1);
    if (!a.Failed()) d.Drive(direction, speed);
  });
}
bool InputDrive(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<InputDirectionDriver>(vm, self, argc, 2, argv, &ResolveAs<InputDirectionDriver>,
                                                      [&](InputDirectionDriver& d, ScriptArguments& a) {
    const ScriptRef input = a.ObjectRef(0);
    const ScriptRef reference = a.ObjectRef(1);
    if (!a.Failed()) d.Drive(input, reference);
  });
}
bool ArmKick(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<ArmComponent>(vm, self, argc, 0, argv, &ResolveAs<ArmComponent>,
                                              [&](ArmComponent& arm, ScriptArguments&) { arm.Kick(); });
}
template <bool Curve>
bool ArmValue(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<ArmComponent>(vm, self, argc, 0, argv, &ResolveAs<ArmComponent>,
                                              [&](ArmComponent& arm, ScriptArguments&) {
    // Both values come from the same arm and need no arguments, so one template covers two table
    // rows: true gives the curve value, false the ramp value.
    ReturnFloat(result, Curve ? arm.GetCurveValue() : arm.GetRampValue());
  });
}

bool ClipSetInit(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return script::RunBoundMethod<ClipSet>(vm, self, argc, 4, argv, &ResolveAs<ClipSet>,
                                         [&](ClipSet& set, ScriptArguments& a) {
    const ScriptRef component = a.ObjectRef(0);
    const EngineString& name = a.String(1);
    const int32_t low = a.Int(2);
    const int32_t high = a.Int(3);
    // The script has signed integers, so the two bounds are reinterpreted as unsigned ones. Zero
    // and positive numbers stay as they are, while -1 becomes 4294967295.
    if (!a.Failed()) set.Init(component, name, static_cast<uint32_t>(low), static_cast<uint32_t>(high));
  });
}
bool ClipSetFind(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<ClipSet>(vm, self, argc, 1, argv, &ResolveAs<ClipSet>,
                                         [&](ClipSet& set, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (a.Failed()) return;
    ScriptRef out;
    set.Find(name, &out);
    ReturnObject(result, std::move(out));
  });
}
bool ClipSetDescribe(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<ClipSet>(vm, self, argc, 0, argv, &ResolveAs<ClipSet>,
                                         [&](ClipSet& set, ScriptArguments&) {
    // The text is a local object and the view points into it, so it has to stay in scope until
    // ReturnString is done with it.
    const EngineString text = set.Describe();
    ReturnString(result, text.View());
  });
}
bool ClipDuration(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<ClipHandle>(vm, self, argc, 0, argv, &ResolveAs<ClipHandle>,
                                            [&](ClipHandle& h, ScriptArguments&) { ReturnFloat(result, h.GetDuration()); });
}
bool ClipEventTime(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<ClipHandle>(vm, self, argc, 1, argv, &ResolveAs<ClipHandle>,
                                            [&](ClipHandle& h, ScriptArguments& a) {
    const int32_t userData = a.Int(0);
    if (!a.Failed()) ReturnFloat(result, h.GetEventTime(userData));
  });
}
bool ClipSample(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<ClipHandle>(vm, self, argc, 1, argv, &ResolveAs<ClipHandle>,
                                            [&](ClipHandle& h, ScriptArguments& a) {
    const float time = a.Float(0);
    if (a.Failed()) return;
    ScriptRef out;
    h.Sample(time, &out);
    // The sample is an object made by the clip handle and moved into the result. Its class is the
    // one kSample names as the result type.
    ReturnObject(result, std::move(out));
  });
}

// The turn rule's kind as text: the texts of 0 and 2, and that of 1 for
// every other value; any other text stores 1.
constexpr const char* kTurnRuleModeTexts[3] = {"aim", "toward", "away"};
bool PairMode(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<NamedPairValue>(vm, self, argc, value, &ResolveEmbedded<NamedPairValue>,
                                                  [&](NamedPairValue& v) {
    if (argc == 0) return ReturnString(value, kTurnRuleModeTexts[v.mode == 0 ? 0 : v.mode == 2 ? 2 : 1]);
    std::string_view text;
    if (!script::SetterString(vm, value, &text)) return;
    // The comparison is exact: "aim" stores 0, "away" stores 2, and "toward" as well as "Away" or
    // an empty text store 1. Together with the read above, a mode of 5 shows as "toward" and
    // becomes 1 once that text is written back.
    v.mode = text == kTurnRuleModeTexts[0] ? 0 : text == kTurnRuleModeTexts[2] ? 2 : 1;
  });
}
template <InternedString NamedPairValue::*Field>
bool PairName(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<NamedPairValue>(vm, self, argc, value, &ResolveEmbedded<NamedPairValue>,
                                                  [&](NamedPairValue& v) {
    if (argc == 0) return ReturnString(value, (v.*Field).View());
    std::string_view text;
    // The text is interned at the moment of the set, because the view may not outlive the call and
    // interned names can be compared by identity.
    if (script::SetterString(vm, value, &text)) v.*Field = InternedString::FromText(TextRef(text.data(), static_cast<int64_t>(text.size())));
  });
}

// ---------------------------------------------------------------------------
// Checkers

constexpr ExpectedType RigPart = expect::Class(0x99243cd2u);
constexpr ExpectedType BodyObject = expect::Class(0x15a4b10fu);
constexpr ExpectedType ComponentType = expect::Class(0x4334849fu);
constexpr ExpectedType AnyVector = expect::Vector3;

// In CheckSignatureOf the first type is the result and the others are the arguments in order. The
// number of arguments must match the arity in the thunk: kVoidIntVectors lists three, and
// ComponentImpulse asks for three.
constexpr ScriptSignatureChecker kVoid = &CheckSignatureVoid;
constexpr ScriptSignatureChecker kVoidString = &CheckSignatureVoidString;
constexpr ScriptSignatureChecker kBool = &CheckSignatureBool;
constexpr ScriptSignatureChecker kFloat = &CheckSignatureFloat;
constexpr ScriptSignatureChecker kInt = &CheckSignatureOf<expect::Int>;
constexpr ScriptSignatureChecker kRigByName = &CheckSignatureOf<RigPart, expect::String>;
constexpr ScriptSignatureChecker kRigByIndex = &CheckSignatureOf<RigPart, expect::Int>;
constexpr ScriptSignatureChecker kVoidVector = &CheckSignatureVoidVector3;
constexpr ScriptSignatureChecker kVoidBool = &CheckSignatureVoidBool;
constexpr ScriptSignatureChecker kVoidInt = &CheckSignatureVoidInt;
constexpr ScriptSignatureChecker kVoidStringString = &CheckSignatureVoidStringString;
constexpr ScriptSignatureChecker kVoidBodyVector = &CheckSignatureOf<expect::Void, BodyObject, AnyVector>;
constexpr ScriptSignatureChecker kVoidBody = &CheckSignatureOf<expect::Void, BodyObject>;
constexpr ScriptSignatureChecker kVoidIntVectors = &CheckSignatureOf<expect::Void, expect::Int, AnyVector, AnyVector>;
constexpr ScriptSignatureChecker kVoidVectorFloat = &CheckSignatureOf<expect::Void, AnyVector, expect::Float>;
constexpr ScriptSignatureChecker kVoidVectorVector = &CheckSignatureOf<expect::Void, AnyVector, AnyVector>;
constexpr ScriptSignatureChecker kSetup =
    &CheckSignatureOf<expect::Void, ComponentType, expect::String, expect::Int, expect::Int>;
constexpr ScriptSignatureChecker kFindEntry = &CheckSignatureOf<expect::Class(0x9e469b38u), expect::String>;
constexpr ScriptSignatureChecker kString = &CheckSignatureString;
constexpr ScriptSignatureChecker kFloatInt = &CheckSignatureOf<expect::Float, expect::Int>;
constexpr ScriptSignatureChecker kSample = &CheckSignatureOf<expect::Class(0xca91fe1du), expect::Float>;
// The name classes' methods take the component first, so the getter form has one argument and the
// setter form two. The value type fills the result in one and the second argument in the other.
template <ExpectedType Result>
constexpr ScriptSignatureChecker kGetFrom = &CheckSignatureOf<Result, ComponentType>;
template <ExpectedType Value>
constexpr ScriptSignatureChecker kSetOn = &CheckSignatureOf<expect::Void, ComponentType, Value>;

// ---------------------------------------------------------------------------
// Tables

struct EntryRow {
  // Identifies the member within its class. GetAnimMemberHandle searches by this value, so it must
  // occur once per table to be found reliably.
  uint32_t hash;
  char kind;  // 'M' method, 'P' property, 'S' script-implemented
  ScriptMethodThunk thunk = nullptr;
  ScriptSignatureChecker checker = nullptr;
  ScriptPropertyThunk property = nullptr;
  // Matters for property rows. Method rows set it to 0, and script-implemented rows keep the
  // default, which TableOf does not read for them.
  uint32_t flags = ScriptPropertyPlainField;
};
constexpr EntryRow M(uint32_t h, ScriptMethodThunk t, ScriptSignatureChecker c) { return {h, 'M', t, c, nullptr, 0}; }
// The flag defaults to a plain field; rows that want accessor treatment have to say so with
// ScriptPropertyNativeAccessors.
constexpr EntryRow P(uint32_t h, ScriptPropertyThunk p, uint32_t flags = ScriptPropertyPlainField) {
  return {h, 'P', nullptr, nullptr, p, flags};
}
// A row without a thunk: the script supplies the member, and the table merely reserves a slot, so
// native code can find its handle by hash and call into the script.
constexpr EntryRow S(uint32_t h) { return {h, 'S'}; }

template <char T, int32_t I>
[[maybe_unused]] constexpr ScriptPropertyThunk SP = &StoredProperty<T, I>;

using Probe = SurfaceProbe;
// The position of a row sets its slot, since TableOf gives row k the slot Slot(k). Inserting a row
// in the middle therefore moves the slots of the rows after it; handles should be looked up
// through GetAnimMemberHandle instead of being kept as numbers.
const EntryRow kProbe[] = {
    P(0x9258db52, CF<Probe, &Probe::holdMaximum>), P(0xdddeb565, CF<Probe, &Probe::subject>),
    P(0xa1656bd0, CF<Probe, &Probe::restValue>),   P(0x08771759, CF<Probe, &Probe::sweepWidth>),
    P(0xbb60f4d9, CF<Probe, &Probe::surface>),     P(0xdf8dc82e, CF<Probe, &Probe::maxHeight>),
    P(0x3513394b, CF<Probe, &Probe::minHeight>),   P(0x9a7ffef3, CF<Probe, &Probe::reach>),
    P(0x92f26ba3, CF<Probe, &Probe::maxResults>),  P(0xfa7f7537, CF<Probe, &Probe::enterDistance>),
    P(0xb2cb8c9e, CF<Probe, &Probe::exitDistance>), P(0xf3068397, CF<Probe, &Probe::valueOffset>),
    P(0x73a5ea98, CF<Probe, &Probe::smoother>),    P(0xe7d766a9, CF<Probe, &Probe::parameter>),
    S(0x330f134d),                                 S(0x7f1eea1e)};

using Aim = AimConstraint;
// The create-entity and entity rows use ResolveHolderEntity, so they work only because the
// constraint's native has an entity part. The enabled row has its own thunk, and the remaining
// properties read and write their fields directly.
const EntryRow kAim[] = {
    M(0xa880d0d3, &CreateEntityMethod<&ResolveHolderEntity>, kVoidString), M(0xeb0fea39, &AimIsAimed, kBool),
    P(0x2b4e3622, &AimEnabled),
    P(0x9a5e2683, &EntityProperty<&ResolveHolderEntity>, ScriptPropertyNativeAccessors),
    P(0xc68d03e2, CF<Aim, &Aim::aimEntity>), P(0x874314db, CF<Aim, &Aim::supportEntity>),
    P(0x7bf5163c, CF<Aim, &Aim::targetEntity>), P(0xc442d06a, CF<Aim, &Aim::baseEntity>),
    P(0xa1a63eb4, CF<Aim, &Aim::aimTolerance>), P(0xab759803, CF<Aim, &Aim::useTargetForward>),
    S(0xf0ccc32c)};

using Arm = ArmComponent;
// The last two rows carry the same hashes as the entity rows of kAim and kComponent. A member
// keeps its hash across classes, while the thunk behind it depends on how the class stores its
// native.
const EntryRow kPattern[] = {
    P(0x7b3ef444, CF<Arm, &Arm::model>),         P(0xa5711f8e, CF<Arm, &Arm::armLength>),
    P(0x2ba62b99, CF<Arm, &Arm::targetRadius>),  P(0x62287e7f, CF<Arm, &Arm::minDistance>),
    P(0xed0dcd3b, CF<Arm, &Arm::target>),        P(0x3c2a92ea, CF<Arm, &Arm::kickDuration>),
    P(0xa6588974, CF<Arm, &Arm::curveTimeOverride>), P(0x533a5997, CF<Arm, &Arm::curve>),
    P(0xf38fce53, CF<Arm, &Arm::recoveryRate>),  P(0xc35d2314, CF<Arm, &Arm::ringColumns>),
    P(0xb646283f, CF<Arm, &Arm::ringRadius1>),   P(0x177e698e, CF<Arm, &Arm::ringRadius2>),
    P(0xc12e4d5f, CF<Arm, &Arm::ringRadius3>),   P(0x82bd0290, CF<Arm, &Arm::curveScale>),
    P(0x866385a2, CF<Arm, &Arm::pattern>),       P(0x66056450, CF<Arm, &Arm::swayAmplitude>),
    P(0x7b1d3979, CF<Arm, &Arm::swaySpeed>),     P(0xae47d49f, CF<Arm, &Arm::rampScale>),
    P(0xcbea4faf, CF<Arm, &Arm::angularSpeed>),  P(0x0cdc330c, CF<Arm, &Arm::angleCurveEnd>),
    P(0xabcc07c6, CF<Arm, &Arm::attached>),      P(0xa8ed651c, CF<Arm, &Arm::hitObject>),
    P(0x4b367193, CF<Arm, &Arm::stopAtHit>),     P(0xb9c60277, CF<Arm, &Arm::endPoint>),
    M(0x975a9c87, &ArmKick, kVoid), M(0x0247e3e8, &ArmValue<true>, kFloat), M(0xaa654ad1, &ArmValue<false>, kFloat),
    M(0xa880d0d3, &CreateEntityMethod<&ResolveHolderEntity>, kVoidString),
    P(0x9a5e2683, &EntityProperty<&ResolveHolderEntity>, ScriptPropertyNativeAccessors)};

using C = AnimationComponent;
// This list has 50 rows: 26 methods, 15 properties and 9 script-implemented members. That is
// exactly the number AnimTable is instantiated with below, so a further row here means raising
// that number too.
const EntryRow kComponent[] = {
    M(0xa880d0d3, &ComponentCreateEntity, kVoidString),
    M(0x8889be90, &ComponentCurrentValue, kFloat),
    M(0x4d0e3520, &ComponentBody<0>, kRigByName),
    M(0xbc48f87c, &ComponentBody<1>, kRigByName),
    M(0x7ffd289c, &ComponentBody<2>, kRigByIndex),
    M(0x2b1dfd44, &ComponentBodyCount, kInt),
    M(0xc126c36c, &ComponentTeleport, kVoidVector),
    M(0xe5c60362, &ComponentGetFlag, kBool),
    M(0x2ee7d507, &ComponentSetFlag, kVoidBool),
    M(0xa0fc5ca2, &ComponentForcedLayer, kVoidInt),
    M(0xc61606ac, &ComponentBodies<0>, kVoid),
    M(0x7c47e5a3, &ComponentBodies<1>, kVoid),
    M(0x52366f39, &ComponentLinkBodies, kVoidStringString),
    M(0x6ce198c1, &ComponentQuery<0>, kBool),
    M(0xac6af0d1, &ComponentQuery<1>, kBool),
    M(0xa5ce29c5, &ComponentQuery<2>, kBool),
    M(0x8dec6604, CM<1, 'v'>, kVoidBool),
    M(0x0d63f576, &ComponentPendingSignal, kVoidInt),
    M(0xf213f535, &ComponentClearCount, kVoid),
    M(0xeec73faf, &ComponentVelocity, kVoidVector),
    M(0x81b56b06, &ComponentRandomVelocity, kVoidBodyVector),
    M(0x29d02b9c, &ComponentRandomSpin, kVoidBody),
    M(0xfb39aff1, &ComponentQuery<3>, kBool),
    M(0xeff89f0a, CM<1, 'v'>, kVoidBool),
    M(0x1711d23a, &ComponentFindBody, &CheckSignatureIntString),
    M(0x9bc0b185, &ComponentImpulse, kVoidIntVectors),
    P(0x7b3ef444, &ComponentModel, ScriptPropertyNativeAccessors),
    P(0x9a5e2683, &EntityProperty<&ResolveComponentEntity>, ScriptPropertyNativeAccessors),
    P(0x08d5c787, &ComponentTurnRules),
    P(0xe0251484, &ComponentField<bool, &C::rootMotion>),
    P(0xee88299a, &ComponentField<bool, &C::turnRulesEnabled>),
    P(0x0eba58d8, &ComponentField<bool, &C::optionC>),
    P(0xb336b646, &ComponentField<EngineString, &C::defaultLayerName>),
    P(0xa23ec1a9, &ComponentField<float, &C::valueA>),
    P(0xb631c5c5, &ComponentField<float, &C::sizeThreshold>),
    P(0xb634d192, &ComponentField<float, &C::rootBlend>),
    P(0x0dcd552e, &ComponentField<bool, &C::keepWorld>),
    P(0x7a4b9fdf, &ComponentField<bool, &C::bodyFlagsEnabled>),
    P(0xaa7bcdf4, &ComponentField<ScriptRef, &C::bodyNames>),
    P(0x14a641ac, &ComponentField<float, &C::restoreDuration>),
    P(0xa404c9b8, &ComponentField<EngineString, &C::layerParameterName>),
    S(0xd37fe459),
    S(0x2ac0242a),
    S(0x43eabf60),
    S(0xbec7a436),
    S(0x53ddffe1),
    S(0xb21106cb),
    S(0x0cef4205),
    S(0xc49767d6),
    S(0xc301b2e1)};

// This table and the next share their three member hashes but not the drive method's arguments.
// Here it takes a vector and a float, there two vectors, so the thunk and the checker must be
// changed as a pair.
const EntryRow kRigPair[] = {P(0x5ae106ef, CF<DirectionDriver, &DirectionDriver::speedHandle>),
                              P(0xbf4e4e8e, CF<DirectionDriver, &DirectionDriver::turnHandle>),
                              M(0xc344ba9c, &DirectionDrive, kVoidVectorFloat)};
const EntryRow kRigPairB[] = {P(0x5ae106ef, CF<InputDirectionDriver, &InputDirectionDriver::speedHandle>),
                               P(0xbf4e4e8e, CF<InputDirectionDriver, &InputDirectionDriver::turnHandle>),
                               M(0xc344ba9c, &InputDrive, kVoidVectorVector)};
// A class with no native member at all. Its one row exists so that the script's implementation
// gets a slot and a handle.
const EntryRow kNotified[] = {S(0xb335d0b8)};
const EntryRow kLinked[] = {P(0xc6522e6b, &BindingComponent, ScriptPropertyNativeAccessors)};
using Loco = LocomotionDriver;
const EntryRow kObjectPair[] = {P(0xf8cab5ad, CF<Loco, &Loco::speedHandle>), P(0xf80abf28, CF<Loco, &Loco::headingHandle>),
                                 P(0x76db2bd7, CF<Loco, &Loco::speedBlend>),  P(0x049603b5, CF<Loco, &Loco::headingBlend>),
                                 P(0xaa0dea17, CF<Loco, &Loco::headingThreshold>), P(0x6b28ab58, CF<Loco, &Loco::minSpeed>),
                                 P(0xb1aef98f, CF<Loco, &Loco::speedRateLimit>)};
const EntryRow kLinkedObject[] = {P(0x7b3ef444, &BindingModel, ScriptPropertyNativeAccessors)};
const EntryRow kRecords[] = {M(0x00cde967, &ClipSetInit, kSetup), M(0x3d55750f, &ClipSetFind, kFindEntry),
                              M(0x1c3dbfdf, &ClipSetDescribe, kString)};
const EntryRow kEntry[] = {M(0xf813b30f, &ClipDuration, kFloat), M(0xaec577e1, &ClipEventTime, kFloatInt),
                            M(0x0e5c2da4, &ClipSample, kSample)};
const EntryRow kNamedPair[] = {
    P(0x9f5323e0, &PairMode, ScriptPropertyNativeAccessors),
    P(0x50136ed0, &PairName<&NamedPairValue::first>, ScriptPropertyNativeAccessors),
    P(0xfed9083c, &PairName<&NamedPairValue::second>, ScriptPropertyNativeAccessors),
    P(0x8e5a0472, &PairFloat<0>), P(0x0920f677, &PairFloat<1>), P(0xd68c90b0, &PairFloat<2>),
    P(0xbf634ebb, &PairFloat<3>)};

template <class V>
constexpr EntryRow BoundCommon[] = {P(0xc6522e6b, &BoundComponent<V>, ScriptPropertyNativeAccessors),
                                    P(0xc3634219, &BoundName<V>, ScriptPropertyNativeAccessors)};
// The common rows are picked by index, which puts the component in the first slot and the name in
// the second for each of the bound classes. Their own members start at the third.
const EntryRow kListener[] = {BoundCommon<EventListenerValue>[0], BoundCommon<EventListenerValue>[1],
                               P(0x3449cde8, &ListenerWeight), S(0xfced4243), S(0xe5f72d19)};
const EntryRow kBoolParam[] = {BoundCommon<BoolParameterValue>[0], BoundCommon<BoolParameterValue>[1],
                                P(0x4c124fc8, &BoolHandleValue, ScriptPropertyNativeAccessors)};
const EntryRow kFloatParam[] = {BoundCommon<FloatParameterValue>[0], BoundCommon<FloatParameterValue>[1],
                                 P(0x4c124fc8, &FloatHandleValue, ScriptPropertyNativeAccessors)};
const EntryRow kVectorParam[] = {BoundCommon<VectorParameterValue>[0], BoundCommon<VectorParameterValue>[1],
                                  P(0x4c124fc8, &VectorHandleValue, ScriptPropertyNativeAccessors)};
const EntryRow kTriggerParam[] = {BoundCommon<TriggerParameterValue>[0], BoundCommon<TriggerParameterValue>[1],
                                   M(0x8e9eb028, &TriggerHandleFire, kVoid)};
const EntryRow kWatcher[] = {BoundCommon<StateWatcherValue>[0], BoundCommon<StateWatcherValue>[1],
                              M(0x1e504318, &WatcherIsActive, kBool), S(0x2d71937f), S(0x1c8affd9)};
const EntryRow kDriver[] = {P(0x0da36067, &DriverObject<&AnimationDriver::source>),
                             P(0x58060bd2, &DriverObject<&AnimationDriver::target>)};
// Value feeds the checkers and Type picks the branch in the thunks, so they have to describe the
// same thing: expect::Float goes with 'f', expect::Vector3 with 'o'. A mismatch would compile and
// announce one type while handling another.
template <ExpectedType Value, char Type>
constexpr EntryRow NameClass[] = {
    P(0xc3634219, &NameClassName, ScriptPropertyNativeAccessors), M(0xd41d0a1f, &NameClassGet<Type>, kGetFrom<Value>),
    M(0x5d0276e9, &NameClassSet<Type>, kSetOn<Value>)};
const EntryRow kTriggerName[] = {
    P(0xc3634219, &NameClassName, ScriptPropertyNativeAccessors),
    M(0x8e9eb028, &NameClassFire, &CheckSignatureOf<expect::Void, ComponentType>)};

struct TableRows {
  const EntryRow* entries;
  int32_t count;
};
// Takes the length from the array type, so the count follows the rows without being written down:
// kRigPair gives 3. It also lets lists of different lengths share one array of TableRows.
template <size_t N>
constexpr TableRows T(const EntryRow (&e)[N]) {
  return {e, static_cast<int32_t>(N)};
}
// The order must be that of AnimClasses, since both are read with the same index. The compiler
// rejects too many entries, but a missing one would leave an empty list at the end and shift the
// classes behind the gap to wrong members.
constexpr TableRows kTableRows[AnimScriptClassCount] = {
    T(kProbe),       T(kRigPair),      T(kAim),          T(kNotified),   T(kLinkedObject),
    T(kPattern),     T(kRigPairB),     T(kObjectPair),   T(kRecords),    T(kEntry),
    T(kComponent),   T(kLinked),       T(kNamedPair),    T(kListener),   T(kBoolParam),
    T(kFloatParam),  T(kVectorParam),  T(kTriggerParam), T(kWatcher),    T(kDriver),
    T(NameClass<expect::Bool, 'b'>),   T(NameClass<expect::Float, 'f'>), T(NameClass<expect::Int, 'i'>),
    T(kTriggerName), T(NameClass<expect::Vector3, 'o'>)};

using AnimTable = ScriptBindingTableOf<50>;

const LogSite kTableFailed(2, "Animation", "a binding table entry could not be allocated; the class gets no table");

template <int32_t I>
ScriptBindingTable* TableOf() {
  // Declared before the table because the table's constructor runs the lambda that writes it. It
  // stays false until the lambda reaches its end.
  static bool complete = false;
  static AnimTable table([](AnimTable& t) {
    const TableRows& rows = kTableRows[I];
    bool ok = true;
    // The exception is caught inside the initialiser. If it left the lambda, the static table
    // would count as not initialised and the next call would build it again from the start.
    try {
      // Stops at the first row that cannot be added. The partly filled table stays in memory, but
      // the flag below keeps it from being handed out.
      for (int32_t k = 0; k < rows.count && ok; ++k) {
        const EntryRow& e = rows.entries[k];
        const int32_t slot = AnimTable::Slot(k);
        if (e.kind == 'S') {
          ok = t.AddMember(e.hash, slot);
        } else if (e.kind == 'M') {
          ok = t.AddMethod(e.hash, e.thunk, e.checker, slot);
        } else {
          // The same thunk is entered as getter and as setter; it tells the two apart by its
          // argument count.
          ok = t.AddProperty(e.hash, e.property, e.property, e.flags, slot);
        }
      }
    } catch (const std::bad_alloc&) {
      ok = false;
    }
    complete = ok;
  });
  if (!complete) {
    kTableFailed.Log();
    return nullptr;
  }
  return &table;
}

// Expands the index sequence into an array of function pointers, one per class. Nothing is built
// at this point, and a table comes into being when its function is first called.
template <size_t... I>
constexpr std::array<ScriptBindingTable* (*)(), sizeof...(I)> MakeTables(std::index_sequence<I...>) {
  return {&TableOf<static_cast<int32_t>(I)>...};
}
constexpr auto kTables = MakeTables(std::make_index_sequence<AnimScriptClassCount>{});

// Native-part callables per class.
struct ClassParts {
  // The three callables a class needs for its native part: how large it is, how to build it, and
  // what to do once the script instance is known. They are null together for a class without a
  // native part.
  size_t (*size)();
  bool (*construct)(ScriptClass*, void*, ScriptObject*);
  bool (*bind)(ScriptRef);
};

template <int32_t I>
constexpr ClassParts PartsOf() {
  // The order of the tests matters. The component comes first because it needs its own holder and
  // constructor. Classes with a heap native follow, then the embedded ones by hash, and last the
  // name classes, recognised by their registrar. A new embedded class without a branch would
  // register with null callables, and its members would find no self.
  constexpr uint32_t hash = AnimClasses[I].hash;
  constexpr ClassParts none{nullptr, nullptr, nullptr};
  if constexpr (hash == 0x4334849fu) {
    return {&HolderSize, &ConstructComponent, &BindCallback<I>};
  } else if constexpr (!AnimClasses[I].embedded) {
    return {&HolderSize, &ConstructHolder<I>, &BindCallback<I>};
  } else if constexpr (hash == 0x7ed183b9u) {
    return {&EmbeddedPart<NamedPairValue>::Size, &EmbeddedPart<NamedPairValue>::Construct, &BindCallback<I>};
  } else if constexpr (hash == 0x2a1e9dfau) {
    return {&EmbeddedPart<EventListenerValue>::Size, &EmbeddedPart<EventListenerValue>::Construct, &BindCallback<I>};
  } else if constexpr (hash == 0x9fcd33f6u) {
    return {&EmbeddedPart<BoolParameterValue>::Size, &EmbeddedPart<BoolParameterValue>::Construct, &BindCallback<I>};
  } else if constexpr (hash == 0x93292f39u) {
    return {&EmbeddedPart<FloatParameterValue>::Size, &EmbeddedPart<FloatParameterValue>::Construct,
            &BindCallback<I>};
  } else if constexpr (hash == 0x00d96ce6u) {
    return {&EmbeddedPart<VectorParameterValue>::Size, &EmbeddedPart<VectorParameterValue>::Construct,
            &BindCallback<I>};
  } else if constexpr (hash == 0x78c0ae5cu) {
    return {&EmbeddedPart<TriggerParameterValue>::Size, &EmbeddedPart<TriggerParameterValue>::Construct,
            &BindCallback<I>};
  } else if constexpr (hash == 0x09628e07u) {
    return {&EmbeddedPart<StateWatcherValue>::Size, &EmbeddedPart<StateWatcherValue>::Construct, &BindCallback<I>};
  } else if constexpr (hash == 0x3f875d22u) {
    // The size is the ordinary embedded one, but the constructor is ConstructDriver, which also
    // creates the driver on the heap. The general Construct would leave the driver pointer null.
    return {&EmbeddedPart<DriverValue>::Size, &ConstructDriver, &BindCallback<I>};
  } else if constexpr (AnimClasses[I].registrar == AnimRegistrar::SharedPair) {
    return {&EmbeddedPart<ParameterNameValue>::Size, &EmbeddedPart<ParameterNameValue>::Construct, &BindCallback<I>};
  } else {
    return none;
  }
}

template <size_t... I>
constexpr std::array<ClassParts, sizeof...(I)> MakeParts(std::index_sequence<I...>) {
  // Evaluates PartsOf for each index at compile time, so the class index can be used as an
  // ordinary runtime index into kParts.
  return {PartsOf<static_cast<int32_t>(I)>()...};
}
constexpr auto kParts = MakeParts(std::make_index_sequence<AnimScriptClassCount>{});

// Gathers what registration needs for class i. The index is used unchecked, so callers must have
// it from IndexOf and have ruled out -1. The table is passed as a function, which delays building
// it until the registration asks for it.
ScriptClassBinding BindingOf(int32_t i) {
  ScriptClassBinding b;
  b.nativeSize = kParts[static_cast<size_t>(i)].size;
  b.nativeAlignment = &Alignment8;
  b.construct = kParts[static_cast<size_t>(i)].construct;
  b.instanceHook = kParts[static_cast<size_t>(i)].bind;
  b.table = kTables[static_cast<size_t>(i)];
  return b;
}

// The module's weak class references, one per class.
WeakRef g_classRefs[AnimScriptClassCount];

}  // namespace

// Stops the build if a change to either type alters its size, because the class roster states the
// sizes of the native parts separately and would no longer agree.
static_assert(sizeof(ParameterName) == 32 && sizeof(AnimationDriver) == 16, "native part sizes as the roster says");

// Null has two causes: a hash that is not in the roster, and a table that could not be built. The
// first call for a class builds its table.
ScriptBindingTable* GetAnimBindingTable(uint32_t classHash) {
  const int32_t i = IndexOf(classHash);
  return i >= 0 ? kTables[static_cast<size_t>(i)]() : nullptr;
}

// Finds a member by a linear search through the class's entries and derives the handle from the
// entry's slot. Script-implemented members are found too, since they have entries. An unknown
// class, a failed table and an unknown member all give InvalidMemberHandle.
uint32_t GetAnimMemberHandle(uint32_t classHash, uint32_t memberHash) {
  ScriptBindingTable* table = GetAnimBindingTable(classHash);
  if (table == nullptr) return InvalidMemberHandle;
  for (int32_t k = 0; k < table->EntryCount(); ++k) {
    ScriptBindingEntry* entry = table->EntryAt(k);
    if (entry->MemberHash() == memberHash) return table->HandleAt(entry->SlotOffset());
  }
  return InvalidMemberHandle;
}

// Gives the class its size, alignment and constructor and nothing more. The bind hook and the
// member table come with DefineAnimationClass, so a class that is merely declared can create its
// native parts but has no bound members from here.
void DeclareAnimationClass(uint32_t classHash, ScriptClass* scriptClass) {
  const int32_t i = IndexOf(classHash);
  if (i < 0 || scriptClass == nullptr) return;
  const ScriptSizeCallable size(kParts[static_cast<size_t>(i)].size);
  const ScriptSizeCallable alignment(&Alignment8);
  const ScriptConstructCallable construct(kParts[static_cast<size_t>(i)].construct);
  scriptClass->SetCallbacks(&size, &alignment, &construct);
}

// Registers the full binding but stores no class reference, so GetAnimClass does not learn of the
// class this way. OnAnimationClassRequest is the path that also fills g_classRefs.
void DefineAnimationClass(uint32_t classHash, ScriptClass* scriptClass) {
  const int32_t i = IndexOf(classHash);
  if (i >= 0) RegisterScriptClass(scriptClass, BindingOf(i));
}

// Runs when the environment meets a class with this hash. Besides registering the binding it
// receives the address of the class's slot in g_classRefs, through which GetAnimClass and the
// unregistering find the class later.
void OnAnimationClassRequest(uint32_t classHash, ScriptClass* scriptClass) {
  const int32_t i = IndexOf(classHash);
  if (i < 0) return;
  RegisterScriptClassInSlot(&g_classRefs[i], scriptClass, BindingOf(i), AnimClasses[i].finalized);
}

// Creates a pool sized for the class's instances and hands it to the class. A null class or a
// failed allocation ends quietly, and the class simply has no pool. The pool is not freed here;
// unregistering asks the class to clear it.
void CreateAnimationInstancePool(uint32_t classHash, ScriptClass* scriptClass, int32_t entries) {
  if (scriptClass == nullptr) return;
  auto* pool = new (std::nothrow) ScriptInstancePool();
  if (pool == nullptr) return;
  // Read from the class at this moment and not updated later, so the native part must already be
  // registered when this runs.
  pool->instanceSize = scriptClass->GetInstanceSize();
  pool->instanceAlignment = scriptClass->GetInstanceAlignment();
  pool->capacity = entries;
  const AnimClassInfo* info = FindAnimClassInfo(classHash);
  // The name starts with the size as a number: a class with 64-byte instances gets "64 byte pool
  // of" followed by its name. The roster's name is preferred, and the script class's own name
  // serves if the hash is unknown.
  pool->name = EngineString::FromInt(static_cast<int64_t>(pool->instanceSize));
  pool->name.Append(" byte pool of ");
  pool->name.Append(info != nullptr ? info->name : scriptClass->Name().CStr());
  scriptClass->SetInstancePool(pool);
}

// Returns how many handlers were added: 0 for a null environment or unknown hash, 1 for a class
// alone, 2 for a class with a pool. The lambdas capture the hash by value because they run after
// this function has returned.
int32_t RegisterAnimationClassHandler(ScriptEnvironment* environment, uint32_t classHash) {
  const AnimClassInfo* info = FindAnimClassInfo(classHash);
  if (environment == nullptr || info == nullptr) return 0;
  const ScriptEnvironmentHandler handler = [classHash](ScriptClass* c) { OnAnimationClassRequest(classHash, c); };
  environment->Register(classHash, &handler);
  if (!info->pooled) return 1;
  // After the class: the pool takes its instance size from the native part
  // the registration gave the class, which a pool made before it would
  // leave out.
  const ScriptEnvironmentHandler pool = [classHash](ScriptClass* c) {
    CreateAnimationInstancePool(classHash, c, AnimationPoolSize);
  };
  environment->Register(classHash, &pool);
  return 2;
}

// The sum is the number of classes plus the number of pooled ones, or 0 when the environment is
// null.
int32_t RegisterAnimationClassHandlers(ScriptEnvironment* environment) {
  int32_t count = 0;
  for (const AnimClassInfo& info : AnimClasses) count += RegisterAnimationClassHandler(environment, info.hash);
  return count;
}

// Undoes the registration of one class and also works with a null environment, in which case only
// the class side is cleaned up. The class is reached through the weak reference and may already be
// gone, so each step on it tests for null.
void UnregisterAnimationClassHandler(ScriptEnvironment* environment, uint32_t classHash) {
  const int32_t i = IndexOf(classHash);
  if (i < 0) return;
  if (environment != nullptr) environment->Unregister(classHash);
  ScriptClass* c = g_classRefs[i].GetAs<ScriptClass>();
  if (AnimClasses[i].pooled && c != nullptr) c->ClearInstancePool();
  // The component class's object callables are the module's.
  if (classHash == 0x4334849fu && c != nullptr) {
    for (int32_t slot = 0; slot < ScriptClass::ObjectCallableCount; ++slot) c->ObjectCallable(slot) = ScriptObjectCallable();
  }
  // Comes last, because the class pointer above was obtained through this reference. After it
  // GetAnimClass returns null for the hash.
  g_classRefs[i].Release();
}

void UnregisterAnimationClassHandlers(ScriptEnvironment* environment) {
  // Goes through the roster backwards, the reverse of the order in which the classes were
  // registered.
  for (int32_t i = AnimScriptClassCount - 1; i >= 0; --i) UnregisterAnimationClassHandler(environment, AnimClasses[i].hash);
}

// Null for an unknown hash, before the class has been requested, after it has been unregistered,
// and when the class itself no longer exists, since the reference is weak.
ScriptClass* GetAnimClass(uint32_t classHash) {
  const int32_t i = IndexOf(classHash);
  return i >= 0 ? g_classRefs[i].GetAs<ScriptClass>() : nullptr;
}

// Creates a script object of the given class. The output is reset first, so a caller that finds it
// null knows that no object was made, whatever it held before.
void NewAnimScriptObject(uint32_t classHash, ScriptRef* out) {
  out->Reset();
  const ClassRef scriptClass = ClassRef::FromClass(GetAnimClass(classHash));
  // The class's own VM is preferred. If the class is not known, the general VM is used and the
  // object is requested with an empty class reference.
  ScriptVm* vm = scriptClass ? scriptClass->Vm() : GetScriptVm();
  if (vm == nullptr) return;
  vm->CreateObject(vm->ObjectAllocator(), scriptClass, out);
}

// Gives the component behind a script object, or null if the object is null, destroyed or of
// another class. The holder comparison is what makes the cast of the word valid.
AnimationComponent* ComponentOfScriptObject(const ScriptRef& object) {
  ScriptObject* o = object.Get();
  if (o == nullptr || o->IsDestroyed() || !o->HasNativePart()) return nullptr;
  ScriptNativePart* part = o->NativePartAddress();
  return part != nullptr && part->holder == &kComponentHolder ? static_cast<AnimationComponent*>(part->word) : nullptr;
}

// Copies the rule out of a script object. The output is written only when the result is true; with
// a null, destroyed or foreign object it stays exactly as it was.
bool ReadTurnRuleObject(const ScriptRef& object, TurnRule* out) {
  ScriptObject* o = object.Get();
  if (o == nullptr || o->IsDestroyed()) return false;
  const NamedPairValue* v = EmbeddedPart<NamedPairValue>::Of(o);
  if (v == nullptr) return false;
  // The mode is copied as a number, with 0, 1 and 2 for the texts "aim", "toward" and "away".
  out->kind = v->mode;
  out->whenTag = v->first;
  out->unlessTag = v->second;
  out->speed = v->values[0];
  out->deadZone = v->values[1];
  out->maxAngle = v->values[2];
  out->angleOffset = v->values[3];
  return true;
}

// The pointer leads into the script object's own memory, so it is valid only as long as that
// object lives and is not destroyed. Objects of the other handle classes give null.
FloatParameterHandle* FloatHandleOfObject(const ScriptRef& object) {
  ScriptObject* o = object.Get();
  if (o == nullptr || o->IsDestroyed()) return nullptr;
  return EmbeddedPart<FloatParameterValue>::Of(o);
}

// A null result can also mean that the object is of the right kind but its native could not be
// allocated. Components give null here too, since their part has a different holder.
AnimationNativeObject* GetAnimationNativeObject(const ScriptRef& object) {
  ScriptObject* o = object.Get();
  if (o == nullptr || o->IsDestroyed() || !o->HasNativePart()) return nullptr;
  ScriptNativePart* part = o->NativePartAddress();
  if (part == nullptr || part->holder != &kHolder) return nullptr;
  return static_cast<AnimationNativeObject*>(part->word);
}

AnimationBinding* GetAnimationBinding(const ScriptRef& object) {
  ScriptObject* o = object.Get();
  if (o == nullptr || o->IsDestroyed() || !o->HasNativePart()) return nullptr;
  ScriptNativePart* part = o->NativePartAddress();
  // The word is tested as well, unlike in the function above. There a null word is simply returned
  // as null, but here the address of a field inside the native is formed, which must not be done
  // from a null pointer.
  if (part == nullptr || part->holder != &kHolder || part->word == nullptr) return nullptr;
  return &static_cast<AnimationNativeObject*>(part->word)->binding;
}

// Returns an untyped pointer, and the caller has to know the type from the hash. The hash must be
// that of the object's own class: it decides how the part is read, and the holder is not compared
// here.
void* GetAnimNative(const ScriptRef& object, uint32_t classHash) {
  const AnimClassInfo* info = FindAnimClassInfo(classHash);
  ScriptObject* o = object.Get();
  if (info == nullptr || o == nullptr || o->IsDestroyed() || !o->HasNativePart()) return nullptr;
  ScriptNativePart* part = o->NativePartAddress();
  if (part == nullptr) return nullptr;
  // An embedded class gives the address of the value inside the script object, the others the
  // pointer to the native on the heap, which may be null.
  return info->embedded ? part->Embedded() : part->word;
}

bool CheckSignatureIntString(ScriptCheckContext* context) {
  return CheckSignatureOf<expect::Int, expect::String>(context);
}

// Checks eight arguments starting at i: three strings, a float and three ints, of which the last
// two are checked as a pair. Checkers answer true for a mismatch, so the chain stops at the first
// wrong argument and passes that answer on.
bool CheckArgsStringsFloatIntInts(ScriptCheckContext* context, int32_t i) {
  return CheckArgumentType(context, i, expect::String) || CheckArgumentType(context, i + 1, expect::String) ||
         CheckArgumentType(context, i + 2, expect::String) || CheckArgumentType(context, i + 3, expect::Float) ||
         CheckArgumentType(context, i + 4, expect::Int) || CheckArgPairInt(context, i + 5);
}

namespace {

// A function without a result and with nine arguments. Arguments 0 and 1 are a string and an int,
// and the shared helper is started at 2, so it covers 2 to 4 as strings, 5 as the float and 6 to 8
// as ints.
bool CheckCreateBatch(ScriptCheckContext* context) {
  // The count comes first, so the type checks below look at arguments that are known to exist.
  if (ScriptVm::CheckArgumentCount(context, 9)) return true;
  if (!MatchesExpected(expect::Void, context->Result()) && ScriptVm::ReportResultType(context, "void")) return true;
  return CheckArgumentType(context, 0, expect::String) || CheckArgumentType(context, 1, expect::Int) ||
         CheckArgsStringsFloatIntInts(context, 2);
}

}  // namespace

// Chooses the signature checker for a global function. Functions with the same signature share a
// case, and a hash that is not listed gives null, which is then passed to the binding as it is.
ScriptSignatureChecker AnimationGlobalChecker(uint32_t functionHash) {
  switch (functionHash) {
    case 0x7a64fef7: return &CheckSignatureBool;
    case 0xdc5df8b5: return &CheckSignatureVoidString;
    case 0xab5576af: return &CheckCreateBatch;
    case 0x1ae2bfae:
      return &CheckSignatureOf<expect::Void, expect::Class(0x40acadd9u), expect::Bool, expect::Bool, expect::Bool>;
    case 0xec71316e:
    case 0xf8a716f1:
    case 0x1693bffc:
    case 0x3bc133d6: return &CheckSignatureVoid;
    case 0xa946f360:
    case 0x4e192873:
    case 0x572548d7: return &CheckSignatureOf<expect::Int>;
    default: return nullptr;
  }
}

// Arranges for a global function to be bound when the environment runs the handler with the class
// whose scope takes it. Hash and thunk are captured by value, because that happens after this
// call, and the checker is looked up at that time too. A null class is skipped.
void RegisterAnimationGlobalFunction(ScriptEnvironment* environment, uint32_t functionHash, ScriptMethodThunk thunk) {
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler handler = [functionHash, thunk](ScriptClass* scriptClass) {
    if (scriptClass != nullptr) {
      ScriptVm::BindMethod(scriptClass->Scope(), functionHash, thunk, AnimationGlobalChecker(functionHash), nullptr);
    }
  };
  environment->RegisterHash(functionHash, &handler);
}

}  // namespace engine
