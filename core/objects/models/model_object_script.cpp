// The model object's script class: its binding table (declared members
// first, so that their slots are fixed), the thunks and the registration.
#include <cmath>
#include <tuple>
#include <vector>
#include <type_traits>

#include "core/objects/models/model_object.h"
#include "core/objects/object_attachments.h"
#include "core/objects/script/object_checkers.h"
#include "core/objects/script/part_script.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"
#include "core/scene/model_instance.h"

namespace engine {

namespace {

// Arguments by their native types.
template <class T>
T ReadArgument(ScriptArguments& args, int32_t index);
// The primary template has no body, so a member can only be bound if each of its parameter types,
// spelled exactly as declared, has a specialization here. Adding a member with a new parameter
// type means adding a reader first.
template <>
int32_t ReadArgument<int32_t>(ScriptArguments& args, int32_t index) {
  return args.Int(index);
}
// Every number a model member takes goes on into a scale, a colour, a
// material parameter or a distance: one that is not finite is refused with a
// script error (a NaN scale passed the range clamp into the world matrix).
template <>
float ReadArgument<float>(ScriptArguments& args, int32_t index) {
  return FiniteFloatArg(args, index);
}
template <>
bool ReadArgument<bool>(ScriptArguments& args, int32_t index) {
  return args.Bool(index);
}
// Member parameter types are matched with their reference and const, so this form serves the
// members declared with a constant string reference. CallMember copies the string into its tuple,
// so the member works on that copy.
template <>
const EngineString& ReadArgument<const EngineString&>(ScriptArguments& args, int32_t index) {
  return args.String(index);
}

// A string taken by value is a different template argument from a constant reference and needs its
// own reader; the option parameter of SetNodeMaterialOption uses it.
template <>
EngineString ReadArgument<EngineString>(ScriptArguments& args, int32_t index) {
  return args.String(index);
}

// Picks the return call by the exact result type at compile time. Vectors and matrices are first
// boxed in a new script object. A type that matches no branch is treated as a string, so a result
// without a View() method does not compile; a new result type needs its own branch before the last
// one.
template <class R>
void StoreResult(ScriptValue* result, const R& value) {
  if constexpr (std::is_same_v<R, Float3>) {
    ScriptRef vector;
    NewScriptVector3(value, &vector);
    // The cast to an rvalue passes on the local reference itself instead of a copy, as the vector
    // is not needed here afterwards.
    ReturnObject(result, static_cast<ScriptRef&&>(vector));
  } else if constexpr (std::is_same_v<R, Matrix4>) {
    ScriptRef matrix;
    CreateMatrixScriptObject(&matrix, &value);
    ReturnObject(result, static_cast<ScriptRef&&>(matrix));
  } else if constexpr (std::is_same_v<R, bool>) {
    ReturnBool(result, value);
  } else if constexpr (std::is_same_v<R, int32_t>) {
    ReturnInt(result, value);
  } else if constexpr (std::is_same_v<R, float>) {
    ReturnFloat(result, value);
  } else {
    ReturnString(result, value.View());
  }
}

// One thunk per native member: count, self (through the weak holder),
// enter, arguments, call, result.
template <auto Member, class R, class... Args, size_t... I>
bool CallMember(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result,
                std::index_sequence<I...>) {
  // The expected argument count is the member's own parameter count, so it follows the
  // declaration: SetMaterialVector has seven parameters and expects seven script arguments. The
  // part pointer is filled by the begin call and is used only when that call succeeds.
  ModelObject* part;
  if (!BeginWeakMethodCall(vm, self, argc, static_cast<int32_t>(sizeof...(Args)), argv, &part)) return true;
  ScriptArguments args(vm, argv);
  std::tuple<std::remove_cvref_t<Args>...> values{ReadArgument<Args>(args, static_cast<int32_t>(I))...};
  // The test comes after all the reads and before the member call, so one bad argument keeps the
  // member from running with any of them.
  if (args.Failed()) return true;
  // A void call has no value to hand to StoreResult, so the two cases must be separated at compile
  // time; for void members the result slot is left untouched.
  if constexpr (std::is_void_v<R>) {
    (part->*Member)(std::get<I>(values)...);
  } else {
    StoreResult(result, (part->*Member)(std::get<I>(values)...));
  }
  return EndCall(vm);
}

// Takes a member function pointer type apart into its result and its parameters. The primary
// template stays undefined, so anything other than a plain or const ModelObject member stops the
// build here.
template <class T>
struct MemberTraits;
template <class R, class... Args>
struct MemberTraits<R (ModelObject::*)(Args...)> {
  using Result = R;
  using Arguments = std::tuple<Args...>;
};
// Const is part of a member function's type, so queries such as GetNodeIndex match only this
// specialization.
template <class R, class... Args>
struct MemberTraits<R (ModelObject::*)(Args...) const> {
  using Result = R;
  using Arguments = std::tuple<Args...>;
};

// Turns the tuple of parameter types back into a pack, which CallMember needs in order to pair
// each type with its argument index.
template <auto Member, class Tuple>
struct ThunkOf;
template <auto Member, class... Args>
struct ThunkOf<Member, std::tuple<Args...>> {
  // The script side calls a plain function pointer with this fixed parameter list. The member is a
  // template argument and not a run-time value, so every bound member gets a function of its own.
  static bool Thunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
    using R = typename MemberTraits<decltype(Member)>::Result;
    return CallMember<Member, R, Args...>(vm, self, argc, argv, result, std::index_sequence_for<Args...>{});
  }
};

// Lets the table name just the member; its parameter types are deduced. An overloaded member
// cannot be named this way without a cast that picks one overload.
template <auto Member>
constexpr ScriptMethodThunk Thunk = &ThunkOf<Member, typename MemberTraits<decltype(Member)>::Arguments>::Thunk;

// Written by hand because the member takes a pointer to a script reference, a type ReadArgument
// has no reader for. The local reference holds the array while the member uses it.
bool ShowOnlyNodesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  ModelObject* part;
  if (!BeginWeakMethodCall(vm, self, argc, 1, argv, &part)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef array = args.ObjectRef(0);
  if (args.Failed()) return true;
  part->ShowOnlyNodes(&array);
  return EndCall(vm);
}

constexpr const char* kNotAMatrixError = "the matrix argument is not a live node matrix";

// Members with object arguments: a vector or a matrix that is not a live
// object of its class leaves the call without effect, and so does a vector
// or colour with a component that is not finite.
bool ReadVector(ScriptArguments& args, int32_t index, Float3* out) {
  const ScriptRef ref = args.ObjectRef(index);
  // The components are tested after they were written, so a false result can leave non-finite
  // numbers in the output. Callers must use it only when this returns true.
  return ReadScriptVector3(ref, out) && std::isfinite(out->x) && std::isfinite(out->y) && std::isfinite(out->z);
}
// One bad component refuses the whole colour: (1, 0, NaN, 1) returns false even though the first
// two values were already written to the output.
bool ReadFiniteColour(const ScriptRef& ref, float (&out)[4]) {
  if (!ReadScriptColour(ref, out)) return false;
  for (const float c : out) {
    if (!std::isfinite(c)) return false;
  }
  return true;
}
// Copies the matrix out while the local reference still holds its object, so the caller's matrix
// no longer depends on the script object after the return.
bool ReadMatrix(ScriptArguments& args, int32_t index, Matrix4* out) {
  const ScriptRef ref = args.ObjectRef(index);
  const Matrix4* matrix = GetBoxedMatrix(&ref);
  if (matrix == nullptr) return false;
  *out = *matrix;
  return true;
}

bool SetScaleVectorThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  ModelObject* part;
  if (!BeginWeakMethodCall(vm, self, argc, 1, argv, &part)) return true;
  ScriptArguments args(vm, argv);
  Float3 scale;
  // A refused vector is not an error here: with (2, NaN, 1) the scale stays as it was and the call
  // ends in the normal way.
  if (ReadVector(args, 0, &scale)) part->SetScale(scale.x, scale.y, scale.z);
  return EndCall(vm);
}

