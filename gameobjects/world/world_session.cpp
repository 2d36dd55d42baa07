/*
 * Runs the session of the start world, either as a loopback inside the process whose connection
 * object goes to the scripts, or as a link that exchanges characters' places with other processes.
 * One heap state behind `g_session` holds whichever form is running; the own character's place and
 * the failure text live beside it and outlast it. Starting builds the state, and each step checks
 * for failures, hands the own place to the link and lets it match its peers to the live
 * connections. The link's payload methods do the exchange as a packet sink of the connection
 * manager. Ending takes everything down in a fixed order, because the link points into the session
 * manager's connections.
 */
#include "gameobjects/world/world_session.h"
#include "gameobjects/world/world_session_link.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "core/entity/entity.h"
#include "core/globals/config_variable.h"
#include "core/startup/program_entry.h"
#include "engine/application.h"
#include "engine/hash.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "engine/time.h"
#include "net/session/connection_manager.h"
#include "net/session/loopback_session.h"
#include "net/session/session_manager.h"
#include "net/transport/transport_settings.h"
#include "net/session/path_text.h"
#include "net/session/session_secret.h"
#include "net/session/session_objects.h"
#include "net/session/session_script_parts.h"
#include "net/transport/net_endpoint.h"
#include "platform/os/sockets.h"
#include "platform/scriptvm/class_layout.h"

namespace engine {

// With these defaults a run plays locally and opens no session with other processes.
StringVariable SessionModeVariable("session.mode", "local");
StringVariable SessionAddressVariable("session.address");
// A wish only: SessionPlayerLimit cuts it down to what the transport can hold.
IntVariable SessionPlayersVariable("session.players", 4);
StringVariable SessionLocalAddressVariable("session.localAddress", "0.0.0.0:0");
FloatVariable SessionTraceSecondsVariable("session.traceSeconds", 0.0f);
BoolVariable SessionPlayOnAloneVariable("session.playOnAlone", false);

namespace {

constexpr LogSite kJoined(3, "session", "player {} joined from {}");
constexpr LogSite kLeft(3, "session", "player {} left");
constexpr LogSite kSeen(3, "session", "player {} appeared");
constexpr LogSite kGone(3, "session", "player {} is gone");
constexpr LogSite kFull(3, "session", "turned away {}: the session holds its players (session.players)");
constexpr LogSite kNoNumber(4, "session", "turned away {}: every player number is held");
constexpr LogSite kLastSeen(3, "session", "player {} last seen at {}");
constexpr LogSite kHostGone(3, "session", "the host left");
constexpr LogSite kPlaces(3, "session", "places at {} ms: {}");
constexpr LogSite kBadMode(4, "session", "session.mode {} is none of local, host, join: playing locally");
constexpr LogSite kBadAddress(5, "session",
                              "session.address {} is no host:port with an address (such as 127.0.0.1:47330 or "
                              "localhost:47330): no session");
constexpr LogSite kNameUnknown(5, "session", "no address found for the host name '{}'");
constexpr LogSite kNameResolved(2, "session", "the host name '{}' is {}");
constexpr LogSite kHostFailed(6, "session", "{}: the run ends");
constexpr LogSite kJoinEnds(3, "session", "the join failed: the run ends (set session.playOnAlone to play on alone)");
constexpr LogSite kPlaysAlone(3, "session", "the join failed: playing on alone (session.playOnAlone)");

// The character payload: time stamps for the round trip, then the
// characters.
constexpr FieldKey kStampKey = FieldKey::Make(0x51c7a001u);
constexpr FieldKey kPlayerKey = FieldKey::Make(0x51c7a002u);
constexpr FieldKey kCountKey = FieldKey::Make(0x51c7a003u);
constexpr FieldKey kPlaceKey = FieldKey::Make(0x51c7a004u);
constexpr int32_t kMaxPlayerId = WorldSessionLink::kMaxPlayerId;
// The longest hold a payload can carry. The writer caps its value to it, and both sides pass it as
// the range of the field.
constexpr int32_t kMaxHoldMs = 65535;
constexpr int32_t kReadFailed = 1;

// The lowest bit is forced on so that a stamp is never 0, which the link reads as "no stamp yet";
// 1000 becomes 1001. The value wraps around at 32 bits, so compare two stamps only by unsigned
// subtraction.
uint32_t NowMs() { return static_cast<uint32_t>(GetTimerTicks() / 1'000'000) | 1u; }

std::string DescribePlace(const Float3& p) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.3f, %.3f, %.3f)", p.x, p.y, p.z);
  return text;
}

