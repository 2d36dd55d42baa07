/*
 * Constant description of the module's script surface: for each class its member rows, for each
 * global function its signature checker and the registrar that sets it up. Nothing is built or
 * bound here; the binding tables read these arrays through Classes() and Functions(). Position
 * carries meaning throughout: a class's index picks its table getter, a member's index picks its
 * slot, and a function's index picks its binder. Inserting or reordering rows therefore moves
 * whatever follows them.
 */
#include "net/support/script/net_catalogue.h"

#include <iterator>

#include "net/support/script/net_signatures.h"

namespace engine::net_script {

namespace {

// A method carries a signature checker but no property type or flags; the last two fields are
// fillers that FillBindingTable does not read for this kind.
constexpr MemberRow M(uint32_t hash, ScriptSignatureChecker validator) {
  return {RowKind::Method, hash, validator, PropertyType::None, 0};
}
// A property has no signature checker. Its flags go unchanged to AddProperty, while the type is
// not used when the table is filled.
constexpr MemberRow P(uint32_t hash, PropertyType type, uint8_t flags) {
  return {RowKind::Property, hash, nullptr, type, flags};
}
// A script member is a hash and a position, nothing more: the script supplies the body, so there
// is no checker or thunk to name.
constexpr MemberRow S(uint32_t hash) { return {RowKind::ScriptMember, hash, nullptr, PropertyType::None, 0}; }

constexpr PropertyType Int = PropertyType::Int;
constexpr PropertyType Bool = PropertyType::Bool;
constexpr PropertyType Float = PropertyType::Float;
constexpr PropertyType Object = PropertyType::Object;

// The session's classes.
constexpr MemberRow kPeerAddress[] = {
    M(0x1574e16au, &CheckBoolPeerAddress), M(0x7a22b111u, &CheckBool), M(0x52ddb65fu, &CheckBool),
    M(0x74ad8f19u, &CheckString),          P(0xc0b8b1d4u, Int, 0),     M(0x996d0f52u, &CheckPeerAddress),
};
// 0x52ddb65f is also a member of kPeerAddress. That is no clash, as thunks are found by class and
// member together.
constexpr MemberRow kLinkSample[] = {
    P(0x9ca9ed6cu, Int, 1),   P(0xd351b4dau, Float, 1),    P(0x09f268dau, Float, 1),
    P(0xb332dc7bu, Float, 1), M(0xd526088au, &CheckBool), M(0x52ddb65fu, &CheckBool),
};
constexpr MemberRow kTextBuffer[] = {
    M(0x644631d9u, &CheckVoidString), M(0x6c922633u, &CheckString),
    M(0x812b4bf3u, &CheckVoidString), M(0x96ff62f5u, &CheckBool),
};
// The twelve methods fill rows 0 to 11, which puts the script members on rows 12 to 14. A method
// added above them would shift all three slots, so native code that reads them by row would have
// to change too.
constexpr MemberRow kClientReplica[] = {
    M(0x827c793du, &CheckStringStringString), M(0x57540dd4u, &CheckVoidString),
    M(0xf975be16u, &CheckVoidStringObject),   M(0x4646b49cu, &CheckBool),
    M(0xf391bc29u, &CheckBool),               M(0x9b41a742u, &CheckString),
    M(0x442cf534u, &CheckLinkSamplePeerAddress), M(0xf03df84au, &CheckVoidString),
    M(0xb393649au, &CheckVoid),               M(0x1cc56e50u, &CheckVoidObjectInt),
    M(0x1c9144cdu, &CheckVoidInt),            M(0x11bd553du, &CheckObjectInt),
    S(0xc649fda9u),                           S(0x6004d843u),
    S(0xc1617b14u),
};
constexpr MemberRow kConnectionView[] = {
    M(0xa35a248eu, &CheckPeerAddress), M(0x8e9eb028u, &CheckVoidRef), M(0x2c3e9fafu, &CheckVoidString),
    M(0x3435493fu, &CheckBool),        M(0xed3e8147u, &CheckString),  M(0xaf630d9au, &CheckLinkSample),
};
// These three hashes recur in kRemoteNetObject in another order: 0x2e60434c is row 0 here and row
// 2 there. A slot number learnt from one class must not be used on another.
constexpr MemberRow kPlaybackObject[] = {
    M(0x2e60434cu, &CheckTimePoint), M(0x8e9eb028u, &CheckVoidRef), M(0xa35a248eu, &CheckPeerAddress),
};
// A shared hash does not imply a shared signature. 0x827c793d and 0x57540dd4 have different
// checkers here than in kClientReplica, so a checker must be chosen per class.
constexpr MemberRow kRecordingPlayback[] = {
    M(0x827c793du, &CheckPlaybackObjectString), M(0x23142dfcu, &CheckPlaybackObjectSource),
    M(0x57540dd4u, &CheckVoid),                 M(0x1cc56e50u, &CheckVoidObjectInt),
    M(0x1c9144cdu, &CheckVoidInt),              M(0x11bd553du, &CheckObjectInt),
};
// One property and eleven methods come first, so the script members again sit on rows 12 to 14.
// 0xf03df84a and 0xb393649a are checked with a peer address here, unlike in kClientReplica.
constexpr MemberRow kHostReplica[] = {
    P(0xaa2c1adau, Int, 0),                  M(0xef8ee4eeu, &CheckStringString),
    M(0x1cc56e50u, &CheckVoidObjectInt),     M(0x1c9144cdu, &CheckVoidInt),
    M(0x11bd553du, &CheckObjectInt),         M(0x892a7980u, &CheckVoidRef),
    M(0x4a0f12beu, &CheckTimePoint),         M(0x8c30f186u, &CheckVoid),
    M(0xf03df84au, &CheckVoidPeerAddressString), M(0xb393649au, &CheckVoidPeerAddress),
    M(0x2d595bedu, &CheckPeerAddress),       M(0xa55a4d2eu, &CheckStringString),
    S(0xa0748d15u),
    S(0xfa4573f2u),                          S(0x401e53b4u),
};
constexpr MemberRow kRemoteNetObject[] = {
    M(0x8e9eb028u, &CheckVoidRef),   M(0xa35a248eu, &CheckPeerAddress),
    M(0x2e60434cu, &CheckTimePoint), M(0xb0e852e0u, &CheckTimePoint),
};
// The script member is row 5, after the property on row 4; kinds may be mixed freely because each
// row names its own.
constexpr MemberRow kModedRemoteObject[] = {
    M(0x2e60434cu, &CheckTimePoint),   M(0xb0e852e0u, &CheckTimePoint), M(0x8e9eb028u, &CheckVoidRef),
    M(0xa35a248eu, &CheckPeerAddress), P(0xaa2c1adau, Int, 0),          S(0x07ddd9a7u),
};
// The last three rows repeat hashes and checkers found in kClientReplica, kRecordingPlayback and
// kHostReplica, but on rows 1 to 3.
constexpr MemberRow kPairContainer[] = {
    M(0xc9f2dd98u, &CheckVoidAssetMarkerA), M(0x1cc56e50u, &CheckVoidObjectInt),
    M(0x1c9144cdu, &CheckVoidInt),          M(0x11bd553du, &CheckObjectInt),
};

// The replication classes.
constexpr MemberRow kFloatRecord3[] = {
    P(0x23946badu, Float, 1), P(0x2d6e2c88u, Float, 1), P(0x88b8ea00u, Float, 1),
};
// Here the script member leads and owns slot position 0, so the property must stay second.
constexpr MemberRow kStateNotifier[] = {S(0x0513de2cu), P(0xddbee3deu, Bool, 1)};
// Seventeen rows, with the script member 0xaa7a8c49 on row 15 and one method after it. A new row
// is least disruptive at the end, where no existing slot moves.
constexpr MemberRow kInterpolatingReceiver[] = {
    P(0xb55a2253u, Object, 1), P(0x9a5e2683u, Object, 0),     M(0xa880d0d3u, &CheckVoidString),
    P(0x0366f56au, Bool, 0),   P(0xe6a44dc1u, Bool, 0),       P(0x1c30b41bu, Bool, 0),
    M(0x81807ce8u, &CheckVoid), M(0xc911a376u, &CheckFloat),  M(0x348274b0u, &CheckVoidMarkerC),
    P(0xf7255143u, Object, 1), P(0x1fed4b3du, Bool, 1),       P(0x6a04909cu, Float, 1),
    P(0x3cac1c34u, Float, 1),  P(0x64e40552u, Bool, 1),       P(0x048b19a4u, Int, 1),
    S(0xaa7a8c49u),            M(0x64dff1a4u, &CheckVoid),
};
// The method on row 3 sits between properties; row 4 keeps its place whether or not that method
// has a thunk.
constexpr MemberRow kRemoteTransformBuffer[] = {
    P(0x461e26ffu, Int, 1), P(0x740c824au, Int, 1),       P(0x26d978c4u, Int, 1),
    M(0x3f3e031eu, &CheckVoidMatrixInt), P(0x9a5e2683u, Object, 0),
};
constexpr MemberRow kReceivedFlag[] = {P(0x4c124fc8u, Bool, 1)};
constexpr MemberRow kSentFlag[] = {P(0x4c124fc8u, Bool, 1)};
// 0x4c124fc8 is a Float here and a Bool in the two flag classes, so the hash alone does not tell a
// member's type.
constexpr MemberRow kReceivedFloat[] = {P(0x2f2d1f1eu, Object, 1), P(0x4c124fc8u, Float, 1)};
constexpr MemberRow kSentFloat[] = {P(0x2f2d1f1eu, Object, 1), P(0x4c124fc8u, Float, 1)};
// Twenty-three rows, the longest list here. 0xaa7a8c49 is on row 22, against row 15 in
// kInterpolatingReceiver, so code serving both classes needs the row of each.
constexpr MemberRow kSmoothingReceiver[] = {
    P(0xb55a2253u, Object, 1),    P(0x9a5e2683u, Object, 0),    M(0xa880d0d3u, &CheckVoidString),
    P(0x0366f56au, Bool, 0),      P(0xe6a44dc1u, Bool, 0),      P(0x1c30b41bu, Bool, 0),
    P(0x8fd04becu, Object, 1),    P(0x832b7077u, Object, 1),    P(0x305edf4bu, Float, 1),
    P(0x3b04f7cau, Float, 1),     P(0x026166cfu, Float, 1),     P(0x876a2039u, Float, 1),
    P(0xd8ba3255u, Float, 1),     P(0xf7255143u, Object, 1),    P(0x7a132011u, Object, 1),
    M(0x654eea21u, &CheckVector3), M(0x3543169cu, &CheckVector3), M(0xc911a376u, &CheckFloat),
    M(0x86be5a74u, &CheckVector3), M(0xd4ae0e3cu, &CheckVector3), M(0x53ddb204u, &CheckMatrix),
    M(0x81807ce8u, &CheckVoid),   S(0xaa7a8c49u),
};
// Rows 0 to 7 are Bool and rows 8 to 18 Float, nineteen in all.
constexpr MemberRow kTransformSettings[] = {
    P(0x7e59ea4cu, Bool, 1),  P(0xabca6b98u, Bool, 1),  P(0x66f6aa96u, Bool, 1),  P(0x50ecf831u, Bool, 1),
    P(0x5ea497bau, Bool, 1),  P(0x23551d4eu, Bool, 1),  P(0x7d655ea4u, Bool, 1),  P(0xee98ced7u, Bool, 1),
    P(0x4c9e32dcu, Float, 1), P(0x714aa031u, Float, 1), P(0x9f1da759u, Float, 1), P(0xc741e83bu, Float, 1),
    P(0x2b63d385u, Float, 1), P(0x11fa98e5u, Float, 1), P(0xeed34004u, Float, 1), P(0xb185953fu, Float, 1),
    P(0x1dc81adfu, Float, 1), P(0xa3362a99u, Float, 1), P(0x5aaed33fu, Float, 1),
};
// 0x64dff1a4 is checked with a peer address here, but with plain CheckVoid in
// kInterpolatingReceiver.
constexpr MemberRow kTransformReplicator[] = {
    P(0xf7255143u, Object, 1), P(0xd1ece5a1u, Bool, 0),           P(0x7a132011u, Object, 1),
    P(0xb55a2253u, Object, 1), P(0x9a5e2683u, Object, 0),         M(0xa880d0d3u, &CheckVoidString),
    M(0x348274b0u, &CheckVoidMarkerC), M(0x64dff1a4u, &CheckVoidPeerAddress),
};
constexpr MemberRow kLinkedFloatRecord6[] = {
    P(0x756608c4u, Float, 1), P(0x5151c088u, Float, 1), P(0xcf7e0423u, Float, 1),
    P(0x80da491du, Float, 1), P(0x0537607cu, Float, 1), P(0x70fdaf0au, Float, 1),
};
// Two hashes are shared with kFloatRecord3, one row further down: 0x23946bad is row 1 here and row
// 0 there.
constexpr MemberRow kLinkedFloatRecord3[] = {
    P(0x5a870f48u, Float, 1), P(0x23946badu, Float, 1), P(0x2d6e2c88u, Float, 1),
};
constexpr MemberRow kLinkedObjectRecord[] = {P(0x264c31f5u, Object, 1)};

// The registry's classes.
constexpr MemberRow kReplicaHub[] = {
    M(0x8e9eb028u, &CheckVoidRef),   M(0xac7a6ceau, &CheckVoidObjectRef),    M(0xd186a4ecu, &CheckPeerAddress),
    M(0x1a53f9fau, &CheckVoidObject), M(0xb3e0cdb9u, &CheckVoidObjectObject), M(0x1e9c3802u, &CheckObject),
    M(0xeeb05bb6u, &CheckBool),      S(0x59bdca4bu),                          S(0x7f55d92du),
};
constexpr MemberRow kOwnedReplicated[] = {
    M(0x8e9eb028u, &CheckVoidRef), M(0x5a46042eu, &CheckVoidObject), P(0x87df1239u, Object, 1),
};

// N is deduced from the array, so the row count follows the list when a row is added. Only a
// pointer to the rows is kept, so they must outlive the ClassInfo, as the constant arrays above
// do.
template <size_t N>
constexpr ClassInfo C(uint32_t hash, Registrar registrar, HookForm hook, bool codec, const MemberRow (&rows)[N]) {
  return {hash, registrar, hook, codec, rows, static_cast<int32_t>(N)};
}
// With a null row pointer and a count of 0, the fill loop never runs and the class gets an empty
// table, which is still a valid one to apply.
constexpr ClassInfo Empty(uint32_t hash) { return {hash, Registrar::Session, HookForm::Plain, false, nullptr, 0}; }

constexpr Registrar kS = Registrar::Session;
constexpr Registrar kR = Registrar::Replication;
constexpr Registrar kG = Registrar::Registry;
constexpr HookForm kP = HookForm::Plain;
constexpr HookForm kO = HookForm::SeparateSelf;
constexpr HookForm kE = HookForm::EmbeddedSelf;

// The index is the class's identity for kTableGetters: 0x1105db87 is entry 8 and gets the table
// from TableAt<8>. kClassCount must match the list. Too many entries fail to compile, but too few
// leave zeroed entries at the end, which a lookup of hash 0 would match.
constexpr ClassInfo kClasses[kClassCount] = {
    Empty(0x016f95c4u),
    C(0x0341460fu, kS, kP, true, kPeerAddress),
    C(0x59b56a54u, kS, kP, false, kLinkSample),
    C(0x2f1fbf26u, kS, kP, false, kTextBuffer),
    C(0x84a9f07au, kS, kO, false, kClientReplica),
    C(0x53e848a7u, kS, kO, false, kConnectionView),
    C(0xf1dd24ddu, kS, kP, false, kPlaybackObject),
    C(0x98932e95u, kS, kP, false, kRecordingPlayback),
    C(0x1105db87u, kS, kO, false, kHostReplica),
    C(0x90fa4543u, kS, kO, false, kRemoteNetObject),
    C(0x53c84380u, kS, kP, false, kModedRemoteObject),
    C(0xb67c1ca9u, kS, kP, false, kPairContainer),
    Empty(0xe5788a6cu),
    Empty(0xaff45026u),
    C(0x28065f67u, kR, kP, false, kFloatRecord3),
    C(0xfbdee776u, kR, kO, false, kStateNotifier),
    C(0xf92012cdu, kR, kO, true, kInterpolatingReceiver),
    C(0x5d80f489u, kR, kO, false, kRemoteTransformBuffer),
    C(0x8319a301u, kR, kO, true, kReceivedFlag),
    C(0x694d82ebu, kR, kO, true, kSentFlag),
    C(0xd3be287au, kR, kO, true, kReceivedFloat),
    C(0x446e9fc1u, kR, kO, true, kSentFloat),
    C(0xb72f2d55u, kR, kO, true, kSmoothingReceiver),
    C(0xd0d208a4u, kR, kE, false, kTransformSettings),
    C(0x8045f2f4u, kR, kP, true, kTransformReplicator),
    C(0x6acfbbf7u, kR, kE, false, kLinkedFloatRecord6),
    C(0xa124f67fu, kR, kE, false, kLinkedFloatRecord3),
    C(0xba7eb9c2u, kR, kE, false, kLinkedObjectRecord),
    C(0xc51b8f4cu, kG, kO, false, kReplicaHub),
    C(0x3e52a231u, kG, kP, false, kOwnedReplicated),
};

constexpr Registrar kF = Registrar::Functions;
constexpr Registrar kM = Registrar::Module;

// Order is registration order within each registrar. 0x65f289f3 stands at indexes 5 and 12, each
// with its own binder, though both bind the same thunk. The registrar field, not the grouping,
// decides which call takes a row: Registrar::Replication picks indexes 24 and 25. kBinderCount has
// to equal the number of rows, 26.
constexpr FunctionInfo kFunctions[kBinderCount] = {
    // The session manager's start-up, in its order (0x65f289f3 twice).
    {0x46be4ce3u, &CheckBool, kS},
    {0x371d0c4eu, &CheckInt, kS},
    {0xcd32a98au, &CheckInt, kS},
    {0x8abe91a1u, &CheckBool, kS},
    {0x77d05680u, &CheckVoidString, kS},
    {0x65f289f3u, &CheckVoidString, kS},
    {0xe3c6f0c8u, &CheckPeerAddress, kS},
    {0xa52ca30fu, &CheckStringStringString, kS},
    {0x2498fa8eu, &CheckVoidString, kS},
    {0x601c0e98u, &CheckString, kS},
    {0xff8f6229u, &CheckStringString, kS},
    {0x264d057du, &CheckEntityHandleString, kS},
    {0x65f289f3u, &CheckVoidString, kS},
    {0xc78a9d06u, &CheckInt, kS},
    {0xd924c271u, &CheckSignatureVoidBool, kS},
    {0xf1745160u, &CheckMarkerA, kS},
    {0xd25116b0u, &CheckMarkerAFourHandlesString, kS},
    // The global function set-up.
    {0x29fc4f95u, &CheckVoidObject, kF},
    {0xaffd5a5bu, &CheckVoid, kF},
    {0x4328de3fu, &CheckSignatureVoidClass84A9F07A, kF},
    {0x369fac39u, &CheckVoid, kF},
    {0x42d1d90du, &CheckSignatureVoidClass1105DB87, kF},
    // The module's init.
    {0x11fa96d4u, &CheckVoid, kM},
    {0xa1851c98u, &CheckSignatureVoidClass84A9F07A, kM},
    // The replication class set-up.
    {0x1ea8ec0fu, &CheckVoidObject, kR},
    {0xfeb55c8bu, &CheckSignatureVoidBool, kR},
};

}  // namespace

// Returns the bare array without a length; callers stay below kClassCount.
const ClassInfo* Classes() { return kClasses; }

// A linear search in which the first match wins; 0x0341460f gives 1. An unknown hash gives -1,
// which must be tested before it is used as an index.
int32_t ClassIndexOf(uint32_t classHash) {
  for (int32_t i = 0; i < kClassCount; ++i) {
    if (kClasses[i].hash == classHash) return i;
  }
  return -1;
}

// The pointer refers to constant static data, so it may be kept and is never freed; an unknown
// hash gives null.
const ClassInfo* FindClass(uint32_t classHash) {
  const int32_t index = ClassIndexOf(classHash);
  return index >= 0 ? &kClasses[index] : nullptr;
}

// Valid indexes run from 0 to kBinderCount - 1, the same ones that kBinders uses.
const FunctionInfo* Functions() { return kFunctions; }

}  // namespace engine::net_script
