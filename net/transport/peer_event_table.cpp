/*
 * Limits how often a network issue is reported for one peer and kind. RaiseNetIssue asks the
 * table's NoteEvent whether an occurrence gets its own line now; those held back live on as a
 * count and an aggregate until a flush writes them as one summary. Noting and flushing share one
 * lock, and a bit mask per row leads the flush to the entries worth visiting. Times are unsigned
 * 32-bit milliseconds, so an age taken by subtraction stays right when the clock wraps.
 */
#include "net/transport/peer_event_table.h"

#include <mutex>

#include "net/transport/net_log.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"

namespace engine {

namespace {

// Every PeerEventTable shares this lock, not only g_table. It is not recursive: code holding it
// must call NoteOne or FlushLocked, not the public methods.
std::mutex g_tableLock;
PeerEventTable g_table;

const NetLogSite kSummaryLog{5, kNetIssueCategory,
                             "peer {} event {} ({}): {} more, reported {} last {} after {} ms"};
const NetLogSite kSummaryMaxCountLog{5, kNetIssueCategory,
                                     "peer {} event {} ({}): largest {} over {} more, reported {} last {} after {} ms"};
const NetLogSite kSummaryMaxLog{5, kNetIssueCategory, "peer {} event {} ({}): largest {}, reported {} last {} after {} ms"};
// A peer gone silent is the other side's doing: its counts are warnings.
const NetLogSite kSilentMaxLog{4, kNetIssueCategory, "peer {} event {} ({}): largest {}, reported {} last {} after {} ms"};
const NetLogSite kSummaryMinLog{5, kNetIssueCategory,
                                "peer {} event {} ({}): smallest {}, reported {} last {} after {} ms"};
const NetLogSite kIssueLog{5, kNetIssueCategory, "network issue {} on peer {}: {}"};
// An unreliable transport loses packets now and then on a healthy link; the
// loss is counted in the peer's statistics, and its lines stay at debug so a
// healthy run's report carries no error for it.
const NetLogSite kOrdinaryLog{2, kNetIssueCategory, "network event {} on peer {}: {}"};
const NetLogSite kOrdinarySummaryLog{2, kNetIssueCategory,
                                     "peer {} event {} ({}): {} more, reported {} last {} after {} ms"};


uint32_t Interval() { return static_cast<uint32_t>(net_settings::IssueReportInterval.Value()); }

}  // namespace

PeerEventTable& GetPeerEventTable() { return g_table; }

// Modes 0 and 1 leave the aggregate alone. In mode 2, an aggregate of 7 stays 7 for a value of 5
// and becomes 12 for 12.
void ApplyAggregate(int32_t mode, int32_t value, int32_t* aggregate) {
  if (mode == 2 || mode == 3) {
    if (value > *aggregate) *aggregate = value;
  } else if (mode == 4) {
    if (value < *aggregate) *aggregate = value;
  }
}

// The caller holds the lock and has checked both indexes.
bool PeerEventTable::NoteOne(int32_t peer, int32_t kind, const char* text, int32_t mode, int32_t value,
                             uint32_t now) {
  PeerEventEntry& e = entries_[peer][kind];
  e.mode = mode;
  e.lastEventTime = now;
  // Only the pointer is kept, so the text must outlive the entry's next summary; string literals
  // do.
  e.text = text ? text : "";
  ApplyAggregate(mode, value, &e.aggregate);
  // With an interval of 1000 and a report at 5000, events at 5200 and 5400 are held. Once a flush
  // has zeroed the count, an event at 6001 is reported at once. A nonzero count keeps holding even
  // after the interval, so its occurrences reach a summary first.
  if (now - e.lastReportTime <= Interval() || e.pendingCount != 0) {
    if (++e.pendingCount == 2) heldKinds_[peer] |= 1u << kind;
    return false;
  }
  e.lastReportTime = now;
  return true;
}

bool PeerEventTable::NoteEvent(int32_t peer, int32_t kind, const char* text, int32_t mode, int32_t value) {
  if (kind < 0 || kind >= kPeerEventKinds || peer < -1 || peer >= kPeerEventRows) return false;
  const uint32_t now = static_cast<uint32_t>(GetTransportTimeMs());
  std::lock_guard<std::mutex> lock(g_tableLock);
  if (peer >= 0) return NoteOne(peer, kind, text, mode, value, now);
  bool any = false;
  // The non-short-circuit |= matters: every row must note the event, even after one has given
  // true.
  for (int32_t p = 0; p < kPeerEventRows; ++p) any |= NoteOne(p, kind, text, 0, value, now);
  return any;
}

// Runs under the lock, log calls included, so nothing a log site calls may note an event.
void PeerEventTable::FlushLocked(uint32_t now, int32_t peer, int32_t kind) {
  PeerEventEntry& e = entries_[peer][kind];
  const uint32_t interval = Interval();
  if (e.mode == 0 || e.pendingCount < 2 || now - e.lastFlushTime < interval || now - e.lastReportTime < interval)
    return;
  const float reported = ToLogTime(static_cast<int32_t>(e.lastReportTime));
  const float last = ToLogTime(static_cast<int32_t>(e.lastEventTime));
  // Measured to the last occurrence, not to the flush: reported at 5000 and last seen at 5400
  // gives 400.
  const int32_t gap = static_cast<int32_t>(e.lastEventTime - e.lastReportTime);
  switch (e.mode) {
    case 1:
      if (IsOrdinaryNetEvent(kind))
        kOrdinarySummaryLog(peer, kind, e.text, e.pendingCount, reported, last, gap);
      else
        kSummaryLog(peer, kind, e.text, e.pendingCount, reported, last, gap);
      break;
    case 2: kSummaryMaxCountLog(peer, kind, e.text, e.aggregate, e.pendingCount, reported, last, gap); break;
    case 3:
      if (kind == kPeerSilent)
        kSilentMaxLog(peer, kind, e.text, e.aggregate, reported, last, gap);
      else
        kSummaryMaxLog(peer, kind, e.text, e.aggregate, reported, last, gap);
      break;
    case 4: kSummaryMinLog(peer, kind, e.text, e.aggregate, reported, last, gap); break;
    default: break;
  }
  e.lastFlushTime = now;
  e.pendingCount = 0;
  // The bit goes with the count: it is set only when the count reaches exactly 2, so the two must
  // change together.
  heldKinds_[peer] &= ~(1u << kind);
  e.aggregate = -1;
}

void PeerEventTable::Flush(uint32_t now, int32_t peer, int32_t kind) {
  if (kind < 0 || kind >= kPeerEventKinds || peer < 0 || peer >= kPeerEventRows) return;
  std::lock_guard<std::mutex> lock(g_tableLock);
  FlushLocked(now, peer, kind);
}

void PeerEventTable::FlushAll() {
  const uint32_t now = static_cast<uint32_t>(GetTransportTimeMs());
  // One lock covers the sweep. Each row's mask is copied before FlushLocked clears bits in it; a
  // copy of binary 10010 visits kinds 1 and 4.
  std::lock_guard<std::mutex> lock(g_tableLock);
  // Called every update: only the entries holding occurrences back are visited.
  for (int32_t p = 0; p < kPeerEventRows; ++p)
    for (uint32_t held = heldKinds_[p]; held != 0; held &= held - 1) FlushLocked(now, p, __builtin_ctz(held));
}

uint32_t PeerEventTable::GetRecentMask(int32_t peer) {
  if (peer < 0 || peer >= kPeerEventRows) return 0;
  const uint32_t now = static_cast<uint32_t>(GetTransportTimeMs());
  const uint32_t window = static_cast<uint32_t>(net_settings::RecentIssueWindow.Value());
  std::lock_guard<std::mutex> lock(g_tableLock);
  uint32_t mask = 0;
  for (int32_t k = 0; k < kPeerEventKinds; ++k)
    if (now - entries_[peer][k].lastEventTime < window) mask |= 1u << k;
  return mask;
}

// Takes a row of 0 to 31 and a kind of 0 to 24.
PeerEventEntry PeerEventTable::Entry(int32_t peer, int32_t kind) {
  std::lock_guard<std::mutex> lock(g_tableLock);
  return entries_[peer][kind];
}

void PeerEventTable::Clear() {
  std::lock_guard<std::mutex> lock(g_tableLock);
  for (auto& row : entries_)
    for (auto& e : row) e = PeerEventEntry{};
  for (uint32_t& held : heldKinds_) held = 0;
}

bool IsOrdinaryNetEvent(int32_t kind) { return kind == kLostByTimeout || kind == kLostByReordering; }

// True means a line was written, so a caller can add detail lines under the same limit. The line
// is written after NoteEvent has released the lock.
bool RaiseNetIssue(int32_t row, int32_t kind, const char* text, int32_t mode, int32_t value) {
  if (!GetPeerEventTable().NoteEvent(row, kind, text, mode, value)) return false;
  if (IsOrdinaryNetEvent(kind))
    kOrdinaryLog(kind, row, text);
  else
    kIssueLog(kind, row, text);
  return true;
}

}  // namespace engine