bool SetNodeScaleThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  ModelObject* part;
  if (!BeginWeakMethodCall(vm, self, argc, 2, argv, &part)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  Float3 scale;
  // The name is tested first, so the vector is read only once the string argument is known to be
  // good.
  if (!args.Failed() && ReadVector(args, 1, &scale)) part->SetNodeScale(name, scale);
  return EndCall(vm);
}

// Both matrix setters share this body, and the flag picks the world or the local member at compile
// time. The script passes name, matrix, recursive; the two simple arguments are read and tested
// before the matrix, so a wrong type there returns before any node lookup.
template <bool World>
bool SetNodeMatrixThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  ModelObject* part;
  if (!BeginWeakMethodCall(vm, self, argc, 3, argv, &part)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  const bool recursive = args.Bool(2);
  if (args.Failed()) return true;
  Matrix4 matrix;
  if (!ReadMatrix(args, 1, &matrix)) {
    // The node is looked up first (a missing one is logged), then the call
    // is refused: nothing changes.
    part->DrawNode(name);
    RaiseScriptError(vm, kNotAMatrixError);
    return EndCall(vm);
  }
  if constexpr (World) {
    part->SetNodeWorldMatrix(name, matrix, recursive);
  } else {
    part->SetNodeLocalMatrix(name, matrix, recursive);
  }
  return EndCall(vm);
}

