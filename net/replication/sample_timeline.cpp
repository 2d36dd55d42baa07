#include "net/replication/sample_timeline.h"

#include "net/transport/transport_clock.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

uint32_t& TimelineChangedMemberHandle() {
  static uint32_t handle = InvalidMemberHandle;
  return handle;
}

void NotifyTimelineOwner(const WeakRef& owner) {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return;
  vm->InvokeMember(owner.GetAs<ScriptObject>(), TimelineChangedMemberHandle(), 0, nullptr);
}

uint32_t CurrentSampleClock() { return static_cast<uint32_t>(GetNetClock()); }

void TimelineRing::Reset(int32_t newCapacity) {
  capacity = newCapacity > 0 ? newCapacity : 0;
  head = 0;
  count = 0;
  times.resize(static_cast<size_t>(capacity));
  usableFrom.resize(static_cast<size_t>(capacity));
}

int32_t TimelineRing::Push(uint32_t t) {
  // A ring of no capacity would divide by zero below.
  if (capacity <= 0) return -1;
  if (FindAtOrAfter(t) >= 0) return -1;
  if (count == capacity) {
    head = (head + 1) % capacity;
    --count;
  }
  ++count;
  const int32_t slot = (head + count - 1) % capacity;
  times[static_cast<size_t>(slot)] = t;
  return slot;
}

int32_t TimelineRing::PopOldest() {
  if (count == 0) return -1;
  const int32_t slot = head;
  head = (head + 1) % capacity;
  --count;
  return slot;
}

int32_t TimelineRing::FindAtOrAfter(uint32_t t) const {
  if (count == 0 || head < 0) return -1;
  int32_t slot = head;
  for (;;) {
    if (t <= times[static_cast<size_t>(slot)]) return slot;
    const int32_t pos = Position(slot);
    if (pos < 0 || pos >= count - 1) return -1;
    slot = (slot + 1) % capacity;
  }
}

int32_t TimelineRing::Next(int32_t slot) const {
  if (slot < 0 || slot >= capacity) return -1;
  const int32_t pos = Position(slot);
  if (pos < 0 || pos >= count - 1) return -1;
  return (slot + 1) % capacity;
}

int32_t TimelineRing::Prev(int32_t slot) const {
  if (slot < 0 || slot >= capacity) return -1;
  const int32_t pos = Position(slot);
  if (pos <= 0 || pos >= count) return -1;
  return (slot - 1 + capacity) % capacity;
}

void TimelineRing::Walk(TimelineBracket* out, uint32_t t, uint32_t v, bool committed) const {
  *out = TimelineBracket{};
  if (count == 0 || head < 0) return;
  for (int32_t s = head; s >= 0; s = Next(s)) {
    const uint32_t from = usableFrom[static_cast<size_t>(s)];
    if (committed) {
      if (from == 0 || from > v) continue;
    } else if (from > v) {
      break;
    }
    const uint32_t time = times[static_cast<size_t>(s)];
    if (out->older >= 0 && t < time) {
      out->newer = s;
      break;
    }
    out->older = s;
    if (t <= time) break;
  }
  if (out->newer >= 0) {
    const uint32_t base = times[static_cast<size_t>(out->older)];
    const double span = static_cast<double>(times[static_cast<size_t>(out->newer)] - base);
    out->fraction = static_cast<float>(static_cast<double>(t - base) / span);
  }
}

void TimelineRing::Bracket(TimelineBracket* out, uint32_t t, uint32_t v) const { Walk(out, t, v, false); }

void TimelineRing::BracketCommitted(TimelineBracket* out, uint32_t t, uint32_t v) const { Walk(out, t, v, true); }

}  // namespace engine
