/*
 * Keeps a two-way table of peer endpoints and identities, starts and stops the socket side of a
 * transport, wraps one datagram link per slot and runs the network thread's loop. Update compares
 * a process-wide flag with the system's own state and calls Start or Stop when they differ. A
 * registered slot takes its datagrams from the system's queue, while an unregistered one reads its
 * link and decodes the frame itself. The network thread pumps a queue until told to stop and
 * stamps the shared clock on each pass, so a long gap between passes can be noted.
 */
#include "net/transport/socket_system.h"

#include <atomic>
#include <cstring>

#include "engine/atomics.h"
#include "engine/time.h"
#include "platform/os/random.h"
#include "net/transport/net_log.h"
#include "net/transport/peer_event_table.h"
#include "net/transport/transport_clock.h"
#include "net/transport/transport_settings.h"

namespace engine {

namespace {

std::atomic<bool> g_networkWanted{false};

// The process's own flag drives these: written at each change, never limited.
const NetLogSite kStarting{3, kNetPacketCategory, "network wanted: sockets start", false};
const NetLogSite kStopping{3, kNetPacketCategory, "network no longer wanted: sockets stop", false};
const NetLogSite kStall{5, kNetIssueCategory, "network issue {} on peer {}: {} ({} ms)"};
const NetLogSite kNoSocketForMode{5, kNetPacketCategory, "socket mode not set: the link holds no socket"};

// Identities come from the kernel's generator: the engine's generator is
// deterministic, and two processes that drew the same identity would be
// taken for one participant.
void RandomBytes(uint8_t* out, size_t n) { platform::GetRandomBytes(out, n); }

}  // namespace

void MakeRandomIdentity(PeerIdentity* out) {
  RandomBytes(out->bytes, sizeof out->bytes);
  // Without this mark the address book would store the identity but neither index it nor find an
  // endpoint by it.
  out->set = 1;
}

void RandomBytes6(uint8_t out[6]) { RandomBytes(out, 6); }

void AddressBook::RegenerateSuffix() { RandomBytes6(suffix_); }

size_t AddressBook::KeyHash::Fold(const uint8_t* p, size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  // Folds the high bits into the low ones, so a table that picks its bucket by the low bits still
  // sees the whole hash.
  return static_cast<size_t>(h ^ (h >> 31));
}

AddressBook::EndpointKey AddressBook::KeyOf(const NetEndpoint& endpoint) {
  EndpointKey key;
  endpoint.KeyBytes(key.bytes);
  return key;
}

// When two endpoints carry the same identity, the one indexed last wins the lookup by identity;
// the other entry stays and is still found by its endpoint.
void AddressBook::IndexIdentity(int32_t index) {
  const PeerIdentity& identity = entries_[static_cast<size_t>(index)].identity;
  if (!identity.set) return;
  IdentityKey key;
  std::memcpy(key.bytes, identity.bytes, sizeof key.bytes);
  byIdentity_[key] = index;
}

// Removes in constant time by moving the last entry into the hole, so indexes held across a call
// may go stale. With five entries, Remove(1) drops entry 1's keys, copies entry 4 into slot 1,
// points its keys from 4 to 1 and pops the end. The keys must be erased before the copy overwrites
// the entry they are built from.
void AddressBook::Remove(int32_t index) {
  const size_t i = static_cast<size_t>(index);
  byEndpoint_.erase(KeyOf(entries_[i].endpoint));
  if (entries_[i].identity.set) {
    IdentityKey key;
    std::memcpy(key.bytes, entries_[i].identity.bytes, sizeof key.bytes);
    auto it = byIdentity_.find(key);
    // Another entry may have taken over this identity since; its mapping must survive.
    if (it != byIdentity_.end() && it->second == index) byIdentity_.erase(it);
  }
  const int32_t last = Count() - 1;
  if (index != last) {
    entries_[i] = entries_.back();
    byEndpoint_[KeyOf(entries_[i].endpoint)] = index;
    if (entries_[i].identity.set) {
      IdentityKey key;
      std::memcpy(key.bytes, entries_[i].identity.bytes, sizeof key.bytes);
      auto it = byIdentity_.find(key);
      if (it != byIdentity_.end() && it->second == last) it->second = index;
    }
  }
  entries_.pop_back();
}

void AddressBook::SetIdentity(const NetEndpoint& endpoint, const PeerIdentity& identity) {
  const int32_t now = GetTransportTimeMs();
  const EndpointKey key = KeyOf(endpoint);
  auto found = byEndpoint_.find(key);
  if (found != byEndpoint_.end()) {
    const int32_t index = found->second;
    Entry& e = entries_[static_cast<size_t>(index)];
    // The old identity's mapping goes first, or a lookup by it would still lead to this endpoint.
    if (e.identity.set) {
      IdentityKey old;
      std::memcpy(old.bytes, e.identity.bytes, sizeof old.bytes);
      auto it = byIdentity_.find(old);
      if (it != byIdentity_.end() && it->second == index) byIdentity_.erase(it);
    }
    e.identity = identity;
    e.stampMs = now;
    IndexIdentity(index);
    return;
  }
  // A full book gives up its entry with the oldest stamp, found by a linear scan; among equal
  // stamps the lowest index goes.
  if (Count() >= kCapacity) {
    int32_t oldest = 0;
    for (int32_t i = 1; i < Count(); ++i)
      if (static_cast<int32_t>(entries_[static_cast<size_t>(i)].stampMs - entries_[static_cast<size_t>(oldest)].stampMs) < 0)
        oldest = i;
    Remove(oldest);
  }
  if (entries_.capacity() == 0) entries_.reserve(16);
  entries_.push_back(Entry{endpoint, identity, now});
  // Taken after the eviction and the append, since both change the count.
  const int32_t index = Count() - 1;
  byEndpoint_[key] = index;
  IndexIdentity(index);
}

// True means the endpoint is known; the identity copied out may still be an unset one.
bool AddressBook::FindIdentity(const NetEndpoint& endpoint, PeerIdentity* out) const {
  auto it = byEndpoint_.find(KeyOf(endpoint));
  if (it == byEndpoint_.end()) return false;
  *out = entries_[static_cast<size_t>(it->second)].identity;
  return true;
}

bool AddressBook::FindEndpoint(const PeerIdentity& identity, NetEndpoint* out) const {
  if (!identity.set) return false;
  IdentityKey key;
  std::memcpy(key.bytes, identity.bytes, sizeof key.bytes);
  auto it = byIdentity_.find(key);
  if (it == byIdentity_.end()) return false;
  *out = entries_[static_cast<size_t>(it->second)].endpoint;
  // An entry with an empty endpoint counts as not found, although out has been written by then.
  return !out->Empty();
}

void AddressBook::Expire(int32_t nowMs, HoldsPeer holds, void* context) {
  // Runs from the end down because Remove fills the hole with the last entry, which this order has
  // already examined; going up would skip it.
  for (int32_t i = Count() - 1; i >= 0; --i) {
    const Entry& e = entries_[static_cast<size_t>(i)];
    if (static_cast<int32_t>(nowMs - e.stampMs) < kExpiryMs) continue;
    // An old entry stays while the callback says its peer is still held; with no callback, age
    // alone decides.
    if (holds && holds(context, e.endpoint)) continue;
    Remove(i);
  }
}

// Only records the wish: sockets start or stop when a system next runs Update.
void SetNetworkWanted(bool wanted) { g_networkWanted.store(wanted); }
bool GetNetworkWanted() { return g_networkWanted.load(); }

SocketSystem::SocketSystem() {}

SocketSystem::~SocketSystem() { Stop(); }

// Listeners must not add to or remove from the list being walked, as that would invalidate the
// iteration.
void SocketSystem::Invoke(const std::vector<Listener>& list) {
  for (const Listener& l : list) l.fn(l.context);
}

namespace {
// Socket systems running in the process (a process may run several
// transports, as a session played within one does): the network stays up
// until the last one stops, so one transport's shutdown leaves the
// others' sockets read.
std::atomic<int32_t> g_runningSystems{0};
}  // namespace

void SocketSystem::Start() {
  if (running_) return;
  running_ = true;
  g_runningSystems.fetch_add(1);
  SetNetworkModuleUp(true);
  queue_.Reset();
  book_.RegenerateAll();
  Invoke(open_);
  Invoke(start_);
}

// Mirrors Start: stop listeners run before close listeners, and running_ stays true meanwhile, so
// slot calls that require a running system still work inside them. The queue is disabled before
// its pending releases are processed.
void SocketSystem::Stop() {
  if (!running_) return;
  Invoke(stop_);
  Invoke(close_);
  queue_.Disable();
  queue_.LockedProcessReleases();
  running_ = false;
  // fetch_sub returns the count before the subtraction: with two systems running, the first Stop
  // sees 2 and leaves the module up, the second sees 1 and takes it down.
  if (g_runningSystems.fetch_sub(1) == 1) SetNetworkModuleUp(false);
}

void SocketSystem::Update() {
  const bool wanted = GetNetworkWanted();
  if (wanted == running_) return;
  if (wanted) {
    kStarting();
    Start();
  } else {
    kStopping();
    Stop();
  }
}

void SocketSystem::NotifyEvent() { Invoke(events_); }

bool SocketSlot::Create(EndpointKind scheme) {
  // An existing link is kept and reported as success, whatever scheme is asked for now.
  if (link) return true;
  const SchemeRegistry::Entry* e = GetSchemeRegistry().FindKind(scheme);
  if (!e || scheme == EndpointKind::Numbered || scheme == EndpointKind::Ipv4Ext) return false;
  link = DatagramLink::Create(scheme);
  plain = e->plain;
  return link != nullptr;
}

bool SocketSlot::Open(SocketSystem& system, const NetEndpoint& address) {
  if (!link || !system.Running() || !link->Connect(address)) return false;
  // Set only after a successful connect; Shutdown looks at kLinkActive to decide whether the link
  // needs shutting down before it is closed.
  link->SetFlags(link->Flags() | kLinkActive | kLinkOpened);
  return true;
}

bool SocketSlot::CloseRegistration(SocketSystem& system, const NetEndpoint& address) {
  return system.Running() && CloseRegistrationAnyway(system, address);
}

// Binds the link to the address first and then takes it out of the queue; if the bind fails, the
// registration is left as it was. Unlike CloseRegistration, it works on a stopped system too.
bool SocketSlot::CloseRegistrationAnyway(SocketSystem& system, const NetEndpoint& address) {
  if (!link || !link->Bind(address)) return false;
  if (Registered()) system.Queue().Unregister(link);
  return true;
}

bool SocketSlot::SetMode(SocketSystem& system, int32_t mode) {
  if (!link || !system.Running()) return false;
  if (!link->IsOpen()) {
    kNoSocketForMode();
    return false;
  }
  // Only the low byte counts: 1 and 0x101 ask for blocking, 0 and 0x100 for non-blocking.
  return link->SetBlocking((mode & 0xff) != 0);
}

bool SocketSlot::ForwardA(SocketSystem& system, int32_t optionId, int32_t value) {
  return link && system.Running() && link->SetOption(optionId, value);
}

bool SocketSlot::ForwardB(SocketSystem& system) { return link && system.Running() && link->EnableReceiveJoining(); }

bool SocketSlot::ForwardC(SocketSystem& system) { return link && system.Running() && link->IsReadable(); }

bool SocketSlot::Register(SocketSystem& system) {
  if (!link) return false;
  const int32_t slot = system.Queue().Register(link);
  // The slot number is stored even when it is -1, the queue's answer for no slot.
  link->SetQueueSlot(slot);
  return slot != -1;
}

// Uses up the view: its buffer and size are taken out and the view is cleared on every path, so
// the caller must keep its own pointer and fill the view again before the next call. Without a
// link the result is -3.
int32_t SocketSlot::Receive(SocketSystem& system, SlotBuffer* view, NetEndpoint* from, int32_t* arrivalMs) {
  uint8_t* const buffer = view->data;
  const int32_t capacity = view->size;
  *view = SlotBuffer{};
  if (!link) return -3;
  if (Registered()) {
    const int32_t n = system.Queue().Dequeue(static_cast<int32_t>(link->QueueSlot()), buffer, capacity, from,
                                             arrivalMs);
    // The queue's -1 is turned into the code the direct path below uses for a datagram it
    // discards.
    return n == -1 ? kDatagramDropped : n;
  }
  if (arrivalMs) *arrivalMs = GetTransportTimeMs();
  if (!system.Running()) return -3;
  uint8_t datagram[kMaxFrameBytes];
  const int32_t n = link->ReceiveFrom(datagram, kMaxFrameBytes, from);
  if (n <= 0) return n;
  if (n > kMaxFrameBytes) return kDatagramDropped;  // longer than any datagram
  // The raw frame goes through a local buffer, so the caller's buffer receives decoded bytes. A
  // result of zero or less is reported as a drop.
  const int32_t decoded = system.Queue().DecodeFrame(datagram, n, buffer, capacity);
  return decoded > 0 ? decoded : kDatagramDropped;
}

// Clears the view even when nothing can be sent, so a retry needs it filled again.
int32_t SocketSlot::Send(SocketSystem& system, SlotFrame* view, const NetEndpoint& to) {
  const SlotFrame frame = *view;
  *view = SlotFrame{};
  if (!link || !system.Running()) return -3;
  return link->SendTo(frame.data, frame.size, to);
}

void SocketSlot::SendBatch(SocketSystem& system, LinkDatagram* frames, int32_t count) {
  if (!link || !system.Running()) {
    // Each frame carries its own result, so a refused batch has to mark them all.
    for (int32_t i = 0; i < count; ++i) frames[i].result = -3;
    return;
  }
  link->SendBatch(frames, count);
}

bool SocketSlot::Shutdown() {
  if (!link || !link->IsOpen()) return false;
  if (link->Flags() & kLinkActive) link->Shutdown();
  return link->Close();
}

void SocketSlot::Destroy() {
  if (!link) return;
  Shutdown();
  delete link;
  link = nullptr;
}

// A registered link belongs to a queue that the network thread may be pumping, so it is handed
// over for release rather than deleted here. The slot forgets the pointer at once and can create a
// new link.
void SocketSlot::Release(SocketSystem& system) {
  if (!link) return;
  if (Registered()) {
    system.Queue().RequestRelease(link);
    link = nullptr;
  } else {
    Destroy();
  }
}

bool SocketSlot::Query(NetEndpoint* out) const { return link && link->GetLocalAddress(out); }

EngineString SocketSlot::Describe() const { return link ? link->Describe() : EngineString(); }

bool NetworkThread::Pass(DatagramQueue* queue) {
  TransportClock& clock = GetTransportClock();
  const uint32_t stamp = __atomic_load_n(&clock.loopStamp, __ATOMIC_ACQUIRE);
  const int32_t now = GetUnfrozenTransportTimeMs();
  const int64_t nowTicks = GetTimerTicks();
  // Zero means no earlier pass to measure from, as after Start.
  if (stamp != 0) {
    // The gap is measured to the tick and cut to whole milliseconds, so a
    // pass that merely crosses a millisecond boundary is no stall; at the
    // default threshold of 0 every pass of a millisecond or more is noted.
    const int64_t d = nowTicks - __atomic_load_n(&clock.loopTicks, __ATOMIC_RELAXED);
    // Whole milliseconds by integer division: at 10,000,000 ticks a second, 19,999 ticks count as
    // 1 ms.
    const int64_t ms = (d < 0 ? -d : d) / (GetTimerFrequency() / 1000);
    // Capped so that the later casts to a signed 32-bit value cannot turn negative.
    const uint32_t gap = ms > 0x7fffffff ? 0x7fffffffu : static_cast<uint32_t>(ms);
    const int32_t threshold = net_settings::StallThreshold.Value();
    // The unsigned comparison makes a negative threshold larger than any capped gap, which turns
    // stall notes off. The log line is written only if the event table's NoteEvent returns true.
    if (gap > static_cast<uint32_t>(threshold) &&
        GetPeerEventTable().NoteEvent(0, 24, "network thread stalled", 2, static_cast<int32_t>(gap)))
      kStall(24, 0, "network thread stalled", static_cast<int32_t>(gap));
  }
  __atomic_store_n(&clock.loopStamp, static_cast<uint32_t>(now), __ATOMIC_RELEASE);
  __atomic_store_n(&clock.loopTicks, nowTicks, __ATOMIC_RELAXED);
  // The pump waits for a readable link where a bare loop would spin; that
  // wait is the thread idling on purpose, not a pass taking long.
  int64_t waitEnd = 0;
  const bool worked = queue->Pump(true, &waitEnd);
  // The next pass then measures its gap from the end of the wait instead of from the start of this
  // pass.
  if (waitEnd != 0) __atomic_store_n(&clock.loopTicks, waitEnd, __ATOMIC_RELAXED);
  return worked;
}

void NetworkThread::Main(void* self) {
  NetworkThread* t = static_cast<NetworkThread*>(self);
  // The flag is looked at between passes, so a stop request waits for the current pump to return.
  while (t->stop_.load(std::memory_order_acquire) == 0)
    if (!Pass(t->queue_)) SpinPause();
}

bool NetworkThread::Start(DatagramQueue* queue, int64_t stackBytes) {
  // A thread already running is kept, and the queue and stack size given now are ignored.
  if (thread_ != nullptr) return true;
  stop_.store(0);
  // A new thread starts without a stamp: the time since an earlier thread's
  // last pass (the transport stopped in between) is no stall.
  TransportClock& clock = GetTransportClock();
  __atomic_store_n(&clock.loopStamp, 0u, __ATOMIC_RELEASE);
  __atomic_store_n(&clock.loopTicks, int64_t{0}, __ATOMIC_RELAXED);
  // Must be set before the thread is created, since Main reads it straight away; the same holds
  // for the cleared stop flag and stamp.
  queue_ = queue;
  platform::OsThreadOptions options;
  options.name = kName;
  options.stackBytes = stackBytes;
  thread_ = platform::CreateThread(&NetworkThread::Main, this, options);
  return thread_ != nullptr;
}

// Waits without limit for the last pass to end, so it must not be called from the network thread
// itself. Once it returns, the thread no longer touches the queue, and Start may create a new one.
void NetworkThread::Stop() {
  if (thread_ == nullptr) return;
  stop_.store(1, std::memory_order_release);
  platform::JoinThread(thread_, platform::InfiniteTimeout);
  platform::ReleaseThread(thread_);
  thread_ = nullptr;
}

}  // namespace engine
