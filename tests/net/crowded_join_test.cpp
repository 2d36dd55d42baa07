// A player joins a host whose handshakes are held by insiders: many
// addresses that hold the session secret start handshakes, answer the
// host's challenge and never send the first packet of the connection. The
// joiner is a client replica on the game's own join schedule (its attempts,
// their connect time, the waits between them and the join time), over the
// program's transport values, on a hand-driven clock.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "net/session/session_manager.h"
#include "net/session/session_objects.h"
#include "net/session/session_script_parts.h"
#include "net/session/session_secret.h"
#include "net/session/session_settings.h"
#include "net/session/transport_bridge.h"
#include "net/support/class_table_channel.h"
#include "net/transport/datagram_link.h"
#include "net/transport/loopback_check.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/transport.h"
#include "tests/net/net_test_support.h"
#include "tests/net/script_fixture.h"
#include "tests/net/sealed_requests.h"

namespace engine {
namespace {

using nettest::BoolSetting;
using nettest::ManualClock;
using nettest::SettingScope;

constexpr const char* kSecret = "crowded join test";

class NullSink : public TransportSink {
 public:
  void OnPeerOpened(int32_t) override {}
  void OnUserMessage(int32_t, const uint8_t*, int32_t, uint8_t) override {}
  void OnMessageOutcome(int32_t, int32_t, bool) override {}
  void OnPeerConnection(int32_t, int32_t, bool) override {}
};

// One insider's handshake: its request, then (once the host's challenge
// came back to its address) the echo with the request again; a persistent
// one repeats that as a client's transport does, until the host holds it.
struct Handshake {
  size_t source = 0;
  uint32_t id = 0;
  int64_t startedMs = 0;
  int64_t echoedMs = -1;
  uint32_t cookie = 0;
  std::vector<uint8_t> echoed;  // the same request each time, as a transport repeats it
};

class CrowdedJoinTest : public testing_support::ScriptFixture {
 protected:
  CrowdedJoinTest() {
    GetPeerEventTable().Clear();
    clock_.Advance(1);
    EXPECT_TRUE(host_.Startup(&hostSink_) && host_.UseSessionSecret(kSecret));
    EXPECT_EQ(host_.OpenSocket(NetEndpoint::FromText("udp://127.0.0.1:0")), 0);
    host_.SetServing(true);
    EXPECT_TRUE(host_.LocalAddress(0, &hostAddress_));
    hostText_ = hostAddress_.Describe().CStr();
    for (uint32_t i = 0; i < 240; ++i) {
      const std::string address =
          "udp://127.0." + std::to_string(i < 120 ? 0 : 1) + "." + std::to_string(10 + i % 120) + ":0";
      sources_.emplace_back(DatagramLink::Create(EndpointKind::Ipv4));
      EXPECT_TRUE(sources_.back()->Bind(NetEndpoint::FromText(address))) << address;
      sources_.back()->SetBlocking(false);
      NetEndpoint bound;
      EXPECT_TRUE(sources_.back()->GetLocalAddress(&bound));
      addresses_.push_back(bound);
    }
    clientClass_ = Class("Connector");
    ClientReplicaScript::Register(clientClass_.Get());
  }
  ~CrowdedJoinTest() override {
    objects_.clear();
    SessionManager::Destroy();
    ClassTableChannel::Destroy();
    SessionScriptClasses().ReleaseAll(nullptr, false);
    host_.Shutdown();
  }

  // What the insiders do in one millisecond: start a handshake now and
  // then (`rate` a second), answer the challenges that came back.
  void Attack(double rate, bool persistent) {
    if (std::bernoulli_distribution(rate / 1000.0)(rng_)) {
      handshakes_.push_back({next_ % sources_.size(), 1000 + next_, ms_, -1, 0, {}});
      ++next_;
      Send(handshakes_.back(), false);
    }
    for (size_t k = 0; k < handshakes_.size();) {
      Handshake& h = handshakes_[k];
      uint8_t sink[2048];
      NetEndpoint at;
      while (sources_[h.source]->ReceiveFrom(sink, sizeof sink, &at) > 0) answered_[h.source] = true;
      const bool due = h.echoedMs < 0 ? answered_[h.source] : persistent && ms_ - h.echoedMs >= 50;
      if (due) {
        Send(h, true);
        h.echoedMs = ms_;
        answered_[h.source] = false;
      }
      PeerIdentity identity;
      identity.set = 1;
      std::memcpy(identity.bytes, &h.id, sizeof h.id);
      identity.bytes[8] = 0xa7;
      const bool done = (h.echoedMs >= 0 && !persistent) || ms_ - h.startedMs > 5000 ||
                        host_.FindPeerByIdentity(0, identity) >= 0;
      if (done) {
        handshakes_[k] = handshakes_.back();
        handshakes_.pop_back();
      } else {
        ++k;
      }
    }
  }
  void Send(Handshake& h, bool echo) {
    const NetEndpoint& from = addresses_[h.source];
    std::vector<uint8_t> plain;
    if (echo && (h.echoed.empty() || h.cookie != host_.CookieFor(from))) {
      h.cookie = host_.CookieFor(from);
      h.echoed = nettest::SealedRequest(host_, hostAddress_, from, h.id, kSecret, true);
    } else if (!echo) {
      plain = nettest::SealedRequest(host_, hostAddress_, from, h.id, kSecret, false);
    }
    const std::vector<uint8_t>& frame = echo ? h.echoed : plain;
    sources_[h.source]->SendTo(frame.data(), static_cast<int32_t>(frame.size()), hostAddress_);
  }

