#include "gameobjects/world/world_session.h"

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

StringVariable SessionModeVariable("session.mode", "local");
StringVariable SessionAddressVariable("session.address");
IntVariable SessionPlayersVariable("session.players", 4);
StringVariable SessionLocalAddressVariable("session.localAddress", "0.0.0.0:0");
FloatVariable SessionTraceSecondsVariable("session.traceSeconds", 0.0f);

namespace {

constexpr LogSite kJoined(3, "session", "player {} joined from {}");
constexpr LogSite kLeft(3, "session", "player {} left");
constexpr LogSite kSeen(3, "session", "player {} appeared");
constexpr LogSite kGone(3, "session", "player {} is gone");
constexpr LogSite kFull(3, "session", "turned away {}: the session holds its players");
constexpr LogSite kLastSeen(3, "session", "player {} last seen at {}");
constexpr LogSite kHostGone(3, "session", "the host left");
constexpr LogSite kPlaces(3, "session", "places at {} ms: {}");
constexpr LogSite kBadMode(4, "session", "session.mode {} is none of local, host, join: playing locally");
constexpr LogSite kBadAddress(4, "session",
                              "session.address {} is no host:port (such as 127.0.0.1:47330 or localhost:47330): "
                              "no session");
constexpr LogSite kNameUnknown(5, "session", "no address found for the host name '{}'");
constexpr LogSite kNameResolved(2, "session", "the host name '{}' is {}");
constexpr LogSite kHostFailed(6, "session", "{}: the run ends");

// The character payload: time stamps for the round trip, then the
// characters.
constexpr FieldKey kStampKey = FieldKey::Make(0x51c7a001u);
constexpr FieldKey kPlayerKey = FieldKey::Make(0x51c7a002u);
constexpr FieldKey kCountKey = FieldKey::Make(0x51c7a003u);
constexpr FieldKey kPlaceKey = FieldKey::Make(0x51c7a004u);
constexpr int32_t kMaxPlayerId = 1023;
constexpr int32_t kMaxHoldMs = 65535;
constexpr int32_t kReadFailed = 1;

uint32_t NowMs() { return static_cast<uint32_t>(GetTimerTicks() / 1'000'000) | 1u; }

std::string DescribePlace(const Float3& p) {
  char text[96];
  std::snprintf(text, sizeof text, "(%.3f, %.3f, %.3f)", p.x, p.y, p.z);
  return text;
}

struct RemoteCharacter {
  SessionCharacter seen;
  Entity* entity = nullptr;
};

// One connection's side of the character exchange.
struct LinkPeer {
  ConnectionHandle handle = 0;
  int32_t player = 0;       // the client's number (the host's side)
  uint32_t peerStamp = 0;   // the peer's last stamp, echoed back
  uint32_t stampTakenMs = 0;
  bool due = true;  // the frame's places not yet written
};

class WorldSessionLink : public PacketHandler {
 public:
  WorldSessionLink(ConnectionManager* connections, bool host, int32_t limit)
      : connections_(connections), host_(host), limit_(limit), self_(host ? 0 : -1) {}
  ~WorldSessionLink() override {
    for (const LinkPeer& peer : peers_) connections_->RemovePacketSink(peer.handle, 1, this);
    for (auto& [player, character] : characters_) {
      kLastSeen.Log({std::to_string(player), DescribePlace(character.seen.position)});
      if (character.entity != nullptr) character.entity->Release();
    }
  }

  void SetOwn(const Float3& position, float yaw) {
    own_ = position;
    ownYaw_ = yaw;
  }

  // Takes the connections that came up and lets go of those that went;
  // each peer is sent the places once a frame.
  void Step() {
    for (LinkPeer& peer : peers_) peer.due = true;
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
      if (host_ && static_cast<int32_t>(peers_.size()) >= limit_) {
        kFull.Log({connections_->GetSlotEndpoint(handle).Describe().View()});
        connections_->Disconnect(handle, "the session is full");
        continue;
      }
      if (!host_ && !peers_.empty()) continue;
      if (connections_->AddPacketSink(handle, 1, this) < 0) continue;
      LinkPeer peer;
      peer.handle = handle;
      if (host_) {
        peer.player = nextPlayer_;
        nextPlayer_ = nextPlayer_ % kMaxPlayerId + 1;
        kJoined.Log({std::to_string(peer.player), connections_->GetSlotEndpoint(handle).Describe().View()});
      }
      peers_.push_back(peer);
    }
  }

