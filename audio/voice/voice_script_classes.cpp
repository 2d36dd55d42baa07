/*
 * Exposes VoiceChat, VoiceRelay and VoiceLink to the script VM and carries the chat's events back
 * to scripts. For each class a traits struct, a lazily built binding table and a NativeScriptClass
 * wrapper belong together: the table pairs a hash with a signature check, a slot and a native
 * function. Those functions share one shape: resolve self, read the arguments, stop if that
 * failed, call the native, then finish with EndCall. In the other direction, the Raise functions
 * wrap a value and Post queues it on the VM for the member the event's slot names.
 */
#include "audio/voice/voice_script_classes.h"

#include "net/session/session_objects.h"

#include <new>

#include "audio/voice/voice_chat.h"
#include "audio/voice/voice_relay.h"
#include "engine/script/binding_table.h"
#include "net/session/session_manager.h"
#include "net/session/session_script_parts.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/events/script_events.h"
#include "script/jobbindings/native_class.h"

namespace engine {

namespace {

using V = ScriptVm;
using O = ScriptObject;
using S = ScriptValue;

// Traits that NativeScriptClass reads for the chat. It differs from the channels below in being
// counted, in linking back to its script object and in supplying its own creation function.
struct VoiceChatClass {
  using Native = VoiceChat;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = VoiceChatClassHash;
  // Counted because a script object is not the only holder: a VoiceLink bound to the chat keeps
  // its own count on it.
  static constexpr NativeHold Hold = NativeHold::Counted;
  // Events need a way from the chat back to its object. Post reads ScriptObjectRef and drops the
  // event while that is empty, so this hook cannot be set to Ignore as it is for the channels.
  static constexpr InstanceHookKind Hook = InstanceHookKind::AttachScriptSelf;
  static constexpr bool Finalize = true;
  static ScriptBindingTable* Table() { return GetVoiceChatTable(); }
  // Null when memory runs out: the object then has no native part and every
  // method reports a bad self.
  static VoiceChat* CreateDefault() { return new (std::nothrow) VoiceChat(48000, 1); }
};

// Traits shared by the relay and the link, which differ only in native type, class hash and table.
// GetTable is a function rather than a table pointer, so the static table is built on first use
// and not during static initialisation.
template <class T, uint32_t Hash, ScriptBindingTable* (*GetTable)()>
struct ChannelClass {
  using Native = T;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = Hash;
  static constexpr NativeHold Hold = NativeHold::Value;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return GetTable(); }
};

using VoiceChatScript = NativeScriptClass<VoiceChatClass>;
using VoiceRelayScript = NativeScriptClass<ChannelClass<VoiceRelay, VoiceRelayClassHash, &GetVoiceRelayTable>>;
using VoiceLinkScript = NativeScriptClass<ChannelClass<VoiceLink, VoiceLinkClassHash, &GetVoiceLinkTable>>;

// These are template arguments of CheckSignatureOf in the tables, so they must stay constexpr. The
// relay's bind method takes a host replica and the link's a client replica.
constexpr ExpectedType kTalker = expect::Class(PeerAddressClassHash);
constexpr ExpectedType kHostSession = expect::Class(HostReplicaClassHash);
constexpr ExpectedType kClientSession = expect::Class(ClientReplicaClassHash);
constexpr ExpectedType kChat = expect::Class(VoiceChatClassHash);

// Channel methods pass one of these to BeginMethodCall as the way to get from self to the native.
// Chat methods use the form without a resolver.
void* ResolveRelay(O* self) { return VoiceRelayScript::NativeOf(self); }
void* ResolveLink(O* self) { return VoiceLinkScript::NativeOf(self); }

// A talker reference argument: the peer address it boxes; false for a
// null, destroyed or foreign object.
bool TalkerOf(O* object, uint32_t* id) {
  const PeerRef* ref = ValueNativeHolder<PeerRef>::Of(object);
  if (ref == nullptr) return false;
  *id = ref->value;
  // The id is written only on this path, so a caller must test the result before using it.
  return true;
}

// The session a replica object speaks through: the process's connection
// manager while the session module is up; null for a null or destroyed
// object.
ConnectionManager* SessionOf(O* object) {
  // The object only decides whether there is a session at all. Which replica it is makes no
  // difference, since the result is the one process-wide connection manager.
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  SessionManager* manager = SessionManager::Instance();
  return manager != nullptr ? &manager->Connections() : nullptr;
}

// The replica core behind a session script object (a host or client
// replica); null for any other object.
ReplicaCore* ReplicaCoreOf(O* object) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  auto* side = ScriptRef(object).GetNativeAs<ReplicaScriptSide>();
  // A dynamic_cast of null gives null, so an object without a replica side and one whose side is
  // another type both end up in the same null test below.
  auto* replica = dynamic_cast<SessionReplica*>(side);
  // An unbound core counts as no replica. The bind methods then fall back to SessionOf, which can
  // still give them the connection manager.
  return replica != nullptr && replica->core.IsBound() ? &replica->core : nullptr;
}