// Fields go out in the order ReadPlace takes them, with the same keys and sizes; change both
// together. The chain stops at the first write that fails.
bool WritePlace(BitWriter* writer, int32_t player, const Float3& p, float yaw) {
  return writer->WriteRangedInt(kPlayerKey, 0, kMaxPlayerId, player) && writer->WriteFloat(kPlaceKey, 32, p.x) &&
         writer->WriteFloat(kPlaceKey, 32, p.y) && writer->WriteFloat(kPlaceKey, 32, p.z) &&
         writer->WriteFloat(kPlaceKey, 32, yaw);
}
// The floats arrive as raw 32 bits and could hold NaN or infinity, which would go on into an
// entity's matrix, so such a place is refused. On false the outputs may be partly written and must
// not be used.
bool ReadPlace(BitReader* reader, int32_t* player, Float3* p, float* yaw) {
  return reader->ReadRangedInt(kPlayerKey, 0, kMaxPlayerId, player) && reader->ReadFloat(kPlaceKey, 32, &p->x) &&
         reader->ReadFloat(kPlaceKey, 32, &p->y) && reader->ReadFloat(kPlaceKey, 32, &p->z) &&
         reader->ReadFloat(kPlaceKey, 32, yaw) && std::isfinite(p->x) && std::isfinite(p->y) &&
         std::isfinite(p->z) && std::isfinite(*yaw);
}

}  // namespace

// --- Player numbers -------------------------------------------------------------

PlayerNumbers::PlayerNumbers(int32_t highest) : taken_(static_cast<size_t>(std::max(highest, 0)) + 1, false) {}

// Searches in a circle from the number after the last one given, so a number just freed is not
// handed out again while others are open. Returns 0 when all are held; 0 is the host's own number
// and is not given to a client. With a highest number of 0 the loop does not run, which also keeps
// the modulo from dividing by zero.
int32_t PlayerNumbers::Take() {
  const int32_t highest = static_cast<int32_t>(taken_.size()) - 1;
  for (int32_t step = 1; step <= highest; ++step) {
    // Maps the steps onto 1..highest. With highest 4 and last 3, step 1 gives (3 + 0) % 4 + 1 = 4
    // and step 2 gives (3 + 1) % 4 + 1 = 1.
    const int32_t number = (last_ + step - 1) % highest + 1;
    if (taken_[static_cast<size_t>(number)]) continue;
    taken_[static_cast<size_t>(number)] = true;
    last_ = number;
    ++held_;
    return number;
  }
  return 0;
}

void PlayerNumbers::Free(int32_t number) {
  // A number that is not held, 0 included, is ignored, so `held_` is not counted down twice for
  // one player.
  if (!Held(number)) return;
  taken_[static_cast<size_t>(number)] = false;
  --held_;
}

// The range is checked before the index is used; 0 and negative numbers count as not held.
bool PlayerNumbers::Held(int32_t number) const {
  return number > 0 && number < static_cast<int32_t>(taken_.size()) && taken_[static_cast<size_t>(number)];
}

// --- The characters' link -------------------------------------------------------------

WorldSessionLink::WorldSessionLink(ConnectionManager* connections, bool host, int32_t limit)
    : connections_(connections), host_(host), limit_(limit), self_(host ? 0 : -1) {}

// The connections hold this object as their sink, so it is taken off each of them before it goes.
// The last places are logged for players who left earlier too, since Remove keeps their records
// and releases only their entities.
WorldSessionLink::~WorldSessionLink() {
  for (const LinkPeer& peer : peers_) connections_->RemovePacketSink(peer.handle, 1, this);
  for (auto& [player, character] : characters_) {
    kLastSeen.Log({std::to_string(player), DescribePlace(character.seen.position)});
    if (character.entity != nullptr) character.entity->Release();
  }
}

