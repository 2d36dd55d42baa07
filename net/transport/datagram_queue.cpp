/*
 * Reads datagrams from the registered links, checks and decodes their frames, and keeps them until
 * a reader asks for its slot. Pump does the reading; Enqueue puts each payload into one ring
 * shared by the slots and a node into its link's list, and Dequeue follows that list back to the
 * ring. Reset has to come before the first useful Pump, as it makes the ring and the nodes. A link
 * handed over with RequestRelease is deleted later, by a pump step that finds no other step
 * waiting on the links. The same codecs also frame outgoing payloads.
 */
#include "net/transport/datagram_queue.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <thread>

#include "engine/thread.h"
#include "engine/time.h"
#include "net/transport/datagram_link.h"
#include "net/transport/net_log.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"

namespace engine {

namespace {

constexpr const char* kQueueCategory = "net.queue";
// Slot, length and sequence, 4 bytes each, stored by Enqueue in front of every payload.
constexpr int32_t kRecordHeaderBytes = 12;
// Unregister waits until such waits are over, so a larger value also makes taking out a link
// slower.
constexpr int32_t kWaitMs = 8;

const NetLogSite kRegistered{3, kQueueCategory, "link registered in slot {}: {}", false};
const NetLogSite kRegisterFull{3, kQueueCategory, "link not registered: two links are registered: {}"};
const NetLogSite kRebound{2, kQueueCategory, "slot {} now reads another link: {}"};
const NetLogSite kReleaseFull{4, kQueueCategory, "release of a link refused: {} releases pending"};
const NetLogSite kReleasingEntry{2, kQueueCategory, "slot {} released: {} queued datagrams dropped"};
const NetLogSite kLinkReleased{2, kQueueCategory, "link released: {}"};
const NetLogSite kReceiveError{5, kNetIssueCategory, "network issue {} on peer {}: {} ({})"};
// What arrives that is no frame of this side's is the sender's doing: a
// warning, counted once a report interval.
const NetLogSite kOversized =
    NetLogSite::Counted(4, kQueueCategory, "datagram of {} bytes dropped: the receive buffer holds {}");
const NetLogSite kBadFrame = NetLogSite::Counted(4, kQueueCategory, "datagram of {} bytes dropped: not a frame");
const NetLogSite kOtherMode =
    NetLogSite::Counted(4, kQueueCategory, "datagram dropped: frame mode {}, this side runs {}");
const NetLogSite kDecodeFailed =
    NetLogSite::Counted(4, kQueueCategory, "datagram of {} bytes dropped: payload does not decode");
const NetLogSite kNoNode{5, kQueueCategory, "datagram of {} bytes lost: no free queue node"};
const NetLogSite kDroppedUnread{4, kQueueCategory, "unread datagram of {} bytes dropped for room"};
const NetLogSite kDroppedOrphan{2, kQueueCategory, "record of slot {} ({} bytes) dropped"};
const NetLogSite kDequeueTooLong =
    NetLogSite::Counted(4, kQueueCategory, "datagram of {} bytes dropped: the reader's buffer holds {}");
const NetLogSite kDequeueGap{4, kQueueCategory, "datagram read {} ms after it arrived ({} ms between calls)"};
const NetLogSite kDequeueRatio{4, kQueueCategory,
                               "{}% of reads found a datagram in the last 5 s ({} of {}) while a connection was under way"};
// Below this share of reads that find a datagram, the window is reported.
constexpr float kFoundRatioFloor = 0.1f;
constexpr int32_t kRatioWindowMs = 5000;
// A window needs more calls than this before its share is judged.
constexpr int32_t kRatioMinCalls = 50;
// The settings' doing, said at every reset: not limited like what strangers send.
const NetLogSite kDictionaryMissing{6, kQueueCategory, "dictionary file '{}' missing: datagrams go uncompressed",
                                    false};

// An empty path is refused before stat, and only a regular file counts: a directory of that name
// is treated as missing.
bool FileExists(const EngineString& path) {
  struct stat st;
  return !path.View().empty() && ::stat(path.CStr(), &st) == 0 && S_ISREG(st.st_mode);
}

// memcpy, because a byte pointer need not be aligned for an int32_t. The machine's own byte order
// will do, as the records stay in this process.
void Store32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
int32_t Load32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

DatagramQueue::DatagramQueue()
    : compressor_(new PlainCodec()),
      decompressor_(new PlainCodec()),
      receiveFrames_(static_cast<size_t>(kReceiveBatch) * kMaxFrameBytes) {
  // The entries keep pointers into receiveFrames_, so that vector must not be resized while the
  // queue lives.
  for (int32_t k = 0; k < kReceiveBatch; ++k) {
    receiveBatch_[k].data = receiveFrames_.data() + static_cast<size_t>(k) * kMaxFrameBytes;
    receiveBatch_[k].size = kMaxFrameBytes;
  }
}

DatagramQueue::~DatagramQueue() {
  // Registered links belong to the queue until they are released.
  for (int32_t i = 0; i < entryCount_; ++i) RequestRelease(entries_[i].link);
  LockedProcessReleases();
  if (compressor_) compressor_->Release();
  if (decompressor_) decompressor_->Release();
}

// The mutex is not recursive, so a method that takes it must not be called with it held.
// ProcessReleases, ReceiveAll, Enqueue and DropOldest are the opposite: they rely on the caller
// holding it. holder_ is not cleared by Unlock and so names the last one to come through here.
void DatagramQueue::Lock(QueueHolder holder) {
  mutex_.lock();
  __atomic_store_n(&holder_, static_cast<int32_t>(holder), __ATOMIC_RELEASE);
  locked_ = 1;
}

void DatagramQueue::Unlock() {
  locked_ = 0;
  mutex_.unlock();
}

// Takes over both codecs and releases the former ones, so the caller must not release them
// afterwards. It runs under the lock because ReceiveAll decodes under it. Any mode but 1 is stored
// as 0.
void DatagramQueue::SetCodecs(int32_t mode, PayloadCodec* compressor, PayloadCodec* decompressor) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (compressor_) compressor_->Release();
  if (decompressor_) decompressor_->Release();
  compressionMode_ = mode == 1 ? 1 : 0;
  compressor_ = compressor;
  decompressor_ = decompressor;
}

// Drops all queued datagrams but keeps the registered links and their slots, then picks the codecs
// from the settings.
void DatagramQueue::Reset() {
  {
    // This scope ends before SetCodecs is called, which takes the same mutex and would otherwise
    // deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    ring_.assign(kQueueRingBytes, 0);
    readPos_ = used_ = 0;
    queuedNodes_ = 0;
    nodes_.assign(kQueueNodes, Node{});
    freeNodes_ = nullptr;
    // Built from the last node to the first, so PopFree gives out nodes_[0] first. The lists point
    // into nodes_, whose size must therefore not change until the next Reset.
    for (int32_t i = kQueueNodes - 1; i >= 0; --i) {
      Node& n = nodes_[static_cast<size_t>(i)];
      n.slot = -1;
      n.sequence = -1;
      n.next = freeNodes_;
      freeNodes_ = &n;
    }
    // The old lists would lead to nodes that are on the free list now.
    for (int32_t i = 0; i < entryCount_; ++i) entries_[i].head = entries_[i].tail = nullptr;
    locked_ = 0;
    holder_ = 0;
  }
  int32_t mode = net_settings::CompressionMode.Value() == 1 ? 1 : 0;
  if (mode == 1) {
    // Mode 1 needs both files; the first one missing is logged and puts the queue in mode 0.
    for (const StringVariable* path : {&net_settings::SendDictionaryPath, &net_settings::ReceiveDictionaryPath})
      if (mode == 1 && !FileExists(path->Value())) {
        kDictionaryMissing(path->Value());
        mode = 0;
      }
  }
  if (mode == 1) {
    DictionaryCodec* send = DictionaryCodec::Create(net_settings::SendDictionaryPath.Value().View());
    DictionaryCodec* receive = DictionaryCodec::Create(net_settings::ReceiveDictionaryPath.Value().View());
    // Both directions or neither, since one mode number covers sending and receiving. If only one
    // dictionary loaded, its codec is released here, because SetCodecs never took it over.
    if (send && receive && send->Loaded() && receive->Loaded()) {
      SetCodecs(1, send, receive);
    } else {
      kDictionaryMissing(!send || !send->Loaded() ? net_settings::SendDictionaryPath.Value()
                                                  : net_settings::ReceiveDictionaryPath.Value());
      if (send) send->Release();
      if (receive) receive->Release();
      mode = 0;
    }
  }
  if (mode == 0) SetCodecs(0, new PlainCodec(), new PlainCodec());
  // Set last: Pump returns at once until then and cannot meet an empty ring.
  __atomic_store_n(&enabled_, 1, __ATOMIC_RELEASE);
}

// Gives the slot, or -1 for a null link or when no place is left. entries_ stays dense while slots
// stay fixed: if the link of slot 0 has gone and that of slot 1 remains in entries_[0], a new link
// goes into entries_[1] with slot 0.
int32_t DatagramQueue::Register(PortLink* link) {
  Lock(QueueHolder::Registration);
  int32_t slot = -1;
  if (entryCount_ < kQueueLinks && link) {
    slot = slotEntries_[0] ? 1 : 0;
    LinkEntry& e = entries_[entryCount_++];
    e = LinkEntry{link, nullptr, nullptr, slot};
    slotEntries_[slot] = &e;
  }
  Unlock();
  if (slot < 0) kRegisterFull(link ? link->Describe() : EngineString());
  else kRegistered(slot, link->Describe());
  return slot;
}

// Datagrams already queued stay under the slot and are read as before. The link that is replaced
// is neither closed nor released here.
void DatagramQueue::Rebind(PortLink* link, int32_t slot) {
  if (slot < 0 || slot >= kQueueLinks) return;
  Lock(QueueHolder::Registration);
  LinkEntry* e = slotEntries_[slot];
  const bool changed = e && e->link != link;
  if (e) e->link = link;
  Unlock();
  if (changed) kRebound(slot, link ? link->Describe() : EngineString());
}

// Takes the link out without closing or deleting it; it stays the caller's, and its unread
// datagrams are lost. False when it was not registered.
bool DatagramQueue::Unregister(PortLink* link) {
  if (!link) return false;
  // A pump step waiting on the links holds their pointers outside the
  // lock; the owner may delete the link once it is back, so the waits
  // (at most kWaitMs) end first.
  Lock(QueueHolder::Registration);
  // The lock is let go between the checks because the waiting Pump needs it to lower waiters_.
  while (waiters_ != 0) {
    Unlock();
    std::this_thread::yield();
    Lock(QueueHolder::Registration);
  }
  bool found = false;
  for (int32_t i = 0; i < entryCount_ && !found; ++i) {
    LinkEntry& e = entries_[i];
    if (e.link != link) continue;
    found = true;
    // Only the nodes are given back. The payloads stay in the ring until DropOldest passes over
    // them or Dequeue empties the queue.
    FreeAll(&e);
    slotEntries_[e.slot] = nullptr;
    // The last entry fills the gap, and its slot must then point to the new place, or readers of
    // that slot would follow a stale entry.
    if (i != entryCount_ - 1) {
      e = entries_[entryCount_ - 1];
      slotEntries_[e.slot] = &e;
    }
    --entryCount_;
  }
  if (found) link->SetQueueSlot(-1);
  Unlock();
  return found;
}

// Only marks and lists the link; ProcessReleases deletes it later, so the caller must not use the
// pointer after true. On false the link was not taken.
bool DatagramQueue::RequestRelease(PortLink* link) {
  if (!link) return false;
  Lock(QueueHolder::Pump);
  const bool room = pendingCount_ < kMaxPendingReleases;
  if (room) {
    link->SetFlags(link->Flags() | kLinkReleasePending);
    pendingRelease_[pendingCount_++] = link;
  }
  Unlock();
  if (!room) kReleaseFull(pendingCount_);
  return room;
}

bool DatagramQueue::IsReleasePending(const PortLink* link) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (int32_t i = 0; i < pendingCount_; ++i)
    if (pendingRelease_[i] == link) return true;
  return false;
}