// Arity is the number of script arguments, 2 or 3. The shorter form never reads a third argument
// and leaves the up vector at DefaultUp, which is (0, 0, 1).
template <int32_t Arity>
bool LookAtThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  ModelObject* part;
  if (!BeginWeakMethodCall(vm, self, argc, Arity, argv, &part)) return true;
  ScriptArguments args(vm, argv);
  Float3 position, target, up = ModelObject::DefaultUp;
  if (!ReadVector(args, 0, &position) || !ReadVector(args, 1, &target)) return EndCall(vm);
  // With an arity of 2 the left side is false, so argument 2, which does not exist in that form,
  // is not read.
  if (Arity == 3 && !ReadVector(args, 2, &up)) return EndCall(vm);
  part->LookAt(position, target, up);
  return EndCall(vm);
}

bool GetNodeNamesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  ModelObject* part;
  if (!BeginWeakMethodCall(vm, self, argc, 0, argv, &part)) return true;
  ScriptRef array;
  // The array is made before the model is looked at, so a part without a model answers with an
  // empty array and not with an error.
  if (NewScriptArray(&array, ScriptType::String()) && part->model != nullptr) {
    ScriptArrayPayload* names = GetScriptArray(array);
    SceneNodeTree& tree = part->model->Nodes();
    // Names are added in tree order without skipping any, so entry i of the array is the name of
    // node i, duplicates and empty names included.
    for (int32_t i = 0; i < tree.Count(); ++i) names->PushBack(ScriptValue::FromString(tree.At(i)->name.View()));
  }
  ReturnObject(result, static_cast<ScriptRef&&>(array));
  return EndCall(vm);
}

bool GetControllerObjectThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  ModelObject* part;
  if (!BeginWeakMethodCall(vm, self, argc, 0, argv, &part)) return true;
  // Passes the pointer and not a moved reference, because the part goes on holding its controller
  // object.
  ReturnObject(result, part->controllerObject.Get());
  return EndCall(vm);
}

// Checks the argument count and self and reads one boolean, then drops it: the call is accepted
// and the part is not changed.
bool DoNothingThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  ModelObject* part;
  if (!BeginWeakMethodCall(vm, self, argc, 1, argv, &part)) return true;
  ScriptArguments args(vm, argv);
  (void)args.Bool(0);
  return EndCall(vm);
}