// ---- VoiceChat --------------------------------------------------------------------

template <void (VoiceChat::*Op)()>
bool ChatPlain(V* vm, O* self, int32_t argc, S* argv, S*) {
  VoiceChat* chat;
  // On false the native pointer must not be used, so the method returns at once. The number is the
  // expected argument count and has to agree with the CheckSignatureOf list for this method in the
  // table: 0 here for a bare Void, 2 in ChatSetTalkerPaused for kTalker and Bool.
  if (!BeginMethodCall(vm, self, argc, 0, argv, &chat)) return true;
  (chat->*Op)();
  return EndCall(vm);
}

// The int argument is not used.
template <void (VoiceChat::*Op)()>
bool ChatIgnoringInt(V* vm, O* self, int32_t argc, S* argv, S*) {
  VoiceChat* chat;
  // The count is still 1 although the argument is never read, because the table declares these
  // methods as taking an Int.
  if (!BeginMethodCall(vm, self, argc, 1, argv, &chat)) return true;
  (chat->*Op)();
  return EndCall(vm);
}

bool ChatSetVoiceActivation(V* vm, O* self, int32_t argc, S* argv, S*) {
  VoiceChat* chat;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &chat)) return true;
  ScriptArguments args(vm, argv);
  const bool on = args.Bool(0);
  // Arguments are read first and checked once. The native call has to stay below this test, or it
  // would run with a value from a failed read.
  if (args.Failed()) return true;
  chat->SetVoiceActivation(on);
  return EndCall(vm);
}

bool ChatSetTalkerPaused(V* vm, O* self, int32_t argc, S* argv, S*) {
  VoiceChat* chat;
  if (!BeginMethodCall(vm, self, argc, 2, argv, &chat)) return true;
  ScriptArguments args(vm, argv);
  O* talker = args.Object(0);
  const bool paused = args.Bool(1);
  if (args.Failed()) return true;
  // A talker object that boxes no address changes nothing, and the call still ends normally. The
  // two PeerRef fields map in order onto TalkerRef; kTalkerOps does the reverse when it boxes a
  // talker for an event.
  if (const PeerRef* ref = ValueNativeHolder<PeerRef>::Of(talker)) {
    chat->SetTalkerPaused(TalkerRef{ref->isHandle, ref->value}, paused);
  }
  return EndCall(vm);
}

bool ChatSetVoiceVolume(V* vm, O* self, int32_t argc, S* argv, S*) {
  VoiceChat* chat;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &chat)) return true;
  ScriptArguments args(vm, argv);
  // The volume scales every remote talker's samples and the level scripts
  // read back: one that is no finite number would make both no number.
  const float value = FiniteFloatArg(args, 0, "a voice volume must be a finite number");
  // The chat keeps its previous volume when the argument is refused, since SetVoiceVolume is not
  // reached.
  if (args.Failed()) return true;
  chat->SetVoiceVolume(value);
  return EndCall(vm);
}

bool ChatGetVoiceLevel(V* vm, O* self, int32_t argc, S* argv, S* result) {
  VoiceChat* chat;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &chat)) return true;
  ReturnFloat(result, chat->GetVoiceLevel());
  return EndCall(vm);
}

bool ChatQueryVoiceStatus(V* vm, O* self, int32_t argc, S* argv, S* result) {
  VoiceChat* chat;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &chat)) return true;
  ReturnBool(result, chat->QueryVoiceStatus());
  return EndCall(vm);
}