// Deletes only a link found in the pending list. The last pending link takes its place, so the
// list keeps no order.
void DatagramQueue::ReleaseLink(PortLink* link) {
  for (int32_t i = 0; i < pendingCount_; ++i) {
    if (pendingRelease_[i] != link) continue;
    link->SetQueueSlot(-1);
    kLinkReleased(link->Describe());
    link->Shutdown();
    delete link;
    pendingRelease_[i] = pendingRelease_[--pendingCount_];
    pendingRelease_[pendingCount_] = nullptr;
    return;
  }
}

// The caller holds the lock, and no pump step may be waiting on the links, since they are deleted
// here.
void DatagramQueue::ProcessReleases() {
  // Runs from the end because a gap is filled with the last entry, which has then been looked at
  // already; going forward would skip it.
  for (int32_t i = entryCount_ - 1; i >= 0; --i) {
    LinkEntry& e = entries_[i];
    slotEntries_[e.slot] = &e;
    if (!(e.link->Flags() & kLinkReleasePending)) continue;
    // The owner closed the socket: what it had not read yet is nobody's
    // any more (a leave's last keep-alives and the peer's notice), so it
    // goes with the link, counted in a debug line.
    if (e.head != nullptr) {
      int32_t queued = 0;
      for (const Node* n = e.head; n != nullptr; n = n->next) ++queued;
      kReleasingEntry(e.slot, queued);
    }
    FreeAll(&e);
    ReleaseLink(e.link);
    slotEntries_[e.slot] = nullptr;
    if (i != entryCount_ - 1) {
      e = entries_[entryCount_ - 1];
      slotEntries_[e.slot] = &e;
    }
    --entryCount_;
  }
  // Links that were never registered go at once.
  while (pendingCount_ > 0) ReleaseLink(pendingRelease_[pendingCount_ - 1]);
}