// The integers of a script array (non-integers are skipped); false for a
// value that is not a live array.
bool ReadInts(ScriptArguments& args, int32_t index, std::vector<int32_t>* out) {
  const ScriptRef ref = args.ObjectRef(index);
  const ScriptArrayPayload* array = GetScriptArray(ref);
  // False means "not an array", while an empty array returns true with nothing added; callers rely
  // on the difference.
  if (array == nullptr) return false;
  for (int32_t i = 0; i < array->Count(); ++i) {
    const ScriptValue& v = array->At(i);
    // Skipped values leave no gap: [3, "a", 7] gives 3 and 7, so positions in the output need not
    // match those in the script array. Values are appended, so the caller passes an empty vector.
    if (v.Is(ScriptValueTag::Int)) out->push_back(v.AsInt());
  }
  return true;
}

// Shared by SetNodeMaskBits and SetNodeMaskExcept, which differ only in the member named as
// template argument. An empty array still reaches the member, with a count of 0 and a data pointer
// that may be null, so the member must go by the count.
template <void (ModelObject::*Member)(const EngineString&, const int32_t*, int32_t)>
bool NodeMaskListThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  ModelObject* part;
  if (!BeginWeakMethodCall(vm, self, argc, 2, argv, &part)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  std::vector<int32_t> bits;
  if (!args.Failed() && ReadInts(args, 1, &bits)) (part->*Member)(name, bits.data(), static_cast<int32_t>(bits.size()));
  return EndCall(vm);
}

bool GetMaterialNamesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  ModelObject* part;
  if (!BeginWeakMethodCall(vm, self, argc, 0, argv, &part)) return true;
  ScriptRef array;
  if (NewScriptArray(&array, ScriptType::String())) {
    ScriptArrayPayload* names = GetScriptArray(array);
    // The list is returned by value; the range loop keeps that temporary alive until its last name
    // has been copied into the array.
    for (const EngineString& name : part->GetMaterialNames()) names->PushBack(ScriptValue::FromString(name.View()));
  }
  ReturnObject(result, static_cast<ScriptRef&&>(array));
  return EndCall(vm);
}

// For a property the same value slot carries the result out that a setter would read its input
// from. This one returns the same object as GetControllerObjectThunk.
bool ControllerGetter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  ModelObject* part;
  if (!BeginWeakPropertyCall(vm, self, argc, value, &part)) return EndCall(vm);
  ReturnObject(value, part->controllerObject.Get());
  return EndCall(vm);
}

bool BlockGetter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  ModelObject* part;
  if (!BeginWeakPropertyCall(vm, self, argc, value, &part)) return EndCall(vm);
  ReturnObject(value, part->blockObject.Get());
  return EndCall(vm);
}

bool BlockSetter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  ModelObject* part;
  if (!BeginWeakPropertyCall(vm, self, argc, value, &part)) return EndCall(vm);
  // Assigning drops the reference held before. A null value pointer stores an empty reference,
  // which clears the block object.
  part->blockObject = ScriptRef(value != nullptr ? value->AsObject() : nullptr);
  return EndCall(vm);
}

bool MoveToObjectNodeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  ModelObject* part;
  if (!BeginWeakMethodCall(vm, self, argc, 3, argv, &part)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef other = args.ObjectRef(0);
  const EngineString& name = args.String(1);
  // Read although the member ignores it, so that an argument of the wrong type still fails the
  // call before anything moves.
  const bool unused = args.Bool(2);
  if (args.Failed()) return true;
  // The local reference to the other script object stays in scope across this call, which works on
  // the native object found through it.
  part->MoveToObjectNode(SceneObjectOfScriptObject(other.Get()), name, unused);
  return EndCall(vm);
}

bool ModelNodeGroupThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  ModelObject* part;
  if (!BeginWeakMethodCall(vm, self, argc, 2, argv, &part)) return true;
  ScriptArguments args(vm, argv);
  const int32_t kind = args.Int(0);
  const EngineString& groupName = args.String(1);
  if (args.Failed()) return true;
  ScriptRef group;
  // The boolean answer is not looked at: when no group was made, the reference is still empty and
  // that is what the script receives. The name is passed as a view, so the string behind it has to
  // outlive the call.
  part->CreateModelNodeGroup(&group, kind, groupName.View());
  ReturnObject(result, static_cast<ScriptRef&&>(group));
  return EndCall(vm);
}

