#pragma once
// Two connection managers joined through stand-in transports: what one
// sends to its peer index 0 the other receives from its peer index 0 when
// the pair is pumped. The host's slot is established from its default
// handlers, the client's from the handlers it connects with.
#include <vector>

#include "net/session/connection_manager.h"
#include "tests/net/session_test_support.h"

namespace engine::testing_support {

struct SessionPair {
  SessionPair() {
    host.Start();
    client.Start();
  }
  ~SessionPair() {
    host.Stop();
    client.Stop();
    ClearReaderErrorText();
    ClearWriterErrorText();
  }

  // The host accepts with `defaults`, the client connects with `handlers`;
  // both slots 0 are then established (the handlers' Attach runs).
  void Connect(SmallList8* defaults, const SmallList8& handlers, ConnectResultCallable onResult = {}) {
    host.SetDefaultHandlers(defaults);
    clientHandle = client.Connect(0, SomePeerEndpoint(), handlers, std::move(onResult));
    host.SetSlotState(0, 3, 0);
    hostHandle = host.HandleOfIndex(0);
    client.SetSlotState(0, 3, 0);
  }

  // Delivers every message sent so far, both ways, until none is left.
  void Pump() {
    for (int32_t round = 0; round < 16; ++round) {
      const bool toClient = Deliver(&hostTransport, &client);
      const bool toHost = Deliver(&clientTransport, &host);
      if (!toClient && !toHost) return;
    }
  }
  static bool Deliver(FakeSessionTransport* from, ConnectionManager* to) {
    std::vector<FakeSessionTransport::Sent> sent;
    sent.swap(from->sent);
    for (FakeSessionTransport::Sent& message : sent) {
      BitReader reader;
      reader.Init(message.tagMode);
      ConstBitBufferView view{message.bytes.data(), static_cast<int32_t>(message.bytes.size())};
      reader.AttachBuffer(&view, 0, static_cast<int32_t>(message.bytes.size()) * 8);
      to->ReceiveMessage(0, &reader);
    }
    return !sent.empty();
  }

  FakeSessionTransport hostTransport;
  FakeSessionTransport clientTransport;
  ConnectionManager host{&hostTransport};
  ConnectionManager client{&clientTransport};
  ConnectionHandle hostHandle = 0;    // the client's connection, on the host
  ConnectionHandle clientHandle = 0;  // the host's connection, on the client
};

}  // namespace engine::testing_support
