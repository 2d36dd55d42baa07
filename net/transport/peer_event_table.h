#pragma once
// The peer event table: 32 peers by 25 event kinds. A link that goes wrong
// repeats the same problem many times a second; the table lets the first
// occurrence through for an immediate report and holds later ones back,
// counting them and keeping an aggregate of their values, until a flush
// writes one summary. It also answers which kinds a peer had recently.
//
// The network thread and the session's thread both note events, so every
// operation takes the table's lock.
#include <cstdint>

namespace engine {

inline constexpr int32_t kPeerEventRows = 32;
inline constexpr int32_t kPeerEventKinds = 25;

struct PeerEventEntry {
  uint32_t lastReportTime = 0;
  uint32_t lastFlushTime = 0;
  uint32_t lastEventTime = 0;
  uint32_t pendingCount = 0;
  int32_t aggregate = 0;
  int32_t mode = 0;
  const char* text = "";
};

class PeerEventTable {
 public:
  // Notes one occurrence; true when the caller reports it now. Peer -1 notes
  // it for all 32 peers with mode 0 and is true when any of them was.
  // Out-of-range peers or kinds note nothing and give false.
  bool NoteEvent(int32_t peer, int32_t kind, const char* text, int32_t mode, int32_t value);
  // Writes the summary of one entry when it is due.
  void Flush(uint32_t now, int32_t peer, int32_t kind);
  void FlushAll();
  // Bit k: kind k occurred for the peer within the recent window.
  uint32_t GetRecentMask(int32_t peer);
  // A copy of one entry (tests and status records).
  PeerEventEntry Entry(int32_t peer, int32_t kind);
  // Back to the zeroed start state.
  void Clear();

 private:
  bool NoteOne(int32_t peer, int32_t kind, const char* text, int32_t mode, int32_t value, uint32_t now);
  void FlushLocked(uint32_t now, int32_t peer, int32_t kind);

  PeerEventEntry entries_[kPeerEventRows][kPeerEventKinds];
  // Per row, bit k: entry k may be summarized (two or more occurrences held back).
  uint32_t heldKinds_[kPeerEventRows] = {};
};
// The transport's table of network issue reports is this table.
using NetIssueTable = PeerEventTable;

PeerEventTable& GetPeerEventTable();

// The aggregate step alone: modes 2 and 3 keep the maximum, 4 the minimum.
void ApplyAggregate(int32_t mode, int32_t value, int32_t* aggregate);

// The kinds of the packet header's losses: routine on a lossy link.
inline constexpr int32_t kLostByTimeout = 9;
inline constexpr int32_t kLostByReordering = 10;
// Nothing delivered from a connected peer for the stall check's report time.
inline constexpr int32_t kPeerSilent = 14;
// Kinds an unreliable transport meets on a healthy link (a packet lost by
// timeout or by reordering): noted like the others, reported at debug level.
bool IsOrdinaryNetEvent(int32_t kind);

// Notes event `kind` for a peer row (-1: all rows); when the table lets it
// through, writes the report with the kind, the row and the text: level 5,
// or level 2 for the ordinary kinds.
bool RaiseNetIssue(int32_t row, int32_t kind, const char* text, int32_t mode = 1, int32_t value = 0);

}  // namespace engine
