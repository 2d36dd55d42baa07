#pragma once
// Shared pieces of the transport tests: a hand-driven timer, settings that
// return to their defaults, and one side of a packet stack (header, two
// reliable channels and the unreliable channel in packet order).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/time.h"
#include "net/transport/net_log.h"
#include "net/transport/peer_sections.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"

namespace engine::nettest {

// Milliseconds driven by the test; the transport clock is re-based on it.
class ManualClock {
 public:
  explicit ManualClock(int64_t startMs = 1000) : nowNs_(startMs * 1000000) {
    SetTimerSource(&ManualClock::Ticks, this);
    GetTransportClock() = TransportClock{};
    GetTransportClock().Restart();
    ResetNetLogLimits();
  }
  ~ManualClock() { SetTimerSource(nullptr); }
  // The network thread reads the time while the test moves it on.
  void Advance(int64_t ms) { nowNs_.fetch_add(ms * 1000000, std::memory_order_acq_rel); }
  void AdvanceMicroseconds(int64_t us) { nowNs_.fetch_add(us * 1000, std::memory_order_acq_rel); }

 private:
  static int64_t Ticks(void* self) {
    return static_cast<ManualClock*>(self)->nowNs_.load(std::memory_order_acquire);
  }
  std::atomic<int64_t> nowNs_;
};

template <class V, class T>
class SettingScope {
 public:
  SettingScope(V& variable, T value) : variable_(variable), saved_(variable.Value()) { variable.SetValue(value); }
  ~SettingScope() { variable_.SetValue(saved_); }

 private:
  V& variable_;
  T saved_;
};
using IntSetting = SettingScope<IntVariable, int32_t>;
using BoolSetting = SettingScope<BoolVariable, bool>;
using FloatSetting = SettingScope<FloatVariable, float>;

// A bit writer or reader over a byte vector.
inline BitWriter WriterOver(std::vector<uint8_t>& bytes, uint8_t mode) {
  BitWriter w;
  w.Init(mode);
  BitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  w.AttachBuffer(&view, 0, static_cast<int32_t>(bytes.size()) * 8);
  return w;
}
inline BitReader ReaderOver(const std::vector<uint8_t>& bytes, uint8_t mode, int32_t bits = 0) {
  BitReader r;
  r.Init(mode);
  ConstBitBufferView view{bytes.data(), static_cast<int32_t>(bytes.size())};
  r.AttachBuffer(&view, 0, bits > 0 ? bits : static_cast<int32_t>(bytes.size()) * 8);
  return r;
}

class OutcomeLog : public MessageOutcomeSink {
 public:
  struct Outcome {
    int32_t peer;
    int32_t id;
    bool lost;
  };
  void OnMessageOutcome(int32_t peer, int32_t id, bool lost) override { outcomes.push_back({peer, id, lost}); }
  std::vector<Outcome> outcomes;
};

// One end of a connection: the four sections in packet order, already
// established, with a payload of `payloadBytes` per packet.
struct PacketStack {
  MessageTypeTable types;
  ChannelOwner owner;
  PeerSections peer;
  PacketHeaderRecord& header = peer.header;
  std::unique_ptr<ReliableChannel>& primary = peer.primary;
  std::unique_ptr<ReliableChannel>& secondary = peer.secondary;
  UnreliableChannel& unreliable = peer.unreliable;
  PacketSectionList& sections = peer.list;
  OutcomeLog outcomes;
  std::vector<std::vector<uint8_t>> received[2];
  int32_t rejected = 0;
  int32_t unreadable = 0;

  PacketStack(const char* name, int32_t peerIndex, int32_t payloadBytes) {
    types.DefineTransportTypes();
    owner.peerIndex = peerIndex;
    owner.address = name;
    owner.connectionState = 5;
    owner.maxPayloadBytes = payloadBytes;
    owner.outcomes = &outcomes;
    peer.Open(&owner, &types, EngineString(name));
    header.SetAckTimeoutMs(400);
    primary->Establish();
    secondary->Establish();
  }

  // Builds one packet; empty when nothing was built.
  std::vector<uint8_t> BuildPacket(uint8_t mode, bool sequenced) {
    std::vector<uint8_t> bytes(static_cast<size_t>(owner.maxPayloadBytes));
    BitWriter w = WriterOver(bytes, mode);
    int32_t sizes[kSizeRecordEntries] = {};
    int32_t sequence = -1;
    if (!sections.WritePacket(&header, &w, sequenced, 0, sizes, &sequence)) return {};
    EXPECT_EQ(w.errorFlag, 0);
    bytes.resize(static_cast<size_t>(w.BytesWritten()));
    if (sequence != -1) {
      header.MarkSent(sequence);
      header.SetPacketSize(sequence, static_cast<int32_t>(bytes.size()));
    }
    return bytes;
  }

  void ProcessAcks() { peer.ProcessAcknowledgements(); }

  // The receive path: sections, then records the packet and delivers.
  int32_t Receive(const std::vector<uint8_t>& bytes, uint8_t mode) {
    BitReader r = ReaderOver(bytes, mode);
    PacketInfo info;
    info.receiveTime = GetTransportTimeMs();
    const int32_t result = sections.ReadPacket(&r, &info, owner.maxPayloadBytes);
    if (result == 0) {
      ProcessAcks();
      header.OnPacketReceived(info.sequence, info.receiveTime);
      Deliver(0, primary.get(), mode);
      Deliver(1, secondary.get(), mode);
    } else if (result == 2) {
      ++rejected;
    } else {
      ++unreadable;
      r.ReleaseErrorText();
    }
    unreliable.DropReceived();
    return result;
  }

  void Deliver(int32_t channel, ReliableChannel* c, uint8_t mode) {
    std::vector<uint8_t> buffer(kMaxMessageBytes);
    ReassembledMessage m;
    while (c->Reassemble(mode, buffer.data(), static_cast<int32_t>(buffer.size()), &m))
      received[channel].emplace_back(buffer.begin(), buffer.begin() + m.size);
  }
};

}  // namespace engine::nettest