// Runs once a step in three passes: allow each peer one payload, drop the peers whose connection
// is gone, then take up established connections that are not peers yet. Dropping first frees
// places and player numbers for those who join in the same step.
void WorldSessionLink::Step() {
  for (LinkPeer& peer : peers_) peer.due = true;
  // The index moves on only for a peer that stays, because erasing shifts the next peer into
  // position i. Drop runs before the erase, as it still reads the peer.
  for (size_t i = 0; i < peers_.size();) {
    if (connections_->IsEstablished(peers_[i].handle)) {
      ++i;
      continue;
    }
    Drop(peers_[i]);
    peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (int32_t index = 0; index < kConnectionSlots; ++index) {
    const ConnectionHandle handle = connections_->HandleOfIndex(index);
    if (!connections_->IsEstablished(handle) || Find(handle) != nullptr) continue;
    // The limit is checked before a number is taken, so a connection turned away here has nothing
    // to give back.
    if (host_ && static_cast<int32_t>(peers_.size()) >= limit_) {
      kFull.Log({connections_->GetSlotEndpoint(handle).Describe().View()});
      connections_->Disconnect(handle, reason_names::SessionFull);
      continue;
    }
    // A client links to one connection, its host, and leaves other connections alone.
    if (!host_ && !peers_.empty()) continue;
    LinkPeer peer;
    peer.handle = handle;
    if (host_) {
      peer.player = numbers_.Take();
      if (peer.player == 0) {
        kNoNumber.Log({connections_->GetSlotEndpoint(handle).Describe().View()});
        connections_->Disconnect(handle, reason_names::NoPlayerNumber);
        continue;
      }
    }
    // Without a sink no payload would reach this link, so the connection does not become a peer
    // and its number goes back. It is still established, so the next step tries it again.
    if (connections_->AddPacketSink(handle, 1, this) < 0) {
      numbers_.Free(peer.player);
      continue;
    }
    if (host_) kJoined.Log({std::to_string(peer.player), connections_->GetSlotEndpoint(handle).Describe().View()});
    peers_.push_back(peer);
  }
}

// Gives -1 for a connection that is no peer, and on a client for every connection, since only the
// host hands out numbers.
int32_t WorldSessionLink::PlayerOf(ConnectionHandle handle) const {
  const LinkPeer* peer = Find(handle);
  return peer != nullptr && host_ ? peer->player : -1;
}

WorldSessionStatus WorldSessionLink::Status() const {
  WorldSessionStatus status;
  status.mode = host_ ? WorldSessionMode::Host : WorldSessionMode::Join;
  status.player = self_;
  status.players = static_cast<int32_t>(peers_.size());
  status.bytesIn = bytesIn_;
  status.bytesOut = bytesOut_;
  status.worstRoundTripMs = worstRoundTripMs_;
  // Players who left are listed too, with `present` false and their last place, so a reader has to
  // check that flag.
  for (const auto& [player, character] : characters_) status.others.push_back(character.seen);
  return status;
}

// Step sets `due` and WritePayload clears it, which limits each peer to one payload per step
// however often packets are built.
bool WorldSessionLink::WantsToWrite(ConnectionHandle handle) {
  const LinkPeer* peer = Find(handle);
  return peer != nullptr && peer->due;
}

// Writes the stamps for the round trip first, then the places: the host sends everyone but the
// receiver, a client only itself. ReadPayload must take the same fields in the same order. For a
// connection that is no peer it writes nothing and reports success.
bool WorldSessionLink::WritePayload(ConnectionHandle handle, int32_t, BitWriter* writer) {
  LinkPeer* peer = Find(handle);
  if (peer == nullptr) return true;
  // Cleared before the outcome is known, so a payload that does not fit is not tried again until
  // the next step marks the peer.
  peer->due = false;
  const int32_t start = writer->cursorBit;
  const uint32_t now = NowMs();
  // How long the peer's stamp has waited here before going back. Taken at 5001 and sent back at
  // 5031, it was held 30 ms, which the peer subtracts from its measurement. Without a stamp from
  // the peer the hold is 0.
  const int32_t hold =
      peer->peerStamp != 0 ? static_cast<int32_t>(std::min<uint32_t>(now - peer->stampTakenMs, kMaxHoldMs)) : 0;
  bool ok = writer->WriteRangedUInt(kStampKey, 0, ~0u, now) &&
            writer->WriteRangedUInt(kStampKey, 0, ~0u, peer->peerStamp) &&
            writer->WriteRangedInt(kStampKey, 0, kMaxHoldMs, hold);
  if (host_) {
    // The receiver's number, then everyone else: the host and the other clients.
    int32_t count = 1;
    // The count goes out ahead of the places, so it must use the same filter as the loop that
    // writes them. With clients 1, 2 and 3 present, client 2 is told 3: the host, 1 and 3.
    for (const auto& [player, character] : characters_) count += character.seen.present && player != peer->player;
    ok = ok && writer->WriteRangedInt(kPlayerKey, 0, kMaxPlayerId, peer->player) &&
         writer->WriteRangedInt(kCountKey, 0, kConnectionSlots, std::min(count, kConnectionSlots)) &&
         WritePlace(writer, 0, own_, ownYaw_);
    int32_t written = 1;
    for (const auto& [player, character] : characters_) {
      // The cap on `written` matches the capped count, so the reader finds exactly as many places
      // as it was told.
      if (!character.seen.present || player == peer->player || written >= kConnectionSlots) continue;
      ok = ok && WritePlace(writer, player, character.seen.position, character.seen.yaw);
      ++written;
    }
  } else {
    // Until the host's first payload arrives the own number is -1, which the field's range cannot
    // hold, so 0 is sent. The host goes by the connection and ignores this number.
    ok = ok && WritePlace(writer, self_ < 0 ? 0 : self_, own_, ownYaw_);
  }
  // Bits are rounded up to whole bytes, so 13 bits count as 2. A failed write is counted as far as
  // the cursor moved.
  bytesOut_ += (writer->cursorBit - start + 7) / 8;
  return ok;
}

// Returns 0 when the payload was read, kReadFailed when it is cut short or refused, and
// kPayloadNotTaken for a connection that is no peer. The stamps are stored before the places are
// read, so they stay even when the places turn out bad.
int32_t WorldSessionLink::ReadPayload(ConnectionHandle handle, int32_t, BitReader* reader) {
  LinkPeer* peer = Find(handle);
  if (peer == nullptr) return kPayloadNotTaken;
  const int32_t start = reader->cursorBit;
  uint32_t stamp = 0, echo = 0;
  int32_t hold = 0;
  if (!reader->ReadRangedUInt(kStampKey, 0, ~0u, &stamp) || !reader->ReadRangedUInt(kStampKey, 0, ~0u, &echo) ||
      !reader->ReadRangedInt(kStampKey, 0, kMaxHoldMs, &hold))
    return kReadFailed;
  const uint32_t now = NowMs();
  // Kept for the next WritePayload to this peer, which sends the stamp back along with the time it
  // waited.
  peer->peerStamp = stamp;
  peer->stampTakenMs = now;
  if (echo != 0) {
    // An echo of 1001 read at 1061 with a hold of 20 gives a round trip of 40 ms. The unsigned
    // subtraction also holds across a wrap of the clock.
    const int64_t trip = static_cast<int64_t>(now - echo) - hold;
    // Echo and hold come from the other side, and stamps are rounded, so results below 0 or of a
    // minute and more are left out of the worst value.
    if (trip >= 0 && trip < 60'000) worstRoundTripMs_ = std::max(worstRoundTripMs_, static_cast<int32_t>(trip));
  }
  const bool read = host_ ? ReadFromClient(*peer, reader) : ReadFromHost(reader);
  bytesIn_ += (reader->cursorBit - start + 7) / 8;
  return read ? 0 : kReadFailed;
}

// The pointer goes into `peers_` and lasts only until a peer is added or erased.
WorldSessionLink::LinkPeer* WorldSessionLink::Find(ConnectionHandle handle) {
  for (LinkPeer& peer : peers_) {
    if (peer.handle == handle) return &peer;
  }
  return nullptr;
}
// The cast only reuses the search above, which changes nothing.
const WorldSessionLink::LinkPeer* WorldSessionLink::Find(ConnectionHandle handle) const {
  return const_cast<WorldSessionLink*>(this)->Find(handle);
}

// Creates the record on first use and the entity whenever the player was absent, so someone who
// comes back gets a new entity under the old record. Only a client logs the appearance; the host
// logged the join already.
void WorldSessionLink::Place(int32_t player, const Float3& p, float yaw) {
  RemoteCharacter& character = characters_[player];
  if (!character.seen.present) {
    character.seen.player = player;
    character.seen.present = true;
    if (character.entity == nullptr) character.entity = Entity::Create(("player " + std::to_string(player)).c_str());
    if (!host_) kSeen.Log({std::to_string(player)});
  }
  character.seen.position = p;
  character.seen.yaw = yaw;
  // The entity may be null; the place is still recorded for the status and the payloads.
  if (character.entity != nullptr) {
    character.entity->SetWorldMatrix(Matrix4::FromQuaternionTranslation(Quaternion::FromAxisAngle({0, 1, 0}, yaw), p));
  }
}

// Marks the character absent and releases its entity but keeps the record, with its last place.
// Because nothing is erased, callers may use this while looping over `characters_`. A second call
// for the same player does nothing and logs nothing.
void WorldSessionLink::Remove(int32_t player, bool left) {
  auto found = characters_.find(player);
  if (found == characters_.end() || !found->second.seen.present) return;
  found->second.seen.present = false;
  if (found->second.entity != nullptr) {
    found->second.entity->Release();
    found->second.entity = nullptr;
  }
  (left ? kLeft : kGone).Log({std::to_string(player)});
}

bool WorldSessionLink::ReadFromClient(const LinkPeer& peer, BitReader* reader) {
  int32_t claimed = 0;
  Float3 p;
  float yaw = 0.0f;
  // Nothing of a bad payload is applied: the character keeps its earlier place.
  if (!ReadPlace(reader, &claimed, &p, &yaw)) return false;
  // A client speaks for its own character only, whatever number it sends.
  Place(peer.player, p, yaw);
  return true;
}

// Collects all places before touching a character, so a payload cut short leaves the characters as
// they were. A complete one replaces the whole picture: if 0, 2 and 3 are known and 0, 3 and 4
// arrive, 2 is removed, 4 is created and the others move.
bool WorldSessionLink::ReadFromHost(BitReader* reader) {
  int32_t self = 0, count = 0;
  if (!reader->ReadRangedInt(kPlayerKey, 0, kMaxPlayerId, &self) ||
      !reader->ReadRangedInt(kCountKey, 0, kConnectionSlots, &count))
    return false;
  // The host decides this process's number. It replaces the starting -1 and is taken over even if
  // the places after it fail to read.
  self_ = self;
  std::vector<std::pair<int32_t, std::pair<Float3, float>>> places;
  for (int32_t i = 0; i < count; ++i) {
    int32_t player = 0;
    Float3 p;
    float yaw = 0.0f;
    if (!ReadPlace(reader, &player, &p, &yaw)) return false;
    // The own character is not made into a remote one, even if the host were to list it.
    if (player != self) places.push_back({player, {p, yaw}});
  }
  // What the host no longer sends has left.
  for (auto& [player, character] : characters_) {
    if (!character.seen.present) continue;
    const bool kept = std::any_of(places.begin(), places.end(), [&](const auto& e) { return e.first == player; });
    if (!kept) Remove(player, false);
  }
  for (const auto& [player, place] : places) Place(player, place.first, place.second);
  return true;
}

// Takes off the sink and clears what the peer brought; erasing it from `peers_` is left to Step.
void WorldSessionLink::Drop(const LinkPeer& peer) {
  connections_->RemovePacketSink(peer.handle, 1, this);
  if (host_) {
    Remove(peer.player, true);
    // The number is free once its player is gone from every list.
    numbers_.Free(peer.player);
    return;
  }
  // A client knows the others only through its host, so when that connection goes, all characters
  // go with it.
  kHostGone.Log();
  for (auto& [player, character] : characters_) Remove(player, false);
}

namespace {

constexpr std::string_view kClassName = "Greeting";
constexpr std::string_view kMethod = "Greet";
constexpr int32_t kCallTarget = 1;

// The first members serve the loopback form, those from `managerMade` on the form with other
// processes. A start fills one of `session` and `link`, and the code tells the two forms apart by
// which is set.
struct WorldSession {
  ClassRef greeting;
  ScriptRef hostOwner, clientOwner;
  std::unique_ptr<LoopbackSession> session;
  ScriptRef connection;
  // A session with other processes: the characters over the session
  // manager's connections.
  bool managerMade = false;
  // Working transport values where the settings leave the transport inert.
  std::unique_ptr<LoopbackTransportSettings> transportValues;
  std::unique_ptr<WorldSessionLink> link;
  // Cleared by the first step, so the host's socket is checked once, after the scripts had their
  // chance to open it.
  bool listenUnchecked = true;
  bool joinSettled = false;  // a failed join was acted on
};
// Owned here and null when no session runs. It is set as soon as the state exists, so that
// EndWorldSession can clean up a start that fails halfway.
WorldSession* g_session = nullptr;
// Why the last session with other processes could not run; kept after it
// ended for the program's exit code.
std::string g_sessionFailure;
// Kept outside the session, so the place may be set before one starts and carries over to the
// next.
Float3 g_ownPlace;
float g_ownYaw = 0.0f;
int64_t g_lastTraceTicks = 0;

// Every `session.traceSeconds` (off at 0): where this process's character
// is and where it sees the others, stamped with the machine's monotonic
// clock, so that processes of one machine can be compared.
void TracePlaces(const WorldSessionLink& link) {
  const float every = SessionTraceSecondsVariable.Value();
  // Written as a negated comparison so that NaN turns the trace off as well as 0 and negative
  // values do.
  if (!(every > 0.0f)) return;
  const int64_t now = GetTimerTicks();
  // A last time of 0 means no trace yet, so the first one comes at once. After that the interval
  // is compared in timer ticks: seconds times ticks per second.
  if (g_lastTraceTicks != 0 &&
      static_cast<double>(now - g_lastTraceTicks) < static_cast<double>(every) * static_cast<double>(GetTimerFrequency()))
    return;
  g_lastTraceTicks = now;
  const WorldSessionStatus status = link.Status();
  // A client that has no number yet writes no line. The time was already taken, so it waits a full
  // interval before it tries again.
  if (status.player < 0) return;
  std::string text = "player " + std::to_string(status.player) + " " + DescribePlace(g_ownPlace) + " here";
  for (const SessionCharacter& other : status.others) {
    if (other.present) text += "; player " + std::to_string(other.player) + " " + DescribePlace(other.position);
  }
  kPlaces.Log({std::to_string(now * 1000 / GetTimerFrequency()), text});
}

// Host or join over the process's session manager (made here when no
// module made it); the script opens the socket.
bool StartNetworkSession(WorldSessionMode mode) {
  // The state is published first, so the failure path below can hand it to EndWorldSession. A true
  // result means the link stands, not that a socket is open or a host was reached.
  auto* state = new WorldSession();
  g_session = state;
  state->transportValues = std::make_unique<LoopbackTransportSettings>();
  // A session manager that is already up is used as it is. `managerMade` records that this session
  // created one, and only then does the end destroy it.
  if (!SessionManager::IsUp()) {
    if (!SessionManager::Create()) {
      EndWorldSession();
      return false;
    }
    state->managerMade = true;
  }
  // The link keeps a pointer to the manager's connections, so it must be destroyed before the
  // manager.
  state->link = std::make_unique<WorldSessionLink>(&SessionManager::Instance()->Connections(),
                                                   mode == WorldSessionMode::Host,
                                                   SessionPlayerLimit(SessionPlayersVariable.Value()));
  return true;
}

// The class, made once per VM: its remote method, declared for a script to
// implement.
ClassRef GreetingClass(ScriptVm* vm) {
  // A second session on the same VM finds the class here and does not add its method again.
  if (ScriptClass* made = platform::FindClassByHash(vm, NameHash(kClassName))) return ClassRef::FromClass(made);
  ClassRef made = vm->CreateClass(kClassName);
  platform::ClassLayout* layout = platform::LayoutOf(made.Get());
  platform::MemberInfo& method = layout->AddMember(kMethod, platform::MethodMember, ScriptType::Void());
  method.AddAttribute(net_attributes::RemoteMethod);
  method.parameters.push_back({EngineString("n"), ScriptType::Int()});
  ScriptVm::DeclareMember(made->Scope(), NameHash(kMethod), nullptr);
  return made;
}

// The session's class of the client's connection to the host, built on
// the process-wide environment when the scripts run on its VM; empty
// otherwise.
ClassRef ConnectionClass(ScriptVm* vm) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr || environment->Vm() != vm) return {};
  return RemoteNetObjectScript::BuiltClass();
}

// A connection object of the class for the client's connection.
ScriptRef ConnectionObject(const ClassRef& scriptClass, ReplicaCore* client, ConnectionHandle handle) {
  using Native = RemoteNetObjectScript::Native;
  Native* native = Native::Create();
  if (native == nullptr) return {};
  native->Bind(client);
  native->handle = handle;
  // Starts null, so if no instance comes back the returned ref holds null, and StartWorldSession
  // treats that as a failed start.
  ScriptObject* made = nullptr;
  RemoteNetObjectScript::CreateScriptInstance(&made, nullptr, &scriptClass, native);
  Native::Release(native);
  return ScriptRef::Adopt(made);
}

// The first IPv4 address of a host name, as dotted text; empty (logged)
// when the system knows none.
void TakeFirstAddress(void* context, const void* address, uint32_t length) {
  auto* found = static_cast<NetEndpoint*>(context);
  // Called for each address; the first that converts stays. One that does not convert leaves
  // `found` empty, so the next gets its turn.
  if (!found->Empty()) return;
  NetEndpoint endpoint;
  endpoint.kind = EndpointKind::Ipv4;
  if (endpoint.FromSockaddr(address, static_cast<int32_t>(length))) *found = endpoint;
}
std::string LookUpHostName(const std::string& name) {
  NetEndpoint found;
  if (platform::ResolveHostName(name.c_str(), true, &TakeFirstAddress, &found) != 0 || found.Empty()) {
    kNameUnknown.Log({name});
    return {};
  }
  // The highest byte is the first part of the dotted text: 0x7F000001 gives 127.0.0.1.
  const uint32_t a = found.ipv4;
  const std::string text = std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
                           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
  kNameResolved.Log({name, text});
  return text;
}

// A join that ended without a connection (its one line says why) ends the
// run, and the program's exit code tells it, unless the settings ask to
// play on alone.
void CheckJoinEnded(WorldSession* state) {
  // The failure text stays set once a join has failed, and this runs every step, so the flag keeps
  // the log line and the quit request to one each.
  if (state->joinSettled) return;
  const EngineString failed = JoinFailure();
  if (failed.Empty()) return;
  state->joinSettled = true;
  if (SessionPlayOnAloneVariable.Value()) {
    kPlaysAlone.Log();
    return;
  }
  g_sessionFailure = std::string(failed.View());
  kJoinEnds.Log();
  if (Application* app = GetCurrentApplication()) app->RequestQuit();
}

// A host whose script opened no socket plays with nobody: the run ends,
// saying why, and the program's exit code tells it.
void CheckHostListens() {
  SessionManager* manager = SessionManager::Instance();
  // A socket number of 0 or more means the host listens and there is nothing to report.
  if (manager == nullptr || manager->Connections().ListenSocket() >= 0) return;
  const EngineString why = HostListenFailure();
  // If the listen attempt left a reason, that is used; with no reason the text names the
  // configured address and says that no script listened.
  g_sessionFailure = "the host could not open its socket on " +
                     (why.Empty() ? std::string(SessionAddressVariable.Value().View()) + ": no script listened"
                                  : std::string(why.View()));
  kHostFailed.Log({g_sessionFailure});
  if (Application* app = GetCurrentApplication()) app->RequestQuit();
}

}  // namespace