bool ChatQueryVoiceValue(V* vm, O* self, int32_t argc, S* argv, S* result) {
  VoiceChat* chat;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &chat)) return true;
  ScriptArguments args(vm, argv);
  // Only a reference is taken here; the text is not viewed until the failure check has passed.
  const EngineString& text = args.String(0);
  if (args.Failed()) return true;
  ReturnBool(result, chat->QueryVoiceValue(text.View()));
  return EndCall(vm);
}

// ---- channels ----------------------------------------------------------------------

template <class T, void* (*Resolve)(O*)>
bool ChannelClear(V* vm, O* self, int32_t argc, S* argv, S*) {
  T* channel;
  if (!BeginMethodCall<T, Resolve>(vm, self, argc, 0, argv, &channel)) return true;
  channel->Clear();
  return EndCall(vm);
}

bool RelayBindSession(V* vm, O* self, int32_t argc, S* argv, S*) {
  VoiceRelay* relay;
  if (!BeginMethodCall<VoiceRelay, &ResolveRelay>(vm, self, argc, 1, argv, &relay)) return true;
  ScriptArguments args(vm, argv);
  O* session = args.Object(0);
  if (args.Failed()) return true;
  // A replica's session takes the relay into its handler sets; a null or
  // destroyed session attaches nothing.
  if (ReplicaCore* core = ReplicaCoreOf(session)) {
    relay->AttachReplica(core);
  } else if (ConnectionManager* manager = SessionOf(session)) {
    // Reached for a live object that yields no bound core. The relay then holds the session, but
    // this path does not put it into any handler set, so it does not by itself make new
    // connections reach the relay.
    relay->AttachSession(manager);
  }
  return EndCall(vm);
}

// The listener operations: talker, listener and an int that is not used.
enum class ListenerOp { Add, Remove, Is };
// One body for three methods, with the operation chosen at compile time. Only Is touches the
// result, matching the table, where it alone returns Bool and the other two return Void.
template <ListenerOp Op>
bool RelayListener(V* vm, O* self, int32_t argc, S* argv, S* result) {
  VoiceRelay* relay;
  if (!BeginMethodCall<VoiceRelay, &ResolveRelay>(vm, self, argc, 3, argv, &relay)) return true;
  ScriptArguments args(vm, argv);
  O* talkerObject = args.Object(0);
  O* listenerObject = args.Object(1);
  if (args.Failed()) return true;
  uint32_t talker = 0;
  uint32_t listener = 0;
  // Both references must resolve. With a valid talker and a null listener, Add and Remove do
  // nothing, and the zeros above are never passed on as ids.
  const bool resolved = TalkerOf(talkerObject, &talker) && TalkerOf(listenerObject, &listener);
  if constexpr (Op == ListenerOp::Add) {
    if (resolved) relay->AddListener(talker, listener);
  } else if constexpr (Op == ListenerOp::Remove) {
    if (resolved) relay->RemoveListener(talker, listener);
  } else {
    // The result is written in the unresolved case too, so a script asking about a null reference
    // gets false rather than an unset value.
    ReturnBool(result, resolved && relay->IsListener(talker, listener));
  }
  return EndCall(vm);
}

bool LinkBind(V* vm, O* self, int32_t argc, S* argv, S*) {
  VoiceLink* link;
  if (!BeginMethodCall<VoiceLink, &ResolveLink>(vm, self, argc, 2, argv, &link)) return true;
  ScriptArguments args(vm, argv);
  O* session = args.Object(0);
  O* chat = args.Object(1);
  if (args.Failed()) return true;
  if (ReplicaCore* core = ReplicaCoreOf(session)) {
    link->BindReplica(core, VoiceChatOf(chat));
  } else {
    // Unlike RelayBindSession, nulls are passed on here. Binding a null session makes the link
    // leave the one it had, and a null chat releases the chat held before.
    link->Bind(SessionOf(session), VoiceChatOf(chat));
  }
  return EndCall(vm);
}

// ---- events ------------------------------------------------------------------------