bool NodeGroupThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  ModelObject* part;
  if (!BeginWeakMethodCall(vm, self, argc, 4, argv, &part)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  const bool recursive = args.Bool(1);
  const int32_t kind = args.Int(2);
  const EngineString& groupName = args.String(3);
  if (args.Failed()) return true;
  ScriptRef group;
  part->CreateNodeGroup(&group, name, recursive, kind, groupName.View());
  ReturnObject(result, static_cast<ScriptRef&&>(group));
  return EndCall(vm);
}

// The strings of a script array (other values are skipped); false for a
// value that is not a live array.
bool ReadStrings(ScriptArguments& args, int32_t index, std::vector<EngineString>* out) {
  const ScriptRef ref = args.ObjectRef(index);
  const ScriptArrayPayload* array = GetScriptArray(ref);
  if (array == nullptr) return false;
  for (int32_t i = 0; i < array->Count(); ++i) {
    // AsString gives null for a value that is not a string, and such entries are left out: ["a",
    // 5, "b"] gives two names. The texts are copied, so they stay valid once the array reference
    // is gone.
    if (const EngineString* text = array->At(i).AsString()) out->push_back(*text);
  }
  return true;
}

bool NodesGroupThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  ModelObject* part;
  if (!BeginWeakMethodCall(vm, self, argc, 4, argv, &part)) return true;
  ScriptArguments args(vm, argv);
  std::vector<EngineString> names;
  // The outcome is kept and not acted on at once, so the remaining arguments are still read and
  // checked. Without an array the script gets an empty reference and the factory path is never
  // entered; an empty array does enter it, with a count of 0.
  const bool isArray = ReadStrings(args, 0, &names);
  const bool recursive = args.Bool(1);
  const int32_t kind = args.Int(2);
  const EngineString& groupName = args.String(3);
  if (args.Failed()) return true;
  ScriptRef group;
  if (isArray) {
    part->CreateNodesGroup(&group, names.data(), static_cast<int32_t>(names.size()), recursive, kind,
                           groupName.View());
  }
  ReturnObject(result, static_cast<ScriptRef&&>(group));
  return EndCall(vm);
}

bool SetParameterVectorThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  ModelObject* part;
  if (!BeginWeakMethodCall(vm, self, argc, 2, argv, &part)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  const ScriptRef colour = args.ObjectRef(1);
  // Left uninitialised on purpose of order: it is read only after ReadFiniteColour has returned
  // true and thereby filled all four floats.
  float value[4];
  if (!args.Failed() && ReadFiniteColour(colour, value)) part->SetMaterialParameterVector(name, value);
  return EndCall(vm);
}

using namespace expect;
// The first type is the result and the rest are the arguments in script order. They are written by
// hand beside each thunk, so a changed member signature has to be changed here as well.
template <ExpectedType R, ExpectedType... A>
constexpr ScriptSignatureChecker Check = &CheckSignatureOf<R, A...>;

// Has to equal the number of entries added in BuildTable: 4 declared members, 79 methods and 2
// properties make 85, using slots 0 to 84.
constexpr int32_t kEntries = 85;