  // The host and the joiner run frames of 33 ms, half a frame apart, as
  // programs at 30 frames a second do. Returns the milliseconds from the
  // join's start to the host's and the joiner's connection, -1 if the join
  // gave up or `limitMs` passed first.
  int64_t Join(double rate, bool persistent, int64_t limitMs) {
    objects_.clear();
    SessionManager::Destroy();
    // The bridge of a join before works on its transport: it goes first.
    joinerBridge_.reset();
    joinerTransport_ = std::make_unique<Transport>();
    joinerBridge_ = std::make_unique<TransportBridge>(joinerTransport_.get());
    EXPECT_TRUE(SessionManager::CreateWith(joinerBridge_.get()));
    ScriptRef object = Object(clientClass_);
    objects_.push_back(object);
    ClientReplica* client = ClientReplicaScript::NativeOf(object.Get());
    EXPECT_NE(client, nullptr);
    if (client == nullptr) return -1;
    client->Connect("udp://127.0.2.1:0", hostText_);
    const PeerIdentity identity = joinerTransport_->Sockets().Book().OwnIdentity();
    int64_t took = -1;
    for (int64_t t = 0; t <= limitMs && took < 0 && JoinFailure().Empty(); ++t) {
      Attack(rate, persistent);
      if (ms_ % 33 == 0) {
        host_.Poll();
        host_.Update();
      }
      if (ms_ % 33 == 16) SessionManager::Instance()->Connections().Update();
      const int32_t record = host_.FindPeerByIdentity(0, identity);
      if (record >= 0 && host_.PeerState(record) == kPeerConnected && joinerTransport_->PeerState(0) == kPeerConnected)
        took = t;
      clock_.Advance(1);
      ++ms_;
    }
    // The joiner leaves; the host lets its record go.
    objects_.clear();
    SessionManager::Destroy();
    joinerTransport_->Shutdown();
    for (int32_t i = 0; i < host_.PeerCount(); ++i)
      if (host_.PeerState(i) == kPeerConnected) host_.ReleasePeer(i);
    return took;
  }
  int32_t HalfOpen() {
    int32_t n = 0;
    for (int32_t i = 0; i < host_.PeerCount(); ++i) n += host_.PeerState(i) == kPeerAccepted;
    return n;
  }

  ManualClock clock_;
  LoopbackTransportSettings values_;
  BoolSetting security_{net_settings::PacketSecurity, true};
  SettingScope<StringVariable, EngineString> secret_{session_settings::SessionSecret, EngineString(kSecret)};
  NullSink hostSink_;
  Transport host_;
  NetEndpoint hostAddress_;
  std::string hostText_;
  std::vector<std::unique_ptr<DatagramLink>> sources_;
  std::vector<NetEndpoint> addresses_;
  bool answered_[240] = {};
  std::vector<Handshake> handshakes_;
  std::mt19937 rng_{247};
  uint32_t next_ = 0;
  int64_t ms_ = 0;
  ClassRef clientClass_;
  std::unique_ptr<Transport> joinerTransport_;
  std::unique_ptr<TransportBridge> joinerBridge_;
};

// 240 insiders start 40 handshakes a second, each answering the challenge
// and never finishing; a joiner on the game's schedule gets in within 10 s
// (its first join's time), each of 8 times, and the insiders kept the
// handshakes' part of the table busy meanwhile.
TEST_F(CrowdedJoinTest, AJoinerGetsInWithinItsJoinTimeWhileInsidersHoldTheHandshakes) {
  struct Case {
    const char* what;
    bool persistent;
  };
  for (const Case c : {Case{"one request each", false}, Case{"requests repeated until held", true}}) {
    for (int64_t t = 0; t < 2000; ++t) {  // the flood runs first
      Attack(40.0, c.persistent);
      if (ms_ % 33 == 0) {
        host_.Poll();
        host_.Update();
      }
      clock_.Advance(1);
      ++ms_;
    }
    const int64_t freedBefore = host_.HalfOpenFreed();
    std::string times;
    int32_t admitted = 0;
    for (int32_t attempt = 0; attempt < 8; ++attempt) {
      EXPECT_GE(HalfOpen(), 8) << c.what << ": the insiders hold handshakes as the join starts";
      const int64_t took = Join(40.0, c.persistent, 10000);
      times += std::to_string(took) + " ";
      admitted += took >= 0;
    }
    EXPECT_EQ(admitted, 8) << c.what << ": ms to get in (-1: never): " << times;
    EXPECT_GT(host_.HalfOpenFreed() - freedBefore, 20) << c.what << ": the insiders' handshakes came and went";
  }
}

}  // namespace
}  // namespace engine
