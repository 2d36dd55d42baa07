/*
 * Exposes native physics components to the script VM as ten classes, each with a binding table of
 * hashed methods, properties and, for some, event members. A script call lands in a thunk that
 * resolves the native from the object, checks the arguments and runs a small lambda on it.
 * DefinePhysicsClass and DefineControllerClass register a class first and only then read member
 * handles from its table and pass them to the native side. For a new object, the construct
 * callable installs the native and a hook, where there is one, links the native back to its script
 * object. Three of these hooks also arm a callable that later takes a description out of the
 * object's first field. The tables are function-local statics, built on first use and shared by
 * registration and lookup.
 */
#include "physics/physics_class_tables.h"

#include <cmath>

#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/objects/models/model_object.h"
#include "core/objects/object_part.h"
#include "core/objects/object_registries.h"
#include "core/objects/script/part_script.h"
#include "core/scene/model_instance.h"
#include "engine/log.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "physics/body_event_hub.h"
#include "physics/character_controller.h"
#include "physics/model_collision.h"
#include "physics/physics_assets.h"
#include "physics/physics_descriptors.h"
#include "platform/scriptvm/class_layout.h"
#include "physics/physics_parts.h"
#include "physics/physics_script_classes.h"
#include "physics/ray_sensor.h"
#include "script/binding/class_registration.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "script/utility/hit_record.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

// A float property that a script sets to no number keeps its value.
constexpr const char* NotANumberText = "a physics member cannot take a value that is not a number";

// Used by SizeField, which refuses infinity as well as no number, so it needs a wider message than
// the plain float fields.
constexpr const char* SizeNotFiniteText = "a physics size or length must be a finite number";

// Every float a script hands the physics members: no number is refused.
float FloatArg(ScriptArguments& a, int32_t index) {
  // The value comes back even when it was refused, so a caller must look at a.Failed() before it
  // uses the result. The float is returned as read, with no clamping.
  const float x = a.Float(index);
  // Failed() is tested first so that an argument which already failed to read keeps its own error
  // and is not refused a second time for the value that came out of it.
  if (!a.Failed() && std::isnan(x)) a.Refuse(NotANumberText);
  return x;
}

using namespace expect;
// These constants name the class an argument or result must have. They are handed to
// CheckSignatureOf next to the plain types, so a signature reads like the method's declaration,
// result first: BodyArg, Int is a method that takes an int and returns a body object.
constexpr ExpectedType Matrix = Class(MatrixValueClassHash);
constexpr ExpectedType BodyArg = Class(PhysicsBodyClassHash);
constexpr ExpectedType ModelArg = Class(ModelClassHash);

// A resolver turns a script object into its native, or null when the object has none of that kind.
// Thunks take it as a template argument, so the choice of resolver also decides which objects a
// member accepts as self.
template <class T>
using Resolver = T* (*)(ScriptObject*);

// ---- the thunk protocol ------------------------------------------------------------------
//
// Methods check the argument count and a live native; properties check the
// native only (a property of a class whose members act on a body also
// refuses an object without one). Bodies run after EnterCall with the
// native, the checked argument reader and the result value.

template <class T, Resolver<T> Resolve, int32_t Arity, auto Body>
bool Method(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // Both refusals happen before EnterCall, so no EndCall is due for them; from EnterCall on, the
  // single way out is EndCall. Keep this pairing when adding an early exit. The count must match
  // exactly, as there are no optional arguments.
  if (argc != Arity) {
    vm->ReportArgumentCount(argc, Arity, argv);
    return true;
  }
  // A null native stops the call here, which is why the bodies take a reference and do not test
  // it.
  T* native = Resolve(self);
  if (native == nullptr) {
    vm->ReportBadSelf(self, argc, argv);
    return true;
  }
  vm->EnterCall(self, argc, argv);
  ScriptArguments args(vm, argv);
  Body(*native, args, result, self);
  return EndCall(vm);
}

// One thunk for both accessors: the getter is called without a value.
template <class T, Resolver<T> Resolve, auto Get, auto Set>
bool Property(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // No argument count is reported here: a count of zero means read and anything else means write,
  // of which the setter looks at argument 0.
  T* native = Resolve(self);
  if (native == nullptr) {
    vm->ReportBadSelf(self, argc, value);
    return true;
  }
  vm->EnterCall(self, argc, value);
  // The value pointer has two roles. For a read it is where the result goes, for a write it is the
  // first argument, so a getter must not read it and a setter must not answer through it.
  if (argc == 0) {
    Get(*native, value);
  } else {
    ScriptArguments args(vm, value);
    Set(*native, args, self);
  }
  return EndCall(vm);
}

// Plain fields through an accessor of the field.
template <class T, Resolver<T> Resolve, auto Field>
bool FloatField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // Field is a captureless lambda passed as a template argument that returns a reference to the
  // member. The same accessor therefore serves the read and the write, and each member gets a
  // thunk of its own without any stored state.
  return Property<T, Resolve, [](T& n, ScriptValue* out) { ReturnFloat(out, Field(n)); },
                  [](T& n, ScriptArguments& a, ScriptObject*) {
                    // The field is written only after the check, so a refused value leaves the old
                    // one in place. Infinity passes here; no number does not.
                    const float x = FloatArg(a, 0);
                    if (!a.Failed()) Field(n) = x;
                  }>(vm, self, argc, value);
}
// A size or length that shapes a body or a cast (a radius, a height, a
// probe's reach): infinity is refused as well, which a distance that only
// bounds a test may take to mean never.
template <class T, Resolver<T> Resolve, auto Field>
bool SizeField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // Works like FloatField except for the reader: FiniteFloatArg gets the message for sizes, and a
  // refused value leaves the field as it was.
  return Property<T, Resolve, [](T& n, ScriptValue* out) { ReturnFloat(out, Field(n)); },
                  [](T& n, ScriptArguments& a, ScriptObject*) {
                    const float x = FiniteFloatArg(a, 0, SizeNotFiniteText);
                    if (!a.Failed()) Field(n) = x;
                  }>(vm, self, argc, value);
}
template <class T, Resolver<T> Resolve, auto Field>
bool FlagField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // Reads give true for any value other than zero, while writes store exactly 1 or 0. A byte that
  // native code set to 2 thus reads as true, and becomes 1 if a script writes that answer back.
  return Property<T, Resolve, [](T& n, ScriptValue* out) { ReturnBool(out, Field(n) != 0); },
                  [](T& n, ScriptArguments& a, ScriptObject*) {
                    const bool x = a.Bool(0);
                    if (!a.Failed()) Field(n) = x ? 1 : 0;
                  }>(vm, self, argc, value);
}
// The new object is counted before the old one goes.
template <class T, Resolver<T> Resolve, auto Field>
bool ObjectField(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // The getter hands out the object the field holds, which may be none. The setter accepts an
  // object of any class; members that need a certain class check it when they use the object or
  // resolve it in a setter of their own.
  return Property<T, Resolve, [](T& n, ScriptValue* out) { ReturnObject(out, Field(n).Get()); },
                  [](T& n, ScriptArguments& a, ScriptObject*) {
                    ScriptObject* x = a.Object(0);
                    if (!a.Failed()) Field(n) = ScriptRef(x);
                  }>(vm, self, argc, value);
}

// ---- shared steps -------------------------------------------------------------------------

void Refuse(std::string_view message) { RaiseScriptError(nullptr, message); }

// A vector or matrix that is not finite is refused: it would reach a body
// or a controller's velocity and every later step from there.
Float3 VectorArg(ScriptArguments& a, int32_t index, bool* live) {
  // The argument is held by a counted reference while it is read, so the object stays alive until
  // the components are copied out.
  const ScriptRef ref = a.ObjectRef(index);
  Float3 v{};
  *live = ReadScriptVector3(ref, &v);
  if (*live && !IsFinite(v)) {
    // A refused vector gives live false as well as a failed call. Callers must therefore test
    // a.Failed() before they read live, or a refusal would look like an argument that was left
    // empty.
    a.Refuse("a vector that is not finite");
    *live = false;
    return Float3{};
  }
  return v;
}


// An empty or foreign matrix argument reads as the identity.
Matrix4 MatrixArg(ScriptArguments& a, int32_t index, bool* given = nullptr) {
  // GetBoxedMatrix gives a pointer into the boxed object, so the reference has to outlive the copy
  // made at the return.
  const ScriptRef ref = a.ObjectRef(index);
  const Matrix4* m = GetBoxedMatrix(&ref);
  // given separates a script that passed the identity from one that passed nothing, since both
  // return the same matrix. It is set before the finiteness test and stays true for a refused
  // matrix, so Failed() has to be looked at first.
  if (given != nullptr) *given = m != nullptr;
  if (m != nullptr && !IsFiniteMatrix(*m)) {
    a.Refuse("a matrix that is not finite");
    return Matrix4::Identity();
  }
  return m != nullptr ? *m : Matrix4::Identity();
}

// Every call makes a new script vector. A script that changes the result changes its own copy and
// not the body or controller it came from.
void ReturnVector(ScriptValue* out, const Float3& v) {
  ScriptRef made;
  NewScriptVector3(v, &made);
  ReturnObject(out, std::move(made));
}

// As with vectors, the matrix is boxed into a fresh object, and the one reference to it is moved
// into the result.
void ReturnMatrix(ScriptValue* out, const Matrix4& m) {
  ScriptRef made;
  CreateMatrixScriptObject(&made, &m);
  ReturnObject(out, std::move(made));
}

// Drops the fourth component, which the physics side's vectors carry and script vectors do not.
Float3 F3(const Vector4& v) { return {v.x, v.y, v.z}; }

// The self reference of a native (the object's own weak block).
template <class T, Resolver<T> Resolve, WeakRef T::*Self>
bool BindSelf(ScriptRef instance) {
  // The answer is false on every path, whether or not a reference was bound, so a caller cannot
  // learn from it that the native was missing. Hooks that need the native afterwards resolve it
  // again.
  ScriptObject* object = instance.Get();
  if (object == nullptr || object->IsDestroyed()) return false;
  // The self reference is weak because the object owns the native through its part; a counted one
  // would form a cycle and neither would ever be released.
  if (T* native = Resolve(object)) native_class_detail::BindWeakSelfTo(&(native->*Self), object);
  return false;
}

template <class T>
T* PartOf(ScriptObject* self) {
  // Answers only for objects whose part was installed as a ValueNativeHolder of this T. A native
  // kept by another holder, such as a script-made controller, needs its own resolver.
  return ValueNativeHolder<T>::OfPart(self);
}