// Matches whole words in lower case: an empty text means local, while "Host" is Invalid.
WorldSessionMode ParseWorldSessionMode(std::string_view text) {
  if (text.empty() || text == "local") return WorldSessionMode::Local;
  if (text == "host") return WorldSessionMode::Host;
  if (text == "join") return WorldSessionMode::Join;
  return WorldSessionMode::Invalid;
}

WorldSessionMode WorldSessionModeSetting() { return ParseWorldSessionMode(SessionModeVariable.Value().View()); }

namespace {

// `host:port` split at its last colon: a host of letters, digits, dots and
// dashes and a port 0..65535; false for anything else.
bool SplitSessionAddress(std::string_view address, std::string_view* host, std::string_view* port) {
  const size_t colon = address.rfind(':');
  // Refuses a text with no colon, nothing before it, nothing after it, or more than 255
  // characters. The two results are views into `address` and last only as long as its text.
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= address.size() || address.size() > 255)
    return false;
  *host = address.substr(0, colon);
  *port = address.substr(colon + 1);
  // Five digits at most keep std::stoi below from overflowing: 99999 still converts and is then
  // refused as above 65535.
  if (port->size() > 5 || !std::all_of(port->begin(), port->end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  if (std::stoi(std::string(*port)) > 65535) return false;
  // A colon left in the host is refused here, so "::1:80" splits into "::1" and "80" and fails.
  return std::all_of(host->begin(), host->end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
  });
}

}  // namespace