// In the class's member order: the handle slots follow it.
ScriptBindingTable* BuildTable() {
  // A function-local static is built once, on the first call, and the language guards that against
  // concurrent first calls. Every later call returns the same table, so GetBindingTable and the
  // class traits share it.
  static ScriptBindingTableOf<kEntries> table([](ScriptBindingTableOf<kEntries>& t) {
    // Each entry takes the next number, so a slot is simply the entry's position in the list
    // below. Inserting, removing or reordering a line moves every slot after it.
    int32_t slot = 0;
    auto member = [&](uint32_t hash) { t.AddMember(hash, t.Slot(slot++)); };
    auto method = [&](uint32_t hash, ScriptMethodThunk thunk, ScriptSignatureChecker checker) {
      t.AddMethod(hash, thunk, checker, t.Slot(slot++));
    };
    // These four take slots 0 to 3: hidden, shown, switch cleared, switch set. They have a hash
    // but no thunk, and they must stay ahead of the methods, whose first entry, Show, takes slot
    // 4.
    member(0x448f021cu);  // told when the model was hidden
    member(0x10938263u);  // told when the model was shown
    member(0x7461e6c1u);  // told when a render switch was cleared
    member(0x79226fa7u);  // told when a render switch was set
    method(0x484e638cu, Thunk<&ModelObject::Show>, Check<Void>);
    method(0x0e924fb7u, Thunk<&ModelObject::Hide>, Check<Void>);
    method(0x988b9f9au, Thunk<&ModelObject::IsVisible>, Check<Bool>);
    method(0xbd02e525u, Thunk<&ModelObject::GetRenderSwitch>, Check<Bool, Int>);
    method(0x5bcf890au, Thunk<&ModelObject::SetRenderSwitch>, Check<Void, Int>);
    method(0x158a44aeu, Thunk<&ModelObject::ClearRenderSwitch>, Check<Void, Int>);
    method(0xb526d40cu, Thunk<&ModelObject::EnableChannel>, Check<Void, Int>);
    method(0x66536dfcu, Thunk<&ModelObject::DisableChannel>, Check<Void, Int>);
    method(0x055a2bd5u, Thunk<&ModelObject::HideNodes>, Check<Void, String, Bool>);
    method(0xca9a83e7u, Thunk<&ModelObject::ShowNodes>, Check<Void, String, Bool>);
    method(0xad08b649u, &ShowOnlyNodesThunk, Check<Void, Array>);
    method(0x77810363u, Thunk<&ModelObject::HideAllNodes>, Check<Void>);
    method(0x0aa304dbu, Thunk<&ModelObject::IsNodeHidden>, Check<Bool, String>);
    method(0x338374d7u, Thunk<&ModelObject::GetAverageScale>, Check<Float>);
    method(0xfdc29c9au, Thunk<&ModelObject::SetUniformScale>, Check<Void, Float>);
    method(0xa122bbeeu, Thunk<&ModelObject::GetScaleVector>, Check<Vector3>);
    method(0x3f392de8u, &SetScaleVectorThunk, Check<Void, Vector3>);
    method(0x54db725bu, Thunk<&ModelObject::SetRenderControllerValue>, Check<Void, Int>);
    method(0xdaebb3beu, Thunk<&ModelObject::SetMeshColour>, Check<Void, Float, Float, Float, Float>);
    method(0x1a7bfb20u, Thunk<&ModelObject::SetMaterialVector>,
           Check<Void, String, String, Int, Float, Float, Float, Float>);
    method(0xe6d7a1cbu, Thunk<&ModelObject::SetMaterialLevel>, Check<Void, String, String, Int>);
    method(0x76a74275u, Thunk<&ModelObject::SetRootNodeMode>, Check<Void, Int>);
    method(0x777a0fd8u, Thunk<&ModelObject::HasProperty>, Check<Bool, String>);
    method(0x6f377c3au, Thunk<&ModelObject::SetNodeMaterial>, Check<Void, String, String, Bool, Bool>);
    method(0xceb51a35u, Thunk<&ModelObject::ReplaceNodeMaterial>, Check<Void, String, String, String, Bool>);
    method(0x4b946cf1u, Thunk<&ModelObject::SetNodeMaterialOption>, Check<Void, String, String, Bool, Bool>);
    method(0x876d943cu, Thunk<&ModelObject::SaveItemStates>, Check<Void>);
    method(0xedbe56c4u, Thunk<&ModelObject::RestoreItemStates>, Check<Void>);
    method(0xf71d980eu, Thunk<&ModelObject::GetNodeWorldMatrix>, Check<ClassCA91FE1D, String>);
    method(0xb95a39b4u, Thunk<&ModelObject::GetNodeRestMatrix>, Check<ClassCA91FE1D, String>);
    method(0xe862bee6u, Thunk<&ModelObject::GetNodeWorldMatrixAt>, Check<ClassCA91FE1D, Int>);
    method(0x161e11ebu, &MoveToObjectNodeThunk, Check<Void, AnyObject, String, Bool>);
    method(0x47b98751u, &LookAtThunk<2>, Check<Void, Vector3, Vector3>);
    method(0xcce80b7fu, &LookAtThunk<3>, &CheckSignatureVoidVector3x3);
    method(0x114be6d8u, Thunk<&ModelObject::MarkMeshNodes>, Check<Void>);
    method(0xaddc8d9du, Thunk<&ModelObject::MarkModel>, Check<Void>);
    method(0xbdc762f8u, Thunk<&ModelObject::FlagAllMeshNodes>, Check<Void>);
    method(0x8896ff87u, Thunk<&ModelObject::SetNodeMask>, Check<Void, String, Int>);
    // The array forms go through the list thunk, which unpacks the script array into a pointer and
    // a count; the plain integer form above needs no such step.
    method(0xd1da3b8fu, &NodeMaskListThunk<&ModelObject::SetNodeMaskBits>, Check<Void, String, Array>);
    method(0xb21041d8u, &NodeMaskListThunk<&ModelObject::SetNodeMaskExcept>, Check<Void, String, Array>);
    method(0x2fd1a58du, &ModelNodeGroupThunk, Check<Class00235632, Int, String>);
    method(0x7bec89afu, &NodeGroupThunk, Check<Class00235632, String, Bool, Int, String>);
    method(0xa298a908u, &NodesGroupThunk, Check<Class00235632, Array, Bool, Int, String>);
    method(0x6f22a086u, Thunk<&ModelObject::SetNodeFlagAttribute>, Check<Void, String, Bool>);
    // This and the next entry are fixed cases of SetNodeMask: they pass -1, which has all 32 bits
    // set, and 0.
    method(0xd0d2c01bu, Thunk<&ModelObject::SetNodeMaskAll>, Check<Void, String>);
    method(0x3b027e07u, Thunk<&ModelObject::ClearNodeMask>, Check<Void, String>);
    method(0x43ea2966u, Thunk<&ModelObject::IsNodeSeen>, Check<Bool, String, Float>);
    method(0x4d5fe30fu, Thunk<&ModelObject::SetDirection>, Check<Void, Float, Float, Float>);
    method(0x6889fadfu, Thunk<&ModelObject::DrawNode>, Check<Void, String>);
    method(0xa3a57da4u, Thunk<&ModelObject::DrawNodeBounds>, Check<Void, String, Int, Float, String>);
    method(0xae00388eu, Thunk<&ModelObject::DrawNodeTree>, Check<Void, String, Int, Float, Bool, String>);
    method(0xd99a9d6bu, Thunk<&ModelObject::InvokeResourceHook>, Check<Void>);
    method(0x592c6702u, Thunk<&ModelObject::InvokeHookB>, Check<Void>);
    method(0x367f9f2du, &DoNothingThunk, Check<Void, Bool>);
    method(0x94f40e32u, Thunk<&ModelObject::GetModelFaceOffset>, Check<Vector3, Int>);
    method(0x60b5f00au, Thunk<&ModelObject::GetNodeFaceOffset>, Check<Vector3, String, Int>);
    method(0x82bc7a14u, Thunk<&ModelObject::SetMaterialScalar>, Check<Void, String, String, Int, Float>);
    method(0xac70822bu, Thunk<&ModelObject::GetModelName>, Check<String>);
    method(0x24264b73u, &SetNodeMatrixThunk<true>, Check<Void, String, ClassCA91FE1D, Bool>);
    method(0xb81d0ffcu, &SetNodeMatrixThunk<false>, Check<Void, String, ClassCA91FE1D, Bool>);
    method(0x83ffae41u, Thunk<&ModelObject::GetNodeLocalMatrix>, Check<ClassCA91FE1D, String>);
    method(0x5b83e753u, Thunk<&ModelObject::SetNodeUniformScale>, Check<Void, String, Float>);
    method(0xc600bc7du, &SetNodeScaleThunk, Check<Void, String, Vector3>);
    method(0x45ae5023u, Thunk<&ModelObject::SetRootNodeOption>, Check<Void, Bool>);
    method(0xe73f7f29u, Thunk<&ModelObject::SetMaterialParameter>, Check<Void, String, Float>);
    method(0x6029433au, &SetParameterVectorThunk, Check<Void, String, Class9BE26FB8>);
    method(0x36b9f5e4u, Thunk<&ModelObject::GetRenderModeName>, Check<String>);
    method(0xf676aa5cu, Thunk<&ModelObject::SetRenderModeByName>, Check<Void, String>);
    method(0x3ed3ec32u, Thunk<&ModelObject::HasNode>, Check<Bool, String>);
    method(0x63e31cf3u, Thunk<&ModelObject::SetInstanceFactor>, Check<Void, Float>);
    method(0x59bf78a9u, &GetMaterialNamesThunk, Check<Array>);
    method(0x0eee0355u, &GetControllerObjectThunk, Check<Class76A645A4>);
    method(0x2775b4f0u, Thunk<&ModelObject::GetNodeName>, Check<String, Int>);
    method(0x0c1fd0ebu, Thunk<&ModelObject::GetNodeIndex>, Check<Int, String>);
    method(0xb5fb4d38u, &GetNodeNamesThunk, Check<Array>);
    method(0x08f263e3u, Thunk<&ModelObject::GetControllerEntryName>, Check<String, Int>);
    method(0xd22e2be6u, Thunk<&ModelObject::GetControllerEntryIndex>, Check<Int, String>);
    // The two properties sit among the methods and use up slots 81 and 82 of the same counter. The
    // controller object can only be read, since its setter rejects writes, while the block object
    // can also be assigned.
    t.AddProperty(0x7a75ba18u, &ControllerGetter, &RejectPropertyWrite, 3, t.Slot(slot++));
    t.AddProperty(0x09c4316fu, &BlockGetter, &BlockSetter, 1, t.Slot(slot++));
    method(0x2356b6b6u, Thunk<&ModelObject::ResetMotion>, Check<Void>);
    method(0xe069fc81u, Thunk<&ModelObject::GetModelTransformMatrix>, Check<Class435986E5>);
  });
  return &table;
}