// The native-part callables of a class whose part holds a default T.
template <class T>
size_t PartSize() {
  // The size is the holder's and not T's, so it is the same for each class, and so is the
  // alignment below. The value itself is made by InstallDefault in ConstructPart.
  return NativeHolderSize;
}
size_t PartAlignment() { return NativeHolderAlignment; }
template <class T>
bool ConstructPart(ScriptClass*, void*, ScriptObject* instance) {
  // Runs when a script object is made, before its instance hook, so the hook finds a
  // default-constructed native to bind.
  ValueNativeHolder<T>::InstallDefault(instance);
  return false;
}

// ---- bodies (0x99243cd2 and, for their body part, 0x31ca0910) --------------------------------

// The binding of a body object or of an own-body object.
PhysicsBodyBinding* BindingOf(ScriptObject* self) {
  // The two body classes keep different types in their parts, and a holder is matched by its exact
  // type. A RigidBodyComponent is also a PhysicsBodyBinding, so the second result converts to the
  // base and the shared entries work on either.
  if (PhysicsBodyBinding* b = PartOf<PhysicsBodyBinding>(self)) return b;
  return PartOf<RigidBodyComponent>(self);
}
PhysicsBodyBinding* BoundBindingOf(ScriptObject* self) {
  // Entries that dereference b.body use this resolver. An object whose binding has no body then
  // counts as a bad self and is reported before the lambda runs. Entries that also make sense
  // without a body use BindingOf.
  PhysicsBodyBinding* b = BindingOf(self);
  return b != nullptr && b->body != nullptr ? b : nullptr;
}
// Null for a plain body object, which lets shared code tell an own body from one that merely
// refers to a body.
RigidBodyComponent* OwnBodyOf(ScriptObject* self) { return PartOf<RigidBodyComponent>(self); }

using B = PhysicsBodyBinding;

// The body's user record keeps the model object weakly (none for null).
void SetBodyUserObject(phx::Body* body, ScriptObject* model) {
  // A missing body or a body without an event hub is passed over silently, so callers may hand in
  // whatever they have. A destroyed model clears the owner just as null does.
  if (body == nullptr) return;
  BodyEventHub* hub = BodyEventHub::ForBody(body);
  if (hub == nullptr) return;
  if (model != nullptr && !model->IsDestroyed()) {
    hub->SetOwnerObject(model);
  } else {
    hub->ClearOwner();
  }
}

// The 21 entries every body object has, into slots [first, first + 21).
template <class Table>
void AddBodyEntries(Table& t, int32_t first) {
  // Slots are handed out in the order of the statements below. Adding or removing an entry shifts
  // those after it and changes the total, which must stay at 21 for BodyTable's size and for the
  // own-body entries that start at slot 21.
  int32_t s = first;
  // Getter and setter are the same thunk, since Property tells a read from a write by the argument
  // count. This applies to all the property entries in these tables.
  t.AddProperty(0x09138e9b, &FloatField<B, &BindingOf, [](B& b) -> float& { return b.scalarSetting; }>,
                &FloatField<B, &BindingOf, [](B& b) -> float& { return b.scalarSetting; }>, ScriptPropertyPlainField,
                t.Slot(s++));
  // Takes an impulse and an optional point. Both arguments are read before the check, and a failed
  // call returns before Activate, so a refused vector does not even wake the body.
  t.AddMethod(0x9bc0b185,
              &Method<B, &BoundBindingOf, 2, [](B& b, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                bool live = false, pointLive = false;
                const Float3 v = VectorArg(a, 0, &live);
                const Float3 p = VectorArg(a, 1, &pointLive);
                if (a.Failed()) return;
                b.body->Activate();
                // Without a live point the impulse is applied to the body as a whole. Passing a
                // vector and null therefore is the way for a script to push without naming a
                // point.
                if (pointLive) {
                  b.body->ApplyPointImpulse(phx::ToVector4(v), phx::ToVector4(p));
                } else {
                  b.body->ApplyLinearImpulse(phx::ToVector4(v));
                }
              }>,
              &CheckSignatureOf<Void, Vector3, Vector3>, t.Slot(s++));
  // The live flag is not used here: a missing vector is not refused and goes on as the value
  // VectorArg returned.
  t.AddMethod(0xae0bca73, &Method<B, &BoundBindingOf, 1, [](B& b, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                bool live = false;
                const Float3 v = VectorArg(a, 0, &live);
                if (a.Failed()) return;
                b.body->Activate();
                b.body->ApplyAngularImpulse(phx::ToVector4(v));
              }>,
              &CheckSignatureOf<Void, Vector3>, t.Slot(s++));
  // The body is activated before its velocity is set, so the new velocity acts on a body that is
  // awake. As with the impulses, a refused vector leaves the body untouched.
  t.AddMethod(0xaaa55f8f, &Method<B, &BoundBindingOf, 1, [](B& b, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                bool live = false;
                const Float3 v = VectorArg(a, 0, &live);
                if (a.Failed()) return;
                b.body->Activate();
                b.body->SetLinearVelocity(phx::ToVector4(v));
              }>,
              &CheckSignatureOf<Void, Vector3>, t.Slot(s++));
  t.AddMethod(0x2d4ba8cf, &Method<B, &BoundBindingOf, 0, [](B& b, ScriptArguments&, ScriptValue* r, ScriptObject*) {
                ReturnVector(r, F3(b.body->GetLinearVelocity()));
              }>,
              &CheckSignatureOf<Vector3>, t.Slot(s++));
  // Resolves through BindingOf and tests the body itself, so a call on an object with no body or
  // no shape does nothing instead of being reported. The number is written to the shape and is not
  // kept in the binding.
  t.AddMethod(0x439f3e4f, &Method<B, &BindingOf, 1, [](B& b, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                const float x = FloatArg(a, 0);
                if (!a.Failed() && b.body != nullptr && b.body->GetShape() != nullptr) b.body->GetShape()->partScalar = x;
              }>,
              &CheckSignatureOf<Void, Float>, t.Slot(s++));
  // Accepts an object that has no body yet, because the value goes to the binding and not straight
  // to the body. The next entry does the same.
  t.AddMethod(0x651815a9, &Method<B, &BindingOf, 1, [](B& b, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                const int32_t x = a.Int(0);
                if (!a.Failed()) b.SetContactGroup(x);
              }>,
              &CheckSignatureOf<Void, Int>, t.Slot(s++));
  t.AddMethod(0x1a32cb9e, &Method<B, &BindingOf, 3, [](B& b, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                const int32_t i = a.Int(0);
                const float x = FloatArg(a, 1), y = FloatArg(a, 2);
                if (!a.Failed()) b.SetContactScaling(i, x, y);
              }>,
              &CheckSignatureOf<Void, Int, Float, Float>, t.Slot(s++));
  // Needs a bound body, so asking on an object without one is an error and not a false answer.
  t.AddMethod(0xe5c60362, &Method<B, &BoundBindingOf, 0, [](B& b, ScriptArguments&, ScriptValue* r, ScriptObject*) {
                ReturnBool(r, PhysicsBodyDrive::IsBodyActive(b.body));
              }>,
              &CheckSignatureOf<Bool>, t.Slot(s++));
  t.AddMethod(0x94de9d7b, &Method<B, &BoundBindingOf, 0, [](B& b, ScriptArguments&, ScriptValue* r, ScriptObject*) {
                ReturnFloat(r, b.GetMass());
              }>,
              &CheckSignatureOf<Float>, t.Slot(s++));
  // Passed to the binding, which is why no body is required at this point, unlike for the mass
  // read above.
  t.AddMethod(0x8c216b26, &Method<B, &BindingOf, 1, [](B& b, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                const float x = FloatArg(a, 0);
                if (!a.Failed()) b.SetPackedValue(x);
              }>,
              &CheckSignatureOf<Void, Float>, t.Slot(s++));
  // Event members take slots 11 to 14 in this order when first is 0. They are looked up again by
  // the same constants in DefinePhysicsClass, which turns them into handles.
  for (uint32_t member : {BodyContactMember, BodyContactEndMember, BodyActivatedMember, BodyDeactivatedMember}) {
    t.AddMember(member, t.Slot(s++));
  }
  // Reading gives a new matrix object, so a script moves the body by assigning the property and
  // not by changing the matrix it read. An empty or foreign value arrives as the identity and is
  // set as the transform.
  t.AddProperty(0xaefe5b43,
                &Property<B, &BoundBindingOf, [](B& b, ScriptValue* out) { ReturnMatrix(out, b.GetTransform()); },
                          [](B& b, ScriptArguments& a, ScriptObject*) {
                            const Matrix4 m = MatrixArg(a, 0);
                            if (!a.Failed()) b.SetTransform(m);
                          }>,
                &Property<B, &BoundBindingOf, [](B& b, ScriptValue* out) { ReturnMatrix(out, b.GetTransform()); },
                          [](B& b, ScriptArguments& a, ScriptObject*) {
                            const Matrix4 m = MatrixArg(a, 0);
                            if (!a.Failed()) b.SetTransform(m);
                          }>,
                0, t.Slot(s++));
  // Reads come from the binding's stored value while writes go through its setter, so that the
  // binding can do more than store. A plain FloatField would bypass that setter.
  constexpr auto surfaceA =
      &Property<B, &BindingOf, [](B& b, ScriptValue* out) { ReturnFloat(out, b.surfaceValueA); },
                [](B& b, ScriptArguments& a, ScriptObject*) {
                  const float x = FloatArg(a, 0);
                  if (!a.Failed()) b.SetSurfaceValueA(x);
                }>;
  t.AddProperty(0x39bd0fb1, surfaceA, surfaceA, 0, t.Slot(s++));
  constexpr auto surfaceB =
      &Property<B, &BindingOf, [](B& b, ScriptValue* out) { ReturnFloat(out, b.surfaceValueB); },
                [](B& b, ScriptArguments& a, ScriptObject*) {
                  const float x = FloatArg(a, 0);
                  if (!a.Failed()) b.SetSurfaceValueB(x);
                }>;
  t.AddProperty(0x3301aa2a, surfaceB, surfaceB, 0, t.Slot(s++));
  // String arguments come as references, so Failed() is checked before the view is taken. The same
  // shape is used for the two string properties that follow.
  constexpr auto group = &Property<B, &BindingOf, [](B& b, ScriptValue* out) { ReturnString(out, b.layerName.View()); },
                                   [](B& b, ScriptArguments& a, ScriptObject*) {
                                     const EngineString& x = a.String(0);
                                     if (!a.Failed()) b.SetLayerName(x.View());
                                   }>;
  t.AddProperty(0xa2d941c6, group, group, ScriptPropertyPlainField, t.Slot(s++));
  constexpr auto mode = &Property<B, &BindingOf, [](B& b, ScriptValue* out) { ReturnString(out, b.bodyTypeName.View()); },
                                  [](B& b, ScriptArguments& a, ScriptObject*) {
                                    const EngineString& x = a.String(0);
                                    if (!a.Failed()) b.SetBodyTypeName(x.View());
                                  }>;
  t.AddProperty(0x37f3f00f, mode, mode, ScriptPropertyPlainField, t.Slot(s++));
  // The one shared property that looks at the script object itself: the setter has to know which
  // of the two body classes it serves.
  constexpr auto motion =
      &Property<B, &BindingOf, [](B& b, ScriptValue* out) { ReturnString(out, b.GetMotionTypeName().View()); },
                [](B& b, ScriptArguments& a, ScriptObject* self) {
                  const EngineString& x = a.String(0);
                  if (a.Failed()) return;
                  // An own body joins or leaves the keyframe job with its motion type.
                  if (RigidBodyComponent* own = OwnBodyOf(self)) {
                    // Called through the derived type because b is typed as the base. The else
                    // branch serves objects that refer to a body without owning it.
                    own->SetMotionTypeName(x.View());
                  } else {
                    b.SetMotionTypeName(x.View());
                  }
                }>;
  t.AddProperty(0xdd436269, motion, motion, 0, t.Slot(s++));
}