// A talker travels as its 8 bytes and becomes a new talker reference object
// when the event runs.
const ScriptEventRecordOps kTalkerOps = {
    sizeof(TalkerRef),
    [](void* to, const void* from) { ::new (to) TalkerRef(*static_cast<const TalkerRef*>(from)); },
    [](void* record, ScriptValue* out) {
      const TalkerRef& talker = *static_cast<const TalkerRef*>(record);
      ScriptRef boxed;
      PeerAddressScript::Box(&boxed, PeerRef{talker.isClient, talker.id});
      // Detach gives up the reference held by boxed and the script value takes it over, so boxed
      // releases nothing when it goes out of scope.
      out->AdoptObject(boxed.Detach());
    },
    [](void*) {},
};

// The enumerator's number is used directly as a slot index. VoiceChatEvent values must therefore
// match the slots that GetVoiceChatTable gives to AddMember; renumbering one side alone would
// raise the wrong member.
uint32_t EventHandle(VoiceChatEvent event) {
  return GetVoiceChatTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(static_cast<int32_t>(event)));
}

void Post(VoiceChat* chat, VoiceChatEvent event, const ScriptEventValue& value) {
  if (chat == nullptr) return;
  const uint32_t member = EventHandle(event);
  // The weak reference itself is handed to the queue, not the object. The test below only shows
  // that the object was alive when the event was posted.
  const WeakRef& target = chat->ScriptObjectRef();
  // Not linked to an object yet, or the member is not implemented: dropped.
  if (member == InvalidMemberHandle || target.Get() == nullptr) return;
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return;
  // The event is queued, not run, so the raising code continues before any script sees it. Each
  // event carries exactly one value.
  PostScriptEventValues(&vm->EventQueue(), target, member, &value, 1);
}

}  // namespace

// ---- tables ------------------------------------------------------------------------

ScriptBindingTable* GetVoiceChatTable() {
  using T = ScriptBindingTableOf<14>;
  // Built once, on the first call. Later calls return the same address, so EventHandle looks up
  // members in the same table that the class traits hand out.
  static T table([](T& t) {
    using namespace expect;
    // Slots run without gaps: ten methods in 0 to 9 and four members in 10 to 13, which makes the
    // 14 in the table type. Adding an entry means raising that number, and inserting one before
    // slot 10 also shifts the event slots.
    t.AddMethod(0xe014302fu, &ChatPlain<&VoiceChat::Start>, &CheckSignatureOf<Void>, t.Slot(0));
    t.AddMethod(0xb7ad317eu, &ChatPlain<&VoiceChat::Stop>, &CheckSignatureOf<Void>, t.Slot(1));
    t.AddMethod(0x5becc494u, &ChatIgnoringInt<&VoiceChat::BeginTransmit>, &CheckSignatureOf<Void, Int>, t.Slot(2));
    t.AddMethod(0xa1d36733u, &ChatIgnoringInt<&VoiceChat::EndTransmit>, &CheckSignatureOf<Void, Int>, t.Slot(3));
    t.AddMethod(0x5ca9c232u, &ChatSetVoiceActivation, &CheckSignatureOf<Void, Bool>, t.Slot(4));
    t.AddMethod(0xc58134d2u, &ChatSetTalkerPaused, &CheckSignatureOf<Void, kTalker, Bool>, t.Slot(5));
    t.AddMethod(0x4fea4ed9u, &ChatSetVoiceVolume, &CheckSignatureOf<Void, Float>, t.Slot(6));
    t.AddMethod(0x2dafe80fu, &ChatGetVoiceLevel, &CheckSignatureOf<Float>, t.Slot(7));
    t.AddMethod(0xbc1ef51fu, &ChatQueryVoiceStatus, &CheckSignatureOf<Bool>, t.Slot(8));
    t.AddMethod(0x38d70359u, &ChatQueryVoiceValue, &CheckSignatureOf<Bool, String>, t.Slot(9));
    // Members have no native function or signature check. They are implemented by the script side
    // and reached through EventHandle.
    t.AddMember(0xe37fce9fu, t.Slot(10));
    t.AddMember(0x8e58e5bfu, t.Slot(11));
    t.AddMember(0x39fc5658u, t.Slot(12));
    t.AddMember(0x971dc5f4u, t.Slot(13));
  });
  return &table;
}

