#pragma once
// Link figures the host shares with its clients. On the host the handler
// keeps the connections subscribed to it and, every StatsIntervalMs of
// transport time, copies each subscriber's figures from the connection
// manager's peer status records into one message per tag mode in use and
// sends it to every subscriber. A client reads the message and keeps the
// figures per slot index of the host's table with their arrival time.
//
// Sequences come from the host's clock: a message older than the last one
// accepted (by wrapping signed difference) is ignored; the first one after
// a subscription is always taken. Slot indices are 5 bits wide and the
// entry loop ends with the message's bits.
#include <cstdint>

#include "net/session/message_ids.h"

namespace engine {

class ConnectionManager;

inline constexpr FieldKey kStatsSequenceKey = FieldKey::Make(0xe7faacb7u);
inline constexpr FieldKey kStatsSlotKey = FieldKey::Make(0x3cbb36eeu);
inline constexpr FieldKey kStatsLinkKey = FieldKey::Make(0x932100c8u);
inline constexpr FieldKey kStatsWideKey = FieldKey::Make(0x814e3304u);
inline constexpr FieldKey kStatsHostKey = FieldKey::Make(0x8923e53au);
inline constexpr FieldKey kStatsRangeKey = FieldKey::Make(0x2e4dd01bu);

inline constexpr int32_t kStatsReportIntervalMs = 30000;
// Each message goes to one subscriber at a time.
inline constexpr int32_t kStatsSendClass = 3;

// One connection's link figures as the host last reported them; also the
// native part of the scripts' link-sample objects.
struct PeerStatsEntry {
  uint32_t receivedMs = 0;
  float linkValue = 0;
  float hostValue = 0;
  float rangeValue = 0;
  uint32_t wideValue = 0;
  uint8_t valid = 0;
};
// The scripts' name for the same record.
using LinkSample = PeerStatsEntry;

class PeerStatsHandler : public SlotHandler {
 public:
  static constexpr int32_t kMaxSubscribers = 32;

  void Init(ConnectionManager* connections, bool isHost);
  void Shutdown();
  // The connection manager went first: it is not touched again.
  void ForgetConnections() { connections_ = nullptr; }

  uint64_t Attach(ConnectionHandle handle) override;
  bool OnMessage(ConnectionHandle handle, BitReader* reader, uint64_t token) override;
  void Detach(ConnectionHandle handle, uint64_t token) override;

  // The periodic step: the 30-second link report, then (host) the
  // broadcast once the interval has passed.
  void Update();
  void ReportLinks();

  const PeerStatsEntry& GetEntry(ConnectionHandle handle) const { return entries_[handle & 31u]; }
  static bool IsEntryFresh(const PeerStatsEntry& entry);
  bool HasMessageId() const { return firstMessageId_ != 0; }
  int32_t FirstMessageId() const { return firstMessageId_; }
  int32_t SubscriberCount() const { return subscriberCount_; }
  ConnectionHandle SubscriberAt(int32_t i) const { return subscribers_[i]; }
  void ClearSubscribers() { subscriberCount_ = 0; }

 private:
  ConnectionManager* connections_ = nullptr;
  int32_t firstMessageId_ = 0;
  uint32_t messageKey_ = kPeerStatsKey;
  int32_t messageCount_ = 0;
  PeerStatsEntry entries_[32];
  uint32_t lastSequence_ = 0;
  bool haveSequence_ = false;
  ConnectionHandle subscribers_[kMaxSubscribers] = {};
  int32_t subscriberCount_ = 0;
  uint32_t lastBroadcastMs_ = 0;
  uint32_t lastReportMs_ = 0;
  bool isHost_ = false;
};

}  // namespace engine
