/*
 * Checks whether a script call site fits the signature of the member or function it names, with
 * one function per distinct signature. Most are a single instantiation of CheckSignatureOf, with
 * the result type first and the arguments after it; a few use shared checkers, and two spell out
 * the steps so that their argument part can be a shared function. Throughout, true means a
 * mismatch was reported and checking stops, false means the call site fits. kSignatures lists them
 * all.
 */
#include "net/support/script/net_signatures.h"

namespace engine::net_script {

namespace {

using namespace expect;

// These are constexpr because they serve as template arguments of CheckSignatureOf. Each carries a
// class hash, not a name, which is why a report has to look the name up.
constexpr ExpectedType PeerAddress = Class(kPeerAddressHash);
constexpr ExpectedType LinkSample = Class(kLinkSampleHash);
constexpr ExpectedType PlaybackObject = Class(kPlaybackObjectHash);
constexpr ExpectedType MarkerA = Class(kMarkerAHash);
constexpr ExpectedType MarkerC = Class(kMarkerCHash);
constexpr ExpectedType TimePoint = Class(kTimePointHash);
constexpr ExpectedType EntityHandle = Class(kEntityHandleHash);
constexpr ExpectedType PlaybackSource = Class(kPlaybackSourceHash);
constexpr ExpectedType Matrix = Class(kMatrixHash);
constexpr ExpectedType Asset = Class(kAssetHash);

}  // namespace

// Tests arguments i to i + 4 and stops at the first one reported. With i = 0, arguments 0 to 3
// must be entity handles and argument 4 a string. The count is not tested here, so the caller must
// have done that first.
bool CheckArgsFourHandlesString(ScriptCheckContext* c, int32_t i) {
  for (int32_t k = 0; k < 4; ++k) {
    if (CheckArgumentType(c, i + k, EntityHandle)) return true;
  }
  return CheckArgumentType(c, i + 4, String);
}

bool CheckString(ScriptCheckContext* c) { return CheckSignatureOf<String>(c); }
bool CheckPeerAddress(ScriptCheckContext* c) { return CheckSignatureOf<PeerAddress>(c); }
bool CheckBoolPeerAddress(ScriptCheckContext* c) { return CheckSignatureOf<Bool, PeerAddress>(c); }
bool CheckBool(ScriptCheckContext* c) { return CheckSignatureOf<Bool>(c); }
bool CheckObject(ScriptCheckContext* c) { return CheckSignatureOf<AnyObject>(c); }
bool CheckVoidObjectObject(ScriptCheckContext* c) { return CheckSignatureOf<Void, AnyObject, AnyObject>(c); }
// Uses a shared checker rather than an instantiation of the template, as do CheckVoidString,
// CheckVoid and CheckVoidInt.
bool CheckVoidObject(ScriptCheckContext* c) { return CheckSignatureVoidObjectValue(c); }
bool CheckVoidObjectRef(ScriptCheckContext* c) { return CheckSignatureOf<Void, AnyObject, Ref>(c); }
bool CheckVoidRef(ScriptCheckContext* c) { return CheckSignatureOf<Void, Ref>(c); }
bool CheckVoidString(ScriptCheckContext* c) { return CheckSignatureVoidString(c); }
bool CheckLinkSamplePeerAddress(ScriptCheckContext* c) { return CheckSignatureOf<LinkSample, PeerAddress>(c); }
bool CheckVoidStringObject(ScriptCheckContext* c) { return CheckSignatureOf<Void, String, AnyObject>(c); }
bool CheckVoid(ScriptCheckContext* c) { return CheckSignatureVoid(c); }
// The first word of the name is the result: this one takes an int and gives an object, while
// CheckVoidObjectInt takes both and gives nothing.
bool CheckObjectInt(ScriptCheckContext* c) { return CheckSignatureOf<AnyObject, Int>(c); }
bool CheckVoidObjectInt(ScriptCheckContext* c) { return CheckSignatureOf<Void, AnyObject, Int>(c); }
bool CheckVoidInt(ScriptCheckContext* c) { return CheckSignatureVoidInt(c); }
bool CheckLinkSample(ScriptCheckContext* c) { return CheckSignatureOf<LinkSample>(c); }
bool CheckVoidMarkerC(ScriptCheckContext* c) { return CheckSignatureOf<Void, MarkerC>(c); }
bool CheckFloat(ScriptCheckContext* c) { return CheckSignatureOf<Float>(c); }
bool CheckVoidMatrixInt(ScriptCheckContext* c) { return CheckSignatureOf<Void, Matrix, Int>(c); }
bool CheckMatrix(ScriptCheckContext* c) { return CheckSignatureOf<Matrix>(c); }
bool CheckVector3(ScriptCheckContext* c) { return CheckSignatureOf<Vector3>(c); }
bool CheckVoidPeerAddress(ScriptCheckContext* c) { return CheckSignatureOf<Void, PeerAddress>(c); }
bool CheckTimePoint(ScriptCheckContext* c) { return CheckSignatureOf<TimePoint>(c); }
bool CheckPlaybackObjectString(ScriptCheckContext* c) { return CheckSignatureOf<PlaybackObject, String>(c); }
bool CheckPlaybackObjectSource(ScriptCheckContext* c) { return CheckSignatureOf<PlaybackObject, PlaybackSource>(c); }
// One string in, one string out; the form with two string arguments is CheckStringStringString
// below.
bool CheckStringString(ScriptCheckContext* c) { return CheckSignatureOf<String, String>(c); }
bool CheckVoidPeerAddressString(ScriptCheckContext* c) { return CheckSignatureOf<Void, PeerAddress, String>(c); }
bool CheckVoidAssetMarkerA(ScriptCheckContext* c) { return CheckSignatureOf<Void, Asset, MarkerA>(c); }
bool CheckEntityHandleString(ScriptCheckContext* c) { return CheckSignatureOf<EntityHandle, String>(c); }
bool CheckMarkerA(ScriptCheckContext* c) { return CheckSignatureOf<MarkerA>(c); }
bool CheckInt(ScriptCheckContext* c) { return CheckSignatureOf<Int>(c); }

// The two whose arguments run as shared steps: the count and the result
// first, as every signature.
bool CheckStringStringString(ScriptCheckContext* c) {
  if (ScriptVm::CheckArgumentCount(c, 2)) return true;
  // A wrong result type ends the check only if ReportResultType answers true; when it answers
  // false, the arguments are still checked.
  if (!MatchesExpected(String, c->Result()) && ScriptVm::ReportResultType(c, "string")) return true;
  return CheckArgPairString(c, 0);
}
bool CheckMarkerAFourHandlesString(ScriptCheckContext* c) {
  // Five is four handles plus the string. This must come first, because the argument step reads up
  // to index 4.
  if (ScriptVm::CheckArgumentCount(c, 5)) return true;
  if (!MatchesExpected(MarkerA, c->Result())) {
    // MarkerA is known by hash, so its name is fetched for the report, with this buffer as room
    // for the text. The buffer must stay in scope until ReportResultType has returned.
    char buffer[32];
    if (ScriptVm::ReportResultType(c, ExpectedTypeName(MarkerA, buffer, sizeof(buffer)))) return true;
  }
  return CheckArgsFourHandlesString(c, 0);
}

// The order is that of the declarations in the header. A new checker needs an entry here and a
// higher kSignatureCount: too many entries do not compile, but too few do, and leave null pointers
// at the end. The header's extern declaration is what makes this const array visible to other
// files.
const ScriptSignatureChecker kSignatures[kSignatureCount] = {
    &CheckString,          &CheckPeerAddress,         &CheckBoolPeerAddress,       &CheckBool,
    &CheckObject,          &CheckVoidObjectObject,    &CheckVoidObject,            &CheckVoidObjectRef,
    &CheckVoidRef,         &CheckVoidString,          &CheckStringStringString,    &CheckLinkSamplePeerAddress,
    &CheckVoidStringObject, &CheckVoid,               &CheckObjectInt,             &CheckVoidObjectInt,
    &CheckVoidInt,         &CheckLinkSample,          &CheckVoidMarkerC,           &CheckFloat,
    &CheckVoidMatrixInt,   &CheckMatrix,              &CheckVector3,               &CheckVoidPeerAddress,
    &CheckTimePoint,       &CheckPlaybackObjectString, &CheckPlaybackObjectSource, &CheckStringString,
    &CheckVoidPeerAddressString, &CheckVoidAssetMarkerA, &CheckEntityHandleString, &CheckMarkerAFourHandlesString,
    &CheckMarkerA,         &CheckInt,
};

}  // namespace engine::net_script
