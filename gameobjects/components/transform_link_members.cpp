/*
 * Exposes TransformLink to scripts as a table of 43 members, each a hash, a thunk and a signature.
 * A script call reaches a thunk, which resolves the native link behind the script object, reads
 * its arguments, calls one TransformLink method and ends the call. Small templates cover the
 * recurring argument shapes, and hand-written thunks cover the rest. The class itself lives in one
 * shared slot: the class handler fills it, the pool functions work through it, and unregistration
 * empties it last.
 */
#include "gameobjects/components/transform_link_members.h"

#include <cstdio>
#include <new>

#include "core/entity/attachment_script.h"
#include "core/entity/transform_link.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "gameobjects/components/component_constants.h"
#include "script/binding/class_registration.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"

namespace engine {

namespace {

namespace e = expect;
// The types the signature checkers below compare against. Apart from the vector, each names a
// script class by its hash, so a thunk that receives an object relies on its checker in the table
// for the object's class; the thunk itself only takes a ScriptRef.
constexpr ExpectedType Vec = e::Vector3;
constexpr ExpectedType Quat = e::Class(0x691d7d36u);
constexpr ExpectedType Mat = e::Class(0xca91fe1du);
constexpr ExpectedType Link = e::Class(NodeAttachmentClassHash);
constexpr ExpectedType Hit = e::Class(0xcbe7b392u);
constexpr ExpectedType EntityRef = e::Class(0x6cbc83cau);
constexpr ExpectedType SceneObject = e::Class(0x4da166edu);

// Gives the resolver the exact signature that BeginMethodCall and BeginPropertyCall take as a
// template argument.
void* ResolveLink(ScriptObject* self) { return ResolveTransformLinkObject(self); }

// The frame shared by the method thunks. BeginMethodCall checks the call against Arity and finds
// the link; when it refuses, the function returns true at once and neither the callback nor
// EndCall runs. A callback may therefore use its link without a null test. Arity has to agree with
// the number of parameters in the member's signature checker: the rotation filter uses
// LinkCall<4>, and its checker lists one link and three bools after the result.
template <int32_t Arity, class Call>
bool LinkCall(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, Call call) {
  TransformLink* link = nullptr;
  if (!BeginMethodCall<TransformLink, &ResolveLink>(vm, self, argc, Arity, argv, &link)) return true;
  ScriptArguments args(vm, argv);
  call(link, args);
  return EndCall(vm);
}

// () -> a new object made by the link.
template <bool (TransformLink::*Op)(ScriptRef*) const>
bool Getter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // The bool returned by Op is dropped. When Op makes nothing, the script receives whatever the
  // fresh ScriptRef still holds, and no error is raised here.
  return LinkCall<0>(vm, self, argc, argv, [result](TransformLink* link, ScriptArguments&) {
    ScriptRef out;
    (link->*Op)(&out);
    ReturnObject(result, static_cast<ScriptRef&&>(out));
  });
}
// (object) -> void, the object filled or used in place.
template <bool (TransformLink::*Op)(const ScriptRef&) const>
bool Reader(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return LinkCall<1>(vm, self, argc, argv, [](TransformLink* link, ScriptArguments& args) {
    // Failed() is asked after the argument has been read, because reading is what can set it. A
    // bad argument skips Op, yet the call still ends normally through EndCall.
    ScriptRef object = args.ObjectRef(0);
    if (!args.Failed()) (link->*Op)(object);
  });
}
// Has the same body as Reader but takes a non-const member function. The two pointer types differ,
// so one template parameter cannot accept both.
template <bool (TransformLink::*Op)(const ScriptRef&)>
bool Setter(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return LinkCall<1>(vm, self, argc, argv, [](TransformLink* link, ScriptArguments& args) {
    ScriptRef object = args.ObjectRef(0);
    if (!args.Failed()) (link->*Op)(object);
  });
}
template <bool (TransformLink::*Op)()>
bool Action(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return LinkCall<0>(vm, self, argc, argv, [](TransformLink* link, ScriptArguments&) { (link->*Op)(); });
}
// Reads all three objects before the single Failed() test, so the link sees either the full set or
// no call at all. The same pattern holds in the other thunks with several arguments.
template <bool (TransformLink::*Op)(const ScriptRef&, const ScriptRef&, const ScriptRef&)>
bool ThreeObjects(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return LinkCall<3>(vm, self, argc, argv, [](TransformLink* link, ScriptArguments& args) {
    ScriptRef a = args.ObjectRef(0);
    ScriptRef b = args.ObjectRef(1);
    ScriptRef c = args.ObjectRef(2);
    if (!args.Failed()) (link->*Op)(a, b, c);
  });
}
// For the offset operations that take a matrix and a flag; the flag is handed on unchanged as the
// second argument.
template <bool (TransformLink::*Op)(const ScriptRef&, bool)>
bool ObjectBool(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return LinkCall<2>(vm, self, argc, argv, [](TransformLink* link, ScriptArguments& args) {
    ScriptRef a = args.ObjectRef(0);
    const bool pre = args.Bool(1);
    if (!args.Failed()) (link->*Op)(a, pre);
  });
}

bool AttachToNodeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return LinkCall<2>(vm, self, argc, argv, [](TransformLink* link, ScriptArguments& args) {
    ScriptRef object = args.ObjectRef(0);
    // The name is a reference into what the argument reader supplies, not a copy, so it is used
    // only within this callback.
    const EngineString& name = args.String(1);
    if (!args.Failed()) link->AttachToNodeOfScriptObject(object, name);
  });
}
bool AttachToViewThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return LinkCall<1>(vm, self, argc, argv, [](TransformLink* link, ScriptArguments& args) {
    const int32_t index = args.Int(0);
    if (!args.Failed()) link->AttachToView(index);
  });
}
bool AttachLookAtThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // Captures self because AttachLookAt also wants the script object of the link, besides the
  // native link and the two end points.
  return LinkCall<2>(vm, self, argc, argv, [self](TransformLink* link, ScriptArguments& args) {
    ScriptRef eye = args.ObjectRef(0);
    ScriptRef focus = args.ObjectRef(1);
    if (!args.Failed()) link->AttachLookAt(self, eye, focus);
  });
}
bool AttachSplitPoseThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return LinkCall<2>(vm, self, argc, argv, [](TransformLink* link, ScriptArguments& args) {
    ScriptRef position = args.ObjectRef(0);
    ScriptRef rotation = args.ObjectRef(1);
    if (!args.Failed()) link->AttachSplitPose(position, rotation);
  });
}
bool AttachRotationFilterThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return LinkCall<4>(vm, self, argc, argv, [](TransformLink* link, ScriptArguments& args) {
    ScriptRef source = args.ObjectRef(0);
    // The three flags sit at argument positions 1 to 3, behind the source link at 0, and are
    // passed on in the same x, y, z order.
    const bool x = args.Bool(1);
    const bool y = args.Bool(2);
    const bool z = args.Bool(3);
    if (!args.Failed()) link->AttachRotationFilter(source, x, y, z);
  });
}
bool SetOffsetFromVectorsThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return LinkCall<4>(vm, self, argc, argv, [](TransformLink* link, ScriptArguments& args) {
    ScriptRef a = args.ObjectRef(0);
    ScriptRef b = args.ObjectRef(1);
    ScriptRef c = args.ObjectRef(2);
    // The flag comes last, at position 3 after the three vectors, which matches the Vec, Vec, Vec,
    // Bool order of its checker.
    const bool pre = args.Bool(3);
    if (!args.Failed()) link->SetOffsetFromVectors(a, b, c, pre);
  });
}
bool GetOffsetMatrixThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return LinkCall<1>(vm, self, argc, argv, [result](TransformLink* link, ScriptArguments& args) {
    const bool pre = args.Bool(0);
    // Leaves only the lambda. LinkCall still reaches EndCall, and the result value stays unwritten
    // because the flag could not be read.
    if (args.Failed()) return;
    ScriptRef out;
    link->GetOffsetMatrix(pre, &out);
    ReturnObject(result, static_cast<ScriptRef&&>(out));
  });
}
bool ResetOffsetMatrixThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return LinkCall<1>(vm, self, argc, argv, [](TransformLink* link, ScriptArguments& args) {
    const bool pre = args.Bool(0);
    if (!args.Failed()) link->ResetOffsetMatrix(pre);
  });
}
bool NodeNameThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // GetNodeName() may differ from the stored field, which the node name property reads directly;
  // the two members are separate entries in the table.
  return LinkCall<0>(vm, self, argc, argv,
                     [result](TransformLink* link, ScriptArguments&) { ReturnString(result, link->GetNodeName().View()); });
}
bool TargetObjectThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return LinkCall<0>(vm, self, argc, argv, [result](TransformLink* link, ScriptArguments&) {
    // Asks the link for its target through GetTargetObject, whereas the target property returns
    // the stored reference as it is.
    ScriptRef out;
    link->GetTargetObject(&out);
    ReturnObject(result, static_cast<ScriptRef&&>(out));
  });
}
bool IsValidThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return LinkCall<0>(vm, self, argc, argv,
                     [result](TransformLink* link, ScriptArguments&) { ReturnBool(result, link->IsAttachmentValid()); });
}
// The argument is taken and has no effect: the override is the identity
// rotation either way.
bool IdentityOverrideThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return LinkCall<1>(vm, self, argc, argv, [](TransformLink* link, ScriptArguments& args) {
    (void)args.Bool(0);
    if (args.Failed()) return;
    // A link without an attachment has nothing to override, so the call does nothing and raises no
    // error.
    if (TransformAttachment* a = link->attachment.Get()) a->SetOverrideRotation(Matrix4::Identity());
  });
}