  WorldSessionStatus Status() const {
    WorldSessionStatus status;
    status.mode = host_ ? WorldSessionMode::Host : WorldSessionMode::Join;
    status.player = self_;
    status.players = static_cast<int32_t>(peers_.size());
    status.bytesIn = bytesIn_;
    status.bytesOut = bytesOut_;
    status.worstRoundTripMs = worstRoundTripMs_;
    for (const auto& [player, character] : characters_) status.others.push_back(character.seen);
    return status;
  }
  void ResetWorstRoundTrip() { worstRoundTripMs_ = -1; }

  bool WantsToWrite(ConnectionHandle handle) override {
    const LinkPeer* peer = Find(handle);
    return peer != nullptr && peer->due;
  }

  bool WritePayload(ConnectionHandle handle, int32_t, BitWriter* writer) override {
    LinkPeer* peer = Find(handle);
    if (peer == nullptr) return true;
    peer->due = false;
    const int32_t start = writer->cursorBit;
    const uint32_t now = NowMs();
    const int32_t hold = peer->peerStamp != 0 ? static_cast<int32_t>(std::min<uint32_t>(now - peer->stampTakenMs, kMaxHoldMs)) : 0;
    bool ok = writer->WriteRangedUInt(kStampKey, 0, ~0u, now) &&
              writer->WriteRangedUInt(kStampKey, 0, ~0u, peer->peerStamp) &&
              writer->WriteRangedInt(kStampKey, 0, kMaxHoldMs, hold);
    if (host_) {
      // The receiver's number, then everyone else: the host and the other clients.
      int32_t count = 1;
      for (const auto& [player, character] : characters_) count += character.seen.present && player != peer->player;
      ok = ok && writer->WriteRangedInt(kPlayerKey, 0, kMaxPlayerId, peer->player) &&
           writer->WriteRangedInt(kCountKey, 0, kConnectionSlots, std::min(count, kConnectionSlots)) &&
           WritePlace(writer, 0, own_, ownYaw_);
      int32_t written = 1;
      for (const auto& [player, character] : characters_) {
        if (!character.seen.present || player == peer->player || written >= kConnectionSlots) continue;
        ok = ok && WritePlace(writer, player, character.seen.position, character.seen.yaw);
        ++written;
      }
    } else {
      ok = ok && WritePlace(writer, self_ < 0 ? 0 : self_, own_, ownYaw_);
    }
    bytesOut_ += (writer->cursorBit - start + 7) / 8;
    return ok;
  }

