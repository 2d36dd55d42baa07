// Two transport peers on the loopback interface: a host that serves and a
// client that connects to it; once connected they exchange reliable
// messages both ways.
//
// Every transport setting defaults to 0, which leaves a transport inert, so
// a program gives working values first, here through the settings commands
// (the same text a settings file holds).
//
// The transport reads the engine timer. The example drives that timer by
// hand, 5 ms per step, so it runs the same however busy the machine is; a
// real program leaves the timer alone and calls Poll and Update once a frame.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/globals/command_registry.h"
#include "engine/log.h"
#include "engine/time.h"
#include "net/transport/net_endpoint.h"
#include "net/transport/transport.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

int64_t nowNs = 1'000'000'000;
int64_t ManualTimer(void*) { return nowNs; }

// Keeps what arrives; called from Poll and Update, on the calling thread.
class Inbox : public engine::TransportSink {
 public:
  void OnPeerOpened(int32_t) override {}
  void OnMessageOutcome(int32_t, int32_t, bool) override {}
  void OnUserMessage(int32_t peer, const uint8_t* data, int32_t length, uint8_t) override {
    lastPeer = peer;
    messages.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  }
  int32_t lastPeer = -1;
  std::vector<std::string> messages;
};

bool Send(engine::Transport& from, int32_t peer, const std::string& text) {
  // The primary class is reliable and ordered; the bytes are copied. The 1
  // is the tag mode the message is written in (0 none, 1 hashed, 2 text).
  engine::MessageBytes bytes{reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())};
  return from.SendBuffer(peer, engine::SendClass::Primary, 1, &bytes);
}

}  // namespace

int main() {
  engine::SetTimerSource(&ManualTimer);
  // Each of these is needed: without datagram room Startup fails, without
  // peer records Connect fails, without packets per update, connect attempts
  // or a connect time the peers never connect, and a retransmit timeout of 0
  // counts every packet as lost.
  engine::GetSettings()->Execute(
      "set net.transport.datagramLimit 1200\n"      // bytes per datagram
      "set net.transport.peerCount 4\n"             // peer records per transport
      "set net.transport.packetsPerUpdate 4\n"      // packets a peer may send per Update
      "set net.transport.connectAttemptLimit 100\n" // connect requests before giving up
      "set net.transport.connectTimeout 10000\n"    // ms a connect may take
      "set net.transport.minRetransmitTimeout 60\n", // ms before a resend, at least
      false);
  // Only warnings and errors on standard error: the transport tells every
  // state change of its peers at the info level.
  engine::SetLogLevelLimit(4);

  Inbox hostInbox, clientInbox;
  engine::Transport host, client;
  Check(host.Startup(&hostInbox) && client.Startup(&clientInbox), "both transports started");
  host.SetServing(true);  // the host answers connect requests

  // Port 0: the system picks a free port; the host's address is read back.
  const engine::NetEndpoint any = engine::NetEndpoint::FromText("udp://127.0.0.1:0");
  const int32_t hostSocket = host.OpenSocket(any);
  const int32_t clientSocket = client.OpenSocket(any);
  engine::NetEndpoint hostAddress;
  Check(hostSocket >= 0 && clientSocket >= 0 && host.LocalAddress(hostSocket, &hostAddress), "sockets open");

  const int32_t peer = client.Connect(clientSocket, hostAddress);
  Check(peer >= 0, "the client has a peer record for the host");

  const std::vector<std::string> toHost = {"hello", "second message", "third, in order"};
  bool sent = false, answered = false;
  for (int step = 0; step < 2000 && clientInbox.messages.empty(); ++step) {
    if (!sent && peer >= 0 && client.PeerState(peer) == engine::kPeerConnected) {
      for (const std::string& text : toHost) Send(client, peer, text);
      sent = true;
    }
    // The host answers once all three arrived, on the peer they came from.
    if (!answered && hostInbox.messages.size() == toHost.size()) {
      answered = Send(host, hostInbox.lastPeer, "welcome");
    }
    for (engine::Transport* t : {&client, &host}) {
      t->Poll();    // datagrams from the socket
      t->Update();  // acknowledgements, resends and new packets
    }
    nowNs += 5'000'000;
  }

  Check(sent, "the client connected");
  Check(hostInbox.messages == toHost, "the host received the three messages whole and in order");
  Check(clientInbox.messages == std::vector<std::string>{"welcome"}, "the client received the host's answer");

  client.Shutdown();
  host.Shutdown();
  engine::SetTimerSource(nullptr);
  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures == 0 ? 0 : 1;
}