using BodyTable = ScriptBindingTableOf<21>;
// Built once, on the first call, and then returned by reference for the rest of the run.
// Registration and later handle lookups thus work on the same table and slots.
BodyTable& BodyTableOf() {
  static BodyTable table([](BodyTable& t) { AddBodyEntries(t, 0); });
  return table;
}

using R = RigidBodyComponent;
using OwnBodyTable = ScriptBindingTableOf<25>;
// A table of its own, filled with the 21 shared entries and then four that only an own body has.
// It has its own slots for the shared members too and shares none with BodyTable.
OwnBodyTable& OwnBodyTableOf() {
  static OwnBodyTable table([](OwnBodyTable& t) {
    AddBodyEntries(t, 0);
    // The matrix goes on as a pointer that is null when the script gave none, so CreateBody can
    // tell no start transform from an explicit identity. These entries resolve with OwnBodyOf,
    // since a body need not exist yet.
    t.AddMethod(0x76bcf83f, &Method<R, &OwnBodyOf, 2, [](R& r, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  bool given = false;
                  const Matrix4 m = MatrixArg(a, 0, &given);
                  const bool add = a.Bool(1);
                  if (!a.Failed()) r.CreateBody(given ? &m : nullptr, add);
                }>,
                &CheckSignatureOf<Void, Matrix, Bool>, t.Slot(21));
    t.AddMethod(0x704a178d, &Method<R, &OwnBodyOf, 0, [](R& r, ScriptArguments&, ScriptValue*, ScriptObject*) {
                  r.AddToWorld();
                }>,
                &CheckSignatureOf<Void>, t.Slot(22));
    t.AddMethod(0x8e84a3b8, &Method<R, &OwnBodyOf, 0, [](R& r, ScriptArguments&, ScriptValue*, ScriptObject*) {
                  r.RemoveFromWorld();
                }>,
                &CheckSignatureOf<Void>, t.Slot(23));
    // May be called before the body exists; SetBodyUserObject then does nothing, and the model is
    // not remembered for a body created later.
    t.AddMethod(0x54f43d22, &Method<R, &OwnBodyOf, 1, [](R& r, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  ScriptObject* model = a.Object(0);
                  if (!a.Failed()) SetBodyUserObject(r.body, model);
                }>,
                &CheckSignatureOf<Void, ModelArg>, t.Slot(24));
  });
  return table;
}

// ---- body sets (0xde93cc8e) ----------------------------------------------------------------

using M = PhysicsModelComponent;
M* SetOf(ScriptObject* self) { return PartOf<M>(self); }
// Many entries below depend on this bit: it separates a set that merely has a resource name from
// one whose bodies were created.
bool Spawned(const M& m) { return (m.modelFlags & M::CreatedBit) != 0; }
// Raises a script error itself, so a caller that gets false should just return. Callers test
// a.Failed() first, which keeps a bad argument from raising a second error here.
bool RequireSpawned(const M& m) {
  if (Spawned(m)) return true;
  Refuse("the body set was not spawned");
  return false;
}
// Indices without a body are skipped, so the callable never sees null and the number of calls may
// be below GetBodyCount().
template <class Each>
void ForEachBody(const M& m, Each each) {
  for (int32_t i = 0; i < m.GetBodyCount(); ++i) {
    if (phx::Body* body = m.GetBody(i)) each(body);
  }
}

using SetTable = ScriptBindingTableOf<23>;
SetTable& SetTableOf() {
  static SetTable table([](SetTable& t) {
    int32_t s = 0;
    // Before the spawn the answer is an empty object and not an error. The same happens for a null
    // body, because NewBoundBodyObject leaves its output empty then.
    t.AddMethod(0x5cd3350c, &Method<M, &SetOf, 1, [](M& m, ScriptArguments& a, ScriptValue* r, ScriptObject*) {
                  const int32_t i = a.Int(0);
                  if (a.Failed()) return;
                  ScriptRef made;
                  if (Spawned(m)) NewBoundBodyObject(m.GetBody(i), &made);
                  ReturnObject(r, std::move(made));
                }>,
                &CheckSignatureOf<BodyArg, Int>, t.Slot(s++));
    // A set that was not spawned reports zero bodies, so a script loop over the count simply does
    // not run.
    t.AddMethod(0xef2bee97, &Method<M, &SetOf, 0, [](M& m, ScriptArguments&, ScriptValue* r, ScriptObject*) {
                  ReturnInt(r, Spawned(m) ? m.GetBodyCount() : 0);
                }>,
                &CheckSignatureOf<Int>, t.Slot(s++));
    // Looking up the same name twice gives two script objects bound to the same body, so scripts
    // should not compare the objects to compare bodies.
    t.AddMethod(0x889b175b, &Method<M, &SetOf, 1, [](M& m, ScriptArguments& a, ScriptValue* r, ScriptObject*) {
                  const EngineString& name = a.String(0);
                  if (a.Failed()) return;
                  ScriptRef made;
                  if (Spawned(m)) NewBoundBodyObject(m.FindBodyByName(name.View()), &made);
                  ReturnObject(r, std::move(made));
                }>,
                &CheckSignatureOf<BodyArg, String>, t.Slot(s++));
    // Resource names from scripts are plain names under the asset folder.
    t.AddMethod(0xfcf48cbb, &Method<M, &SetOf, 1, [](M& m, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const EngineString& name = a.String(0);
                  if (a.Failed()) return;
                  // A refused name raises an error and leaves the previous assetName in place. The
                  // name is only stored here; it takes effect when the set is created.
                  if (!IsPlainPhysicsAssetName(name.View())) {
                    Refuse("the resource name is not a plain asset name");
                    return;
                  }
                  m.assetName = name;
                }>,
                &CheckSignatureOf<Void, String>, t.Slot(s++));
    // Spawned once: later calls do nothing.
    t.AddMethod(0x76bcf83f, &Method<M, &SetOf, 2, [](M& m, ScriptArguments& a, ScriptValue*, ScriptObject* self) {
                  bool given = false;
                  const Matrix4 start = MatrixArg(a, 0, &given);
                  const bool add = a.Bool(1);
                  // A repeated spawn returns quietly, although its arguments are still read and
                  // checked first. A non-finite start matrix thus raises an error even on a set
                  // that is already spawned.
                  if (a.Failed() || Spawned(m)) return;
                  // The start matrix is passed as null when none was given, as for an own body.
                  // When Create fails the method raises an error and returns before any body gets
                  // an owner.
                  if (!m.Create(nullptr, given ? &start : nullptr, add)) {
                    Refuse("the body set has no resource");
                    return;
                  }
                  // This has to follow Create, because the bodies exist only from then on. Each
                  // body gets the set's own script object as its weak owner until a script names
                  // another one with the entry that takes a model.
                  ForEachBody(m, [self](phx::Body* body) { SetBodyUserObject(body, self); });
                }>,
                &CheckSignatureOf<Void, Matrix, Bool>, t.Slot(s++));
    t.AddMethod(0x704a178d, &Method<M, &SetOf, 0, [](M& m, ScriptArguments&, ScriptValue*, ScriptObject*) {
                  m.AddToWorld();
                }>,
                &CheckSignatureOf<Void>, t.Slot(s++));
    t.AddMethod(0x8e84a3b8, &Method<M, &SetOf, 0, [](M& m, ScriptArguments&, ScriptValue*, ScriptObject*) {
                  m.RemoveFromWorld();
                }>,
                &CheckSignatureOf<Void>, t.Slot(s++));
    // Needs a spawned set and raises an error otherwise, unlike the string and float properties
    // below, which may be set before the spawn.
    t.AddMethod(0x8c216b26, &Method<M, &SetOf, 1, [](M& m, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const float x = FloatArg(a, 0);
                  if (a.Failed() || !RequireSpawned(m)) return;
                  m.SetPackedValue(x);
                }>,
                &CheckSignatureOf<Void, Float>, t.Slot(s++));
    constexpr auto motion =
        &Property<M, &SetOf, [](M& m, ScriptValue* out) { ReturnString(out, m.motionTypeName.View()); },
                  [](M& m, ScriptArguments& a, ScriptObject*) {
                    const EngineString& x = a.String(0);
                    if (!a.Failed()) m.SetMotionTypeName(x.View());
                  }>;
    t.AddProperty(0xdd436269, motion, motion, ScriptPropertyPlainField, t.Slot(s++));
    constexpr auto group =
        &Property<M, &SetOf, [](M& m, ScriptValue* out) { ReturnString(out, m.collisionLayer.View()); },
                  [](M& m, ScriptArguments& a, ScriptObject*) {
                    const EngineString& x = a.String(0);
                    // Assigning the name the set already has is skipped, so SetCollisionLayer runs
                    // only on a real change.
                    if (!a.Failed() && x.View() != m.collisionLayer.View()) m.SetCollisionLayer(x.View());
                  }>;
    t.AddProperty(0xa2d941c6, group, group, ScriptPropertyPlainField, t.Slot(s++));
    constexpr auto surfaceA = &Property<M, &SetOf, [](M& m, ScriptValue* out) { ReturnFloat(out, m.surfaceValueA); },
                                        [](M& m, ScriptArguments& a, ScriptObject*) {
                                          const float x = FloatArg(a, 0);
                                          if (!a.Failed()) m.SetSurfaceValueA(x, true);
                                        }>;
    t.AddProperty(0x39bd0fb1, surfaceA, surfaceA, 0, t.Slot(s++));
    constexpr auto surfaceB = &Property<M, &SetOf, [](M& m, ScriptValue* out) { ReturnFloat(out, m.surfaceValueB); },
                                        [](M& m, ScriptArguments& a, ScriptObject*) {
                                          const float x = FloatArg(a, 0);
                                          if (!a.Failed()) m.SetSurfaceValueB(x, true);
                                        }>;
    t.AddProperty(0x3301aa2a, surfaceB, surfaceB, 0, t.Slot(s++));
    constexpr auto value = &Property<M, &SetOf, [](M& m, ScriptValue* out) { ReturnFloat(out, m.bodyValue); },
                                     [](M& m, ScriptArguments& a, ScriptObject*) {
                                       const float x = FloatArg(a, 0);
                                       if (!a.Failed()) m.SetBodyValue(x);
                                     }>;
    t.AddProperty(0x09138e9b, value, value, ScriptPropertyPlainField, t.Slot(s++));
    // Walks the bodies directly and has no spawn check, so with no bodies nothing happens and
    // nothing is stored for later. Bodies without a shape are passed over.
    t.AddMethod(0x439f3e4f, &Method<M, &SetOf, 1, [](M& m, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const float x = FloatArg(a, 0);
                  if (a.Failed()) return;
                  ForEachBody(m, [x](phx::Body* body) {
                    if (body->GetShape() != nullptr) body->GetShape()->partScalar = x;
                  });
                }>,
                &CheckSignatureOf<Void, Float>, t.Slot(s++));
    // This entry and the next raise an error on a set that was not spawned, after the arguments
    // have been read and found good.
    t.AddMethod(0x651815a9, &Method<M, &SetOf, 1, [](M& m, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const int32_t x = a.Int(0);
                  if (a.Failed() || !RequireSpawned(m)) return;
                  m.SetContactGroup(x);
                }>,
                &CheckSignatureOf<Void, Int>, t.Slot(s++));
    t.AddMethod(0x1a32cb9e, &Method<M, &SetOf, 3, [](M& m, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const int32_t i = a.Int(0);
                  const float x = FloatArg(a, 1), y = FloatArg(a, 2);
                  if (a.Failed() || !RequireSpawned(m)) return;
                  m.SetContactScaling(i, x, y);
                }>,
                &CheckSignatureOf<Void, Int, Float, Float>, t.Slot(s++));
    // Replaces the owner on the set's bodies, which the spawn had set to the set object. Null or a
    // destroyed object leaves them with no owner.
    t.AddMethod(0x54f43d22, &Method<M, &SetOf, 1, [](M& m, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  ScriptObject* model = a.Object(0);
                  if (a.Failed()) return;
                  ForEachBody(m, [model](phx::Body* body) { SetBodyUserObject(body, model); });
                }>,
                &CheckSignatureOf<Void, ModelArg>, t.Slot(s++));
    // Names two bodies whose constraint is switched on; the entry after it takes the same pair and
    // switches it off.
    t.AddMethod(0x7286f2de, &Method<M, &SetOf, 2, [](M& m, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const EngineString& x = a.String(0);
                  const EngineString& y = a.String(1);
                  if (!a.Failed()) m.EnableConstraintBetween(x.View(), y.View());
                }>,
                &CheckSignatureOf<Void, String, String>, t.Slot(s++));
    t.AddMethod(0x5b7de671, &Method<M, &SetOf, 2, [](M& m, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const EngineString& x = a.String(0);
                  const EngineString& y = a.String(1);
                  if (!a.Failed()) m.DisableConstraintBetween(x.View(), y.View());
                }>,
                &CheckSignatureOf<Void, String, String>, t.Slot(s++));
    // These use the same constants as the body table but have slots, and so handles, of their own,
    // 19 to 22 here. DefinePhysicsClass passes them on separately.
    for (uint32_t member : {BodyContactMember, BodyContactEndMember, BodyActivatedMember, BodyDeactivatedMember}) {
      t.AddMember(member, t.Slot(s++));
    }
  });
  return table;
}