struct ModelObjectClassTraits {
  using Native = ModelObject;
  static constexpr const char* Name = "ModelObject";
  static constexpr uint32_t ClassNameHash = ModelObjectClassHash;
  // Matches the BeginWeak calls that every thunk and property accessor here starts with: they
  // reach the part through a weak holder, so the hold kind and those calls have to change
  // together.
  static constexpr NativeHold Hold = NativeHold::Weak;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return BuildTable(); }
};
using ModelObjectClass = NativeScriptClass<ModelObjectClassTraits>;

}  // namespace

ScriptBindingTable* ModelObject::GetBindingTable() { return BuildTable(); }

// The class type and its traits are in the unnamed namespace, so other source files reach them
// only through these forwarding functions and GetBindingTable.
void RegisterModelObjectScriptClass(ScriptClass* scriptClass) { ModelObjectClass::Register(scriptClass); }
void RegisterModelObjectScriptClassWith(ScriptEnvironment* environment) {
  ModelObjectClass::RegisterWith(environment);
}
void ReleaseModelObjectScriptClass(ScriptEnvironment* environment) { ModelObjectClass::Release(environment); }
void RegisterModelObjectScriptAlias(ScriptClass* scriptClass) { ModelObjectClass::RegisterAlias(scriptClass); }
void RegisterModelObjectScriptCallables(ScriptClass* scriptClass) {
  ModelObjectClass::RegisterCallablesOnly(scriptClass);
}
ClassRef ModelObjectScriptClass() { return ModelObjectClass::Handle().Get(); }

}  // namespace engine