// The property counterpart of LinkCall's opening. False means the call is already finished and the
// accessor returns true without touching the link. For a getter, value receives the result; for a
// setter, it holds the one argument.
bool ResolveLinkProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, TransformLink** link) {
  return BeginPropertyCall<TransformLink, &ResolveLink>(vm, self, argc, value, link);
}
bool GetTargetProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  TransformLink* link = nullptr;
  if (!ResolveLinkProperty(vm, self, argc, value, &link)) return true;
  // Hands out the field itself, which may be null for a link that has no target.
  ReturnObject(value, link->target.Get());
  return EndCall(vm);
}
bool SetTargetProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  TransformLink* link = nullptr;
  if (!ResolveLinkProperty(vm, self, argc, value, &link)) return true;
  ScriptArguments args(vm, value);
  ScriptRef object = args.ObjectRef(0);
  // Writes go through SetTarget and not straight to the field, so the link can react to the
  // change. The node name and offset setters follow the same rule.
  if (!args.Failed()) link->SetTarget(object);
  return EndCall(vm);
}
bool GetNodeNameProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  TransformLink* link = nullptr;
  if (!ResolveLinkProperty(vm, self, argc, value, &link)) return true;
  ReturnString(value, link->nodeName.View());
  return EndCall(vm);
}
bool SetNodeNameProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  TransformLink* link = nullptr;
  if (!ResolveLinkProperty(vm, self, argc, value, &link)) return true;
  ScriptArguments args(vm, value);
  const EngineString& name = args.String(0);
  // An argument that is not a usable string leaves the old name in place, since the setter is
  // skipped when the reader has failed.
  if (!args.Failed()) link->SetNodeName(name);
  return EndCall(vm);
}
bool GetOffsetProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  TransformLink* link = nullptr;
  if (!ResolveLinkProperty(vm, self, argc, value, &link)) return true;
  // Returns the stored offset object, not a matrix; scripts get the matrix form from the separate
  // GetOffsetMatrix method.
  ReturnObject(value, link->offset.Get());
  return EndCall(vm);
}
bool SetOffsetProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  TransformLink* link = nullptr;
  if (!ResolveLinkProperty(vm, self, argc, value, &link)) return true;
  ScriptArguments args(vm, value);
  ScriptRef vector = args.ObjectRef(0);
  if (!args.Failed()) link->SetOffset(vector);
  return EndCall(vm);
}

