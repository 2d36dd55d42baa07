/*
 * Gives scripts access to three native values (PeerRef, LinkSample, EngineString) and two free
 * functions. A script call reaches a body here through a thunk, which supplies the native as self
 * and the arguments as a NetCall; a body with arguments fetches them, stops if the call has
 * failed, and answers through the call. The thunk tables tie hashes to those bodies. Local peer
 * ids come from one shared counter, and unique file names are found by trying stamped names until
 * one is free.
 */
#include "net/support/script/net_value_classes.h"

#include <cstdio>
#include <iterator>
#include <string>

#include "engine/files.h"
#include "engine/log.h"
#include "engine/time.h"
#include "net/session/peer_stats.h"
#include "net/session/session_script_parts.h"

namespace engine::net_script {

namespace {

constexpr LogSite kBadFilePrefix(6, "net", "unique file name: the prefix {} is not a plain file name");
constexpr LogSite kCounterSpent(6, "net", "unique file name: every counter is taken for {}");
constexpr char kNoAddressArgument[] = "peer address comparison with no address";

// Peer address.
void Equals(PeerRef* self, NetCall& call) {
  ScriptObject* other = call.Object(0);
  if (call.Failed()) return;
  // The reference form's test without taking a count: the argument keeps
  // the object for the call.
  const PeerRef* value = other != nullptr && !other->IsDestroyed() ? NativeOf<PeerAddressScript>(other) : nullptr;
  if (value == nullptr) {
    RaiseScriptError(call.Vm(), kNoAddressArgument);
    call.ReturnBool(false);
    return;
  }
  call.ReturnBool(NetIdEquals(*self, *value));
}
void IsRemote(PeerRef* self, NetCall& call) { call.ReturnBool(self->isHandle != 0); }
// Only the value 0xffffffff means no id; 0 counts as an id, and the kind is not looked at.
void HasId(PeerRef* self, NetCall& call) { call.ReturnBool(self->value != 0xffffffffu); }
void Text(PeerRef* self, NetCall& call) {
  const EngineString text = PeerRefText(*self);
  call.ReturnString(text.View());
}
void Copy(PeerRef* self, NetCall& call) {
  ScriptRef copy;
  PeerAddressScript::Box(&copy, *self);
  call.ReturnObject(static_cast<ScriptRef&&>(copy));
}
void GetSigned(PeerRef* self, ScriptValue* value) {
  // A handle of 5 reads as 5; a local 5 gives 0u - 5 = 0xfffffffb, which is -5. Subtracting as
  // unsigned avoids signed overflow.
  ReturnInt(value, self->isHandle != 0 ? static_cast<int32_t>(self->value) : static_cast<int32_t>(0u - self->value));
}
void SetSigned(ScriptVm*, PeerRef* self, const ScriptValue& value) { *self = PeerRef::FromSigned(PayloadInt(value)); }

// A row is a hash, then either a method thunk or a getter and setter, with null in the unused
// slots. The number given to MethodThunk is the argument count, so it has to match what the body
// fetches: 1 for Equals.
const ThunkRow kPeerAddressThunks[] = {
    {0x1574e16au, &MethodThunk<PeerAddressScript, 1, &Equals>, nullptr, nullptr},
    {0x7a22b111u, &MethodThunk<PeerAddressScript, 0, &IsRemote>, nullptr, nullptr},
    {0x52ddb65fu, &MethodThunk<PeerAddressScript, 0, &HasId>, nullptr, nullptr},
    {0x74ad8f19u, &MethodThunk<PeerAddressScript, 0, &Text>, nullptr, nullptr},
    {0xc0b8b1d4u, nullptr, &GetterThunk<PeerAddressScript, &GetSigned>, &SetterThunk<PeerAddressScript, &SetSigned>},
    {0x996d0f52u, &MethodThunk<PeerAddressScript, 0, &Copy>, nullptr, nullptr},
};

// Link sample.
void HasState(LinkSample* self, NetCall& call) { call.ReturnBool(self->wideValue != 0); }
void IsFresh(LinkSample* self, NetCall& call) { call.ReturnBool(PeerStatsHandler::IsEntryFresh(*self)); }

using LS = LinkSampleScript;
// wideValue has no row of its own and shows only through HasState. The hash 0x52ddb65f also stands
// in the peer address table, bound there to HasId, so a hash has a meaning only within its table.
const ThunkRow kLinkSampleThunks[] = {
    {0x9ca9ed6cu, nullptr, kIntGetter<LS, &LinkSample::receivedMs>, kIntSetter<LS, &LinkSample::receivedMs>},
    {0xd351b4dau, nullptr, kFloatGetter<LS, &LinkSample::hostValue>, kFloatSetter<LS, &LinkSample::hostValue>},
    {0x09f268dau, nullptr, kFloatGetter<LS, &LinkSample::linkValue>, kFloatSetter<LS, &LinkSample::linkValue>},
    {0xb332dc7bu, nullptr, kFloatGetter<LS, &LinkSample::rangeValue>, kFloatSetter<LS, &LinkSample::rangeValue>},
    {0xd526088au, &MethodThunk<LS, 0, &HasState>, nullptr, nullptr},
    {0x52ddb65fu, &MethodThunk<LS, 0, &IsFresh>, nullptr, nullptr},
};

// Text buffer.
void Assign(EngineString* self, NetCall& call) {
  const EngineString& text = call.String(0);
  // After a failed fetch the buffer keeps its old text.
  if (!call.Failed()) self->Assign(text.View());
}
void Read(EngineString* self, NetCall& call) { call.ReturnString(self->View()); }
void Append(EngineString* self, NetCall& call) {
  const EngineString& text = call.String(0);
  if (!call.Failed()) self->Insert(self->Length(), text.View());
}
void HasText(EngineString* self, NetCall& call) { call.ReturnBool(!self->Empty()); }

const ThunkRow kTextBufferThunks[] = {
    {0x644631d9u, &MethodThunk<TextBufferScript, 1, &Assign>, nullptr, nullptr},
    {0x6c922633u, &MethodThunk<TextBufferScript, 0, &Read>, nullptr, nullptr},
    {0x812b4bf3u, &MethodThunk<TextBufferScript, 1, &Append>, nullptr, nullptr},
    {0x96ff62f5u, &MethodThunk<TextBufferScript, 0, &HasText>, nullptr, nullptr},
};

// The functions.
void NewLocalAddressBody(NetCall& call) {
  ScriptRef made;
  // The result is not checked: when no object could be made, the script gets the empty reference.
  NewLocalPeerAddress(&made);
  call.ReturnObject(static_cast<ScriptRef&&>(made));
}
void UniqueFilePathBody(NetCall& call) {
  const EngineString& directory = call.String(0);
  const EngineString& prefix = call.String(1);
  if (call.Failed()) return;
  const EngineString path = MakeUniqueFilePath(directory.View(), prefix.View());
  call.ReturnString(path.View());
}

// MakeFilePath does the judging: it is asked for a path in "." and an empty answer means it
// refused the name.
bool IsPlainFileName(std::string_view name) { return !MakeFilePath(".", name, {}).empty(); }

}  // namespace

uint32_t& LocalIdCounter() {
  static uint32_t counter = 0;
  return counter;
}

uint32_t NextLocalPeerId() {
  // Bound by reference so that the new number lands in the shared counter; with a copy, every call
  // would give the same id.
  uint32_t& counter = LocalIdCounter();
  counter = counter == 0xffffffffu ? 1u : counter + 1u;
  return counter;
}

bool NewLocalPeerAddress(ScriptRef* out) {
  PeerRef address;
  address.isHandle = 0;
  address.value = NextLocalPeerId();
  return PeerAddressScript::Box(out, address);
}

EngineString MakeUniqueFilePathAt(std::string_view directory, std::string_view prefix, const FileStamp& stamp,
                                  FileExistsTest exists) {
  // A string_view need not end in a zero byte, which the %s below relies on, so the prefix is
  // copied.
  const std::string prefixText(prefix);
  if (!IsPlainFileName(prefix)) {
    kBadFilePrefix.Log({prefix});
    return EngineString();
  }
  char buffer[256] = {};
  const int32_t* d = stamp.dateTime;
  for (int32_t counter = 0;; ++counter) {
    // With prefix "log", date and time numbers 1 to 6, 7 ms and counter 0, this gives
    // "log_00010203_040506_007_0".
    std::snprintf(buffer, sizeof(buffer), "%s_%04d%02d%02d_%02d%02d%02d_%03d_%d", prefixText.c_str(), d[0], d[1],
                  d[2], d[3], d[4], d[5], stamp.milliseconds, counter);
    const std::string path = JoinPath(directory, buffer);
    // Without a test function the first name is taken as it is. No file is created here, so the
    // name is free only as of this test.
    if (exists == nullptr || !exists(path)) return EngineString(path);
    // Leaving before the loop's increment keeps the counter from overflowing, which is undefined
    // for a signed integer; 0x7fffffff itself has still been tried.
    if (counter == 0x7fffffff) break;
  }
  kCounterSpent.Log({prefix});
  return EngineString();
}

EngineString MakeUniqueFilePath(std::string_view directory, std::string_view prefix) {
  FileStamp stamp;
  // The milliseconds and the date come from two separate clock reads, so they may fall on either
  // side of a second. Uniqueness rests on the file test, not on the stamp.
  stamp.milliseconds = static_cast<int32_t>(GetCalendarTime() % 1000);
  GetCurrentDateTime(stamp.dateTime);
  // The lambda must stay without captures to convert to the plain function pointer FileExistsTest.
  return MakeUniqueFilePathAt(directory, prefix, stamp, [](std::string_view path) { return FileExists(path); });
}

// The rows have static storage, so the pointer stays valid; count is written without a null test.
const ThunkRow* PeerAddressThunks(int32_t* count) {
  *count = static_cast<int32_t>(std::size(kPeerAddressThunks));
  return kPeerAddressThunks;
}
const ThunkRow* LinkSampleThunks(int32_t* count) {
  *count = static_cast<int32_t>(std::size(kLinkSampleThunks));
  return kLinkSampleThunks;
}
const ThunkRow* TextBufferThunks(int32_t* count) {
  *count = static_cast<int32_t>(std::size(kTextBufferThunks));
  return kTextBufferThunks;
}

bool NewLocalPeerAddressThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return FunctionThunk<0, &NewLocalAddressBody>(vm, self, argc, argv, result);
}
bool MakeUniqueFilePathThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return FunctionThunk<2, &UniqueFilePathBody>(vm, self, argc, argv, result);
}

void RaiseNotAnObject(ScriptVm* vm) { RaiseScriptError(vm, "an object property takes an object or nothing"); }

}  // namespace engine::net_script
