/*
 * Keeps timed values subscribed by object and field, and passes replication events on to them.
 * PeerFieldRegistry serves values that are captured, committed and applied per peer;
 * ClockedFieldRegistry also estimates the sender's clock from received message times and advances
 * its values to that estimate on each Tick. A value belongs to one registry at a time through its
 * owner_ pointer, which both registries maintain. Calls into values can reach scripts that change
 * the entry list, so every change to the list raises entriesVersion_ and such walks go through
 * ForEachEntry.
 */
#include "net/replication/timed_fields.h"

#include <algorithm>

#include "net/replication/replica_object.h"
#include "net/transport/net_log.h"
#include "net/transport/transport_clock.h"

namespace engine {

namespace replication_settings {
// The two buffer settings are read when a value is subscribed, so a change leaves existing rings
// as they are. The clock settings are read at each check or re-anchoring and take effect on a
// running clock.
IntVariable BufferTimeMs("net.replication.bufferTimeMs");
BoolVariable DoubleBuffer("net.replication.doubleBuffer");
IntVariable ClockDelayMs("net.replication.clockDelayMs");
IntVariable ClockWindowMin("net.replication.clockWindow.min");
IntVariable ClockWindowMax("net.replication.clockWindow.max");
}  // namespace replication_settings

namespace {

constexpr NetLogSite kBadPeriod(5, kNetClockCategory, "timed field subscription refused: period of 0 ms or less");
constexpr NetLogSite kUnknownValue(6, kNetClockCategory, "timed value to unsubscribe is not subscribed");
constexpr NetLogSite kDrift(4, kNetClockCategory, "synced clock left its window; re-anchored");
constexpr NetLogSite kPeerCapture(1, kNetClockCategory, "timed fields captured for a peer");
constexpr NetLogSite kPeerCommit(1, kNetClockCategory, "timed fields committed for a peer");
constexpr NetLogSite kPeerApply(1, kNetClockCategory, "timed field applied");
constexpr NetLogSite kClockTick(1, kNetClockCategory, "synced clock estimate");

// Signed distance of a from b on the wrapping 32-bit clock.
int32_t Ahead(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

// Front entries come up first in each walk; among several of them the latest subscribed is first.
template <class E>
void InsertEntry(std::vector<E>* entries, const E& entry, bool front) {
  if (front) {
    entries->insert(entries->begin(), entry);
  } else {
    entries->push_back(entry);
  }
}

// Takes out the first matching entry only, so a value subscribed for two fields keeps the other.
// The last entry fills the gap, which changes the entry order.
template <class E>
void RemoveValue(std::vector<E>* entries, TimedValue* value) {
  for (size_t i = 0; i < entries->size(); ++i) {
    if ((*entries)[i].value != value) continue;
    (*entries)[i] = entries->back();
    entries->pop_back();
    return;
  }
  kUnknownValue(-1, static_cast<int32_t>(entries->size()));
}

// Every entry of a value that is going away; quietly, it may have none.
template <class E>
void DropValue(std::vector<E>* entries, const TimedValue* value) {
  // Walking backwards means the entry moved into the gap has already been checked, so none is
  // skipped.
  for (size_t i = entries->size(); i-- > 0;) {
    if ((*entries)[i].value != value) continue;
    (*entries)[i] = entries->back();
    entries->pop_back();
  }
}

// Takes every entry of the object out; their values, in entry order.
template <class E>
std::vector<TimedValue*> TakeObject(std::vector<E>* entries, int32_t objectId) {
  std::vector<TimedValue*> taken;
  for (size_t i = 0; i < entries->size();) {
    if ((*entries)[i].objectId != objectId) {
      ++i;
      continue;
    }
    taken.push_back((*entries)[i].value);
    // The index stays where it is after the erase, because the next entry has moved into this
    // position.
    entries->erase(entries->begin() + static_cast<std::ptrdiff_t>(i));
  }
  return taken;
}

// Tells whether a value still has an entry after one was taken out; the registry gives up
// ownership only when none is left.
template <class E>
bool HasValue(const std::vector<E>& entries, const TimedValue* value) {
  for (const E& e : entries) {
    if (e.value == value) return true;
  }
  return false;
}

// A value subscribed elsewhere before leaves that registry first.
void TakeOwnership(TimedValue* value, ReplicaListener* registry, ReplicaListener** owner) {
  // The same registry is left alone here, since one value may be subscribed to it more than once.
  // Detach does not touch the owner pointer, so it is overwritten afterwards.
  if (*owner != nullptr && *owner != registry) (*owner)->Detach(value);
  *owner = registry;
}

// Runs fn on every entry subscribed when the walk starts that is still
// subscribed when its turn comes. The values' operations reach scripts (a
// timeline tells its script object of each change), and a script may
// subscribe values or let values go (a value's destruction detaches it),
// which changes the entries under the walk: from the first change on, each
// remaining entry is found again by its value, object and field.
template <class E, class F>
void ForEachEntry(std::vector<E>* entries, const uint32_t* version, F&& fn) {
  struct Key {
    TimedValue* value;
    int32_t objectId;
    uint8_t fieldIndex;
  };
  // The keys are copied up front, so entries added during the walk are not visited. Their value
  // pointers are only compared, never followed, until a live entry matches.
  std::vector<Key> keys;
  keys.reserve(entries->size());
  for (const E& e : *entries) keys.push_back({e.value, e.objectId, e.fieldIndex});
  const uint32_t start = *version;
  for (size_t k = 0; k < keys.size(); ++k) {
    // While the version is unchanged, position k still holds the entry of key k and no search is
    // needed.
    if (*version == start) {
      fn((*entries)[k]);
      continue;
    }
    // An entry that is no longer found is skipped. The search is linear, so a walk whose list
    // changed early costs up to the square of the entry count.
    const Key& key = keys[k];
    for (E& e : *entries) {
      if (e.value == key.value && e.objectId == key.objectId && e.fieldIndex == key.fieldIndex) {
        fn(e);
        break;
      }
    }
  }
}

}  // namespace

// One slot per period in the buffer time plus one, before the limits: 1000 ms at factor 1 and a
// period of 50 ms give 21 slots, at factor 2 they give 41. The product is formed in 64 bits so
// that a large buffer time cannot overflow, and a period of 0 or less gives 0 instead of a
// division.
int32_t TimedRingCapacity(int32_t bufferMs, int32_t factor, int32_t periodMs) {
  if (periodMs <= 0) return 0;
  const int64_t n = static_cast<int64_t>(bufferMs) * factor / periodMs + 1;
  return static_cast<int32_t>(std::clamp<int64_t>(n, kMinTimedRingCapacity, kMaxTimedRingCapacity));
}

// ---------------------------------------------------------------------------
// PeerFieldRegistry

void PeerFieldRegistry::Subscribe(int32_t objectId, int32_t fieldIndex, int32_t periodMs, TimedValue* value) {
  if (value == nullptr) return;
  if (periodMs <= 0) {
    kBadPeriod(objectId, fieldIndex, periodMs);
    return;
  }
  TakeOwnership(value, this, &value->owner_);
  Entry entry;
  entry.objectId = objectId;
  // Only the low 8 bits of the field index are kept; Route narrows its argument the same way, so
  // index 300 is stored as 44 and still matches.
  entry.fieldIndex = static_cast<uint8_t>(fieldIndex);
  entry.value = value;
  InsertEntry(&entries_, entry, value->PreferFront());
  ++entriesVersion_;
  value->Configure(this, TimedRingCapacity(replication_settings::BufferTimeMs.Value(), 1, periodMs));
  // A value subscribed late catches up on the peers already known; AddPeer covers those that come
  // after.
  for (const PeerRef& peer : peers_) value->AddPeer(peer);
}

// The values may outlive the registry; without this their own destruction would call Detach on a
// registry that is gone.
PeerFieldRegistry::~PeerFieldRegistry() {
  for (Entry& e : entries_) e.value->owner_ = nullptr;
}

void PeerFieldRegistry::Detach(TimedValue* value) {
  DropValue(&entries_, value);
  ++entriesVersion_;
}

void PeerFieldRegistry::Unsubscribe(TimedValue* value) {
  RemoveValue(&entries_, value);
  ++entriesVersion_;
  // Ownership ends with the last entry. A null value only reaches the log, as Subscribe never
  // stores one.
  if (value != nullptr && value->owner_ == this && !HasValue(entries_, value)) value->owner_ = nullptr;
}

void PeerFieldRegistry::UnsubscribeObject(int32_t objectId) {
  ++entriesVersion_;
  // The entries are all out before ownership is looked at, so a value that is also subscribed for
  // another object keeps its owner.
  for (TimedValue* value : TakeObject(&entries_, objectId)) {
    if (value->owner_ == this && !HasValue(entries_, value)) value->owner_ = nullptr;
  }
}

void PeerFieldRegistry::AssignPeer(int32_t objectId, const PeerRef& peer) {
  // The value 0xffffffff stands for no peer here and leaves the earlier assignment in place.
  if (peer.value == 0xffffffffu) return;
  for (Entry& e : entries_) {
    if (e.objectId == objectId) e.peer = peer;
  }
}

void PeerFieldRegistry::AddPeer(const PeerRef& peer) {
  // The peer joins the list before the walk: a value subscribed by a script during it gets the
  // peer from Subscribe and, not being among the walk's keys, does not get it twice.
  peers_.push_back(peer);
  ForEachEntry(&entries_, &entriesVersion_, [&](Entry& e) { e.value->AddPeer(peer); });
}

// Leaves the list first for the same reason as in AddPeer: a value subscribed during the walk must
// not be given the departing peer.
void PeerFieldRegistry::RemovePeer(const PeerRef& peer) {
  for (size_t i = 0; i < peers_.size(); ++i) {
    if (!SamePeerAddress(peers_[i], peer)) continue;
    peers_[i] = peers_.back();
    peers_.pop_back();
    break;
  }
  ForEachEntry(&entries_, &entriesVersion_, [&](Entry& e) { e.value->RemovePeer(peer); });
}

void PeerFieldRegistry::CollectChanges(ReplicationOwner* owner) {
  if (owner == nullptr) return;
  ForEachEntry(&entries_, &entriesVersion_, [&](Entry& e) {
    // The entry is read before the value runs: it may not stand after.
    TimedValue* value = e.value;
    const int32_t objectId = e.objectId;
    const int32_t field = e.fieldIndex;
    // Refresh comes first so that IsChanged answers for the current state of the value.
    value->Refresh();
    if (value->IsChanged()) owner->OnTimedFieldChanged(objectId, field, 1);
  });
}

void PeerFieldRegistry::BroadcastCapture(const PeerRef& peer, uint32_t a, uint32_t b) {
  kPeerCapture(peer.isHandle, peer.value);
  ForEachEntry(&entries_, &entriesVersion_, [&](Entry& e) {
    // An entry assigned to the peer is not captured for that same peer, and one with pending set
    // is left out until a commit clears the mark.
    if (!SamePeerAddress(e.peer, peer) && e.pending == 0) e.value->Capture(peer, a, b);
  });
}

void PeerFieldRegistry::BroadcastCommit(const PeerRef& peer) {
  kPeerCommit(peer.isHandle, peer.value);
  ForEachEntry(&entries_, &entriesVersion_, [&](Entry& e) {
    if (SamePeerAddress(e.peer, peer)) return;
    // The mark is cleared before the value runs, because Commit may reach a script that changes
    // the list and leaves `e` dangling.
    e.pending = 0;
    e.value->Commit();
  });
}

void PeerFieldRegistry::CommitDelivered(const PeerRef& peer, uint32_t time) {
  kPeerCommit(peer.isHandle, peer.value);
  ForEachEntry(&entries_, &entriesVersion_, [&](Entry& e) {
    if (SamePeerAddress(e.peer, peer)) return;
    e.pending = 0;
    // Unlike BroadcastCommit, this names the peer and the time, so the value can commit the one
    // sample that was delivered.
    e.value->CommitSample(peer, time);
  });
}

void PeerFieldRegistry::BroadcastApply(const PeerRef& peer, uint8_t mode) {
  ForEachEntry(&entries_, &entriesVersion_, [&](Entry& e) {
    if (SamePeerAddress(e.peer, peer) || e.pending != 0) return;
    kPeerApply(e.peer.isHandle, e.peer.value);
    e.value->Apply(mode);
  });
}

void PeerFieldRegistry::CommitPeer(const PeerRef& peer) {
  ForEachEntry(&entries_, &entriesVersion_, [&](Entry& e) {
    // The selection is the reverse of the broadcasts: only entries assigned to this peer are
    // committed, and their pending mark is left as it is.
    if (!SamePeerAddress(e.peer, peer)) return;
    kPeerCommit(peer.isHandle, peer.value);
    e.value->Commit();
  });
}

void PeerFieldRegistry::Route(const PeerRef& peer, int32_t objectId, int32_t fieldIndex, const void* value,
                              bool enabled) {
  if (!enabled) return;
  for (Entry& e : entries_) {
    if (e.objectId == objectId && static_cast<int8_t>(e.fieldIndex) == static_cast<int8_t>(fieldIndex)) {
      // The first match gets the value and the walk ends at once, so a plain loop is enough even
      // if Receive leads to a change of the entries.
      e.value->Receive(peer, value);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// ClockedFieldRegistry

ClockedFieldRegistry::ClockedFieldRegistry() : samples_(kSampleCapacity, 0) {}

void ClockedFieldRegistry::Subscribe(int32_t objectId, int32_t fieldIndex, int32_t periodMs, TimedValue* value) {
  if (value == nullptr) return;
  if (periodMs <= 0) {
    kBadPeriod(objectId, fieldIndex, periodMs);
    return;
  }
  // Double buffering doubles the buffer time in the capacity formula, not the finished slot count.
  const int32_t factor = replication_settings::DoubleBuffer.Value() ? 2 : 1;
  TakeOwnership(value, this, &value->owner_);
  value->Configure(this, TimedRingCapacity(replication_settings::BufferTimeMs.Value(), factor, periodMs));
  Entry entry;
  entry.objectId = objectId;
  entry.fieldIndex = static_cast<uint8_t>(fieldIndex);
  entry.value = value;
  InsertEntry(&entries_, entry, value->PreferFront());
  ++entriesVersion_;
}

ClockedFieldRegistry::~ClockedFieldRegistry() {
  for (Entry& e : entries_) e.value->owner_ = nullptr;
}

void ClockedFieldRegistry::Detach(TimedValue* value) {
  DropValue(&entries_, value);
  ++entriesVersion_;
}

void ClockedFieldRegistry::Unsubscribe(TimedValue* value) {
  RemoveValue(&entries_, value);
  ++entriesVersion_;
  if (value != nullptr && value->owner_ == this && !HasValue(entries_, value)) value->owner_ = nullptr;
}

void ClockedFieldRegistry::UnsubscribeObject(int32_t objectId) {
  ++entriesVersion_;
  for (TimedValue* value : TakeObject(&entries_, objectId)) {
    if (value->owner_ == this && !HasValue(entries_, value)) value->owner_ = nullptr;
  }
}

void ClockedFieldRegistry::AssignPeer(int32_t objectId, const PeerRef& peer) {
  for (Entry& e : entries_) {
    if (e.objectId == objectId) e.peer = peer;
  }
}

void ClockedFieldRegistry::Reset() {
  // Without an own peer there is nothing to reset. Otherwise the samples and the anchor go, while
  // the entries stay subscribed; Tick then does nothing until a new sample arrives.
  if (ownPeer_.value == 0xffffffffu) return;
  ownPeer_ = PeerRef{};
  head_ = count_ = 0;
  offset_ = anchorLocal_ = 0;
  estimate_ = previousEstimate_ = 0;
  resyncCount_ = 0;
  overrunCount_ = 0;
}

uint32_t ClockedFieldRegistry::Newest() const {
  // With head 3 and 2 samples in a ring of 8 the newest is at (3 + 2 - 1) % 8 = 4. An empty ring
  // gives 0.
  return count_ > 0 ? samples_[static_cast<size_t>((head_ + count_ - 1) % ringCapacity_)] : 0;
}

void ClockedFieldRegistry::SampleFrom(uint32_t messageTime) {
  // A message time of 0 means that no update has carried a time yet.
  if (messageTime != 0) AddSample(messageTime);
}

void ClockedFieldRegistry::AddSample(uint32_t t) {
  // Only strictly newer times enter, which keeps the ring ordered from oldest to newest. A
  // repeated or late time also clears newSample_, so the next Update does not check for drift.
  if (count_ > 0 && Ahead(t, Newest()) <= 0) {
    newSample_ = 0;
    return;
  }
  // A full ring gives up its oldest sample to make room.
  if (count_ == ringCapacity_) {
    head_ = (head_ + 1) % ringCapacity_;
    --count_;
  }
  samples_[static_cast<size_t>((head_ + count_) % ringCapacity_)] = t;
  ++count_;
  newSample_ = 1;
}

void ClockedFieldRegistry::Resync() {
  // Asked before the counter changes, so that the first synchronisation is told apart from a later
  // correction; only a correction is announced to the values.
  const bool correction = IsSynced();
  anchorLocal_ = static_cast<uint32_t>(GetNetClock());
  // From here on the raw estimate is offset_ plus the local time since the anchor. With a newest
  // time of 5000 and a delay of 100 the offset is 4900, and 30 ms later the estimate is 4930.
  offset_ = Newest() - static_cast<uint32_t>(replication_settings::ClockDelayMs.Value());
  ++resyncCount_;
  if (!correction) return;
  ForEachEntry(&entries_, &entriesVersion_, [](Entry& e) { e.value->OnClockCorrected(); });
}

// How far the newest sample is ahead of the raw, unclamped estimate. Right after a Resync it
// equals the configured delay, so that delay has to lie inside the drift window or a fresh anchor
// already counts as drift.
int64_t ClockedFieldRegistry::Lead() const {
  const uint32_t now = static_cast<uint32_t>(GetNetClock());
  return Ahead(Newest(), offset_ + now - anchorLocal_);
}

bool ClockedFieldRegistry::DriftCheck() {
  const int64_t lead = Lead();
  const int32_t lo = replication_settings::ClockWindowMin.Value();
  const int32_t hi = replication_settings::ClockWindowMax.Value();
  if (lead >= lo && lead <= hi) return false;
  kDrift(lead, lo, hi);
  return true;
}

void ClockedFieldRegistry::Update() {
  // An unsynced clock anchors at once. A synced one is judged only on a new sample, since between
  // samples the lead shrinks merely because local time passes.
  if (IsSynced() && (newSample_ == 0 || !DriftCheck())) return;
  Resync();
}

uint32_t ClockedFieldRegistry::EstimateAt(uint32_t local) {
  const uint32_t r = local + offset_ - anchorLocal_;
  const uint32_t newest = Newest();
  // Counts the estimates that ran past the newest received time, before the clamp below hides
  // them.
  if (Ahead(r, newest) > 0) ++overrunCount_;
  // The result is held between the previous estimate and the newest sample, whichever is earlier.
  // With a previous estimate of 4900 and a newest time of 5000, a raw 5040 gives 5000 and a raw
  // 4880 gives 4900, so a re-anchoring does not turn the values back.
  const bool newestFirst = Ahead(newest, previousEstimate_) <= 0;
  const uint32_t lo = newestFirst ? newest : previousEstimate_;
  const uint32_t hi = newestFirst ? previousEstimate_ : newest;
  if (Ahead(r, lo) < 0) return lo;
  if (Ahead(r, hi) > 0) return hi;
  return r;
}

void ClockedFieldRegistry::Tick() {
  if (count_ == 0) return;
  Update();
  // EstimateAt uses the previous estimate as one of its bounds, so this has to be stored before
  // the call.
  previousEstimate_ = estimate_;
  const uint32_t now = static_cast<uint32_t>(GetNetClock());
  estimate_ = EstimateAt(now);
  kClockTick(estimate_, previousEstimate_);
  ForEachEntry(&entries_, &entriesVersion_, [&](Entry& e) { e.value->Advance(estimate_, now); });
  // The mark is used up by this tick; without a newer sample the next one keeps the anchor.
  newSample_ = 0;
}

void ClockedFieldRegistry::BroadcastCapture(const PeerRef& peer, uint32_t a, uint32_t b) {
  if (entries_.empty()) return;
  kPeerCapture(peer.isHandle, peer.value);
  ForEachEntry(&entries_, &entriesVersion_, [&](Entry& e) {
    if (!SamePeerAddress(e.peer, peer)) e.value->Capture(peer, a, b);
  });
}

void ClockedFieldRegistry::BroadcastCommit(const PeerRef& peer) {
  if (entries_.empty()) return;
  kPeerCommit(peer.isHandle, peer.value);
  ForEachEntry(&entries_, &entriesVersion_, [&](Entry& e) {
    // The entries are chosen by ownPeer_; the `peer` argument only goes to the log.
    // BroadcastCapture above compares with its argument instead.
    if (!SamePeerAddress(e.peer, ownPeer_)) e.value->Commit();
  });
}

void ClockedFieldRegistry::BroadcastApply() {
  ForEachEntry(&entries_, &entriesVersion_, [&](Entry& e) {
    if (!SamePeerAddress(e.peer, ownPeer_)) e.value->Apply(0);
  });
}

}  // namespace engine