  int32_t ReadPayload(ConnectionHandle handle, int32_t, BitReader* reader) override {
    LinkPeer* peer = Find(handle);
    if (peer == nullptr) return kPayloadNotTaken;
    const int32_t start = reader->cursorBit;
    uint32_t stamp = 0, echo = 0;
    int32_t hold = 0;
    if (!reader->ReadRangedUInt(kStampKey, 0, ~0u, &stamp) || !reader->ReadRangedUInt(kStampKey, 0, ~0u, &echo) ||
        !reader->ReadRangedInt(kStampKey, 0, kMaxHoldMs, &hold))
      return kReadFailed;
    const uint32_t now = NowMs();
    peer->peerStamp = stamp;
    peer->stampTakenMs = now;
    if (echo != 0) {
      const int64_t trip = static_cast<int64_t>(now - echo) - hold;
      if (trip >= 0 && trip < 60'000) worstRoundTripMs_ = std::max(worstRoundTripMs_, static_cast<int32_t>(trip));
    }
    const bool read = host_ ? ReadFromClient(*peer, reader) : ReadFromHost(reader);
    bytesIn_ += (reader->cursorBit - start + 7) / 8;
    return read ? 0 : kReadFailed;
  }

  void OnDelivery(ConnectionHandle, int32_t, bool, bool) override {}
  void OnReset(ConnectionHandle) override {}
  const char* GetName(int32_t, int32_t, int32_t) override { return "characters"; }

 private:
  LinkPeer* Find(ConnectionHandle handle) {
    for (LinkPeer& peer : peers_) {
      if (peer.handle == handle) return &peer;
    }
    return nullptr;
  }

  static bool WritePlace(BitWriter* writer, int32_t player, const Float3& p, float yaw) {
    return writer->WriteRangedInt(kPlayerKey, 0, kMaxPlayerId, player) && writer->WriteFloat(kPlaceKey, 32, p.x) &&
           writer->WriteFloat(kPlaceKey, 32, p.y) && writer->WriteFloat(kPlaceKey, 32, p.z) &&
           writer->WriteFloat(kPlaceKey, 32, yaw);
  }
  static bool ReadPlace(BitReader* reader, int32_t* player, Float3* p, float* yaw) {
    return reader->ReadRangedInt(kPlayerKey, 0, kMaxPlayerId, player) && reader->ReadFloat(kPlaceKey, 32, &p->x) &&
           reader->ReadFloat(kPlaceKey, 32, &p->y) && reader->ReadFloat(kPlaceKey, 32, &p->z) &&
           reader->ReadFloat(kPlaceKey, 32, yaw) && std::isfinite(p->x) && std::isfinite(p->y) &&
           std::isfinite(p->z) && std::isfinite(*yaw);
  }

  void Place(int32_t player, const Float3& p, float yaw) {
    RemoteCharacter& character = characters_[player];
    if (!character.seen.present) {
      character.seen.player = player;
      character.seen.present = true;
      if (character.entity == nullptr) character.entity = Entity::Create(("player " + std::to_string(player)).c_str());
      if (!host_) kSeen.Log({std::to_string(player)});
    }
    character.seen.position = p;
    character.seen.yaw = yaw;
    if (character.entity != nullptr) {
      character.entity->SetWorldMatrix(
          Matrix4::FromQuaternionTranslation(Quaternion::FromAxisAngle({0, 1, 0}, yaw), p));
    }
  }
  void Remove(int32_t player, const LogSite& site) {
    auto found = characters_.find(player);
    if (found == characters_.end() || !found->second.seen.present) return;
    found->second.seen.present = false;
    if (found->second.entity != nullptr) {
      found->second.entity->Release();
      found->second.entity = nullptr;
    }
    site.Log({std::to_string(player)});
  }

  bool ReadFromClient(const LinkPeer& peer, BitReader* reader) {
    int32_t claimed = 0;
    Float3 p;
    float yaw = 0.0f;
    if (!ReadPlace(reader, &claimed, &p, &yaw)) return false;
    // A client speaks for its own character only, whatever number it sends.
    Place(peer.player, p, yaw);
    return true;
  }

  bool ReadFromHost(BitReader* reader) {
    int32_t self = 0, count = 0;
    if (!reader->ReadRangedInt(kPlayerKey, 0, kMaxPlayerId, &self) ||
        !reader->ReadRangedInt(kCountKey, 0, kConnectionSlots, &count))
      return false;
    self_ = self;
    std::vector<std::pair<int32_t, std::pair<Float3, float>>> places;
    for (int32_t i = 0; i < count; ++i) {
      int32_t player = 0;
      Float3 p;
      float yaw = 0.0f;
      if (!ReadPlace(reader, &player, &p, &yaw)) return false;
      if (player != self) places.push_back({player, {p, yaw}});
    }
    // What the host no longer sends has left.
    for (auto& [player, character] : characters_) {
      if (!character.seen.present) continue;
      const bool kept = std::any_of(places.begin(), places.end(), [&](const auto& e) { return e.first == player; });
      if (!kept) Remove(player, kGone);
    }
    for (const auto& [player, place] : places) Place(player, place.first, place.second);
    return true;
  }

  void Drop(const LinkPeer& peer) {
    connections_->RemovePacketSink(peer.handle, 1, this);
    if (host_) {
      Remove(peer.player, kLeft);
      return;
    }
    kHostGone.Log();
    for (auto& [player, character] : characters_) Remove(player, kGone);
  }

  ConnectionManager* connections_;
  bool host_;
  int32_t limit_;
  int32_t self_;
  int32_t nextPlayer_ = 1;
  Float3 own_;
  float ownYaw_ = 0.0f;
  std::vector<LinkPeer> peers_;
  std::map<int32_t, RemoteCharacter> characters_;
  int64_t bytesIn_ = 0, bytesOut_ = 0;
  int32_t worstRoundTripMs_ = -1;
};

constexpr std::string_view kClassName = "Greeting";
constexpr std::string_view kMethod = "Greet";
constexpr int32_t kCallTarget = 1;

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
  bool listenUnchecked = true;
};
WorldSession* g_session = nullptr;
// Why the last session with other processes could not run; kept after it
// ended for the program's exit code.
std::string g_sessionFailure;
Float3 g_ownPlace;
float g_ownYaw = 0.0f;
int64_t g_lastTraceTicks = 0;