// The binding reserves room for a ScriptNativePart in every instance, not for a TransformLink.
// Size and alignment must describe the same type that ConstructLinkPart initialises.
size_t LinkPartSize() { return sizeof(ScriptNativePart); }
size_t LinkPartAlignment() { return alignof(ScriptNativePart); }
// A new link is empty: no target, node name, offset or attachment.
bool ConstructLinkPart(ScriptClass*, void*, ScriptObject* instance) {
  InitNodeAttachmentPart(instance, nullptr);
  return false;
}

// Adapts the pool creation to the handler signature. The class argument is ignored because the
// pool is made for whatever class the shared slot holds, so the class handler must have run
// before.
void CreatePoolOf1000(ScriptClass*) { CreateTransformLinkPool(component_constants::TransformLinkPoolSize); }

}  // namespace

// Builds the table on the first call and returns the same static object from then on. Callers
// share it and must not free it.
ScriptBindingTable* BuildTransformLinkBindingTable() {
  using L = TransformLink;
  // The capacity of 43 is exactly the 40 methods plus the 3 properties. Adding or removing a
  // member means changing this number in both places on this line.
  static ScriptBindingTableOf<43> table([](ScriptBindingTableOf<43>& t) {
    int32_t i = 0;
    // Takes the next free slot for each member, so slots follow the order of the calls: methods
    // use 0 to 39 and the properties continue with 40 to 42. Two members never share a slot as
    // long as each goes through this counter.
    auto method = [&t, &i](uint32_t hash, ScriptMethodThunk thunk, ScriptSignatureChecker checker) {
      t.AddMethod(hash, thunk, checker, t.Slot(i++));
    };
    // In these checkers the first type is the result and the others are the parameters: kVec is a
    // getter that returns a vector, while kVoidVec takes one and returns nothing. Shapes used more
    // than once get a name here.
    constexpr ScriptSignatureChecker kVec = &CheckSignatureOf<Vec>;
    constexpr ScriptSignatureChecker kVoidVec = &CheckSignatureOf<e::Void, Vec>;
    constexpr ScriptSignatureChecker kVoidMat = &CheckSignatureOf<e::Void, Mat>;
    constexpr ScriptSignatureChecker kMat = &CheckSignatureOf<Mat>;
    constexpr ScriptSignatureChecker kVoidMatBool = &CheckSignatureOf<e::Void, Mat, e::Bool>;
    constexpr ScriptSignatureChecker kVoidLinkPair = &CheckSignatureOf<e::Void, Link, Link>;
    method(0x338374d7u, &Getter<&L::GetScale>, kVec);
    method(0x7f394f15u, &Getter<&L::GetRotation>, &CheckSignatureOf<Quat>);
    method(0xa0d7c17cu, &Getter<&L::GetEulerAngles>, kVec);
    method(0x36e27d6cu, &Getter<&L::GetPositionB>, kVec);
    method(0xc1f917cdu, &Getter<&L::GetAxisZB>, kVec);
    method(0x08fdef25u, &Getter<&L::GetAxisX>, kVec);
    method(0x92aec12fu, &Getter<&L::GetAxisY>, kVec);
    // The readers return void to the script although they deliver data: the caller passes in an
    // object and finds it filled afterwards, which avoids a new object for each query.
    method(0x9615ee0du, &Reader<&L::ReadRotation>, &CheckSignatureOf<e::Void, Quat>);
    method(0xe979ad63u, &Reader<&L::ReadEulerAngles>, kVoidVec);
    method(0x848d817du, &Reader<&L::ReadScale>, kVoidVec);
    method(0x27673199u, &Reader<&L::ReadPosition>, kVoidVec);
    method(0x71ecdaf1u, &Reader<&L::ReadAxisZ>, kVoidVec);
    method(0x9274229au, &Reader<&L::ReadAxisX>, kVoidVec);
    method(0xda44faadu, &Reader<&L::ReadAxisY>, kVoidVec);
    method(0xa3860defu, &AttachToNodeThunk, &CheckSignatureOf<e::Void, SceneObject, e::String>);
    // Template thunks check only the argument count and that objects can be read. The classes come
    // from the checker beside them, so both halves of a line have to be changed together.
    method(0xe3716ac3u, &ThreeObjects<&L::AttachToFixedFromVectors>, &CheckSignatureOf<e::Void, Vec, Vec, Vec>);
    method(0x10768e8cu, &Setter<&L::AttachToFixedMatrix>, kVoidMat);
    method(0xc2f6eb64u, &AttachToViewThunk, &CheckSignatureVoidInt);
    method(0x09c5db39u, &AttachLookAtThunk, kVoidLinkPair);
    method(0xaac26bc2u, &AttachSplitPoseThunk, kVoidLinkPair);
    method(0xe6f42355u, &AttachRotationFilterThunk, &CheckSignatureOf<e::Void, Link, e::Bool, e::Bool, e::Bool>);
    method(0xa6d5e3cdu, &Setter<&L::AttachToRayHit>, &CheckSignatureOf<e::Void, Hit>);
    method(0xb1bd37d8u, &SetOffsetFromVectorsThunk, &CheckSignatureOf<e::Void, Vec, Vec, Vec, e::Bool>);
    method(0xfd14fe18u, &ObjectBool<&L::SetOffsetMatrix>, kVoidMatBool);
    method(0x9e266e2cu, &ObjectBool<&L::MultiplyOffsetMatrix>, kVoidMatBool);
    method(0x03a22235u, &GetOffsetMatrixThunk, &CheckSignatureOf<Mat, e::Bool>);
    method(0x146e760eu, &ResetOffsetMatrixThunk, &CheckSignatureVoidBool);
    method(0xaec4a1abu, &Setter<&L::AttachToEntity>, &CheckSignatureOf<e::Void, EntityRef>);
    method(0xf15f0bc0u, &Getter<&L::GetNodeMatrix>, kMat);
    method(0x69550509u, &Getter<&L::GetPosition>, kVec);
    method(0x0c7cce9fu, &Getter<&L::GetAxisZ>, kVec);
    method(0x0e5c2da4u, &Getter<&L::GetWorldMatrix>, kMat);
    method(0x7f4ef3f9u, &NodeNameThunk, &CheckSignatureString);
    method(0x22b7e8afu, &TargetObjectThunk, &CheckSignatureOf<e::AnyObject>);
    method(0x52ddb65fu, &IsValidThunk, &CheckSignatureBool);
    method(0x5ad9577fu, &IdentityOverrideThunk, &CheckSignatureVoidBool);
    method(0xbf2bb933u, &Setter<&L::SetOverrideTranslation>, kVoidVec);
    method(0x015c1642u, &Action<&L::ClearOverrideTranslation>, &CheckSignatureVoid);
    method(0xf0aad38cu, &Setter<&L::SetOverrideRotation>, kVoidMat);
    method(0xfbdbd58cu, &Action<&L::ClearOverrideRotation>, &CheckSignatureVoid);
    // Each property pairs a getter and a setter under one hash and takes one slot, not two.
    t.AddProperty(0x7b3ef444u, &GetTargetProperty, &SetTargetProperty, ScriptPropertyPlainField, t.Slot(i++));
    t.AddProperty(0x0ee2b8a0u, &GetNodeNameProperty, &SetNodeNameProperty, ScriptPropertyPlainField, t.Slot(i++));
    t.AddProperty(0x66bceec3u, &GetOffsetProperty, &SetOffsetProperty, ScriptPropertyPlainField, t.Slot(i++));
  });
  return &table;
}

