// The natives behind the session's replica and connection classes: hosting
// and joining, one-shot queries outside any connection, connection objects
// and the remote calls made through them.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "engine/log.h"
#include "engine/time.h"
#include "engine/script/script_environment.h"
#include "net/replication/declaration_queries.h"
#include "net/replication/entity_replicator.h"
#include "net/replication/script_object_serializer.h"
#include "net/session/class_lookup.h"
#include "net/session/class_registry.h"
#include "net/session/path_text.h"
#include "net/session/recording_stream.h"
#include "net/session/session_manager.h"
#include "net/session/session_objects.h"
#include "net/session/session_script_parts.h"
#include "net/session/session_secret.h"
#include "net/support/class_table_channel.h"
#include "net/transport/net_socket.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"

namespace engine {

namespace {

constexpr LogSite kConnectParse(6, "net", "connect: {} is not an endpoint");
constexpr LogSite kConnectSocket(6, "net", "connect: no socket could be opened on {}: {}");
constexpr LogSite kOtherLocal(6, "net", "connect: a socket is open on {} already, not on {}");
constexpr LogSite kConnected(3, "net", "connected: {}");
constexpr LogSite kDisconnected(3, "net", "disconnected: {}");
constexpr LogSite kQuerySent(1, "net", "query {} of {} sent");
constexpr LogSite kRecording(3, "net", "recording to {}");
constexpr LogSite kRecordingStopped(3, "net", "recording to {} stopped");
constexpr LogSite kNoRecording(4, "net", "no connection to stop recording");
constexpr LogSite kConnectorName(3, "net", "connector named {}");
constexpr LogSite kConnectorClose(3, "net", "closing the connector's connection: {}");
constexpr LogSite kNoConnectionToClose(4, "net", "the connector has no connection to close");
constexpr LogSite kHostQuery(5, "net", "host query: {}");
constexpr LogSite kNoRecorder(5, "net", "the connection has no recorder");
constexpr LogSite kListen(3, "net", "hosting on {}");
constexpr LogSite kListenParse(6, "net", "host: {} is not an endpoint");
constexpr LogSite kListenSocket(5, "net", "host: no socket could be opened on {}");
constexpr LogSite kStopped(3, "net", "hosting stopped");
constexpr LogSite kQueryUnreadable(5, "net", "a query from {} could not be read: {}");
constexpr LogSite kReplySent(1, "net", "query reply {} to a {} sent");
constexpr LogSite kRole(3, "net", "connection role {}");
// A role asked of a connection that is not up: a warning while it is in
// role 2, a failure in any other.
constexpr LogSite kRoleNotUpExpected(4, "net", "role of connection {} not set: it is not established");
constexpr LogSite kRoleNotUp(6, "net", "role of connection {} not set: it is not established");
constexpr LogSite kNotEstablished(5, "net", "connection {} is not established");
constexpr LogSite kCallNotUp(6, "net", "remote call: connection {} is not established");
constexpr LogSite kNoTargetIndex(6, "net", "remote call: the message class holds no call target");
constexpr LogSite kConnectionGone(3, "net", "connection {} went away: {}");
constexpr LogSite kHostLost(4, "session",
                           "lost the host at {} ({}): trying to rejoin for up to {} s (session.rejoinSeconds)");
constexpr LogSite kRejoinAttempt(3, "session", "rejoining {}: attempt {}, {} s after the loss");
constexpr LogSite kRejoined(3, "session", "rejoined {} on attempt {}, {} s after the loss");
constexpr LogSite kJoinRetrying(3, "session",
                                "join attempt 1 to {} failed: {}; trying again until {} s after the first (session.joinSeconds)");
constexpr LogSite kRetryAttempt(3, "session", "joining {}: attempt {}, {} s after the first");
constexpr LogSite kJoinedOnAttempt(3, "session", "joined {} on attempt {}, {} s after the first");
constexpr LogSite kAttemptFailed(3, "session", "attempt {} failed: {}; the next in {} s");
constexpr LogSite kLastAttemptFailed(3, "session", "attempt {} failed: {}; no time is left for another");
constexpr LogSite kAttemptEnd(2, "session", "connect attempt ended: {} (the peer's reason {})");
// The one line of a join that ended without a connection.
constexpr LogSite kJoinFailed(5, "session", "{}");
// What a connect attempt may take beyond the transport's connect time
// before the session ends it.
constexpr int64_t kAttemptMarginMs = 2000;
// How long a failed attempt's probe waits for the port's refusal, sent
// again this often meanwhile. A machine answers within milliseconds, from
// across a network too, but at most about once a second to one sender (the
// attempt's own requests may have spent that): the wait spans more than a
// second's worth of chances.
constexpr int64_t kProbeWaitMs = 1300;
// Inside the 1300 ms wait this spacing gives, after the first datagram, resends at about 300, 600,
// 900 and 1200 ms.
constexpr int64_t kProbeAgainMs = 300;


constexpr const char* kConnectionFailed = "the connection failed";
constexpr const char* kNoSession = "there is no network session";
constexpr const char* kNoSocket = "no socket could be opened";
constexpr const char* kBadCallTarget = "the call-target slot is outside 0..63";

// Set to 1 when a HostReplica is constructed and back to 0 by its Stop.
uint8_t g_hostReplicaActive = 0;
// Cleared on entry to HostReplica::Listen, so it is empty after a successful start and otherwise
// holds the last failure's text.
EngineString g_listenFailure;
// GiveUp writes the complete failure line here. A join asked for by the script clears it, while a
// scheduled retry leaves it as it is.
EngineString g_joinFailure;
// Process-wide request to end joining. StepJoin polls it on its next run, EndAttempt and HostLost
// check it before acting on a failure, and the next join the script asks for clears it.
bool g_joinsStopped = false;

// Why the socket just asked for did not open, from the failed call's error
// number; the transport's own refusal (not started, no slot) otherwise.
std::string_view SocketFailureCause() {
  // The code belongs to the last failed socket call, so both callers clear it just before
  // OpenSocket. Without that, an older failure's number would be reported for a refusal that set
  // none.
  const int32_t code = LastSocketFailureCode();
  if (code == 0) return "the transport refused it (see above)";
  if (code == EADDRINUSE) return "the port is in use by another program (another host on this port?)";
  return platform::SocketErrorCause(code);
}

// The division drops the fraction: 2,999,999 ticks give 2 ms.
int64_t NowMs() { return GetTimerTicks() / 1'000'000; }
// Rounds to the nearest second for messages: 1499 ms reads as 1, 1500 ms as 2 and 300 ms as 0.
std::string Seconds(int64_t ms) { return std::to_string((ms + 500) / 1000); }
// The script is told which of its texts did not parse, and what it said.
std::string NotAnEndpoint(std::string_view which, std::string_view text) {
  return std::string(which) + " '" + std::string(text) + "' is not an endpoint";
}

// Null while there is no session manager. Methods fetch the pointer again when they need it and
// check it, because a replica or a connection object can be used when no session exists.
ConnectionManager* SessionConnections() {
  SessionManager* manager = SessionManager::Instance();
  return manager != nullptr ? &manager->Connections() : nullptr;
}

// Without a script VM the error is dropped, and callers still report the failure through their
// return value.
void RaiseScriptErrorNow(std::string_view text) {
  if (ScriptVm* vm = GetScriptVm()) RaiseScriptError(vm, text);
}

// A connection object of the class watching the replica's core for the
// connection, handed to the replica's script in its connected event (a
// client's) or its joined event (a host's).
template <class Script>
void MakeConnectionObject(SessionReplica* replica, ConnectionHandle handle, uint32_t event) {
  using Native = typename Script::Native;
  Native* native = Native::Create();
  if (native == nullptr) return;
  // The object's methods work from the core and the handle, so both are set before a script
  // instance exists and before the event shows it to script code.
  native->Bind(&replica->core);
  native->handle = handle;
  ScriptObject* made = nullptr;
  Script::CreateScriptInstance(&made, nullptr, native);
  // Drops this function's own reference whether or not an instance was made, so the early return
  // below leaves none behind.
  Native::Release(native);
  const ScriptRef object = ScriptRef::Adopt(made);
  if (object.Get() == nullptr) return;
  ScriptValue argument;
  argument.SetObject(object.Get());
  replica->Raise(event, &argument, 1);
}

}  // namespace

// --- SessionReplica ---------------------------------------------------------------------

SessionReplica::SessionReplica() { core.NetPeer().AddListener(this); }

// The listener goes first, so that nothing raised while the core is released calls back into a
// replica being destroyed. The replica owns the socket at socketIndex, with -1 meaning none, and
// closes it last. A derived destructor has already run by then, so a client's connections have
// been told to stop before their socket closes.
SessionReplica::~SessionReplica() {
  core.NetPeer().RemoveAllOf(this);
  core.Release();
  if (socketIndex != -1) {
    if (ConnectionManager* connections = SessionConnections()) connections->CloseSocket(socketIndex);
    socketIndex = -1;
  }
}

// Runs the script member at once, inside the caller's stack, and discards its result. The script
// may therefore call back into this replica before Raise returns, which is why callers settle
// their state first. Post and QueueCall are the deferred ways. False means there is no script
// object, class or VM, or that the invocation itself reported false.
bool SessionReplica::Raise(uint32_t member, ScriptValue* arguments, int32_t count) const {
  // Holding the reference for the whole call keeps the object alive even if the script drops its
  // last other reference meanwhile.
  const ScriptRef self = Self();
  ScriptClass* scriptClass = self.Get() != nullptr ? ScriptVm::ClassOfObject(self.Get()) : nullptr;
  ScriptVm* vm = scriptClass != nullptr ? scriptClass->Vm() : nullptr;
  if (vm == nullptr) return false;
  ScriptValue result;
  return vm->InvokeByHash(self.Get(), member, count, arguments, &result);
}

namespace {

// The VM of a replica's script object and the handle of one of its class's
// members; false without an object, a VM or a class.
bool FindReplicaMember(const ScriptRef& self, uint32_t member, ScriptVm** vm, uint32_t* handle) {
  *vm = self.Get() != nullptr ? ScriptVmOf(self.Get()) : nullptr;
  if (*vm == nullptr) return false;
  ScriptClass* scriptClass = ScriptVm::ClassOfObject(self.Get());
  if (scriptClass == nullptr) return false;
  *handle = (*vm)->FindMember(scriptClass->Scope(), member).handle;
  // True says that the object, its VM and its class exist. Whether the member was found is not
  // checked here; the handle is passed on as the lookup gave it.
  return true;
}

}  // namespace

// Queues the event instead of running it, so the script handler does not run inside the caller.
// The strong reference serves the member lookup, while the queued event is given weakSelf.
bool SessionReplica::Post(uint32_t member, const ScriptEventValue* values, int32_t count) const {
  const ScriptRef self = Self();
  ScriptVm* vm = nullptr;
  uint32_t handle = 0;
  if (!FindReplicaMember(self, member, &vm, &handle)) return false;
  return PostScriptEventValues(&vm->EventQueue(), weakSelf, handle, values, count);
}

// Like Post, but for a member that takes one script object as its argument; OnQueryReply uses it
// to hand over the reply.
bool SessionReplica::QueueCall(uint32_t member, ScriptObject* argument) const {
  const ScriptRef self = Self();
  ScriptVm* vm = nullptr;
  uint32_t handle = 0;
  if (!FindReplicaMember(self, member, &vm, &handle)) return false;
  return QueueMemberCall(vm, self.Get(), handle, argument);
}

// The peer's table checks the index. When it refuses, the script gets an error and the caller gets
// false, so callers must not touch the slot in that case.
bool SessionReplica::SetCallTarget(const ClassRef& scriptClass, int32_t index) {
  if (core.NetPeer().SetCallTarget(scriptClass, index)) return true;
  RaiseScriptErrorNow(kBadCallTarget);
  return false;
}

bool SessionReplica::ClearCallTarget(int32_t index) {
  if (core.NetPeer().ClearCallTarget(index)) {
    // Indexing is valid here because the peer has just accepted the index; doing this before the
    // check could reach outside the array.
    slotObjects_[index].Reset();
    return true;
  }
  RaiseScriptErrorNow(kBadCallTarget);
  return false;
}

bool SessionReplica::SetSlotObject(const ScriptRef& object, int32_t index) {
  // A destroyed object is treated like null: the slot then gets an empty class and an empty
  // reference, not an object that can no longer be called.
  ScriptObject* live = object.Get() != nullptr && !object->IsDestroyed() ? object.Get() : nullptr;
  ScriptClass* scriptClass = live != nullptr ? ScriptVm::ClassOfObject(live) : nullptr;
  // Registering the class comes first, since its success also vouches for the index used on the
  // array below. On failure the slot keeps its former object.
  if (!SetCallTarget(ClassRef::FromClass(scriptClass), index)) return false;
  slotObjects_[index] = ScriptRef(live);
  return true;
}

// Returns a pointer into the replica's own array, so it must not outlive the replica. An index out
// of range raises a script error and gives null, which differs from a pointer to an empty slot.
const ScriptRef* SessionReplica::GetSlotObject(int32_t index) const {
  if (index >= 0 && index < kCallTargetSlots) return &slotObjects_[index];
  RaiseScriptErrorNow(kBadCallTarget);
  return nullptr;
}

// --- ClientReplica ---------------------------------------------------------------------------

ClientReplica::ClientReplica() {
  // A client replica is active for its life (there is no separate stop).
  SetClientReplicaActive(true);
  // Without a session the core stays unbound, and a later Connect reports that there is no
  // session.
  if (ConnectionManager* connections = SessionConnections()) {
    // The owner is left empty at this point; Connect fills it in with SetOwner once the join is
    // asked for.
    core.Init(ScriptRef(), connections, false);
    // The host picks the handlers each connection is served with (its
    // roles); the client is ready for every one of them.
    core.Handshake().SetNextHandlers(&core.HandlersFull());
    connections->Transport()->ResetConnections();
  }
}

ClientReplica::~ClientReplica() {
  // Set before the connections are stopped, so that a detach caused by this destructor is not
  // taken for a lost host and answered with a rejoin.
  leaving_ = true;
  // The frame callback captures this, so it has to be removed before the object goes.
  StopRejoin();
  if (ConnectionManager* connections = SessionConnections(); connections != nullptr && core.IsBound()) {
    // The handshake's failure callback captures this as well, and the disconnect below could
    // otherwise set it off.
    core.Handshake().ClearFailureCallback();
    connections->DisconnectAll(reason_names::Stop);
  }
  if (SessionManager* manager = SessionManager::Instance()) {
    // Another replica may have registered itself since; its registration is left alone.
    if (manager->HostReplica() == this) manager->SetHostReplica(nullptr);
  }
  SetClientReplicaActive(false);
}

void ClientReplica::ReportError(std::string_view text) {
  // While rejoining, a failed attempt is the schedule's to report.
  if (rejoin_.Active()) return;
  // Holds incoming traffic now that the join has ended; Connect lowers the flag again.
  if (ConnectionManager* connections = SessionConnections()) connections->SetGlobalPeerFlag(true);
  if (SessionManager* manager = SessionManager::Instance()) {
    if (manager->HostReplica() == this) manager->SetHostReplica(nullptr);
  }
  const ScriptEventValue value = ScriptEventValue::String(text);
  // Posted rather than raised, because errors are reported from inside Connect and the frame step,
  // where a handler that starts another join at once would meet half-updated state.
  Post(session_events::Error, &value, 1);
}

// Tells whether the connection manager is stopping everything and, if so, also marks this replica
// as leaving and drops its schedule and failure callback. It is more than a query: after true the
// caller must report no failure.
bool ClientReplica::LeavesWithTheStop() {
  const ConnectionManager* connections = core.Connections();
  if (connections == nullptr || !connections->StoppingAll()) return false;
  leaving_ = true;
  StopRejoin();
  core.Handshake().ClearFailureCallback();
  return true;
}

// Both the handshake and the connection made in Connect report here, so one failure can arrive
// twice. The second call does no harm to the schedule, since EndAttempt ignores an attempt that is
// already closed.
void ClientReplica::OnFailure(const EngineString& reason) {
  core.Handshake().ClearFailureCallback();
  // The process's own stop: the join ends quietly.
  if (LeavesWithTheStop()) {
    handle = 0;
    return;
  }
  // A handshake cut short reports a kick; the peer's own reason, when it
  // named one, says why.
  EngineString cause = reason;
  ConnectionManager* connections = SessionConnections();
  // The peer's reason is looked up only for a kick and while the handle is still set. If this side
  // saw a kick and the peer named a full session, the cause becomes the full session; if the peer
  // gave just a generic reason, it stays a kick.
  if (reason.View() == reason_names::Kick && connections != nullptr && handle >= 32) {
    const EngineString peer = connections->ReasonNameOfPeer(handle);
    const std::string_view named = peer.View();
    if (named != reason_names::Unspecified && named != reason_names::Generic && named != reason_names::NoneGiven &&
        named != reason_names::RemoteOther)
      cause = peer;
  }
  kAttemptEnd.Log({reason.View(), cause.View()});
  // Cleared after the peer's reason was looked up with it, and before EndAttempt, whose follow-up
  // steps would otherwise see the dead connection as still current.
  handle = 0;
  EndAttempt(cause.View());
}

// Called by Connect once the transport has handed out a handle. It closes what is left of the
// previous attempt's probe, so that an old answer cannot explain a new failure.
void ClientReplica::BeginAttempt(const NetEndpoint& host) {
  attemptOpen_ = true;
  probing_ = false;
  probe_.Close();
  hostEndpoint_ = host;
  ++attempt_;
  attemptStartMs_ = NowMs();
  // Fixed at attempt 1 and kept for the later ones, so that elapsed times and the first join's
  // time limit count from one moment. HostLost sets the counter back to 0, so the first rejoin
  // attempt is number 1 again and restarts this time.
  if (attempt_ == 1) firstTryMs_ = attemptStartMs_;
  // The attempt's deadline is checked by the frame step, so the step has to be running from the
  // start.
  StartJoinSteps();
}

// Turns a reason name into text for the player and flags that steer the schedule. A full session
// or no free player number is marked both final and turned away, so Settle and HostLost give up at
// once. A cause with neither flag set leaves another attempt possible. For an unanswered connect
// the result depends on the probe, so the probe must still be open when this is called for a
// failed attempt.
ClientReplica::Cause ClientReplica::DescribeCause(std::string_view reason) {
  using namespace reason_names;
  if (reason == SessionFull)
    return {"the host turned this player away: the session is full (session.players on the host)", true, true};
  if (reason == NoPlayerNumber) return {"the host turned this player away: no player number is free", true, true};
  if (reason == Kick)
    return {"the host refused this player (kicked: another protocol or other classes than the host's, or its "
            "script sent the player away)",
            true};
  if (reason == Link2 || reason == NoAnswer) {
    // Only what came back tells a cause: a refusal of the port or of the
    // address. Silence may be any of them (refusals are rate-limited), so
    // it is said as such.
    const HostProbe::Answer answer = probe_.Heard();
    // The hint about a differing secret makes sense only when packets are secured and this side
    // has a secret set.
    const bool keyed = net_settings::PacketSecurity.Value() && !session_settings::SessionSecret.Value().Empty();
    if (answer == HostProbe::Answer::PortRefused)
      return {"no host answers there: nothing receives datagrams on that port (is the host running, on that "
              "address and port?)"};
    if (answer == HostProbe::Answer::Unreachable)
      return {"no host answers there: the address cannot be reached (" +
              std::string(platform::SocketErrorCause(probe_.AnswerCode())) +
              "; is the machine up, and the address right?)"};
    // Reached only when the probe brought no definite refusal. A host that was joined before is
    // known to have existed, so the advice about a wrong address or secret is left out.
    if (joinedOnce_)
      return {"no host answers there any more: nothing came back (has the host stopped, or the network to it gone?)"};
    if (keyed)
      return {"no host answers there: nothing came back (is the host running, on that address and port? A host under "
              "another session.secret stays silent too, as does a firewall that drops UDP)"};
    return {"no host answered (is the host running, on that address and port, and does a firewall let UDP through?)"};
  }
  if (reason == Link9 || reason == Link14 || reason == Remote9 || reason == Remote14)
    return {"the host stopped answering (" + std::string(reason) + ")"};
  if (reason == Link16 || reason == Remote16) return {"the host refused the connection (" + std::string(reason) + ")"};
  if (reason == Stop) return {"the host ended the connection (it stopped)"};
  // A reason without a case of its own is shown by name, so it still reaches the log and the
  // script.
  return {"the connection failed (" + std::string(reason) + ")"};
}

// Closes a failed attempt once. The deadline, a failure callback and a detach can each report the
// same attempt; the first closes it and later ones return here. Depending on the reason, the
// failure is settled at once or after a probe.
void ClientReplica::EndAttempt(std::string_view reason) {
  if (!attemptOpen_) return;
  attemptOpen_ = false;
  // This side ends it (a script's disconnect, the replica or the session
  // going): no failure.
  if (leaving_ || g_joinsStopped) {
    probe_.Close();
    return;
  }
  if (reason == reason_names::Link2 || reason == reason_names::NoAnswer) {
    // Nothing answered: whether anything takes datagrams there tells the
    // likely cause. Only a join that failed probes (a host logs the probe).
    probe_.Send(hostEndpoint_);
    probing_ = true;
    // Both times start equal, so the first resend is due 300 ms from now and the whole wait ends
    // 1300 ms from now.
    probeSinceMs_ = probeSentMs_ = NowMs();
    // Copied because the caller's view may be gone by the time the probe's wait ends, some frames
    // later.
    probeReason_ = std::string(reason);
    StartJoinSteps();
    return;
  }
  // Other reasons explain themselves and need no probe.
  Settle(reason);
}

// Decides what follows a failed attempt: give up, wait for the next scheduled attempt, or start
// the schedule after a first failure. It is called with the attempt closed and the probe finished.
void ClientReplica::Settle(std::string_view reason) {
  // Must come before the probe is closed, since the description reads what the probe heard.
  const Cause cause = DescribeCause(reason);
  probe_.Close();
  // Kept for StepJoin, which names it if the time runs out between two attempts.
  lastCause_ = cause.text;
  if (cause.final) {
    GiveUp(cause.text, cause.turnedAway);
    return;
  }
  if (rejoin_.Active()) {
    // The wait for the next attempt starts at this one's end, as the line says.
    if (!rejoin_.Failed(NowMs())) {
      kLastAttemptFailed.Log({std::to_string(attempt_), cause.text});
      GiveUp(cause.text);
      return;
    }
    kAttemptFailed.Log({std::to_string(attempt_), cause.text, Seconds(rejoin_.NextDelayMs())});
    return;
  }
  // The first attempt of a join failed: it is tried again for the first
  // join's time (a connection never made is no loss to rejoin).
  if (hostText_.Empty() || leaving_ || !rejoin_.FirstJoinFailed(firstTryMs_, NowMs())) {
    GiveUp(cause.text);
    return;
  }
  kJoinRetrying.Log({hostText_.View(), cause.text, Seconds(rejoin_.LimitMs())});
  StartJoinSteps();
}

// Handles the loss of a connection that had come up, as opposed to an attempt that failed.
// OnPeerDetached calls it; a departure this side asked for returns at the first line.
void ClientReplica::HostLost(std::string_view reason) {
  if (leaving_ || g_joinsStopped || hostText_.Empty()) return;
  const Cause cause = DescribeCause(reason);
  lastCause_ = cause.text;
  // Rejoin attempts are counted from 1. If this method gives up right away, the 0 also keeps the
  // attempt count out of the final message.
  attempt_ = 0;
  if (cause.final) {
    GiveUp(cause.text, cause.turnedAway);
    return;
  }
  // A schedule already running goes on with its own times; starting it again would extend the
  // limit with each loss.
  if (rejoin_.Active()) return;
  if (!rejoin_.Lost(NowMs())) {
    GiveUp(cause.text + "; session.rejoinSeconds 0 tries no rejoin");
    return;
  }
  kHostLost.Log({hostText_.View(), std::string(reason), Seconds(rejoin_.LimitMs())});
  StartJoinSteps();
}

// The end of a join or rejoin: stops the schedule and the probe, then builds one line that goes to
// the log, to JoinFailure and to the script's error event.
void ClientReplica::GiveUp(const std::string& cause, bool turnedAway) {
  const int32_t attempts = attempt_;
  const int64_t since = NowMs() - firstTryMs_;
  // Has to precede ReportError below, which returns silently while the schedule is active.
  StopRejoin();
  attemptOpen_ = false;
  probing_ = false;
  probe_.Close();
  // A host that turned the player away at once never took it, whether or
  // not its handshake ended first.
  const bool lost = joinedOnce_ && !turnedAway;
  std::string line = (lost ? "lost the session at " : "could not join ") + std::string(hostText_.View());
  // With 3 attempts and 12,400 ms since the first, this adds "(3 attempts in 12 s)". A single
  // attempt adds nothing.
  if (attempts > 1) line += " (" + std::to_string(attempts) + " attempts in " + Seconds(since) + " s)";
  line += ": " + cause;
  g_joinFailure = EngineString(line);
  kJoinFailed.Log({line});
  ReportError(line);
}

// For failures inside Connect before an attempt has begun. During a scheduled retry it stays
// silent, and StepJoin sees the empty result of Connect and counts the attempt itself.
void ClientReplica::FailToStart(const std::string& why) {
  // The schedule counts and reports its own attempts.
  if (retrying_) return;
  GiveUp(why);
}

void ClientReplica::StartJoinSteps() {
  ConnectionManager* connections = SessionConnections();
  // A key already held means the step is registered; returning here keeps it from running twice a
  // frame.
  if (connections == nullptr || rejoinKey_ != NoCallbackKey) return;
  // The callback captures this, so StopRejoin must remove it before the replica goes.
  rejoinKey_ = connections->AfterFrameUpdate().Add([this] { StepJoin(); });
}

// Drives a join from the frame update in three stages: wait for the probe, end an overdue attempt,
// then start the next attempt when the schedule says it is due. Each stage must be finished before
// the next is looked at, so that one attempt's failure is reported before another begins.
void ClientReplica::StepJoin() {
  if (g_joinsStopped) {
    StopRejoin();
    return;
  }
  const int64_t now = NowMs();
  if (probing_) {
    // A refusal ends the wait early, as it already tells the cause; silence is waited out for the
    // full 1300 ms.
    if (!probe_.Refused() && now - probeSinceMs_ < kProbeWaitMs) {
      if (now - probeSentMs_ >= kProbeAgainMs) {
        probe_.SendAgain();
        probeSentMs_ = now;
      }
      return;
    }
    // Cleared before Settle, so that the check further down sees the probe as done and the
    // schedule can go on in this same step.
    probing_ = false;
    // A copy, since Settle takes a view and the member may change while it works.
    const std::string reason = probeReason_;
    Settle(reason);
  }
  if (attemptOpen_) {
    // The transport may go on dialling a host it knew: the attempt ends
    // after its connect time here, whatever the transport does.
    // A scheduled attempt ends with the schedule's time at the latest.
    int64_t deadline =
        attemptStartMs_ + std::max<int64_t>(net_settings::ConnectTimeout.Value(), 1000) + kAttemptMarginMs;
    // A connect time of 500 ms is raised to 1000 and gets the 2000 ms margin, so the attempt ends
    // 3000 ms after its start. With 5000 ms it would be 7000, but a schedule that ends 4000 ms
    // after the start brings it down to 4000.
    if (rejoin_.Active()) deadline = std::min(deadline, rejoin_.EndMs());
    // An established connection that has not joined yet is not cut off by this deadline.
    if (now < deadline || IsConnected()) return;
    // The handle and its state are read before EndAttempt, which may change them through what it
    // sets off.
    const ConnectionHandle overdue = handle;
    const bool connecting = IsConnecting();
    // Closed before the disconnect below, so that a failure reported by the disconnect finds no
    // open attempt and is not counted again.
    EndAttempt(reason_names::NoAnswer);
    if (ConnectionManager* connections = SessionConnections(); connections != nullptr && connecting)
      connections->Disconnect(overdue, reason_names::NoAnswer);
  }
  // The attempt's end is told (after its probe) before the schedule goes on.
  if (probing_ || attemptOpen_) return;
  // No probe, no attempt and no schedule: nothing is left to drive, so the step removes itself.
  if (!rejoin_.Active()) {
    StopRejoin();
    return;
  }
  if (IsConnected() || IsConnecting()) return;
  bool gaveUp = false;
  // Due answers two things: true when the next attempt should start now, and through gaveUp
  // whether the time has run out. When neither holds, the step waits for a later frame.
  if (rejoin_.Due(now, &gaveUp)) {
    const int32_t next = attempt_ + 1;
    if (joinedOnce_) {
      kRejoinAttempt.Log({hostText_.View(), std::to_string(next), Seconds(rejoin_.SinceLossMs(now))});
    } else {
      kRetryAttempt.Log({hostText_.View(), std::to_string(next), Seconds(now - firstTryMs_)});
    }
    // Connect assigns both members from the views it is given. Passing views of the members
    // themselves would have them overwritten while being read.
    const EngineString local = localText_, host = hostText_;
    // While set, Connect keeps the schedule, the counters and the last cause, and FailToStart
    // reports nothing.
    retrying_ = true;
    const bool sent = !Connect(local.View(), host.View()).Empty();
    retrying_ = false;
    // Here no attempt began, so BeginAttempt did not count it. Counting it here keeps the numbers
    // in the log in step with the schedule.
    if (!sent && rejoin_.Active()) {
      ++attempt_;
      kAttemptFailed.Log({std::to_string(attempt_), kConnectionFailed, Seconds(rejoin_.NextDelayMs())});
    }
  } else if (gaveUp) {
    GiveUp(lastCause_.empty() ? std::string(kConnectionFailed) : lastCause_);
  }
}

// Ends the schedule and unregisters the frame step. It may be called repeatedly, also with neither
// running, and StepJoin calls it from within the step itself.
void ClientReplica::StopRejoin() {
  rejoin_.Stop();
  if (rejoinKey_ == NoCallbackKey) return;
  if (ConnectionManager* connections = SessionConnections()) connections->AfterFrameUpdate().Remove(rejoinKey_);
  rejoinKey_ = NoCallbackKey;
}

// Starts a join and returns the local address in use, or an empty text if nothing was started. A
// non-empty result only means that the attempt is under way: success arrives through OnPeerJoined,
// failure through OnFailure or the deadline in StepJoin.
EngineString ClientReplica::Connect(std::string_view localText, std::string_view hostText) {
  ConnectionManager* connections = SessionConnections();
  if (connections == nullptr || !core.IsBound()) {
    ReportError(kNoSession);
    return EngineString();
  }
  connections->PrepareTransport();
  if (!retrying_) {
    // A join the script asks for starts over.
    StopRejoin();
    attemptOpen_ = false;
    probing_ = false;
    attempt_ = 0;
    joinedOnce_ = false;
    lastCause_.clear();
    g_joinFailure = EngineString();
    g_joinsStopped = false;
  }
  localText_ = EngineString(localText);
  hostText_ = EngineString(hostText);
  // An earlier disconnect left this set; while it is, EndAttempt and HostLost would swallow
  // failures of the new join.
  leaving_ = false;
  const NetEndpoint local = NetEndpoint::FromText(localText);
  // Each address has its own message: the failure's line names the host,
  // so a bad local address is named in it too.
  if (local.Empty()) {
    kConnectParse.Log({localText});
    FailToStart(NotAnEndpoint("the local address", localText));
    return EngineString();
  }
  const NetEndpoint host = NetEndpoint::FromText(hostText);
  if (host.Empty()) {
    kConnectParse.Log({hostText});
    FailToStart(NotAnEndpoint("the host address", hostText));
    return EngineString();
  }
  // The socket stays open between attempts, so another local address cannot be taken while it is.
  // The comparison uses the address that was asked for, not the one the system bound.
  if (socketIndex != -1 && localAddress != local) {
    kOtherLocal.Log({localAddress.Describe().View(), local.Describe().View()});
    return EngineString();
  }
  connections->SetGlobalPeerFlag(false);
  // Retries come through here with the socket already open and reuse it.
  if (socketIndex == -1) {
    localAddress = local;
    ClearLastSocketFailure();
    socketIndex = connections->OpenSocket(local);
    if (socketIndex == -1) {
      kConnectSocket.Log({localText, SocketFailureCause()});
      FailToStart(std::string(kNoSocket) + " on " + std::string(localText) + ": " + std::string(SocketFailureCause()));
      return EngineString();
    }
    connections->UseSocket(socketIndex);
  }
  core.SetOwner(Self());
  if (SessionManager* manager = SessionManager::Instance()) manager->SetHostReplica(this);
  // Set again for each attempt, because a failure, a join and a disconnect all clear it.
  core.Handshake().SetFailureCallback([this](const EngineString& reason) { OnFailure(reason); });
  SmallList8 handlers;
  // The connection starts with the handshake as its sole handler; the others are put in place
  // later, as the constructor arranged.
  handlers.FindOrAdd(kHandshakeKey, &core.Handshake());
  const ConnectionHandle made =
      connections->Connect(socketIndex, host, handlers, [this](const EngineString& reason) { OnFailure(reason); });
  if (made == kInvalidConnectionHandle) {
    FailToStart(kConnectionFailed);
    return EngineString();
  }
  // Stored before BeginAttempt, since the frame step started there asks about the connection
  // through this handle.
  handle = made;
  BeginAttempt(host);
  NetEndpoint bound;
  // The bound address can differ from the requested one, as when port 0 lets the system choose;
  // the requested one is the fallback.
  return connections->GetSocketAddress(&bound, socketIndex) ? bound.Describe() : local.Describe();
}

void ClientReplica::DisconnectAll(std::string_view reason) {
  // Marks the departure as this side's own before anything is closed, so that the detaches that
  // follow start no rejoin.
  leaving_ = true;
  StopRejoin();
  core.Handshake().ClearFailureCallback();
  if (ConnectionManager* connections = SessionConnections()) connections->DisconnectAll(reason);
}

// Sends one query outside any connection. True only reports what the send call returned; an answer
// comes later through OnQueryReply, and no answer raises no event here.
bool ClientReplica::SendQuery(std::string_view addressText, const ScriptRef& query) {
  ConnectionManager* connections = SessionConnections();
  SessionManager* manager = SessionManager::Instance();
  if (connections == nullptr || manager == nullptr) {
    ReportError(kNoSession);
    return false;
  }
  manager->SetHostReplica(this);
  // WriteQuery serializes the query from this member when the send calls back, so it is set before
  // SendOutOfBand.
  connectArgument = query;
  kQuerySent.Log({std::to_string(NextSequenceId()), kQueryClassName});
  const NetEndpoint to = NetEndpoint::FromText(addressText);
  if (to.Empty()) {
    ReportError(NotAnEndpoint("the query address", addressText));
    return false;
  }
  return connections->SendOutOfBand(this, socketIndex, to);
}

bool ClientReplica::WriteQuery(BitWriter* writer) {
  return WriteQueryBody(writer, kQueryClassName, kQueryValueKey, connectArgument.Get(), core.Serializer());
}

void ClientReplica::OnQueryReply(const NetEndpoint& from, BitReader* reader) {
  ScriptValue value;
  // A reply that cannot be read is dropped without telling the script, and the reader's error text
  // is released here.
  if (!ReadQueryBody(reader, kQueryReplyClassName, kQueryReplyValueKey, from, core.Serializer(), &value)) {
    reader->ReleaseErrorText();
    return;
  }
  // The reply member runs as a deferred call with the reply object.
  QueueCall(session_events::QueryReply, value.AsObject());
}

// True once the transport connection is up, which can be before the handshake has finished and the
// host has taken the player. Handles below 32 count as no connection.
bool ClientReplica::IsConnected() const {
  ConnectionManager* connections = SessionConnections();
  return connections != nullptr && handle >= 32 && connections->IsEstablished(handle);
}

bool ClientReplica::IsConnecting() const {
  ConnectionManager* connections = SessionConnections();
  return connections != nullptr && handle >= 32 && connections->IsConnecting(handle);
}

EngineString ClientReplica::GetPeerStatusText() const {
  ConnectionManager* connections = SessionConnections();
  return connections != nullptr ? connections->PeerStatus(handle).statusText : EngineString();
}

// An id that holds no connection handle gives a zero-initialized entry, not an error.
PeerStatsEntry ClientReplica::GetPeerStats(const PeerRef& id) const {
  if (id.isHandle == 0) return PeerStatsEntry{};
  return const_cast<ReplicaCore&>(core).PeerStats().GetEntry(id.value);
}

// Stores the name; the recorder itself is added in OnPeerAttached. The name therefore has to be
// set before the connection attaches, and a detach clears it.
void ClientReplica::SetRecordingName(std::string_view name) {
  recordingName = EngineString(name);
  kRecording.Log({name});
}

void ClientReplica::StopRecording() {
  if (handle == 0) {
    kNoRecording.Log();
    return;
  }
  EntityReplicator* replicator = core.Replicator();
  // A recorder is looked up first, so that stopping twice logs a note instead of removing one that
  // is not there.
  if (replicator != nullptr && replicator->FindRecorder(handle) != nullptr) {
    kRecordingStopped.Log({recordingName.View()});
    replicator->RemoveRecorder(handle);
  } else {
    kNoRecorder.Log();
  }
}

void ClientReplica::SetName(std::string_view text) {
  name = EngineString(text);
  kConnectorName.Log({text});
}

// Closes this client's own connection and cancels rejoining. The handle stays set until
// OnPeerDetached clears it.
void ClientReplica::Disconnect() {
  ConnectionManager* connections = SessionConnections();
  if (handle < 32 || connections == nullptr) {
    kNoConnectionToClose.Log();
    return;
  }
  kConnectorClose.Log({EngineString::Format("slot %u generation %u", SlotIndexOf(handle), GenerationOf(handle)).View()});
  leaving_ = true;
  StopRejoin();
  core.Handshake().ClearFailureCallback();
  connections->Disconnect(handle, reason_names::Stop);
}

// Runs when the connection attaches, ahead of the join, so that a recording covers the start of
// the session.
void ClientReplica::OnPeerAttached(ConnectionHandle attached) {
  // Remembered so that a connection which came up and then went is treated as a lost host even if
  // the join was not completed.
  reached_ = true;
  if (recordingName.Empty() || core.Replicator() == nullptr) return;
  kRecording.Log({recordingName.View()});
  core.Replicator()->AddRecorder(attached, recordingName.View());
}

// Ends a successful attempt: closes the attempt and its probe, logs which attempt made it, stops
// the schedule and hands the script its connection object.
void ClientReplica::OnPeerJoined(ConnectionHandle joined) {
  kConnected.Log({EngineString::Format("slot %u generation %u", SlotIndexOf(joined), GenerationOf(joined)).View()});
  handle = joined;
  core.Handshake().ClearFailureCallback();
  attemptOpen_ = false;
  probe_.Close();
  const int64_t now = NowMs();
  // The log lines read the schedule and the attempt number, so they come before both are reset
  // below.
  if (rejoin_.Active()) {
    if (joinedOnce_) {
      kRejoined.Log({hostText_.View(), std::to_string(attempt_), Seconds(rejoin_.SinceLossMs(now))});
    } else {
      kJoinedOnAttempt.Log({hostText_.View(), std::to_string(attempt_), Seconds(now - firstTryMs_)});
    }
  }
  StopRejoin();
  // From here on a failure is worded as a lost session, and later attempts as rejoining.
  joinedOnce_ = true;
  attempt_ = 0;
  // Last, because the script's handler runs at once and may disconnect or join again; it must find
  // the new state complete.
  MakeConnectionObject<RemoteNetObjectScript>(this, joined, session_events::Connected);
}

// Sorts a detach into one of three ends: the process is stopping, an attempt failed before its
// join, or a running session was lost. The order matters, since a stop would otherwise look like a
// loss and start a rejoin.
void ClientReplica::OnPeerDetached(ConnectionHandle detached) {
  recordingName = EngineString();
  kDisconnected.Log({EngineString::Format("slot %u generation %u", SlotIndexOf(detached), GenerationOf(detached)).View()});
  ConnectionManager* connections = SessionConnections();
  // Without a session the reason counts as unspecified.
  const EngineString reason =
      connections != nullptr ? connections->ReasonNameOfPeer(detached) : EngineString(reason_names::Unspecified);
  handle = 0;
  // Checked before the attempt and the loss are handled, since both could report an error or
  // schedule a retry.
  const bool stopped = LeavesWithTheStop();
  const bool wasJoined = core.NetPeer().Joined();
  if (!wasJoined) core.Handshake().ClearFailureCallback();
  if (stopped) {
    // The process stops every connection: no attempt's end, no rejoin.
    attemptOpen_ = false;
  } else if (attemptOpen_) {
    // An attempt whose connection came up and went before the join.
    EndAttempt(reason.View());
  } else if (wasJoined || reached_) {
    // A host lost (not left by this side): tried again for a while.
    HostLost(reason.View());
  }
  // Incoming traffic is held once the host is gone for good; while a
  // rejoin is scheduled the frame's steps (which drive it) go on.
  if (connections != nullptr && !rejoin_.Active() && !probing_) connections->SetGlobalPeerFlag(true);
  // Connect registers the replica again for each attempt, so giving up the place here does not
  // hinder a rejoin.
  if (SessionManager* manager = SessionManager::Instance()) {
    if (manager->HostReplica() == this) manager->SetHostReplica(nullptr);
  }
}

// --- HostReplica --------------------------------------------------------------------------------

HostReplica::HostReplica() {
  g_hostReplicaActive = 1;
  ConnectionManager* connections = SessionConnections();
  // Without a session the core stays unbound, and Listen then fails with that cause.
  if (connections == nullptr) return;
  core.Init(ScriptRef(), connections, true);
  if (SessionManager* manager = SessionManager::Instance()) manager->SetHostReplica(this);
  connections->Transport()->ResetConnections();
}

HostReplica::~HostReplica() {
  if (SessionManager* manager = SessionManager::Instance()) {
    // Clears the registration only while it is still this replica's.
    if (manager->HostReplica() == this) manager->SetHostReplica(nullptr);
  }
  replyObject.Reset();
  queryHandler.Reset();
}

bool IsHostReplicaActive() { return g_hostReplicaActive != 0; }

EngineString HostListenFailure() { return g_listenFailure; }

EngineString JoinFailure() { return g_joinFailure; }

// Sets the flag and returns; the client replica ends its join on its next frame step, not during
// this call.
void StopJoining() { g_joinsStopped = true; }

// Opens the host's socket and begins to serve. It returns the bound address, or an empty text on
// failure, with the cause left for HostListenFailure. A step that fails returns before the listen
// socket is set.
EngineString HostReplica::Listen(std::string_view addressText) {
  g_listenFailure = EngineString();
  ConnectionManager* connections = SessionConnections();
  if (connections == nullptr || !core.IsBound()) {
    g_listenFailure = kNoSession;
    return EngineString();
  }
  connections->SetGlobalPeerFlag(false);
  core.NetPeer().PublishRegistry();
  connections->PrepareTransport();
  const NetEndpoint address = NetEndpoint::FromText(addressText);
  if (address.Empty()) {
    kListenParse.Log({addressText});
    // A string view need not end in a null character, so its length is passed along with its
    // pointer.
    g_listenFailure = EngineString::Format("%.*s is not an address", static_cast<int>(addressText.size()),
                                           addressText.data());
    return EngineString();
  }
  ClearLastSocketFailure();
  socketIndex = connections->OpenSocket(address);
  if (socketIndex == -1) {
    g_listenFailure = EngineString::Format("%s: %.*s", address.Describe().CStr(),
                                           static_cast<int>(SocketFailureCause().size()), SocketFailureCause().data());
    kListenSocket.Log({g_listenFailure.View()});
    return EngineString();
  }
  // Said once the socket is open: a host that says it hosts can be joined.
  kListen.Log({addressText});
  core.SetOwner(Self());
  connections->UseSocket(socketIndex);
  SmallList8 defaults;
  // Connections to the listen socket start with the handshake alone; further handlers are chosen
  // later by role.
  defaults.FindOrAdd(kHandshakeKey, &core.Handshake());
  connections->SetDefaultHandlers(&defaults);
  // The handlers and the listen socket are in place before serving is switched on below, so the
  // first request answered already meets the handshake.
  connections->SetListenSocket(socketIndex);
  // A host that listens answers the connect requests that reach it.
  connections->Transport()->SetServing(true);
  // Runs the script's handler before Listen returns, with the socket already open.
  Raise(session_events::Listening, nullptr, 0);
  NetEndpoint bound;
  return connections->GetSocketAddress(&bound, socketIndex) ? bound.Describe() : EngineString();
}

EngineString HostReplica::Query(std::string_view text) {
  kHostQuery.Log({text});
  return EngineString();
}

void HostReplica::Stop() {
  g_hostReplicaActive = 0;
  kStopped.Log();
  if (ConnectionManager* connections = SessionConnections()) connections->DisconnectAll(reason_names::Stop);
  if (SessionManager* manager = SessionManager::Instance()) {
    if (manager->HostReplica() == this) manager->SetHostReplica(nullptr);
  }
  // Raised last, after the connections were told to stop and the registration was given up, so the
  // handler sees a host that has ended.
  Raise(session_events::Stopped, nullptr, 0);
}

// Roles outside 1 to 5 are ignored. Role 2 holds incoming traffic for the whole session, roles 1,
// 3 and 4 let it through, and role 5 is recorded without touching the flag.
void HostReplica::SetRole(int32_t role) {
  if (role < 1 || role > 5) return;
  ConnectionManager* connections = SessionConnections();
  if (connections != nullptr && role != 5) connections->SetGlobalPeerFlag(role == 2);
  mode = role;
}

// The sender whose message is being handled. Outside of that, or once the sender's connection is
// no longer established, the result is an empty reference.
PeerRef HostReplica::GetCurrentSender() const {
  const ConnectionHandle sender = const_cast<ReplicaCore&>(core).NetPeer().CurrentSender();
  ConnectionManager* connections = SessionConnections();
  if (sender == 0 || connections == nullptr || !connections->IsEstablished(sender)) return PeerRef{};
  return PeerRef{1, sender};
}

PeerRef HostReplica::GetServerAddress() const {
  ConnectionManager* connections = SessionConnections();
  if (handle < 32 || connections == nullptr || !connections->IsEstablished(handle)) return PeerRef{};
  return PeerRef{1, handle};
}

void HostReplica::SendText(const PeerRef& id, std::string_view text) {
  ClassTableChannel* channel = ClassTableChannel::Get();
  if (id.isHandle == 0 || channel == nullptr) return;
  channel->SendText(id.value, text);
}

void HostReplica::CloseConnection(const PeerRef& id) {
  ConnectionManager* connections = SessionConnections();
  if (id.isHandle == 0 || connections == nullptr) return;
  connections->Disconnect(id.value, reason_names::Stop);
}

uint64_t HostReplica::GetTime() const {
  return core.Replicator() != nullptr ? core.Replicator()->SessionTime() : 0;
}

bool HostReplica::StartRecording(const PeerRef& id, std::string_view fileName) {
  if (id.isHandle == 0 || core.Replicator() == nullptr) return false;
  // The recorder must exist before a header can be written for it, hence this order.
  if (!core.Replicator()->AddRecorder(id.value, fileName)) return false;
  // A connection past its Welcome gives no start state: the header goes
  // out now, or the recording would take nothing.
  if (core.NetPeer().Welcomed(id.value)) core.Replicator()->WriteRecorderHeader(id.value);
  return true;
}

void HostReplica::StopRecording(const PeerRef& id) {
  if (id.isHandle != 0 && core.Replicator() != nullptr) core.Replicator()->RemoveRecorder(id.value);
}

void HostReplica::OnPeerJoined(ConnectionHandle joined) {
  // The host's counterpart of the client's connected event, with an object that can also change
  // the connection's role or close it.
  MakeConnectionObject<ConnectionViewScript>(this, joined, session_events::Joined);
}

void HostReplica::NotifyPeerId(ConnectionHandle attached) {
  ScriptRef id;
  // A script event takes an object, so the reference is boxed first; if that fails, no event is
  // raised.
  if (!PeerAddressScript::Box(&id, PeerRef{1, attached})) return;
  ScriptValue argument;
  argument.SetObject(id.Get());
  Raise(session_events::PeerId, &argument, 1);
}

// Answers a query in one pass: read the value, run the script's handler, keep its result and have
// the transport send it. No connection is needed, and the handler runs inside this call.
void HostReplica::OnQuery(const NetEndpoint& from, BitReader* reader) {
  // Without a live handler the query is dropped unread and the sender gets no answer.
  if (queryHandler.Get() == nullptr || queryHandler->IsDestroyed()) return;
  ScriptValue value;
  if (!ReadQueryBody(reader, kQueryClassName, kQueryValueKey, from, core.Serializer(), &value)) {
    // The error text has to be logged before it is released. A query refused without an error flag
    // is dropped without a log line.
    if (reader->errorFlag) kQueryUnreadable.Log({from.Describe().View(), GetReaderErrorText()});
    reader->ReleaseErrorText();
    return;
  }
  ScriptClass* handlerClass = ScriptVm::ClassOfObject(queryHandler.Get());
  ScriptVm* vm = handlerClass != nullptr ? handlerClass->Vm() : nullptr;
  if (vm == nullptr) return;
  ScriptValue result;
  vm->InvokeByHash(queryHandler.Get(), session_events::QueryHandler, 1, &value, &result);
  // Held in a member because WriteReply serializes it when the send calls back, after the local
  // result has done its work.
  replyObject = ScriptRef(result.AsObject());
  // A handler that returns nothing thereby declines to answer.
  if (replyObject.Get() == nullptr || replyObject->IsDestroyed()) return;
  kReplySent.Log({std::to_string(NextSequenceId()), kQueryClassName});
  if (ConnectionManager* connections = SessionConnections()) connections->SendOutOfBandReply(this, socketIndex, from);
}

bool HostReplica::WriteReply(BitWriter* writer, const NetEndpoint&) {
  return WriteQueryBody(writer, kQueryReplyClassName, kQueryReplyValueKey, replyObject.Get(), core.Serializer());
}

// --- Connection objects ------------------------------------------------------------------------------

ConnectionManager* NetObjectFields::Connections() const {
  // A connection object only watches the replica's core, which may have gone while a script still
  // holds the object, so the core is asked for and checked on each use.
  ReplicaCore* core = Core();
  return core != nullptr ? core->Connections() : nullptr;
}

// The condition for acting on the connection. True also implies that Connections() is not null.
bool NetObjectFields::IsLive() const {
  ConnectionManager* connections = Connections();
  return connections != nullptr && handle >= 32 && connections->IsEstablished(handle);
}

// Accepts two forms of message. A call reference already names target, member and values and is
// sent as it is. A plain message object is turned into a call: its class is the target, its first
// remote method the member, and its fields the arguments. In both forms the target class must have
// been given a call-target slot, or the call is refused.
bool NetObjectFields::Call(const ScriptRef& message) {
  ReplicaCore* core = Core();
  if (!IsLive() || core == nullptr) {
    kCallNotUp.Log({EngineString::Format("slot %u generation %u", SlotIndexOf(handle), GenerationOf(handle)).View()});
    return false;
  }
  // A call reference (what scripts pass) names its target, the member and
  // the values; the call goes to its target's class.
  RpcCall referenced;
  if (RemoteCall::FromScriptCall(&referenced, message)) {
    const uint8_t index = core->NetPeer().FindCallTarget(referenced.target.GetClass().Get());
    if (index == kNoCallTarget) {
      kNoTargetIndex.Log();
      return false;
    }
    return core->NetPeer().SendRemoteCall(handle, index, referenced);
  }
  ScriptObject* object = message.Get();
  ScriptClass* scriptClass = object != nullptr && !object->IsDestroyed() ? ScriptVm::ClassOfObject(object) : nullptr;
  const uint8_t index = scriptClass != nullptr ? core->NetPeer().FindCallTarget(scriptClass) : kNoCallTarget;
  if (index == kNoCallTarget) {
    kNoTargetIndex.Log();
    return false;
  }
  const ClassLayout* layout = platform::FindLayout(scriptClass);
  if (layout == nullptr) return false;
  // The message class's first remote method; the message's fields, in
  // order, are its arguments.
  RpcCall call;
  call.target = ClassOrObjectRef::FromClass(ClassRef::FromClass(scriptClass));
  // Members are searched in layout order and the search stops at the first remote method, so
  // further remote methods of a message class are not reached this way.
  for (int32_t m = 0; m < layout->MemberCount(); ++m) {
    const MemberInfo* member = layout->Member(static_cast<uint32_t>(m));
    const bool remote = member != nullptr && member->IsCallable() &&
                        (member->Attribute(net_attributes::RemoteMethod) != nullptr ||
                         member->Attribute(net_attributes::RemoteMethodMark) != nullptr);
    if (remote) {
      // A path entry is the member's index doubled: member 3 is pushed as 6.
      call.path.Push(static_cast<uint32_t>(m) * 2);
      for (size_t p = 0; p < member->parameters.size(); ++p) {
        // Fields are matched to parameters by name. A parameter without a field still gets an
        // empty argument, so that those after it keep their positions: for parameters a and b with
        // only a field b, the call carries an empty value and then b.
        const int32_t field = layout->FindMember(member->parameters[p].name.View());
        ScriptValue argument;
        if (field >= 0) platform::GetField(object, static_cast<uint32_t>(field), &argument);
        call.arguments.push_back(argument);
      }
      break;
    }
  }
  // No entry was pushed, so the class has no remote method and there is nothing to call.
  if (call.path.count == 0) {
    kNoTargetIndex.Log();
    return false;
  }
  return core->NetPeer().SendRemoteCall(handle, index, call);
}

void NetObjectFields::OnPeerDetached(ConnectionHandle detached) {
  // The listener hears of other connections too; only the object's own is passed on to its script.
  if (detached != handle) return;
  ConnectionManager* connections = Connections();
  const EngineString reason = connections != nullptr ? connections->ReasonNameOfPeer(detached) : EngineString();
  kConnectionGone.Log(
      {EngineString::Format("slot %u generation %u", SlotIndexOf(detached), GenerationOf(detached)).View(),
       reason.View()});
  const ScriptRef self = Self();
  ScriptClass* scriptClass = self.Get() != nullptr ? ScriptVm::ClassOfObject(self.Get()) : nullptr;
  ScriptVm* vm = scriptClass != nullptr ? scriptClass->Vm() : nullptr;
  if (vm == nullptr) return;
  ScriptValue argument = ScriptValue::FromString(reason.View());
  ScriptValue result;
  // Runs the script's disconnected handler at once, with the reason's name as text.
  vm->InvokeByHash(self.Get(), session_events::Disconnected, 1, &argument, &result);
}

// Applies a role to one connection: records it, swaps the handlers and notes the change in a
// running recording. A connection that is not up or a role outside 1 to 4 changes nothing.
void ConnectionView::SetRole(int32_t newRole) {
  if (!IsLive()) {
    (role == 2 ? kRoleNotUpExpected : kRoleNotUp)
        .Log({EngineString::Format("slot %u generation %u", SlotIndexOf(handle), GenerationOf(handle)).View()});
    return;
  }
  if (newRole < 1 || newRole > 4) return;
  kRole.LogInt(newRole);
  role = newRole;
  ReplicaCore* core = Core();
  ConnectionManager* connections = Connections();
  if (core == nullptr || connections == nullptr) return;
  // Roles 1 and 2 get the reduced set of handlers, roles 3 and 4 the full one.
  connections->SwapHandlers(handle, newRole <= 2 ? core->HandlersReduced() : core->HandlersFull());
  EntityReplicator* replicator = core->Replicator();
  // The full set either way; role 3 holds the client's entity events back,
  // role 4 lets them through again.
  if (newRole >= 3 && replicator != nullptr) replicator->SetClientEventsMuted(handle, newRole == 3);
  // The role change becomes part of the connection's recording, if it has one.
  if (Recorder* recorder = replicator != nullptr ? replicator->FindRecorder(handle) : nullptr)
    recorder->AddSessionEvent(newRole);
}

bool ConnectionView::Disconnect(std::string_view reason) {
  ConnectionManager* connections = Connections();
  // IsLive is false without a connection manager, so the pointer needs no check of its own below.
  if (!IsLive()) {
    kNotEstablished.Log({EngineString::Format("slot %u generation %u", SlotIndexOf(handle), GenerationOf(handle)).View()});
    return false;
  }
  connections->Disconnect(handle, reason);
  return true;
}

bool ConnectionView::HasRecentEvents() const {
  ConnectionManager* connections = Connections();
  return connections != nullptr && connections->PeerStatus(handle).recentEvents != 0;
}

PeerStatsEntry ConnectionView::GetPeerStats() const {
  ReplicaCore* core = Core();
  return core != nullptr ? core->PeerStats().GetEntry(handle) : PeerStatsEntry{};
}

EngineString ConnectionView::GetAddress() const {
  ConnectionManager* connections = Connections();
  // Asks for a slot rather than an established connection, so the address can be read while a
  // connection is still coming up or closing.
  if (connections == nullptr || connections->FindSlot(handle) == nullptr) return EngineString();
  return connections->GetSlotEndpoint(handle).Describe();
}

PeerRef NetObjectFields::GetLocalId() const {
  ReplicaCore* core = Core();
  // Without a core the reference is still marked as a handle, with the id 0.
  return PeerRef{1, core != nullptr ? core->NetPeer().LocalPeerId() : 0u};
}

uint64_t NetObjectFields::GetTime() const {
  ReplicaCore* core = Core();
  // The session's clock as the replicator keeps it, or 0 while there is none.
  return core != nullptr && core->Replicator() != nullptr ? core->Replicator()->SessionTime() : 0;
}

uint64_t NetObjectFields::GetPeerTime() const {
  ReplicaCore* core = Core();
  ScriptObjectSerializer* serializer = core != nullptr ? core->Serializer() : nullptr;
  const ReplicaEventSink* sink = serializer != nullptr ? serializer->EventSink() : nullptr;
  // The sink is reached through the core, so a sink that is not null also means that the core is
  // there for the line below.
  if (sink == nullptr) return 0;
  // The sink's time for the local peer is an offset, and the core's time base is added to it.
  return core->TimeBase() + sink->PeerTime({1, core->NetPeer().LocalPeerId()});
}

}  // namespace engine