void DatagramQueue::LockedProcessReleases() {
  Lock(QueueHolder::Pump);
  ProcessReleases();
  Unlock();
}

// One step: wait if asked, carry out releases, read the links. False when the queue is not enabled
// or no link is registered; true otherwise, even if nothing arrived. waitEndTicks is written only
// by a step asked to wait.
bool DatagramQueue::Pump(bool wait, int64_t* waitEndTicks) {
  if (!Enabled()) return false;
  __atomic_store_n(&pumping_, 1, __ATOMIC_RELEASE);
  PortLink* links[kQueueLinks] = {};
  int32_t count = 0;
  bool polled = false, allQuiet = true;
  Lock(QueueHolder::Pump);
  for (int32_t i = 0; i < entryCount_; ++i) {
    PortLink* l = entries_[i].link;
    // Numbered links are polled, not waited on. With one registered, the step sleeps 1 ms if those
    // links are quiet and does not wait on the other links' sockets at all.
    if (l->Scheme() == EndpointKind::Numbered) {
      polled = true;
      if (l->IsReadable()) allQuiet = false;
    }
    links[count++] = l;
  }
  // Raised before the lock is let go, so that nobody deletes the links copied above during the
  // wait. The wait itself runs unlocked, which lets readers dequeue meanwhile.
  if (wait && count != 0) ++waiters_;
  Unlock();
  if (count == 0) {
    if (wait) {
      SleepMilliseconds(1);
      if (waitEndTicks) *waitEndTicks = GetTimerTicks();
    }
    __atomic_store_n(&pumping_, 0, __ATOMIC_RELEASE);
    return false;
  }
  if (wait) {
    if (polled) {
      if (allQuiet) SleepMilliseconds(1);
    } else if (IsNetworkModuleUp()) {
      WaitReadableLinks(links, count, kWaitMs);
    }
    if (waitEndTicks) *waitEndTicks = GetTimerTicks();
  }
  Lock(QueueHolder::Pump);
  if (wait) --waiters_;
  // If another step is still waiting, its copied pointers must stay valid, so the releases are
  // left to a later step.
  if (waiters_ == 0) ProcessReleases();
  ReceiveAll();
  Unlock();
  __atomic_store_n(&pumping_, 0, __ATOMIC_RELEASE);
  return true;
}

