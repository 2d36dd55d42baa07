#pragma once
// Thunk building blocks of the motion classes (approach controllers and the
// components that move entities). Each native family has one root type
// (`CountedRoot`) whose counted holder the instances carry; a thunk finds
// its own type from the root with a checked cast, so a member bound on a
// derived class never reads an object of a sibling class.
//
// Property accessors report a missing native like methods do.
#include <cstdint>

#include "engine/script/values/script_object.h"
#include "engine/sync.h"
#include "script/binding/finite_args.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"

namespace engine::motion_thunks {

template <class T>
void* ResolveAs(ScriptObject* self) {
  using Root = typename T::CountedRoot;
  return dynamic_cast<T*>(CountedNativeOf<Root>(self));
}

// How accessors find their native: by the checked cast from T's counted
// root, or (classes whose instances hold their own native type) by the
// holder's word.
struct ByRoot {
  template <class T>
  static void* Resolve(ScriptObject* self) {
    return ResolveAs<T>(self);
  }
};
struct ByHolder {
  template <class T>
  static void* Resolve(ScriptObject* self) {
    return ResolveThunkSelf(self);
  }
};

template <class M>
struct MemberClass;
template <class C, class R>
struct MemberClass<R C::*> {
  using Class = C;
};
template <auto Field>
using OwnerOf = typename MemberClass<decltype(Field)>::Class;

// Held for the whole of one script access to a native that jobs use as
// well (one with an AccessLock, as the approach controllers have); nothing
// for other natives.
template <class T>
class NativeAccess {
 public:
  explicit NativeAccess(T* native) {
    if constexpr (requires { native->AccessLock(); }) {
      lock_ = &native->AccessLock();
      lock_->Lock("script access");
    }
  }
  ~NativeAccess() {
    if (lock_ != nullptr) lock_->Unlock();
  }
  NativeAccess(const NativeAccess&) = delete;
  NativeAccess& operator=(const NativeAccess&) = delete;

 private:
  Mutex* lock_ = nullptr;
};

template <class T, int Arity, class Call>
bool Method(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, Call call) {
  T* native = nullptr;
  if (!BeginMethodCall<T, &ResolveAs<T>>(vm, self, argc, Arity, argv, &native)) return true;
  ScriptArguments args(vm, argv);
  {
    NativeAccess<T> access(native);
    call(native, args);
  }
  return EndCall(vm);
}

template <class T, void* (*Resolve)(ScriptObject*)>
bool BeginAccessor(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, T** native) {
  return BeginPropertyCall<T, Resolve>(vm, self, argc, value, native);
}

template <class T, class Resolver = ByRoot, class Get>
bool Getter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, Get get) {
  T* native = nullptr;
  if (!BeginAccessor<T, &Resolver::template Resolve<T>>(vm, self, argc, value, &native)) return true;
  {
    NativeAccess<T> access(native);
    get(native, value);
  }
  return EndCall(vm);
}

template <class T, class Resolver = ByRoot, class Set>
bool Setter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, Set set) {
  T* native = nullptr;
  if (!BeginAccessor<T, &Resolver::template Resolve<T>>(vm, self, argc, value, &native)) return true;
  ScriptArguments args(vm, value);
  {
    NativeAccess<T> access(native);
    set(native, args);
  }
  if (args.Failed()) return true;
  return EndCall(vm);
}