// Returns an empty text when the settings can be used, otherwise the reason they cannot. It looks
// up no host name, so a well-formed name that does not exist passes here and fails later in
// StartWorldSession.
std::string CheckSessionSettings() {
  const std::string_view modeText = SessionModeVariable.Value().View();
  const WorldSessionMode mode = ParseWorldSessionMode(modeText);
  if (mode == WorldSessionMode::Invalid)
    return "session.mode '" + std::string(modeText) + "' is none of local, host, join";
  if (mode == WorldSessionMode::Local) return {};
  const std::string_view address = SessionAddressVariable.Value().View();
  std::string_view host, port;
  if (!SplitSessionAddress(address, &host, &port)) {
    std::string why = "session.address ";
    if (address.empty()) {
      why.append("is not set");
    } else {
      why.append("'").append(address).append("' is no host:port");
    }
    why.append(" (such as 127.0.0.1:47330 or localhost:47330; session.mode ").append(modeText).append(" needs one)");
    return why;
  }
  // A host of digits and dots alone is meant as an IPv4 address and must parse as one now.
  // "localhost" has other characters and skips this test.
  const bool numeric = host.find_first_not_of("0123456789.") == std::string_view::npos;
  if (numeric && NetEndpoint::FromText("udp://" + std::string(address)).Empty())
    return "session.address '" + std::string(address) + "': " + std::string(host) + " is no IPv4 address";
  // Port 0 is refused for a join only, which has to know where the host listens.
  if (mode == WorldSessionMode::Join && port == "0")
    return "session.address '" + std::string(address) + "': a join needs the host's port, not 0";
  // Only a join is refused for a missing secret; for a host this check passes, and
  // PrepareSessionSecret deals with it at the start.
  if (mode == WorldSessionMode::Join && net_settings::PacketSecurity.Value() &&
      session_settings::SessionSecret.Value().Empty())
    return "session.secret is not set: a join under net.transport.packetSecurity needs the host's join code or "
           "secret (or packet security off on both sides)";
  return {};
}