void DatagramQueue::ReceiveAll() {
  // One clock read per pump step: arrival times are in milliseconds and a
  // step reads its datagrams well within one.
  const int32_t arrivalMs = GetUnfrozenTransportTimeMs();
  LinkDatagram* batch = receiveBatch_;
  for (int32_t i = 0; i < entryCount_; ++i) {
    LinkEntry* entry = &entries_[i];
    bool stop = false;
    // The limit per step keeps a busy link from holding back the other one. The last batch is cut
    // to what is left of it.
    for (int32_t taken = 0; taken < kMaxDatagramsPerLinkStep && !stop;) {
      const int32_t want = kMaxDatagramsPerLinkStep - taken < kReceiveBatch ? kMaxDatagramsPerLinkStep - taken
                                                                             : kReceiveBatch;
      const int32_t got = IsNetworkModuleUp() ? entry->link->ReceiveBatch(batch, want) : -3;
      // 0 and -2 mean that nothing was waiting. Any other negative result is an error: it ends
      // this link's turn, and the next link is still read.
      if (got == 0 || got == -2) break;
      if (got < 0) {
        if (GetPeerEventTable().NoteEvent(-1, 18, "link receive failed", 0, got))
          kReceiveError(18, -1, "link receive failed", got);
        SleepMilliseconds(1);
        break;
      }
      taken += got;
      // Fewer than asked: the link had no more waiting.
      stop = got < want;
      for (int32_t k = 0; k < got; ++k) {
        const int32_t r = batch[k].result;
        if (r > kMaxFrameBytes) {
          // Longer than any datagram of the transport: never queued cut.
          kOversized(r, kMaxFrameBytes);
          continue;
        }
        // A datagram that is not a frame is dropped (logged) and reading
        // goes on: one stranger's datagram must not hold back the rest.
        const uint8_t* bytes = decodeBuffer_;
        // On success `bytes` points into decodeBuffer_ or into the batch entry itself. Both are
        // reused, so Enqueue has to copy the payload before the next datagram is decoded.
        const int32_t decoded = DecodeFrameView(batch[k].data, r, decodeBuffer_, kMaxDatagramBytes, &bytes);
        // A frame with no payload also gives 0 and is not queued.
        if (decoded <= 0) continue;
        Enqueue(entry, batch[k].endpoint, bytes, decoded, arrivalMs);
      }
    }
  }
}