// Every `session.traceSeconds` (off at 0): where this process's character
// is and where it sees the others, stamped with the machine's monotonic
// clock, so that processes of one machine can be compared.
void TracePlaces(const WorldSessionLink& link) {
  const float every = SessionTraceSecondsVariable.Value();
  if (!(every > 0.0f)) return;
  const int64_t now = GetTimerTicks();
  if (g_lastTraceTicks != 0 &&
      static_cast<double>(now - g_lastTraceTicks) < static_cast<double>(every) * static_cast<double>(GetTimerFrequency()))
    return;
  g_lastTraceTicks = now;
  const WorldSessionStatus status = link.Status();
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
  auto* state = new WorldSession();
  g_session = state;
  state->transportValues = std::make_unique<LoopbackTransportSettings>();
  if (!SessionManager::IsUp()) {
    if (!SessionManager::Create()) {
      EndWorldSession();
      return false;
    }
    state->managerMade = true;
  }
  state->link = std::make_unique<WorldSessionLink>(&SessionManager::Instance()->Connections(),
                                                   mode == WorldSessionMode::Host,
                                                   SessionPlayerLimit(SessionPlayersVariable.Value()));
  return true;
}

// The class, made once per VM: its remote method, declared for a script to
// implement.
ClassRef GreetingClass(ScriptVm* vm) {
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
  const uint32_t hash = RemoteNetObjectScript::ClassNameHash();
  if (environment == nullptr || environment->Vm() != vm || environment->HandlerCount(hash) == 0) return {};
  return environment->BuildClass(hash);
}

// A connection object of the class for the client's connection.
ScriptRef ConnectionObject(const ClassRef& scriptClass, ReplicaCore* client, ConnectionHandle handle) {
  using Native = RemoteNetObjectScript::Native;
  Native* native = Native::Create();
  if (native == nullptr) return {};
  native->Bind(client);
  native->handle = handle;
  ScriptObject* made = nullptr;
  RemoteNetObjectScript::CreateScriptInstance(&made, nullptr, &scriptClass, native);
  Native::Release(native);
  return ScriptRef::Adopt(made);
}

// The first IPv4 address of a host name, as dotted text; empty (logged)
// when the system knows none.
void TakeFirstAddress(void* context, const void* address, uint32_t length) {
  auto* found = static_cast<NetEndpoint*>(context);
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
  const uint32_t a = found.ipv4;
  const std::string text = std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
                           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
  kNameResolved.Log({name, text});
  return text;
}

// A host whose script opened no socket plays with nobody: the run ends,
// saying why, and the program's exit code tells it.
void CheckHostListens() {
  SessionManager* manager = SessionManager::Instance();
  if (manager == nullptr || manager->Connections().ListenSocket() >= 0) return;
  const EngineString why = HostListenFailure();
  g_sessionFailure = "the host could not open its socket on " +
                     (why.Empty() ? std::string(SessionAddressVariable.Value().View()) + ": no script listened"
                                  : std::string(why.View()));
  kHostFailed.Log({g_sessionFailure});
  if (Application* app = GetCurrentApplication()) app->RequestQuit();
}

}  // namespace

WorldSessionMode ParseWorldSessionMode(std::string_view text) {
  if (text.empty() || text == "local") return WorldSessionMode::Local;
  if (text == "host") return WorldSessionMode::Host;
  if (text == "join") return WorldSessionMode::Join;
  return WorldSessionMode::Invalid;
}

WorldSessionMode WorldSessionModeSetting() { return ParseWorldSessionMode(SessionModeVariable.Value().View()); }

std::string SessionEndpointText(std::string_view address) {
  const size_t colon = address.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= address.size() || address.size() > 255)
    return {};
  const std::string_view host = address.substr(0, colon);
  const std::string_view port = address.substr(colon + 1);
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {};
  if (std::stoi(std::string(port)) > 65535) return {};
  if (!std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-';
      }))
    return {};
  // A name ("localhost", a machine's name) is looked up here: the transport
  // takes numeric addresses before its network is started, and the session
  // needs the address before then.
  std::string numeric(host);
  if (host.find_first_not_of("0123456789.") != std::string_view::npos) {
    numeric = LookUpHostName(numeric);
    if (numeric.empty()) return {};
  }
  const std::string text = "udp://" + numeric + ":" + std::string(port);
  const NetEndpoint endpoint = NetEndpoint::FromText(text);
  if (endpoint.Empty()) return {};
  return text;
}