std::string SessionEndpointText(std::string_view address) {
  std::string_view host, port;
  if (!SplitSessionAddress(address, &host, &port)) return {};
  // A name ("localhost", a machine's name) is looked up here: the transport
  // takes numeric addresses before its network is started, and the session
  // needs the address before then.
  std::string numeric(host);
  if (host.find_first_not_of("0123456789.") != std::string_view::npos) {
    numeric = LookUpHostName(numeric);
    if (numeric.empty()) return {};
  }
  const std::string text = "udp://" + numeric + ":" + std::string(port);
  // Parsed only to check it; the caller gets the text.
  const NetEndpoint endpoint = NetEndpoint::FromText(text);
  if (endpoint.Empty()) return {};
  return text;
}

// The first clamp keeps the peer count at 1 or more, so the bounds of the second stay in order.
// With room for 8 peers, asking for 100 gives 8 and asking for 0 gives 1.
int32_t SessionPlayerLimit(int32_t asked) {
  const int32_t peers = std::clamp(net_settings::PeerCount.Value(), 1, kConnectionSlots);
  return std::clamp(asked, 1, peers);
}

// Only stores the values; the link gets them in the next StepWorldSession.
void SetWorldSessionCharacter(const Float3& position, float yaw) {
  g_ownPlace = position;
  g_ownYaw = yaw;
}