// ---- probes (0xfe48c620) -------------------------------------------------------------------

using P = RaySensorComponent;
P* ProbeOf(ScriptObject* self) { return PartOf<P>(self); }

// A new probe owns a new hit-record object as its result from the start.
bool ProbeHook(ScriptRef instance) {
  // The return value is dropped because it is false either way; the lines below repeat the null
  // and destroyed checks before they touch the probe.
  BindSelf<P, &ProbeOf, &P::scriptSelf>(instance);
  ScriptObject* object = instance.Get();
  P* probe = object != nullptr && !object->IsDestroyed() ? ProbeOf(object) : nullptr;
  // Made only when the field is empty, so a record that is already there is kept. Scripts may
  // later replace it through the result property.
  if (probe != nullptr && !probe->userObject) script::NewHitRecordObject(script::HitRecord(), &probe->userObject);
  return false;
}

using ProbeTable = ScriptBindingTableOf<12>;
ProbeTable& ProbeTableOf() {
  static ProbeTable table([](ProbeTable& t) {
    // Writes go through SetEnabled and not to the field, while reads look at the field directly.
    // The other probe properties are plain stores.
    constexpr auto enabled = &Property<P, &ProbeOf, [](P& p, ScriptValue* out) { ReturnBool(out, p.enabled != 0); },
                                       [](P& p, ScriptArguments& a, ScriptObject*) {
                                         const bool x = a.Bool(0);
                                         if (!a.Failed()) p.SetEnabled(x);
                                       }>;
    t.AddProperty(0x9258db52, enabled, enabled, 0, t.Slot(0));
    // The interval and the minimum move accept infinity, as bounds that are never reached; the ray
    // length and the sphere radius use SizeField and do not.
    constexpr auto interval = &FloatField<P, &ProbeOf, [](P& p) -> float& { return p.interval; }>;
    t.AddProperty(0x65013609, interval, interval, ScriptPropertyPlainField, t.Slot(1));
    constexpr auto move = &FloatField<P, &ProbeOf, [](P& p) -> float& { return p.minMove; }>;
    t.AddProperty(0xd5401557, move, move, ScriptPropertyPlainField, t.Slot(2));
    constexpr auto length = &SizeField<P, &ProbeOf, [](P& p) -> float& { return p.rayLength; }>;
    t.AddProperty(0xe8aa6762, length, length, ScriptPropertyPlainField, t.Slot(3));
    constexpr auto filter = &FlagField<P, &ProbeOf, [](P& p) -> uint8_t& { return p.filterOption; }>;
    t.AddProperty(0x0e019c97, filter, filter, ScriptPropertyPlainField, t.Slot(4));
    constexpr auto radius = &SizeField<P, &ProbeOf, [](P& p) -> float& { return p.sphereRadius; }>;
    t.AddProperty(0x26ddfe98, radius, radius, ScriptPropertyPlainField, t.Slot(5));
    // These three fields hold counted references, so an object set here stays alive as long as the
    // probe keeps it. Setting null lets it go.
    constexpr auto filterSource = &ObjectField<P, &ProbeOf, [](P& p) -> ScriptRef& { return p.filterSource; }>;
    t.AddProperty(0x553cd716, filterSource, filterSource, ScriptPropertyPlainField, t.Slot(6));
    constexpr auto origin = &ObjectField<P, &ProbeOf, [](P& p) -> ScriptRef& { return p.originSource; }>;
    t.AddProperty(0xdddeb565, origin, origin, ScriptPropertyPlainField, t.Slot(7));
    constexpr auto result = &ObjectField<P, &ProbeOf, [](P& p) -> ScriptRef& { return p.userObject; }>;
    t.AddProperty(0xa8ed651c, result, result, ScriptPropertyPlainField, t.Slot(8));
    t.AddMember(RaySensorHitBeginMember, t.Slot(9));
    t.AddMember(RaySensorHitEndMember, t.Slot(10));
    t.AddMethod(0x05777827, &Method<P, &ProbeOf, 1, [](P& p, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  // The list is held for the whole call, which keeps the array and the objects in
                  // it alive while their raw pointers are collected.
                  const ScriptRef list = a.ObjectRef(0);
                  if (a.Failed()) return;
                  const ScriptArrayPayload* array = GetScriptArray(list);
                  std::vector<ScriptObject*> objects;
                  // An argument that is not an array leaves the vector empty, and SetIgnoreList is
                  // then called with a count of 0, so passing null is a way to clear the list.
                  if (array != nullptr) {
                    for (int32_t i = 0; i < array->Count(); ++i) {
                      // Elements that are not objects are left out without an error. An array of
                      // an object, the number 3 and another object gives a list of 2, in the same
                      // order.
                      if (array->At(i).Is(ScriptValueTag::Object)) objects.push_back(array->At(i).AsObject());
                    }
                  }
                  // The vector lives only until the lambda returns, so the pointer passed here is
                  // good for the length of this call.
                  p.SetIgnoreList(objects.data(), static_cast<int32_t>(objects.size()));
                }>,
                &CheckSignatureOf<Void, Class(ProbeListClassHash)>, t.Slot(11));
  });
  return table;
}

// ---- limit constraints (0x90162406) ------------------------------------------------------

using L = BodyConstraintSettings;
L* LimitOf(ScriptObject* self) { return PartOf<L>(self); }

using LimitTable = ScriptBindingTableOf<8>;
LimitTable& LimitTableOf() {
  static LimitTable table([](LimitTable& t) {
    t.AddMethod(0xb4efaa5f, &Method<L, &LimitOf, 4, [](L& l, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  ScriptObject* bodyObject = a.Object(0);
                  bool live[3] = {};
                  // All three vectors are read before the one check, so any of them can fail the
                  // call. The live flags are needed by VectorArg but are not used afterwards.
                  const Float3 pivot = VectorArg(a, 1, &live[0]);
                  const Float3 axisA = VectorArg(a, 2, &live[1]);
                  const Float3 axisB = VectorArg(a, 3, &live[2]);
                  if (a.Failed()) return;
                  // Accepts either kind of body object, since BoundBindingOf knows both. One that
                  // has no body at this moment raises an error, so an own body must be created
                  // before it is constrained.
                  PhysicsBodyBinding* binding = BoundBindingOf(bodyObject);
                  if (binding == nullptr) {
                    Refuse("the constraint needs a body");
                    return;
                  }
                  l.Create(binding->body, pivot, axisA, axisB);
                }>,
                &CheckSignatureOf<Void, BodyArg, Vector3, Vector3, Vector3>, t.Slot(0));
    t.AddMethod(0xb7ad317e, &Method<L, &LimitOf, 0, [](L& l, ScriptArguments&, ScriptValue*, ScriptObject*) {
                  l.Remove();
                }>,
                &CheckSignatureOf<Void>, t.Slot(1));
    // The limits are plain fields of the settings object: writing one here stores the number and
    // makes no call on a constraint.
    constexpr auto friction = &FloatField<L, &LimitOf, [](L& l) -> float& { return l.friction; }>;
    constexpr auto cone = &FloatField<L, &LimitOf, [](L& l) -> float& { return l.coneAngle; }>;
    constexpr auto planeMin = &FloatField<L, &LimitOf, [](L& l) -> float& { return l.planeMin; }>;
    constexpr auto planeMax = &FloatField<L, &LimitOf, [](L& l) -> float& { return l.planeMax; }>;
    constexpr auto twistMin = &FloatField<L, &LimitOf, [](L& l) -> float& { return l.twistMin; }>;
    constexpr auto twistMax = &FloatField<L, &LimitOf, [](L& l) -> float& { return l.twistMax; }>;
    t.AddProperty(0x12393bc4, friction, friction, ScriptPropertyPlainField, t.Slot(2));
    t.AddProperty(0xf0ab5e62, cone, cone, ScriptPropertyPlainField, t.Slot(3));
    t.AddProperty(0x635f6248, planeMin, planeMin, ScriptPropertyPlainField, t.Slot(4));
    t.AddProperty(0x46946a5b, planeMax, planeMax, ScriptPropertyPlainField, t.Slot(5));
    t.AddProperty(0x352776f8, twistMin, twistMin, ScriptPropertyPlainField, t.Slot(6));
    t.AddProperty(0x4072ae58, twistMax, twistMax, ScriptPropertyPlainField, t.Slot(7));
  });
  return table;
}