// Describes how instances of the class are built and which members they have, then stores the
// class in the shared slot. The table is given as a function, so it is built when the binding
// calls for it.
void TransformLinkClassHandler(ScriptClass* scriptClass) {
  ScriptClassBinding binding;
  binding.nativeSize = &LinkPartSize;
  binding.nativeAlignment = &LinkPartAlignment;
  binding.construct = &ConstructLinkPart;
  binding.table = &BuildTransformLinkBindingTable;
  RegisterScriptClassInSlot(&NodeAttachmentClassSlot(), scriptClass, binding, false);
}

// Works on the class in the slot, so it only makes sense after TransformLinkClassHandler has
// filled it.
void CreateTransformLinkPool(int32_t count) { CreateInstancePoolInSlot(NodeAttachmentClassSlot(), count); }

void DestroyTransformLinkPool() { ClearInstancePoolInSlot(NodeAttachmentClassSlot()); }

void RegisterTransformLinkClass(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  // Both handlers go under the same class hash, the class handler first: the pool handler uses the
  // slot that the class handler fills, so swapping them would ask for a pool without a registered
  // class.
  const ScriptEnvironmentHandler registration(&TransformLinkClassHandler);
  environment->Register(NodeAttachmentClassHash, &registration);
  const ScriptEnvironmentHandler pool(&CreatePoolOf1000);
  environment->Register(NodeAttachmentClassHash, &pool);
}

void UnregisterTransformLinkClass(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  // The pool is the class's: it goes before the class may.
  DestroyTransformLinkPool();
  environment->Unregister(NodeAttachmentClassHash);
  // Comes last because clearing the pool still goes through this slot.
  NodeAttachmentClassSlot().Release();
}

}  // namespace engine