std::vector<std::pair<std::string, std::string>> WorldSessionScriptGlobals() {
  // Empty for a loopback session and for none, so scripts can tell by these globals that other
  // processes are involved.
  if (g_session == nullptr || g_session->link == nullptr) return {};
  const bool host = g_session->link->Status().mode == WorldSessionMode::Host;
  std::string local = SessionEndpointText(SessionLocalAddressVariable.Value().View());
  // Any local address and a port the system picks, used when the setting gives no usable endpoint.
  if (local.empty()) local = "udp://0.0.0.0:0";
  return {{"SessionMode", host ? "host" : "join"},
          {"SessionAddress", SessionEndpointText(SessionAddressVariable.Value().View())},
          {"SessionLocalAddress", local}};
}

WorldSessionStatus GetWorldSessionStatus() {
  if (g_session == nullptr || g_session->link == nullptr) return {};
  return g_session->link->Status();
}

// Both statuses carry running totals, so the rates are their difference over the time between
// them: 3000 bytes after 1000, over 2 seconds, is 1000 B/s.
std::string DescribeHostStatus(const WorldSessionStatus& now, const WorldSessionStatus& before, double seconds) {
  // At least a millisecond, so two statuses taken at the same moment do not divide by zero.
  const double span = seconds > 1e-3 ? seconds : 1e-3;
  const auto rate = [&](int64_t a, int64_t b) { return static_cast<long long>(static_cast<double>(a - b) / span + 0.5); };
  // A negative value means nothing was measured; 0 is a real measurement and is printed.
  const std::string trip = now.worstRoundTripMs >= 0 ? "worst round trip " + std::to_string(now.worstRoundTripMs) + " ms"
                                                   : std::string("no round trip measured");
  char text[200];
  std::snprintf(text, sizeof text, "%d player%s, %lld B/s in, %lld B/s out, %s", now.players,
                now.players == 1 ? "" : "s", rate(now.bytesIn, before.bytesIn), rate(now.bytesOut, before.bytesOut),
                trip.c_str());
  return text;
}

void ResetWorldSessionRoundTrip() {
  if (g_session != nullptr && g_session->link != nullptr) g_session->link->ResetWorstRoundTrip();
}