// ---- entity holders (0x7482b925) ---------------------------------------------------------

using H = RigidBodyLink;
H* HolderOf(ScriptObject* self) { return PartOf<H>(self); }

using HolderTable = ScriptBindingTableOf<4>;
HolderTable& HolderTableOf() {
  static HolderTable table([](HolderTable& t) {
    t.AddMethod(0xa880d0d3, &Method<H, &HolderOf, 1, [](H& h, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const EngineString& name = a.String(0);
                  if (!a.Failed()) h.CreateEntity(name.CStr());
                }>,
                &CheckSignatureOf<Void, String>, t.Slot(0));
    t.AddMethod(0xa76dbc6f, &Method<H, &HolderOf, 1, [](H& h, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  ScriptObject* other = a.Object(0);
                  if (a.Failed()) return;
                  // The argument may be of any class, so its native is resolved and tested.
                  // Something that is not an entity holder, or is destroyed, leaves this holder
                  // unchanged and raises nothing.
                  H* source = HolderOf(other);
                  if (source == nullptr || (other != nullptr && other->IsDestroyed())) return;
                  // The entity itself: no entity-reference object is needed between.
                  h.SetEntity(source->GetEntity());
                  // The mark goes on the holder the entity came from and not on the one that
                  // received it.
                  source->markers |= H::SharedMarker;
                }>,
                &CheckSignatureOf<Void, AnyObject>, t.Slot(1));
    // Reading asks the holder to fill a script object for its entity and moves that reference into
    // the result; if none was filled in, the script gets an empty object.
    constexpr auto entity = &Property<H, &HolderOf,
                                      [](H& h, ScriptValue* out) {
                                        ScriptRef e;
                                        h.GetEntityScriptObject(&e);
                                        ReturnObject(out, std::move(e));
                                      },
                                      [](H& h, ScriptArguments& a, ScriptObject*) {
                                        const ScriptRef e = a.ObjectRef(0);
                                        if (!a.Failed()) h.SetEntityFromScriptRef(&e);
                                      }>;
    t.AddProperty(0x9a5e2683, entity, entity, 0, t.Slot(2));
    // A plain counted reference to the body's script object. Storing it makes no further call,
    // unlike the entity property beside it.
    constexpr auto body = &ObjectField<H, &HolderOf, [](H& h) -> ScriptRef& { return h.body; }>;
    t.AddProperty(0xb0c6a820, body, body, ScriptPropertyPlainField, t.Slot(3));
  });
  return table;
}

// ---- model shapes (0xb42a9422) -----------------------------------------------------------

using V = VehicleComponent;
V* ShapesOf(ScriptObject* self) { return PartOf<V>(self); }

using ShapesTable = ScriptBindingTableOf<6>;
ShapesTable& ShapesTableOf() {
  static ShapesTable table([](ShapesTable& t) {
    // The physics model object: the component follows its native.
    constexpr auto model = &Property<V, &ShapesOf, [](V& v, ScriptValue* out) { ReturnObject(out, v.modelObject.Get()); },
                                     [](V& v, ScriptArguments& a, ScriptObject*) {
                                       ScriptObject* x = a.Object(0);
                                       if (a.Failed()) return;
                                       v.modelObject = ScriptRef(x);
                                       // The script object and its native set are stored together
                                       // and must stay a pair. SetOf gives null for an object that
                                       // is not a body set, so assigning such an object also
                                       // clears the native pointer instead of leaving the former
                                       // one.
                                       v.physicsModel.Assign(SetOf(x));
                                     }>;
    t.AddProperty(0xd3a77603, model, model, ScriptPropertyPlainField, t.Slot(0));
    // The driver's input: an object whose first two fields are steering and throttle.
    constexpr auto input = &ObjectField<V, &ShapesOf, [](V& v) -> ScriptRef& { return v.driverInputObject; }>;
    t.AddProperty(0xd8e61a2b, input, input, ScriptPropertyPlainField, t.Slot(1));
    constexpr auto byteA = &FlagField<V, &ShapesOf, [](V& v) -> uint8_t& { return v.inputByteA; }>;
    constexpr auto byteB = &FlagField<V, &ShapesOf, [](V& v) -> uint8_t& { return v.inputByteB; }>;
    t.AddProperty(0x87225c8e, byteA, byteA, ScriptPropertyPlainField, t.Slot(2));
    t.AddProperty(0xf0ec2daa, byteB, byteB, ScriptPropertyPlainField, t.Slot(3));
    // Acts only when the argument resolves to a model instance, otherwise the call is ignored. The
    // entity may still be null when Create is called.
    t.AddMethod(0xa76dbc6f, &Method<V, &ShapesOf, 1, [](V& v, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  ScriptObject* object = a.Object(0);
                  if (a.Failed()) return;
                  if (ModelInstance* m = ResolveModelObject(object)) v.Create(m, ResolveModelEntity(object));
                }>,
                &CheckSignatureOf<Void, AnyObject>, t.Slot(4));
    t.AddMethod(0xda27f85c, &Method<V, &ShapesOf, 1, [](V& v, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const bool on = a.Bool(0);
                  // The script's flag has the opposite sense of the native one: true from the
                  // script calls SetBodiesLocked(false), and false locks the bodies.
                  if (!a.Failed()) v.SetBodiesLocked(!on);
                }>,
                &CheckSignatureOf<Void, Bool>, t.Slot(5));
  });
  return table;
}

// ---- skeleton links (0xcf992960) ---------------------------------------------------------

using G = RagdollComponent;
G* LinkOf(ScriptObject* self) { return PartOf<G>(self); }

using LinkTable = ScriptBindingTableOf<6>;
LinkTable& LinkTableOf() {
  static LinkTable table([](LinkTable& t) {
    t.AddMethod(0xa76dbc6f, &Method<G, &LinkOf, 1, [](G& g, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  ScriptObject* object = a.Object(0);
                  // No model test comes before this call, unlike in the model shapes entry of the
                  // same hash. An object that is not a model passes null for both arguments, so
                  // SetModel does run in that case.
                  if (!a.Failed()) g.SetModel(ResolveModelObject(object), ResolveModelEntity(object));
                }>,
                &CheckSignatureOf<Void, AnyObject>, t.Slot(0));
    t.AddMethod(0x4d0e3520, &Method<G, &LinkOf, 1, [](G& g, ScriptArguments& a, ScriptValue* r, ScriptObject*) {
                  const int32_t node = a.Int(0);
                  if (a.Failed()) return;
                  ScriptRef made;
                  // A node without a body gives the script an empty object, because
                  // NewBoundBodyObject resets its output and stops on a null body.
                  NewBoundBodyObject(g.GetBodyForNode(node), &made);
                  ReturnObject(r, std::move(made));
                }>,
                &CheckSignatureOf<BodyArg, Int>, t.Slot(1));
    // Bodies go to the pose of the argument's nodes of the same names.
    t.AddMethod(0x91f440e8, &Method<G, &LinkOf, 1, [](G& g, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  ScriptObject* pose = a.Object(0);
                  if (!a.Failed()) g.CopyPoseFromModel(ResolveModelObject(pose));
                }>,
                &CheckSignatureOf<Void, AnyObject>, t.Slot(2));
    // Takes the matrix the pose is captured with, and the next entry takes the one it is applied
    // with. An empty argument counts as the identity in both, so a script that leaves out both
    // uses the same frame twice.
    t.AddMethod(0x542362d3, &Method<G, &LinkOf, 1, [](G& g, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const Matrix4 m = MatrixArg(a, 0);
                  if (!a.Failed()) g.CapturePose(m);
                }>,
                &CheckSignatureOf<Void, Matrix>, t.Slot(3));
    t.AddMethod(0x607dc77a, &Method<G, &LinkOf, 1, [](G& g, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const Matrix4 m = MatrixArg(a, 0);
                  if (!a.Failed()) g.ApplyCapturedPose(m);
                }>,
                &CheckSignatureOf<Void, Matrix>, t.Slot(4));
    constexpr auto follow = &Property<G, &LinkOf, [](G& g, ScriptValue* out) { ReturnObject(out, g.followed.Get()); },
                                      [](G& g, ScriptArguments& a, ScriptObject*) {
                                        ScriptObject* x = a.Object(0);
                                        if (a.Failed()) return;
                                        // As with the model shapes, the counted script object and
                                        // the native found through SetOf are replaced together.
                                        // Any object that is not a body set hands SetPhysicsModel
                                        // a null.
                                        g.followed = ScriptRef(x);
                                        g.SetPhysicsModel(SetOf(x));
                                      }>;
    t.AddProperty(0xd3a77603, follow, follow, ScriptPropertyPlainField, t.Slot(5));
  });
  return table;
}

// ---- model trackers (0x063da3ea) ----------------------------------------------------------

using T = PhysicsModelTracker;
T* TrackerOf(ScriptObject* self) { return PartOf<T>(self); }

using TrackerTable = ScriptBindingTableOf<1>;
TrackerTable& TrackerTableOf() {
  static TrackerTable table([](TrackerTable& t) {
    t.AddMethod(0x9e2888f4, &Method<T, &TrackerOf, 1, [](T& tracker, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  ScriptObject* object = a.Object(0);
                  if (a.Failed()) return;
                  // Resolved once, so the tracker and the collision lists get the same instance.
                  // For an object that is not a model both get null.
                  ModelInstance* m = ResolveModelObject(object);
                  tracker.model.Assign(m);
                  ModelCollisionLists::RegisterModelBodies(m);
                }>,
                &CheckSignatureOf<Void, ModelArg>, t.Slot(0));
  });
  return table;
}

// ---- character controllers (0xa0824940) ----------------------------------------------------

using C = CharacterControllerComponent;