// Null when all nodes are in use. queuedNodes_ counts the nodes off the free list; Dequeue rewinds
// the ring when it reaches 0.
DatagramQueue::Node* DatagramQueue::PopFree() {
  Node* n = freeNodes_;
  if (n) {
    freeNodes_ = n->next;
    ++queuedNodes_;
  }
  return n;
}

// Overwrites `next`, so the caller has to unlink the node first, as FreeAll and Dequeue do.
void DatagramQueue::PushFree(Node* node) {
  --queuedNodes_;
  node->from.Clear();
  node->slot = -1;
  node->length = 0;
  node->sequence = -1;
  node->next = freeNodes_;
  freeNodes_ = node;
}

void DatagramQueue::FreeAll(LinkEntry* entry) {
  while (entry->head) {
    Node* n = entry->head;
    entry->head = n->next;
    PushFree(n);
  }
  entry->tail = nullptr;
}

// Splits at the ring's end: 12 bytes written 4 before the end go as 4 there and 8 at the
// beginning. The position must lie inside the ring and n must not exceed its size.
void DatagramQueue::RingWrite(int32_t position, const void* data, int32_t n) {
  const uint8_t* src = static_cast<const uint8_t*>(data);
  const int32_t first = n < kQueueRingBytes - position ? n : kQueueRingBytes - position;
  std::memcpy(ring_.data() + position, src, static_cast<size_t>(first));
  if (n > first) std::memcpy(ring_.data(), src + first, static_cast<size_t>(n - first));
}

void DatagramQueue::RingRead(int32_t position, void* out, int32_t n) const {
  uint8_t* dst = static_cast<uint8_t*>(out);
  const int32_t first = n < kQueueRingBytes - position ? n : kQueueRingBytes - position;
  std::memcpy(dst, ring_.data() + position, static_cast<size_t>(first));
  if (n > first) std::memcpy(dst + first, ring_.data(), static_cast<size_t>(n - first));
}

DatagramQueue::RecordHeader DatagramQueue::ReadHeaderAt(int32_t position) const {
  uint8_t bytes[kRecordHeaderBytes];
  RingRead(position, bytes, kRecordHeaderBytes);
  return RecordHeader{Load32(bytes), Load32(bytes + 4), Load32(bytes + 8)};
}

// Takes back the space of the record at readPos_, whether it was read or not; one with 100 payload
// bytes frees 112.
void DatagramQueue::DropOldest() {
  const int32_t position = readPos_;
  const RecordHeader h = ReadHeaderAt(position);
  readPos_ = ((readPos_ + kRecordHeaderBytes) % kQueueRingBytes + h.length) % kQueueRingBytes;
  used_ -= kRecordHeaderBytes + h.length;
  LinkEntry* e = h.slot >= 0 && h.slot < kQueueLinks ? slotEntries_[h.slot] : nullptr;
  if (!e) {
    kDroppedOrphan(h.slot, h.length);
    return;
  }
  // An unread record here is the oldest of its slot, so it can only match the head. If it was read
  // already, or its node was freed and the slot given to a new link, the head belongs to a later
  // record: then only the space is taken back.
  Node* head = e->head;
  if (head && head->ringPos == position && head->slot == h.slot && head->length == h.length &&
      head->sequence == h.sequence) {
    e->head = head->next;
    if (!e->head) e->tail = nullptr;
    PushFree(head);
    kDroppedUnread(h.length);
  }
}