ScriptBindingTable* GetVoiceRelayTable() {
  using T = ScriptBindingTableOf<5>;
  static T table([](T& t) {
    using namespace expect;
    t.AddMethod(0xc6db3acau, &RelayBindSession, &CheckSignatureOf<Void, kHostSession>, t.Slot(0));
    t.AddMethod(0x5d768619u, &ChannelClear<VoiceRelay, &ResolveRelay>, &CheckSignatureOf<Void>, t.Slot(1));
    t.AddMethod(0x45a5f35au, &RelayListener<ListenerOp::Add>, &CheckSignatureOf<Void, kTalker, kTalker, Int>,
                t.Slot(2));
    t.AddMethod(0x8d16e1b9u, &RelayListener<ListenerOp::Remove>, &CheckSignatureOf<Void, kTalker, kTalker, Int>,
                t.Slot(3));
    t.AddMethod(0xcd01d525u, &RelayListener<ListenerOp::Is>, &CheckSignatureOf<Bool, kTalker, kTalker, Int>,
                t.Slot(4));
  });
  return &table;
}

ScriptBindingTable* GetVoiceLinkTable() {
  using T = ScriptBindingTableOf<2>;
  static T table([](T& t) {
    using namespace expect;
    // The two hashes are the same as in the relay's table, but this bind method takes a client
    // session and a chat instead of a host session alone.
    t.AddMethod(0xc6db3acau, &LinkBind, &CheckSignatureOf<Void, kClientSession, kChat>, t.Slot(0));
    t.AddMethod(0x5d768619u, &ChannelClear<VoiceLink, &ResolveLink>, &CheckSignatureOf<Void>, t.Slot(1));
  });
  return &table;
}

// ---- classes -----------------------------------------------------------------------

void RegisterVoiceClasses(ScriptEnvironment* environment) {
  // A further voice class has to be added here, in UnregisterVoiceClasses and in the
  // BindVoiceClass switch.
  VoiceRelayScript::RegisterWith(environment);
  VoiceLinkScript::RegisterWith(environment);
  VoiceChatScript::RegisterWith(environment);
}

// All three go: a chat class left registered would bind to a module that
// has shut down.
void UnregisterVoiceClasses(ScriptEnvironment* environment) {
  VoiceLinkScript::Release(environment);
  VoiceRelayScript::Release(environment);
  VoiceChatScript::Release(environment);
}

// Attaches the native side to one script class picked by hash. For a hash that is not one of the
// three, it returns false and leaves scriptClass untouched.
bool BindVoiceClass(uint32_t classHash, ScriptClass* scriptClass) {
  switch (classHash) {
    case VoiceChatClassHash:
      VoiceChatScript::Register(scriptClass);
      return true;
    case VoiceRelayClassHash:
      VoiceRelayScript::Register(scriptClass);
      return true;
    case VoiceLinkClassHash:
      VoiceLinkScript::Register(scriptClass);
      return true;
    default:
      return false;
  }
}

// Each accessor has to match the Hold of its class traits: the counted chat goes through
// CountedNativeOf, the two value-held channels through ValueNativeHolder.
VoiceChat* VoiceChatOf(ScriptObject* object) { return CountedNativeOf<VoiceChat>(object); }
VoiceRelay* VoiceRelayOf(ScriptObject* object) { return ValueNativeHolder<VoiceRelay>::Of(object); }
VoiceLink* VoiceLinkOf(ScriptObject* object) { return ValueNativeHolder<VoiceLink>::Of(object); }

// For events whose argument is a talker. The value refers to the caller's talker together with
// kTalkerOps, which knows how to copy the bytes and later box them.
void RaiseVoiceChatTalkerEvent(VoiceChat* chat, VoiceChatEvent event, const TalkerRef& talker) {
  Post(chat, event, ScriptEventValue::Record(&talker, kTalkerOps));
}

// For events whose argument is a plain bool, which needs no record operations. The caller must
// pick the raise function that fits the member's parameter, as neither checks the event against
// the value type.
void RaiseVoiceChatFlagEvent(VoiceChat* chat, VoiceChatEvent event, bool value) {
  Post(chat, event, ScriptEventValue::Bool(value));
}

}  // namespace engine