// A controller made with its script object belongs to it: the part's
// release takes it out of the controller job (waiting for a running
// instance) and deletes it.
struct OwnedControllerHolder {
  // The part is emptied and its holder put back to the base table before anything else, so
  // ControllerOf no longer finds the controller while it is being torn down. An empty part then
  // has nothing to delete.
  static void Destroy(ScriptNativePart* part) {
    auto* controller = static_cast<C*>(part->word);
    part->word = nullptr;
    part->holder = &NativeHolderBaseTable;
    if (controller == nullptr) return;
    ObjectListJob* job = GetControllerSystem();
    // The job must let go of the controller before the delete, or it could still run on freed
    // memory. The second call after the delete uses the pointer merely as a key and does not
    // dereference it.
    if (job != nullptr) job->Forget(controller);
    delete controller;
    // The removal its destructor posted names an object that is gone.
    if (job != nullptr) job->Forget(controller);
  }
  // The address of this table also serves as a type tag: ControllerOf compares a part's holder
  // with it before it trusts the part's word to be a controller.
  static constexpr ScriptHolderTable Table = {&Destroy};
};

// Controller objects wrapping a controller of the program reach it weakly;
// those scripts made own theirs.
C* ControllerOf(ScriptObject* self) {
  // The weak holder is asked first, which covers controllers owned by native code. For other
  // objects the part's holder decides, and a part with any other holder gives null.
  if (void* weak = WeakHolder::NativeOf(self)) return static_cast<C*>(weak);
  ScriptNativePart* part = self != nullptr && !self->IsDestroyed() ? self->NativePart() : nullptr;
  return part != nullptr && part->holder == &OwnedControllerHolder::Table ? static_cast<C*>(part->word) : nullptr;
}

bool ConstructController(ScriptClass*, void*, ScriptObject* instance) {
  // Checked before the controller is allocated, so an object that cannot carry a native part costs
  // nothing. Its members will then report a bad self.
  if (instance == nullptr || instance->NativePartAddress() == nullptr) return false;
  auto* made = new C();
  // Ownership passes to the part only if the install succeeds. Otherwise the controller is deleted
  // here, as nothing else knows about it.
  if (!instance->InstallNativePart(&OwnedControllerHolder::Table, made)) delete made;
  return false;
}

// Every new controller object becomes its controller's script self.
bool ControllerHook(ScriptRef instance) {
  // Runs after ConstructController for script-made objects, so the native is already in place. An
  // object without a controller is left alone.
  ScriptObject* object = instance.Get();
  if (C* controller = object != nullptr && !object->IsDestroyed() ? ControllerOf(object) : nullptr) {
    controller->SetScriptSelf(object);
  }
  return false;
}

// Shorthands that fix the component and its resolver, so the table below names only the member.
// CSize refuses infinity, CFloat does not; pick CSize for a new member that shapes the body or a
// cast.
template <auto Field>
constexpr auto CFloat = &FloatField<C, &ControllerOf, Field>;
template <auto Field>
constexpr auto CSize = &SizeField<C, &ControllerOf, Field>;
template <auto Field>
constexpr auto CFlag = &FlagField<C, &ControllerOf, Field>;
template <auto Field>
constexpr auto CObject = &ObjectField<C, &ControllerOf, Field>;

using ControllerTable = ScriptBindingTableOf<73>;
ControllerTable& ControllerTableOf() {
  static ControllerTable table([](ControllerTable& t) {
    int32_t s = 0;
    // Registers one thunk as both getter and setter and takes the next slot. The counter is shared
    // with the AddMethod calls further down, so the order of all these statements fixes the slots,
    // and they must add up to the table's 73: 68 entries here and five event members.
    const auto add = [&](uint32_t hash, ScriptPropertyThunk thunk, uint32_t flags = ScriptPropertyPlainField) {
      t.AddProperty(hash, thunk, thunk, flags, t.Slot(s++));
    };
    // The elements bodyParams[0] to bodyParams[7] are each a property, but not in one run: 0 and 1
    // come first, 2 follows the live value, and 3 to 7 come after the two slope limits. Check the
    // index when moving an entry.
    add(0x09138e9b, CFloat<[](C& c) -> float& { return c.bodyParams[0]; }>);
    add(0x39bd0fb1, CFloat<[](C& c) -> float& { return c.bodyParams[1]; }>);
    // Goes through SetLiveBodyValue and not into the field, unlike its neighbours, so this must
    // not be turned into a CFloat.
    add(0x6289c274, &Property<C, &ControllerOf, [](C& c, ScriptValue* out) { ReturnFloat(out, c.liveBodyValue); },
                              [](C& c, ScriptArguments& a, ScriptObject*) {
                                const float x = FloatArg(a, 0);
                                if (!a.Failed()) c.SetLiveBodyValue(x);
                              }>);
    add(0x1bd1c9d8, CFloat<[](C& c) -> float& { return c.bodyParams[2]; }>);
    add(0xc70a80ca, CFloat<[](C& c) -> float& { return c.supportSlopeLimit; }>);
    add(0x8418b18e, CFloat<[](C& c) -> float& { return c.slideSlopeLimit; }>);
    add(0xac34e1b6, CFloat<[](C& c) -> float& { return c.bodyParams[3]; }>);
    add(0x11ac826a, CFloat<[](C& c) -> float& { return c.bodyParams[4]; }>);
    add(0x35d40447, CFloat<[](C& c) -> float& { return c.bodyParams[5]; }>);
    add(0x66a32607, CFloat<[](C& c) -> float& { return c.bodyParams[6]; }>);
    add(0x500c0b5b, CFloat<[](C& c) -> float& { return c.bodyParams[7]; }>);
    add(0xaa197279, CFloat<[](C& c) -> float& { return c.impactSpeedThreshold; }>);
    add(0x03739dd6, CObject<[](C& c) -> ScriptRef& { return c.debugColour; }>);
    add(0xde97d054, CObject<[](C& c) -> ScriptRef& { return c.extraObject; }>);
    add(0xde90dda0, CFlag<[](C& c) -> uint8_t& { return c.extraFlag; }>);
    add(0xd392e659, CFloat<[](C& c) -> float& { return c.extraValueA; }>);
    add(0xfc7f2d42, CFloat<[](C& c) -> float& { return c.extraValueB; }>);
    add(0x0b28c3af, CFloat<[](C& c) -> float& { return c.teleportDistance; }>);
    add(0xea5188bf, CFloat<[](C& c) -> float& { return c.passThroughDistance; }>);
    add(0x4c5b07d5, CFlag<[](C& c) -> uint8_t& { return c.passThrough; }>);
    add(0x9074b159, CFlag<[](C& c) -> uint8_t& { return c.wallSlideEnabled; }>);
    add(0x4b8d5c9c, CFlag<[](C& c) -> uint8_t& { return c.groundProbeEnabled; }>);
    add(0xfe63a5f9, CFloat<[](C& c) -> float& { return c.wallContactMaxDistance; }>);
    add(0x48491b26, CFloat<[](C& c) -> float& { return c.wallSlideAngle; }>);
    add(0x9258db52, CFlag<[](C& c) -> uint8_t& { return c.bodyDriven; }>);
    // Written through a setter, while the other gravity and speed members around it are plain
    // fields.
    add(0xae6b6192, &Property<C, &ControllerOf, [](C& c, ScriptValue* out) { ReturnFloat(out, c.fallGravity); },
                              [](C& c, ScriptArguments& a, ScriptObject*) {
                                const float x = FloatArg(a, 0);
                                if (!a.Failed()) c.SetFallGravity(x);
                              }>);
    add(0x2edbee38, CFloat<[](C& c) -> float& { return c.fallTerminalSpeed; }>);
    add(0x860f937e, CFloat<[](C& c) -> float& { return c.horizontalDampingTime; }>);
    add(0x76511148, CFloat<[](C& c) -> float& { return c.slideGravity; }>);
    add(0x62c631f5, CFloat<[](C& c) -> float& { return c.slideTerminalSpeed; }>);
    add(0x846364df, CFloat<[](C& c) -> float& { return c.slopeGravity; }>);
    add(0x35998820, CFloat<[](C& c) -> float& { return c.maxSlopeSlideSpeed; }>);
    add(0xf9e64221, CFloat<[](C& c) -> float& { return c.stepProbeInterval; }>);
    // Radii and, further down, the step height and both body heights use CSize, since an infinite
    // one would give a shape or a probe without bounds.
    add(0x6050d23b, CSize<[](C& c) -> float& { return c.radius; }>);
    add(0x426f5bc0, CSize<[](C& c) -> float& { return c.crouchRadius; }>);
    add(0x51aa7bc8, CSize<[](C& c) -> float& { return c.stepProbeRadius; }>);
    add(0xb5e8a1d9, CFloat<[](C& c) -> float& { return c.extraValueD; }>);
    add(0x599f377c, CFloat<[](C& c) -> float& { return c.extraValueC; }>);
    add(0xa2f4530b, CFloat<[](C& c) -> float& { return c.verticalFraction; }>);
    add(0x340cc80a, CFloat<[](C& c) -> float& { return c.groundLossDelay; }>);
    add(0xb16a0a34, CSize<[](C& c) -> float& { return c.stepHeight; }>);
    add(0x384bb1b8, &Property<C, &ControllerOf, [](C& c, ScriptValue* out) { ReturnBool(out, c.debrisQuality != 0); },
                              [](C& c, ScriptArguments& a, ScriptObject*) {
                                const bool x = a.Bool(0);
                                if (!a.Failed()) c.SetDebrisQuality(x);
                              }>);
    // Without a body, or unchanged: nothing is stored.
    add(0x15450bfc, &Property<C, &ControllerOf, [](C& c, ScriptValue* out) { ReturnBool(out, c.crouched != 0); },
                              [](C& c, ScriptArguments& a, ScriptObject*) {
                                const bool x = a.Bool(0);
                                if (!a.Failed()) c.SetCrouched(x);
                              }>);
    add(0xd5687408, CFlag<[](C& c) -> uint8_t& { return c.keepOwnWorld; }>);
    add(0x4633c6c0, CFlag<[](C& c) -> uint8_t& { return c.useSurfaceNormal; }>);
    // The two heights are registered with flags 0 where most of these entries keep the default,
    // although their thunk is the same plain field access.
    add(0xe9f8dfcd, CSize<[](C& c) -> float& { return c.standingHeight; }>, 0);
    add(0xf9824751, CSize<[](C& c) -> float& { return c.crouchingHeight; }>, 0);
    add(0x6565896f, CFlag<[](C& c) -> uint8_t& { return c.extraFlagB; }>);
    add(0xfdb7a8b7, CFlag<[](C& c) -> uint8_t& { return c.extraFlagC; }>);
    add(0x9e8dd491, CObject<[](C& c) -> ScriptRef& { return c.smoothingObject; }>);
    add(0xe1f3c6d6, CFloat<[](C& c) -> float& { return c.smoothingMaxJump; }>);
    add(0x648be4fe, CFlag<[](C& c) -> uint8_t& { return c.smoothingEnabled; }>);
    t.AddMethod(0xa880d0d3, &Method<C, &ControllerOf, 1, [](C& c, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const EngineString& name = a.String(0);
                  if (!a.Failed()) c.CreateEntity(name.CStr());
                }>,
                &CheckSignatureOf<Void, String>, t.Slot(s++));
    add(0x9a5e2683,
        &Property<C, &ControllerOf,
                  [](C& c, ScriptValue* out) {
                    ScriptRef e;
                    c.GetEntityScriptObject(&e);
                    ReturnObject(out, std::move(e));
                  },
                  [](C& c, ScriptArguments& a, ScriptObject*) {
                    const ScriptRef e = a.ObjectRef(0);
                    if (!a.Failed()) c.SetEntityFromScriptRef(&e);
                  }>,
        0);
    // The owner's entity places the body; the owner is kept weakly by the
    // body's user record.
    t.AddMethod(0x73c59b95, &Method<C, &ControllerOf, 1, [](C& c, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  ScriptObject* owner = a.Object(0);
                  if (a.Failed()) return;
                  // The whole record is reset first, so the position of an earlier owner cannot
                  // remain when the new one has no entity.
                  c.scriptModel = ControllerModel{};
                  c.scriptModel.owner = owner != nullptr && !owner->IsDestroyed() ? owner : nullptr;
                  // An owner that has no entity, or no owner at all, leaves the position at its
                  // default. The controller is attached in that case too.
                  if (Entity* e = ResolveEntityObject(c.scriptModel.owner)) {
                    c.scriptModel.position = e->WorldMatrix().GetTranslation();
                  }
                  // Attach gets the address of a member of this same controller, so the record
                  // lives as long as the controller does and later changes to it are seen through
                  // that pointer.
                  c.Attach(&c.scriptModel);
                }>,
                &CheckSignatureOf<Void, Class(0x3751a393)>, t.Slot(s++));
    t.AddMethod(0xd9810c1c, &Method<C, &ControllerOf, 0, [](C& c, ScriptArguments&, ScriptValue*, ScriptObject*) {
                  c.Detach();
                }>,
                &CheckSignatureOf<Void>, t.Slot(s++));
    t.AddMethod(0x69a69211, &Method<C, &ControllerOf, 0, [](C& c, ScriptArguments&, ScriptValue* r, ScriptObject*) {
                  ReturnInt(r, c.GetGroundState());
                }>,
                &CheckSignatureOf<Int>, t.Slot(s++));
    t.AddMethod(0xc0bd6bdd, &Method<C, &ControllerOf, 0, [](C& c, ScriptArguments&, ScriptValue* r, ScriptObject*) {
                  Float3 normal;
                  ScriptRef made;
                  // When there is no ground normal the script gets an empty object instead of a
                  // zero vector, and normal is not read.
                  if (c.GetGroundNormal(&normal)) NewScriptVector3(normal, &made);
                  ReturnObject(r, std::move(made));
                }>,
                &CheckSignatureOf<Vector3>, t.Slot(s++));
    t.AddMethod(0x8279bf71, &Method<C, &ControllerOf, 2, [](C& c, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const bool move = a.Bool(0), gravity = a.Bool(1);
                  if (!a.Failed()) c.SetMoveEnabled(move, gravity);
                }>,
                &CheckSignatureOf<Void, Bool, Bool>, t.Slot(s++));
    // An empty argument is taken as the identity here as well and becomes the pending transform.
    // The matrix is handed over as pending and is not read back by this call.
    t.AddMethod(0x03f5e94b, &Method<C, &ControllerOf, 1, [](C& c, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const Matrix4 m = MatrixArg(a, 0);
                  if (!a.Failed()) c.SetPendingTransform(m);
                }>,
                &CheckSignatureOf<Void, Matrix>, t.Slot(s++));
    t.AddMethod(0xdc8f13a1, &Method<C, &ControllerOf, 0, [](C& c, ScriptArguments&, ScriptValue* r, ScriptObject*) {
                  ReturnMatrix(r, c.GetTransform());
                }>,
                &CheckSignatureOf<Matrix>, t.Slot(s++));
    t.AddMethod(0xf676aa5c, &Method<C, &ControllerOf, 1, [](C& c, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const EngineString& name = a.String(0);
                  if (!a.Failed()) c.SetCollisionLayer(name.View());
                }>,
                &CheckSignatureOf<Void, String>, t.Slot(s++));
    t.AddMethod(0x36b9f5e4, &Method<C, &ControllerOf, 0, [](C& c, ScriptArguments&, ScriptValue* r, ScriptObject*) {
                  ReturnString(r, c.collisionLayer.View());
                }>,
                &CheckSignatureOf<String>, t.Slot(s++));
    t.AddMethod(0x651815a9, &Method<C, &ControllerOf, 1, [](C& c, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const int32_t x = a.Int(0);
                  if (!a.Failed()) c.SetContactGroup(x);
                }>,
                &CheckSignatureOf<Void, Int>, t.Slot(s++));
    t.AddMethod(0x1a32cb9e, &Method<C, &ControllerOf, 3, [](C& c, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  const int32_t i = a.Int(0);
                  const float x = FloatArg(a, 1), y = FloatArg(a, 2);
                  if (!a.Failed()) c.SetContactScaling(i, x, y);
                }>,
                &CheckSignatureOf<Void, Int, Float, Float>, t.Slot(s++));
    // An empty or destroyed vector switches the override off.
    t.AddMethod(0xaaa55f8f, &Method<C, &ControllerOf, 1, [](C& c, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  bool live = false;
                  const Float3 v = VectorArg(a, 0, &live);
                  // Two different cases end with live false. A missing vector passes null and ends
                  // the override; a vector that is not finite has failed the call, so the override
                  // stays as it was.
                  if (!a.Failed()) c.SetExplicitVelocity(live ? &v : nullptr);
                }>,
                &CheckSignatureOf<Void, Vector3>, t.Slot(s++));
    t.AddMethod(0x2a81f4a9, &Method<C, &ControllerOf, 1, [](C& c, ScriptArguments& a, ScriptValue*, ScriptObject*) {
                  bool live = false;
                  const Float3 v = VectorArg(a, 0, &live);
                  // Here a missing vector changes nothing, in contrast to the explicit velocity
                  // above, where it has a meaning of its own.
                  if (!a.Failed() && live) c.SetVelocity(v);
                }>,
                &CheckSignatureOf<Void, Vector3>, t.Slot(s++));
    // A null or destroyed motion vector is no motion.
    t.AddMethod(0xae131757, &Method<C, &ControllerOf, 1, [](C& c, ScriptArguments& a, ScriptValue* r, ScriptObject*) {
                  bool live = false;
                  const Float3 v = VectorArg(a, 0, &live);
                  if (a.Failed()) return;
                  // The result is always a vector object when the argument was accepted, even for
                  // a missing motion, which is computed as zero.
                  ReturnVector(r, c.ComputeContactCorrection(live ? v : Float3{}));
                }>,
                &CheckSignatureOf<Vector3, Vector3>, t.Slot(s++));
    // Takes the last five slots, 68 to 72. ApplyControllerMemberHandles lists the same members in
    // the same order.
    for (uint32_t member : {LeaveGroundMember, LandMember, GroundStateMember, ImpactMember, ContactEndMember}) {
      t.AddMember(member, t.Slot(s++));
    }
  });
  return table;
}