template <auto Field, class Resolver = ByRoot>
bool FloatGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<OwnerOf<Field>, Resolver>(vm, self, argc, value, [](auto* n, ScriptValue* v) { ReturnFloat(v, n->*Field); });
}
template <auto Field, class Resolver = ByRoot>
bool FloatSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<OwnerOf<Field>, Resolver>(vm, self, argc, value, [](auto* n, ScriptArguments& a) {
    const float v = a.Float(0);
    // A plain number field that took no number would hand it to every
    // computation that reads the field.
    if (!a.Failed() && v != v) a.Refuse("a number field cannot take a value that is not a number");
    if (!a.Failed()) n->*Field = v;
  });
}
// The same for a field that is used as a finite amount (a speed, a time, a
// length): infinity is refused as well, since a step or a product over it
// gives no number either.
template <auto Field, class Resolver = ByRoot>
bool FiniteFloatSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<OwnerOf<Field>, Resolver>(vm, self, argc, value, [](auto* n, ScriptArguments& a) {
    const float v = FiniteFloatArg(a, 0, "a number field cannot take a value that is not a finite number");
    if (!a.Failed()) n->*Field = v;
  });
}
template <auto Field, class Resolver = ByRoot>
bool IntGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<OwnerOf<Field>, Resolver>(vm, self, argc, value, [](auto* n, ScriptValue* v) { ReturnInt(v, n->*Field); });
}
template <auto Field, class Resolver = ByRoot>
bool IntSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<OwnerOf<Field>, Resolver>(vm, self, argc, value, [](auto* n, ScriptArguments& a) {
    const int32_t v = a.Int(0);
    if (!a.Failed()) n->*Field = v;
  });
}
template <auto Field, class Resolver = ByRoot>
bool BoolGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<OwnerOf<Field>, Resolver>(vm, self, argc, value, [](auto* n, ScriptValue* v) { ReturnBool(v, n->*Field != 0); });
}
template <auto Field, class Resolver = ByRoot>
bool BoolSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<OwnerOf<Field>, Resolver>(vm, self, argc, value, [](auto* n, ScriptArguments& a) {
    const bool v = a.Bool(0);
    if (!a.Failed()) n->*Field = v ? 1 : 0;
  });
}
// A counted reference field read and written on the script thread only.
template <auto Field>
bool RefGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<OwnerOf<Field>>(vm, self, argc, value, [](auto* n, ScriptValue* v) { ReturnObject(v, (n->*Field).Get()); });
}
template <auto Field>
bool RefSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<OwnerOf<Field>>(vm, self, argc, value, [](auto* n, ScriptArguments& a) {
    ScriptObject* object = a.Object(0);
    if (!a.Failed()) n->*Field = ScriptRef(object);
  });
}
// A reference field that a world job reads: swapped under the component's
// lock (AssignRef and ReadRef of the entity's script-value components).
template <auto Field, class Resolver = ByRoot>
bool LockedRefGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<OwnerOf<Field>, Resolver>(vm, self, argc, value,
                                [](auto* n, ScriptValue* v) { ReturnObject(v, n->ReadRef(n->*Field)); });
}
template <auto Field, class Resolver = ByRoot>
bool LockedRefSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<OwnerOf<Field>, Resolver>(vm, self, argc, value, [](auto* n, ScriptArguments& a) {
    ScriptObject* object = a.Object(0);
    if (!a.Failed()) n->AssignRef(n->*Field, ScriptRef(object));
  });
}

// The component's entity as a new entity reference, and the entity of an
// entity reference; CreateEntity with a name.
template <class C>
bool EntityGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Getter<C>(vm, self, argc, value, [](C* n, ScriptValue* v) {
    ScriptRef out;
    n->GetEntityScriptObject(&out);
    ReturnObject(v, static_cast<ScriptRef&&>(out));
  });
}
template <class C>
bool EntitySet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return Setter<C>(vm, self, argc, value, [](C* n, ScriptArguments& a) {
    ScriptRef ref(a.Object(0));
    if (!a.Failed()) n->SetEntityFromScriptRef(&ref);
  });
}
template <class C>
bool CreateEntityThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return Method<C, 1>(vm, self, argc, argv, [](C* n, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) n->CreateEntity(name.CStr());
  });
}

// A class whose registration also applies its base class's members (the
// VM has no inheritance of native members) and then runs `After` (which
// reads member handles from the applied tables).
template <class Traits, ScriptBindingTable* (*Base)() = nullptr, void (*After)() = nullptr>
struct MotionClass {
  using Script = NativeScriptClass<Traits>;
  static void Define(ScriptClass* scriptClass) {
    Script::Register(scriptClass);
    if constexpr (Base != nullptr) {
      if (scriptClass != nullptr) ScriptVm::ApplyBindingTable(Base(), scriptClass);
    }
    if constexpr (After != nullptr) After();
  }
  static void RegisterWith(ScriptEnvironment* environment) {
    if (environment == nullptr) return;
    const ScriptEnvironmentHandler handler(&Define);
    environment->Register(Script::ClassNameHash(), &handler);
  }
  static void Release(ScriptEnvironment* environment) { Script::Release(environment); }
  static constexpr NativeClassEntry Entry() {
    return {&Script::ClassNameHash, &Script::Handle, &Define, &RegisterWith, &Release};
  }
};

}  // namespace engine::motion_thunks
