/*
 * Keeps a sorted list of subscribed connections and a table of 32 entries indexed by the low five
 * bits of a handle. Attach and Detach maintain both. On the host Update fills the table from the
 * live peer status and sends it out; on a client OnMessage fills it from what arrives. Init
 * supplies the connection manager and the message id, and Update does nothing while there is no
 * manager. Times are 32-bit milliseconds.
 */
#include "net/session/peer_stats.h"

#include <algorithm>

#include "engine/log.h"
#include "net/session/connection_manager.h"
#include "net/session/session_settings.h"
#include "net/transport/transport_clock.h"
#include "script/bitstream/message_header.h"

namespace engine {

namespace {

constexpr LogSite kLinkBlock(3, "net", "peer statistics: slot {} block value {}");
constexpr LogSite kLinkRates(3, "net", "peer statistics: slot {} receive {} KiB/s, send {} KiB/s");
constexpr LogSite kUnknownId(5, "net", "peer statistics: message id {} is outside the id table");
constexpr LogSite kStatsSent(1, "net", "peer statistics sent, trace {}");

BitStreamMessage kIdReadFailed{"peer statistics: the message id could not be read", -1};
BitStreamMessage kSequenceReadFailed{"peer statistics: the sequence could not be read", -1};
BitStreamMessage kSlotReadFailed{"peer statistics: a slot index could not be read", -1};
BitStreamMessage kFigureReadFailed{"peer statistics: a link figure could not be read", -1};
BitStreamMessage kIdWriteFailed{"peer statistics: the message id could not be written", -1};

// Cut to 32 bits, the clock wraps after about 49.7 days. Ages are therefore taken by unsigned
// subtraction, which stays right across the wrap, where comparing two times directly would not.
uint32_t NowMs() { return static_cast<uint32_t>(GetTransportTimeMs()); }

// The figure with its fraction dropped, held to [0, hi].
int32_t ClampFigure(float value, int32_t hi) {
  // Negated so that NaN gives 0 as well. Both tests stand before the cast because converting NaN
  // or an out-of-range float to an integer is undefined. With hi 511, 700.5 gives 511 and 3.9
  // gives 3.
  if (!(value > 0.0f)) return 0;
  if (value >= static_cast<float>(hi)) return hi;
  return static_cast<int32_t>(value);
}

}  // namespace

void PeerStatsHandler::Init(ConnectionManager* connections, bool isHost) {
  connections_ = connections;
  firstMessageId_ = connections->MessageIds().Acquire(kPeerStatsKey, 1);
  messageKey_ = kPeerStatsKey;
  messageCount_ = 1;
  isHost_ = isHost;
  subscriberCount_ = 0;
}

void PeerStatsHandler::Shutdown() {
  subscriberCount_ = 0;
  firstMessageId_ = 0;
  messageCount_ = 0;
}

// Inserting at the lower bound keeps the list sorted, which the binary search in Detach relies on,
// and a handle attached twice is listed once. When 32 are listed a new handle is not added, as the
// shift below needs a free place at the end.
uint64_t PeerStatsHandler::Attach(ConnectionHandle handle) {
  ConnectionHandle* end = subscribers_ + subscriberCount_;
  ConnectionHandle* at = std::lower_bound(subscribers_, end, handle);
  if ((at == end || *at != handle) && subscriberCount_ < kMaxSubscribers) {
    std::copy_backward(at, end, end + 1);
    *at = handle;
    ++subscriberCount_;
  }
  // The old sequence says nothing about the clock behind a new subscription. Without this reset
  // its first message could be dropped as older.
  if (!isHost_) {
    lastBroadcastMs_ = 0;
    lastReportMs_ = 0;
    lastSequence_ = 0;
    haveSequence_ = false;
  }
  entries_[handle & 31u] = PeerStatsEntry{};
  return 0;
}

void PeerStatsHandler::Detach(ConnectionHandle handle, uint64_t) {
  ConnectionHandle* end = subscribers_ + subscriberCount_;
  ConnectionHandle* at = std::lower_bound(subscribers_, end, handle);
  // A handle that is not listed returns before any entry is cleared, so a late call for an old
  // handle cannot wipe the figures of a newer connection in the same slot.
  if (at == end || *at != handle) return;
  std::copy(at + 1, end, at);
  --subscriberCount_;
  // A gone connection's figures are not left to read as valid: the host's
  // entry of its slot, and on a client the host's whole table.
  if (isHost_) {
    entries_[handle & 31u] = PeerStatsEntry{};
  } else {
    for (PeerStatsEntry& entry : entries_) entry = PeerStatsEntry{};
  }
}

bool PeerStatsHandler::IsEntryFresh(const PeerStatsEntry& entry) {
  if (session_settings::KeepStatsForever.Value()) return entry.valid != 0;
  // With an interval of 1000 ms an entry counts for 2000 ms after it arrived, which leaves room
  // for one missed message.
  const uint32_t age = NowMs() - entry.receivedMs;
  const uint32_t limit = 2u * static_cast<uint32_t>(session_settings::StatsIntervalMs.Value());
  return age <= limit && entry.valid != 0;
}

void PeerStatsHandler::ReportLinks() {
  const uint32_t now = NowMs();
  // Update may come here far more often than a report is wanted, so the report keeps its own
  // timer.
  if (now - lastReportMs_ < static_cast<uint32_t>(kStatsReportIntervalMs)) return;
  lastReportMs_ = now;
  for (int32_t i = 0; i < subscriberCount_; ++i) {
    const PeerStatusRecord& status = connections_->PeerStatus(subscribers_[i]);
    const std::string slot = std::to_string(subscribers_[i] & 31u);
    kLinkBlock.Log({slot, std::to_string(status.blockValue)});
    kLinkRates.Log({slot, std::to_string(status.receiveRateScaled >> 10), std::to_string(status.sendRateScaled >> 10)});
  }
}

void PeerStatsHandler::Update() {
  if (connections_ == nullptr) return;
  const uint32_t now = NowMs();
  // Only the host moves lastBroadcastMs_ forward. On a client this test soon stops holding
  // anything back, and the link report is limited by its own timer alone.
  if (now - lastBroadcastMs_ < static_cast<uint32_t>(session_settings::StatsIntervalMs.Value())) return;
  ReportLinks();
  if (!isHost_) return;
  lastBroadcastMs_ = now;
  const float hostValue = connections_->Transport()->CurrentFigure();
  // Marks the tag modes that have a subscriber, so no message is built for an unused one. A mode
  // of 3 has no writer and is passed over both here and when sending.
  bool modes[3] = {};
  for (int32_t i = 0; i < subscriberCount_; ++i) {
    const ConnectionHandle handle = subscribers_[i];
    const PeerStatusRecord& status = connections_->PeerStatus(handle);
    PeerStatsEntry& entry = entries_[handle & 31u];
    entry.linkValue = status.blockValue;
    entry.rangeValue = status.ratio;
    entry.wideValue = status.recentEvents;
    entry.hostValue = hostValue;
    entry.valid = 1;
    const uint8_t mode = connections_->Transport()->GetPeerFlagByte(static_cast<int32_t>(handle & 31u)) & 3u;
    if (mode < 3) modes[mode] = true;
  }
  // One writer per tag mode in use, each over that mode's send buffer.
  BitWriter writers[3];
  const IdBlock block{connections_, firstMessageId_, static_cast<int32_t>(messageKey_), messageCount_};
  for (uint8_t mode = 0; mode < 3; ++mode) {
    if (!modes[mode]) continue;
    BitWriter& writer = writers[mode];
    block.BeginWriteInMode(mode, 0, &writer);
    if (writer.errorFlag) writer.Fail(&kIdWriteFailed);
    // The broadcast time doubles as the sequence that OnMessage compares.
    writer.WriteInt32B(kStatsSequenceKey, 32, lastBroadcastMs_);
    for (int32_t i = 0; i < subscriberCount_; ++i) {
      const ConnectionHandle handle = subscribers_[i];
      const PeerStatsEntry& entry = entries_[handle & 31u];
      // Order, keys and widths must match the reads in OnMessage. One entry is 5 + 9 + 25 + 8 + 5
      // = 52 bits before any tags. The wide value keeps its low 25 bits, so 0x2000001 arrives as
      // 1.
      writer.WriteInt32B(kStatsSlotKey, 5, handle & 31u);
      writer.WriteInt32(kStatsLinkKey, 9, ClampFigure(entry.linkValue, 511));
      writer.WriteInt32B(kStatsWideKey, 25, entry.wideValue & 0x1ffffffu);
      writer.WriteInt32(kStatsHostKey, 8, ClampFigure(entry.hostValue, 255));
      writer.WriteInt32(kStatsRangeKey, 5, ClampFigure(entry.rangeValue, 20));
    }
  }
  // A second pass, because each message has to hold the figures of all subscribers before the
  // first one is sent.
  for (int32_t i = 0; i < subscriberCount_; ++i) {
    const ConnectionHandle handle = subscribers_[i];
    const uint8_t mode = connections_->Transport()->GetPeerFlagByte(static_cast<int32_t>(handle & 31u)) & 3u;
    if (mode >= 3) continue;
    const uint32_t trace = static_cast<uint32_t>(NextSequenceId());
    kStatsSent.LogInt(trace);
    connections_->SendOrBroadcast(trace, false, kStatsSendClass, handle, writers[mode]);
  }
  for (BitWriter& writer : writers) {
    if (writer.errorFlag) writer.ReleaseErrorText();
  }
}

bool PeerStatsHandler::OnMessage(ConnectionHandle, BitReader* reader, uint64_t) {
  int32_t id = 0;
  if (!reader->ReadInt32(kMessageIdKey, kMessageIdBits, &id)) {
    reader->Fail(&kIdReadFailed);
  } else if (id >= connections_->MessageIds().EntryCount()) {
    // An id outside the table is only logged, and reading goes on.
    kUnknownId.LogInt(id);
  }
  uint32_t sequence = 0;
  if (!reader->ReadInt32B(kStatsSequenceKey, 32, &sequence)) {
    reader->Fail(&kSequenceReadFailed);
    return false;
  }
  // The host's clock wraps: an older message is one behind by signed
  // difference.
  if (haveSequence_ && static_cast<int32_t>(sequence - lastSequence_) < 0) return true;
  // An equal sequence gets here too, and so does 0x10 after 0xfffffff0, since the difference is
  // 32. The sequence moves before the entries are read: a message that breaks off midway still
  // counts as the latest, and the entries read up to then stay.
  lastSequence_ = sequence;
  haveSequence_ = true;
  // Fewer than 8 bits cannot hold an entry, so a remainder such as padding to a whole byte ends
  // the loop without an error.
  while (reader->BitsLeft() >= 8) {
    uint32_t slot = 0;
    if (!reader->ReadInt32B(kStatsSlotKey, 5, &slot)) {
      reader->Fail(&kSlotReadFailed);
      return false;
    }
    if (slot > 31) return false;
    int32_t link = 0, host = 0, range = 0;
    uint32_t wide = 0;
    if (!reader->ReadInt32(kStatsLinkKey, 9, &link) || !reader->ReadInt32B(kStatsWideKey, 25, &wide) ||
        !reader->ReadInt32(kStatsHostKey, 8, &host) || !reader->ReadInt32(kStatsRangeKey, 5, &range)) {
      reader->Fail(&kFigureReadFailed);
      return false;
    }
    PeerStatsEntry& entry = entries_[slot];
    // The limits are those the host applies in ClampFigure, repeated because the received bits
    // need not keep to them.
    entry.linkValue = static_cast<float>(std::clamp(link, 0, 511));
    entry.wideValue = wide;
    entry.hostValue = static_cast<float>(std::clamp(host, 0, 255));
    entry.rangeValue = static_cast<float>(std::clamp(range, 0, 20));
    // Taken from the local clock, not from the host's sequence, so that IsEntryFresh compares two
    // times of the same clock.
    entry.receivedMs = NowMs();
    entry.valid = 1;
  }
  return true;
}

}  // namespace engine