// ---- descriptions handed to new objects --------------------------------------------------
//
// The VM runs a class's object callable once a new object's fields hold
// their values: the description in the object's first field goes to the
// native (the own body's shape, the set's resource, the shapes' vehicle);
// once taken, the class's two follow-up callables answer that nothing is
// left to do.

// The field holds a counted description (as its CountedObject).
template <class Desc>
Desc* DescriptionField(ScriptObject* object) {
  ScriptValue field;
  // Three things must hold: the field can be read, it holds a raw pointer, and the object behind
  // it is of the wanted kind. Any other content gives null and leaves the caller to answer that it
  // took nothing.
  if (platform::GetField(object, 0, &field) != 0 || !field.Is(ScriptValueTag::Pointer)) return nullptr;
  // A raw pointer carries no type, so it is first cast back to the exact base it was stored as.
  // Only from there can dynamic_cast check the real type; casting straight to Desc would skip that
  // check.
  return dynamic_cast<Desc*>(static_cast<CountedObject*>(field.AsPointer()));
}

// False is the answer for done, as in the Take functions below, which return true when they could
// not take a description.
bool NothingLeft(ScriptObject*) { return false; }

void Delivered(ScriptObject* object) {
  if (ScriptClass* cls = ScriptVm::ClassOfObject(object)) {
    // The callables belong to the class and not to the object, so one delivery changes slots 1 and
    // 2 for all objects of that class. Slot 0 stays, so a later object still has its own
    // description taken.
    cls->ObjectCallable(1) = ScriptObjectCallable(&NothingLeft);
    cls->ObjectCallable(2) = ScriptObjectCallable(&NothingLeft);
  }
}

// Both the description and the native are needed. If either is missing nothing is changed, the
// follow-up callables stay as they are, and true is returned.
bool TakeBodyDescription(ScriptObject* object) {
  RigidBodyDesc* desc = DescriptionField<RigidBodyDesc>(object);
  RigidBodyComponent* own = OwnBodyOf(object);
  if (desc == nullptr || own == nullptr) return true;
  own->SetShapeAsset(desc);
  Delivered(object);
  return false;
}

bool TakeSetDescription(ScriptObject* object) {
  PhysicsModelDesc* desc = DescriptionField<PhysicsModelDesc>(object);
  M* set = SetOf(object);
  if (desc == nullptr || set == nullptr) return true;
  // The same rule as for names set by a script: a path that is not a plain asset name is not
  // copied. The description counts as delivered either way, and the set keeps the name it had.
  if (IsPlainPhysicsAssetName(desc->asset.path.View())) set->assetName = desc->asset.path;
  Delivered(object);
  return false;
}

bool TakeVehicleDescription(ScriptObject* object) {
  VehicleDesc* desc = DescriptionField<VehicleDesc>(object);
  V* shapes = ShapesOf(object);
  if (desc == nullptr || shapes == nullptr) return true;
  // Stores the description itself in the component, whereas a body set copies just the name out of
  // its own.
  shapes->vehicleAsset.Assign(desc);
  Delivered(object);
  return false;
}

// Self reference, then the class's object callable.
template <class N, Resolver<N> Resolve, WeakRef N::*Self, bool (*Take)(ScriptObject*)>
bool BindSelfAndTake(ScriptRef instance) {
  // The self reference is bound before the callable is armed, so the native already knows its
  // script object when the VM runs Take.
  BindSelf<N, Resolve, Self>(instance);
  ScriptObject* object = instance.Get();
  if (object == nullptr || object->IsDestroyed()) return false;
  // Set again for each new object, always to the same function for a given class, so repeating it
  // is harmless. Registration alone does not arm it: the first object's hook does.
  if (ScriptClass* cls = ScriptVm::ClassOfObject(object)) cls->ObjectCallable(0) = ScriptObjectCallable(Take);
  return false;
}