// The two shortages end differently: without a free node the new datagram is lost, while without
// room in the ring the oldest records go.
void DatagramQueue::Enqueue(LinkEntry* entry, const NetEndpoint& from, const uint8_t* payload, int32_t length,
                            int32_t arrivalMs) {
  Node* node = PopFree();
  if (!node) {
    kNoNode(length);
    return;
  }
  node->next = nullptr;
  if (entry->tail) entry->tail->next = node;
  else entry->head = node;
  entry->tail = node;
  node->from = from;
  node->arrivalMs = arrivalMs;
  node->length = length;
  node->slot = entry->slot;
  // Set before room is made. The node is already in the list with its former ringPos, and the new
  // sequence keeps DropOldest from taking it for an older record.
  node->sequence = nextSequence_++;
  while (used_ > 0 && kQueueRingBytes - used_ < length + kRecordHeaderBytes) DropOldest();
  uint8_t header[kRecordHeaderBytes];
  Store32(header, node->slot);
  Store32(header + 4, length);
  Store32(header + 8, node->sequence);
  const int32_t position = (readPos_ + used_) % kQueueRingBytes;
  RingWrite(position, header, kRecordHeaderBytes);
  RingWrite((position + kRecordHeaderBytes) % kQueueRingBytes, payload, length);
  used_ += kRecordHeaderBytes + length;
  node->ringPos = position;
}

// Gives the payload's length, 0 when nothing is queued or the slot has no link, and -1 when the
// datagram does not fit the buffer. It is dropped in that case too, so a second call with a larger
// buffer gets the next one; `from` and `arrivalMs` are not written.
int32_t DatagramQueue::Dequeue(int32_t slot, uint8_t* buffer, int32_t capacity, NetEndpoint* from,
                               int32_t* arrivalMs) {
  Lock(QueueHolder::Reader);
  const int32_t now = GetUnfrozenTransportTimeMs();
  int32_t result = 0;
  LinkEntry* e = slot >= 0 && slot < kQueueLinks ? slotEntries_[slot] : nullptr;
  if (e && e->head) {
    Node* node = e->head;
    const RecordHeader h = ReadHeaderAt(node->ringPos);
    if (h.length > capacity || h.length < 0) {
      kDequeueTooLong(h.length, capacity);
      result = -1;
    } else {
      RingRead((node->ringPos + kRecordHeaderBytes) % kQueueRingBytes, buffer, h.length);
      if (from) *from = node->from;
      if (arrivalMs) *arrivalMs = node->arrivalMs;
      result = h.length;
    }
    // A wait of 90 ms with 20 ms between calls is reported, as 90 is above 60; with 40 ms between
    // calls it is not, as the limit is then 120.
    const int32_t waited = now - node->arrivalMs;
    // The record's space is not given back here, because unread records of the other slot may lie
    // before it in the ring.
    e->head = node->next;
    if (!e->head) e->tail = nullptr;
    PushFree(node);
    // Nothing left queued: the ring's records are all read, and the next
    // one starts again at its beginning, whose bytes are still in the
    // cache, instead of half a megabyte further on.
    if (queuedNodes_ == 0) readPos_ = used_ = 0;
    // A datagram that waited long in the queue while the reader kept
    // calling more often than that: the reader fell behind. (A link that
    // was quiet for a while is no sign of it: its datagram waited not.)
    if (lastCall_ != 0 && waited > 50 && waited > 3 * (now - lastCall_)) kDequeueGap(waited, now - lastCall_);
  }
  lastCall_ = now;
  // While no traffic is expected, the window is kept cleared; a start of 0 means that none is
  // running, and the next counted call opens one.
  if (!__atomic_load_n(&trafficExpected_, __ATOMIC_RELAXED)) {
    windowStart_ = windowCalls_ = windowFound_ = 0;
    Unlock();
    return result;
  }
  ++windowCalls_;
  // A datagram dropped as too long (-1) counts as found as well.
  if (result != 0) ++windowFound_;
  if (windowStart_ == 0) windowStart_ = now;
  if (now - windowStart_ >= kRatioWindowMs) {
    // With 32 datagrams in 512 calls the share is 0.0625, below 0.1, and is reported as 6%.
    if (windowCalls_ > kRatioMinCalls) {
      const float ratio = static_cast<float>(windowFound_) / static_cast<float>(windowCalls_);
      if (ratio < kFoundRatioFloor) kDequeueRatio(static_cast<int32_t>(ratio * 100.0f), windowFound_, windowCalls_);
    }
    windowStart_ = now;
    windowCalls_ = 0;
    windowFound_ = 0;
  }
  Unlock();
  return result;
}