// Returns true only when a loopback connection is ready for WorldSessionConnection. Host and join
// return false even when their session runs, so false alone is no failure; WorldSessionFailure
// tells those apart. A session still running is ended first.
bool StartWorldSession(ScriptVm* vm, int32_t maxSteps) {
  EndWorldSession();
  g_sessionFailure.clear();
  const WorldSessionMode mode = WorldSessionModeSetting();
  // Only logged: an invalid mode goes on to the loopback part below, as local does.
  if (mode == WorldSessionMode::Invalid) kBadMode.Log({SessionModeVariable.Value().View()});
  if (mode == WorldSessionMode::Host || mode == WorldSessionMode::Join) {
    if (SessionEndpointText(SessionAddressVariable.Value().View()).empty()) {
      // The start refused texts that are no host:port: what is left is a
      // name that was not found, and the run cannot play as asked.
      kBadAddress.Log({SessionAddressVariable.Value().View()});
      // The text is set before the quit is requested, so the reason is there when the run winds
      // down.
      g_sessionFailure = "session.address " + std::string(SessionAddressVariable.Value().View()) +
                         " gives no address to " + (mode == WorldSessionMode::Host ? "host on" : "join");
      if (Application* app = GetCurrentApplication()) app->RequestQuit();
      return false;
    }
    // Sealed between processes by keys agreed under the session's secret.
    if (!PrepareSessionSecret(mode == WorldSessionMode::Host)) {
      g_sessionFailure = "the session could not be keyed: no session.secret (the line above says why)";
      if (Application* app = GetCurrentApplication()) app->RequestQuit();
      return false;
    }
    StartNetworkSession(mode);
    // The scripts get no loopback connection: their session is the script's.
    return false;
  }
  // Scripts that can be handed no connection get no session.
  const ClassRef connectionClass = vm != nullptr ? ConnectionClass(vm) : ClassRef();
  if (!connectionClass) return false;
  auto* state = new WorldSession();
  g_session = state;
  state->greeting = GreetingClass(vm);
  vm->CreateObject(vm->ObjectAllocator(), state->greeting, &state->hostOwner);
  vm->CreateObject(vm->ObjectAllocator(), state->greeting, &state->clientOwner);
  state->session = std::make_unique<LoopbackSession>(state->hostOwner, state->clientOwner);
  LoopbackSession& session = *state->session;
  // From here on the state is published, so each failure goes through EndWorldSession instead of
  // deleting it directly.
  if (!session.Started()) {
    EndWorldSession();
    return false;
  }
  session.SetCallTarget(state->greeting, kCallTarget);
  // Bounded by steps: loopback answers at once.
  for (int32_t step = 0; step < maxSteps && !session.Step(); ++step) {
  }
  // If the steps ran out before the join, the connection stays empty and the check below ends the
  // session.
  if (session.Joined()) state->connection = ConnectionObject(connectionClass, session.Client(), session.ToHost());
  if (state->connection.Get() == nullptr) {
    EndWorldSession();
    return false;
  }
  return true;
}

// Empty when nothing failed. The text outlasts EndWorldSession and is cleared by the next start.
const std::string& WorldSessionFailure() { return g_sessionFailure; }

// The session keeps its own reference and drops it in EndWorldSession. Null without a session, and
// in host or join mode.
ScriptObject* WorldSessionConnection() { return g_session != nullptr ? g_session->connection.Get() : nullptr; }

// Called once a frame after the scripts' frame functions. The failure checks only request a quit
// and leave the session in place, so the link still steps in that frame.
void StepWorldSession() {
  if (g_session == nullptr) return;
  if (g_session->session != nullptr) g_session->session->Step();
  if (g_session->link != nullptr && g_session->listenUnchecked) {
    // The scripts have run: a host's has listened by now.
    g_session->listenUnchecked = false;
    if (g_session->link->Status().mode == WorldSessionMode::Host) CheckHostListens();
  }
  if (g_session->link != nullptr && !g_session->link->Host()) CheckJoinEnded(g_session);
  if (g_session->link != nullptr) {
    // Set before the link steps, so the payloads this step makes due carry the latest place.
    g_session->link->SetOwn(g_ownPlace, g_ownYaw);
    g_session->link->Step();
    TracePlaces(*g_session->link);
  }
}

// Does nothing without a session, which lets starts and failure paths call it freely. The order
// below is by dependence: what points at something goes before the thing it points at.
void EndWorldSession() {
  WorldSession* state = g_session;
  if (state == nullptr) return;
  // Cleared first, so whatever calls back in during the teardown finds no session, and a nested
  // end returns at once.
  g_session = nullptr;
  // The connection object was bound to the loopback session's client, so it is let go before that
  // session is destroyed.
  state->connection.Reset();
  state->session.reset();
  // Connections are closed while the link is still alive, and only for a session with other
  // processes.
  if (state->link != nullptr && SessionManager::IsUp()) {
    StopJoining();
    SessionManager::Instance()->Connections().DisconnectAll(reason_names::Stop);
  }
  // The link's destructor takes its sinks off the manager's connections, so it has to run before
  // the manager is destroyed. The transport values, made before the manager, go after it.
  state->link.reset();
  if (state->managerMade) SessionManager::Destroy();
  state->transportValues.reset();
  delete state;
}

}  // namespace engine