int32_t SessionPlayerLimit(int32_t asked) {
  const int32_t peers = std::clamp(net_settings::PeerCount.Value(), 1, kConnectionSlots);
  return std::clamp(asked, 1, peers);
}

void SetWorldSessionCharacter(const Float3& position, float yaw) {
  g_ownPlace = position;
  g_ownYaw = yaw;
}

std::vector<std::pair<std::string, std::string>> WorldSessionScriptGlobals() {
  if (g_session == nullptr || g_session->link == nullptr) return {};
  const bool host = g_session->link->Status().mode == WorldSessionMode::Host;
  std::string local = SessionEndpointText(SessionLocalAddressVariable.Value().View());
  if (local.empty()) local = "udp://0.0.0.0:0";
  return {{"SessionMode", host ? "host" : "join"},
          {"SessionAddress", SessionEndpointText(SessionAddressVariable.Value().View())},
          {"SessionLocalAddress", local}};
}

WorldSessionStatus GetWorldSessionStatus() {
  if (g_session == nullptr || g_session->link == nullptr) return {};
  return g_session->link->Status();
}

std::string DescribeHostStatus(const WorldSessionStatus& now, const WorldSessionStatus& before, double seconds) {
  const double span = seconds > 1e-3 ? seconds : 1e-3;
  const auto rate = [&](int64_t a, int64_t b) { return static_cast<long long>(static_cast<double>(a - b) / span + 0.5); };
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

bool StartWorldSession(ScriptVm* vm, int32_t maxSteps) {
  EndWorldSession();
  g_sessionFailure.clear();
  const WorldSessionMode mode = WorldSessionModeSetting();
  if (mode == WorldSessionMode::Invalid) kBadMode.Log({SessionModeVariable.Value().View()});
  if (mode == WorldSessionMode::Host || mode == WorldSessionMode::Join) {
    if (SessionEndpointText(SessionAddressVariable.Value().View()).empty()) {
      kBadAddress.Log({SessionAddressVariable.Value().View()});
      return false;
    }
    // Sealed between processes by keys agreed under the session's secret.
    if (!PrepareSessionSecret(mode == WorldSessionMode::Host)) return false;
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
  if (!session.Started()) {
    EndWorldSession();
    return false;
  }
  session.SetCallTarget(state->greeting, kCallTarget);
  // Bounded by steps: loopback answers at once.
  for (int32_t step = 0; step < maxSteps && !session.Step(); ++step) {
  }
  if (session.Joined()) state->connection = ConnectionObject(connectionClass, session.Client(), session.ToHost());
  if (state->connection.Get() == nullptr) {
    EndWorldSession();
    return false;
  }
  return true;
}

const std::string& WorldSessionFailure() { return g_sessionFailure; }

ScriptObject* WorldSessionConnection() { return g_session != nullptr ? g_session->connection.Get() : nullptr; }

void StepWorldSession() {
  if (g_session == nullptr) return;
  if (g_session->session != nullptr) g_session->session->Step();
  if (g_session->link != nullptr && g_session->listenUnchecked) {
    // The scripts have run: a host's has listened by now.
    g_session->listenUnchecked = false;
    if (g_session->link->Status().mode == WorldSessionMode::Host) CheckHostListens();
  }
  if (g_session->link != nullptr) {
    g_session->link->SetOwn(g_ownPlace, g_ownYaw);
    g_session->link->Step();
    TracePlaces(*g_session->link);
  }
}

void EndWorldSession() {
  WorldSession* state = g_session;
  if (state == nullptr) return;
  g_session = nullptr;
  state->connection.Reset();
  state->session.reset();
  if (state->link != nullptr && SessionManager::IsUp()) {
    SessionManager::Instance()->Connections().DisconnectAll(reason_names::Stop);
  }
  state->link.reset();
  if (state->managerMade) SessionManager::Destroy();
  state->transportValues.reset();
  delete state;
}

}  // namespace engine