// Walks the list under the lock, so it must not be called while holding it, and its cost grows
// with the queue.
int32_t DatagramQueue::QueuedCount(int32_t slot) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int32_t n = 0;
  const LinkEntry* e = slot >= 0 && slot < kQueueLinks ? slotEntries_[slot] : nullptr;
  for (const Node* node = e ? e->head : nullptr; node; node = node->next) ++n;
  return n;
}

// Gives the frame's length, two header bytes included, or 0 when there is no room or the codec
// fails.
int32_t DatagramQueue::EncodeFrame(const uint8_t* payload, int32_t size, uint8_t* out, int32_t capacity) {
  if (capacity < 2 || !compressor_) return 0;
  out[0] = kFrameMarker;
  // The mode sits in the top three bits and the lower five are all set: mode 0 gives 0x1F, mode 1
  // gives 0x3F. DecodeFrameView checks both parts.
  out[1] = static_cast<uint8_t>(compressionMode_ * 32 + 31);
  int32_t written = 0;
  if (compressor_->Compress(payload, size, out + 2, capacity - 2, &written) != CodecResult::Ok) return 0;
  return written + 2;
}

// Spares a copy when the codec leaves the bytes as they are: the caller writes `size` bytes at the
// returned pointer, and the frame is size + 2 bytes from `out`. Null when the codec does change
// them or the room is short; 1000 bytes need a capacity of 1002.
uint8_t* DatagramQueue::OpenPlainFrame(uint8_t* out, int32_t size, int32_t capacity) {
  if (capacity < 2 || size < 0 || size > capacity - 2 || !compressor_ || !compressor_->PassesThrough()) return nullptr;
  out[0] = kFrameMarker;
  out[1] = static_cast<uint8_t>(compressionMode_ * 32 + 31);
  return out + 2;
}

// For callers that need the payload in their own buffer: a view into the datagram is copied over,
// and decompressed bytes are there already.
int32_t DatagramQueue::DecodeFrame(const uint8_t* datagram, int32_t size, uint8_t* out, int32_t capacity) {
  const uint8_t* decoded = out;
  const int32_t n = DecodeFrameView(datagram, size, out, capacity, &decoded);
  if (n > 0 && decoded != out) std::memcpy(out, decoded, static_cast<size_t>(n));
  return n;
}

// With a codec that passes bytes through, `*bytes` points into the datagram and is valid only as
// long as that buffer is; otherwise it points to `out`. A return of 0 stands for a refusal or an
// empty payload.
int32_t DatagramQueue::DecodeFrameView(const uint8_t* datagram, int32_t size, uint8_t* out, int32_t capacity,
                                       const uint8_t** bytes) {
  *bytes = out;
  // The size is tested first, as the two header bytes may not be there.
  if (size < 2 || datagram[0] != kFrameMarker || (datagram[1] & 0x1F) != 0x1F) {
    kBadFrame(size);
    return 0;
  }
  // 0x3F gives mode 1. A frame in another mode than this side's is dropped before the codec sees
  // it.
  const int32_t mode = datagram[1] >> 5;
  if (mode != compressionMode_) {
    kOtherMode(mode, compressionMode_);
    return 0;
  }
  if (decompressor_ && decompressor_->PassesThrough()) {
    // The refusal Decompress would give: more bytes than the room given.
    if (size - 2 > capacity) {
      kDecodeFailed(size);
      return 0;
    }
    *bytes = datagram + 2;
    return size - 2;
  }
  int32_t decoded = 0;
  if (!decompressor_ || decompressor_->Decompress(datagram + 2, size - 2, out, capacity, &decoded) != CodecResult::Ok) {
    kDecodeFailed(size);
    return 0;
  }
  return decoded;
}

}  // namespace engine