// ---- registration --------------------------------------------------------------------------

struct ClassDefinition {
  // One row per class: the hash it is found by, the callables the VM needs, and the flag given to
  // RegisterScriptClassInSlot. That flag is true for the same three classes whose member handles
  // are passed on after registration.
  uint32_t hash;
  ScriptClassBinding binding;
  bool finalize;
};

// Adapts a function returning a concrete table to the common pointer type the binding wants. The
// table is not built until this function is called, so the static definitions below do not depend
// on initialization order.
template <class Table, Table& (*Of)()>
ScriptBindingTable* TableOf() {
  return &Of();
}

// Covers the classes whose native sits in a ValueNativeHolder. N must be the type the class's
// resolver looks for, since ConstructPart installs a holder of exactly that type.
template <class N, ScriptBindingTable* (*Table)(), bool (*Hook)(ScriptRef)>
constexpr ScriptClassBinding BindingFor() {
  ScriptClassBinding b;
  b.nativeSize = &PartSize<N>;
  b.nativeAlignment = &PartAlignment;
  b.construct = &ConstructPart<N>;
  b.instanceHook = Hook;
  b.table = Table;
  return b;
}

// The body classes hand their member handles to the bodies' notices.
ScriptBindingTable* BodyTableWithHandles() {
  BodyTable& t = BodyTableOf();
  return &t;
}

// The own body installs a RigidBodyComponent but binds its self reference as a PhysicsBodyBinding,
// because scriptObject is a member of that base. Two classes have no hook and so get no self
// reference. The character controller is not listed, as it is built on the heap with a holder of
// its own.
const ClassDefinition Definitions[] = {
    {PhysicsBodyClassHash,
     BindingFor<PhysicsBodyBinding, &BodyTableWithHandles,
                &BindSelf<PhysicsBodyBinding, &PartOf<PhysicsBodyBinding>, &PhysicsBodyBinding::scriptObject>>(),
     true},
    {OwnBodyClassHash,
     BindingFor<RigidBodyComponent, &TableOf<OwnBodyTable, &OwnBodyTableOf>,
                &BindSelfAndTake<PhysicsBodyBinding, &BindingOf, &PhysicsBodyBinding::scriptObject, &TakeBodyDescription>>(),
     false},
    {BodySetClassHash,
     BindingFor<M, &TableOf<SetTable, &SetTableOf>, &BindSelfAndTake<M, &SetOf, &M::scriptSelf, &TakeSetDescription>>(),
     true},
    {ProbeClassHash, BindingFor<P, &TableOf<ProbeTable, &ProbeTableOf>, &ProbeHook>(), true},
    {LimitConstraintClassHash,
     BindingFor<L, &TableOf<LimitTable, &LimitTableOf>, &BindSelf<L, &LimitOf, &L::scriptSelf>>(), false},
    {EntityHolderClassHash, BindingFor<H, &TableOf<HolderTable, &HolderTableOf>, nullptr>(), false},
    {ModelShapesClassHash,
     BindingFor<V, &TableOf<ShapesTable, &ShapesTableOf>,
                &BindSelfAndTake<V, &ShapesOf, &V::scriptSelf, &TakeVehicleDescription>>(),
     false},
    {SkeletonLinkClassHash,
     BindingFor<G, &TableOf<LinkTable, &LinkTableOf>, &BindSelf<G, &LinkOf, &G::scriptSelf>>(), false},
    {ModelTrackerClassHash, BindingFor<T, &TableOf<TrackerTable, &TrackerTableOf>, nullptr>(), false},
};

// Compares the hashes one by one, which is enough for nine rows. The pointer refers to static data
// and stays valid.
const ClassDefinition* Find(uint32_t hash) {
  for (const ClassDefinition& d : Definitions) {
    if (d.hash == hash) return &d;
  }
  return nullptr;
}

}  // namespace

bool DefinePhysicsClass(uint32_t classHash, WeakRef* slot, ScriptClass* scriptClass) {
  const ClassDefinition* d = Find(classHash);
  if (d == nullptr) return false;
  // With no class this only answers whether the hash is one of the listed classes, and nothing is
  // registered or changed.
  if (scriptClass == nullptr) return true;
  // Stands in when the caller has no slot, so registration always has one to write to. It goes out
  // of scope with this call.
  WeakRef unused;
  RegisterScriptClassInSlot(slot != nullptr ? slot : &unused, scriptClass, d->binding, d->finalize);
  if (classHash == PhysicsBodyClassHash) {
    BodyTable& t = BodyTableOf();
    // The order is the contract with the receiver: contact, contact end, activated, deactivated.
    // The handles are read after the class was registered with this very table.
    const uint32_t handles[4] = {t.MemberHandleOf(BodyContactMember), t.MemberHandleOf(BodyContactEndMember),
                                 t.MemberHandleOf(BodyActivatedMember), t.MemberHandleOf(BodyDeactivatedMember)};
    SetBodyMemberHandles(handles);
  }
  // Sets and single bodies use the same four member constants, but their handles come from
  // different tables and go to different receivers, so neither block can stand in for the other.
  if (classHash == BodySetClassHash) {
    SetTable& t = SetTableOf();
    const uint32_t handles[4] = {t.MemberHandleOf(BodyContactMember), t.MemberHandleOf(BodyContactEndMember),
                                 t.MemberHandleOf(BodyActivatedMember), t.MemberHandleOf(BodyDeactivatedMember)};
    SetBodySetMemberHandles(handles);
  }
  if (classHash == ProbeClassHash) {
    ProbeTable& t = ProbeTableOf();
    SetRaySensorMemberHandles(t.MemberHandleOf(RaySensorHitBeginMember), t.MemberHandleOf(RaySensorHitEndMember));
  }
  return true;
}

// Passed as the table callable of the controller class and used by PhysicsClassTable, so both
// reach the one static table.
ScriptBindingTable* CharacterControllerTable() { return &ControllerTableOf(); }

void DefineControllerClass(WeakRef* slot, ScriptClass* scriptClass) {
  ScriptClassBinding b;
  b.nativeSize = &PartSize<C>;
  b.nativeAlignment = &PartAlignment;
  // This and the hook below are where the controller differs from the listed classes: the native
  // is a separate heap object, owned through OwnedControllerHolder, instead of a value inside the
  // part.
  b.construct = &ConstructController;
  b.instanceHook = &ControllerHook;
  b.table = &CharacterControllerTable;
  WeakRef unused;
  RegisterScriptClassInSlot(slot != nullptr ? slot : &unused, scriptClass, b, true);
  // Unlike DefinePhysicsClass, registration is called even with a null class, and only the member
  // handles are skipped then.
  if (scriptClass != nullptr) ApplyControllerMemberHandles();
}

// Kept apart from the class definition so the handles can be passed on again by themselves. It
// reads the shared table and may be repeated.
void ApplyControllerMemberHandles() {
  ControllerTable& t = ControllerTableOf();
  const uint32_t handles[5] = {t.MemberHandleOf(LeaveGroundMember), t.MemberHandleOf(LandMember),
                               t.MemberHandleOf(GroundStateMember), t.MemberHandleOf(ImpactMember),
                               t.MemberHandleOf(ContactEndMember)};
  SetControllerMemberHandles(handles);
}

// Gives null for an unknown hash. For a known one the table is built here if this is its first
// use, so asking has no other effect than that.
ScriptBindingTable* PhysicsClassTable(uint32_t classHash) {
  if (classHash == CharacterControllerHandler) return CharacterControllerTable();
  const ClassDefinition* d = Find(classHash);
  return d != nullptr && d->binding.table != nullptr ? d->binding.table() : nullptr;
}

ModelInstance* ResolveModelObject(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptClass* cls = ScriptVm::ClassOfObject(object);
  // Only objects of the model class are read as parts.
  if (cls == nullptr || cls->NameHash() != ModelClassHash) return nullptr;
  // The stored pointer has no type, and this cast is right only for objects of the model class;
  // the class test above must come before it.
  auto* part = static_cast<RefHolderBase*>(WeakHolder::NativeOf(object));
  if (part == nullptr) return nullptr;
  // The part may be the model itself or another part of the same entity. The model answers
  // directly; for any other part the instance is reached through its owner, and a part without an
  // owner gives null.
  if (auto* model = dynamic_cast<ModelObject*>(part)) return model->model;
  return part->Owner() != nullptr ? part->Owner()->GetModelInstance() : nullptr;
}

Entity* ResolveModelEntity(ScriptObject* object) {
  // This call also does the checking for the lines below: once it gives a model instance, the
  // object is live, of the model class, and has a part, so the cast and the use of part need no
  // further tests.
  if (ResolveModelObject(object) == nullptr) return nullptr;
  auto* part = static_cast<RefHolderBase*>(WeakHolder::NativeOf(object));
  if (auto* model = dynamic_cast<ModelObject*>(part)) return model->GetEntity();
  if (part->Owner() == nullptr) return nullptr;
  // The type index is looked up on the first call that gets this far and kept for the following
  // ones.
  static const int32_t typeIndex = GetModelObjectTypeKey()->TypeIndex();
  // For a part that is not the model, the owner is searched for its model object, and the entity
  // is taken from there. The result is null if the owner has none.
  auto* model = static_cast<ModelObject*>(part->Owner()->FindPart(typeIndex));
  return model != nullptr ? model->GetEntity() : nullptr;
}

void NewBoundBodyObject(phx::Body* body, ScriptRef* out) {
  if (out == nullptr) return;
  // Cleared before any check, so on every failure the caller holds an empty reference and not an
  // object from before.
  out->Reset();
  ScriptEnvironment* environment = GetScriptEnvironment();
  // Only works once the body class has been recorded. Until then the result is empty, just as for
  // a null body or without a running VM.
  ScriptClass* cls = RecordedPhysicsClass(PhysicsBodyClassHash);
  if (body == nullptr || environment == nullptr || environment->Vm() == nullptr || cls == nullptr) return;
  const ClassRef ref = ClassRef::FromClass(cls);
  environment->Vm()->CreateObject(environment->ObjectAllocator(), ref, out);
  // Creating the object runs its class's construct callable, which installs the binding looked for
  // here. If creation failed or the part is not there, the reference is dropped, so a caller never
  // gets a body object that is bound to nothing.
  if (PhysicsBodyBinding* binding = PartOf<PhysicsBodyBinding>(out->Get())) {
    binding->BindBody(body);
  } else {
    out->Reset();
  }
}

}  // namespace engine
