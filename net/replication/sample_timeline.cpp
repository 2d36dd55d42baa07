#include "net/replication/sample_timeline.h"

#include <algorithm>

#include "engine/script/binding_table.h"
#include "net/replication/replicated_values.h"
#include "net/support/script/net_binding_tables.h"
#include "net/transport/transport_clock.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

uint32_t TimelineChangedMemberHandle() {
  ScriptBindingTable* table = NetBindingTable(StateNotifierClassHash);
  return table != nullptr ? table->MemberHandleOf(TimelineChangedMemberHash) : InvalidMemberHandle;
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
  usableSorted_ = true;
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
  // There is room now: the new newest sample takes the slot after the
  // newest one.
  const int32_t slot = AppendSlot();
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

int32_t TimelineRing::MarkUsable(uint32_t t) {
  const int32_t slot = FindAtOrAfter(t);
  if (slot < 0 || times[static_cast<size_t>(slot)] != t) return -1;
  // 0 means pending: a commit at transport time 0 stamps 1, or the sample
  // it reports as stamped would stay pending.
  SetUsableFrom(slot, std::max<uint32_t>(static_cast<uint32_t>(GetTransportTimeMs()), 1u));
  return slot;
}

int32_t TimelineRing::CommitPending() {
  // 0 means pending: a transport clock still at 0 stamps 1.
  const uint32_t now = std::max<uint32_t>(static_cast<uint32_t>(GetTransportTimeMs()), 1u);
  int32_t stamped = 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t slot = (head + k) % capacity;
    if (usableFrom[static_cast<size_t>(slot)] != 0) continue;
    SetUsableFrom(slot, now);
    ++stamped;
  }
  return stamped;
}

int32_t TimelineRing::AppendSlot() {
  if (capacity <= 0 || count >= capacity) return -1;
  const int32_t slot = (head + count) % capacity;
  ++count;
  return slot;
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

void TimelineRing::SetUsableFrom(int32_t slot, uint32_t value) {
  usableFrom[static_cast<size_t>(slot)] = value;
  const int32_t before = Prev(slot);
  const int32_t after = Next(slot);
  if ((before >= 0 && usableFrom[static_cast<size_t>(before)] > value) ||
      (after >= 0 && value > usableFrom[static_cast<size_t>(after)]))
    usableSorted_ = false;
}

void TimelineRing::Walk(TimelineBracket* out, uint32_t t, uint32_t v, bool committed) const {
  *out = TimelineBracket{};
  if (count == 0 || head < 0) return;
  const uint32_t* time = times.data();
  const uint32_t* from = usableFrom.data();
  // pos < count <= capacity and head < capacity: one subtraction wraps it.
  auto slotAt = [this](int32_t pos) {
    const int32_t slot = head + pos;
    return slot >= capacity ? slot - capacity : slot;
  };
  if (!committed && usableSorted_) {
    // The same answer as the walk below, found by halving: with usable-from
    // times in order, the usable samples are a prefix, and times grow.
    if (from[head] > v) return;
    int32_t lo = 0, hi = count - 1;  // the last usable position
    while (lo < hi) {
      const int32_t mid = (lo + hi + 1) / 2;
      if (from[slotAt(mid)] <= v) lo = mid; else hi = mid - 1;
    }
    const int32_t last = lo;
    if (t <= time[head]) {
      out->older = head;
      return;
    }
    lo = 1;
    hi = last + 1;  // the first position in [1, last] whose time is at least t, or last + 1
    while (lo < hi) {
      const int32_t mid = (lo + hi) / 2;
      if (time[slotAt(mid)] >= t) hi = mid; else lo = mid + 1;
    }
    if (lo > last) {
      out->older = slotAt(last);
      return;
    }
    const int32_t s = slotAt(lo);
    if (time[s] == t) {
      out->older = s;
      return;
    }
    out->older = slotAt(lo - 1);
    out->newer = s;
  } else {
    // From the oldest sample to the newest, as Next steps.
    for (int32_t k = 0, s = head; k < count; ++k, s = (s + 1 == capacity ? 0 : s + 1)) {
      if (committed) {
        if (from[s] == 0 || from[s] > v) continue;
      } else if (from[s] > v) {
        break;
      }
      if (out->older >= 0 && t < time[s]) {
        out->newer = s;
        break;
      }
      out->older = s;
      if (t <= time[s]) break;
    }
  }
  if (out->newer >= 0) {
    const uint32_t base = time[out->older];
    const double span = static_cast<double>(time[out->newer] - base);
    out->fraction = static_cast<float>(static_cast<double>(t - base) / span);
  }
}

void TimelineRing::Bracket(TimelineBracket* out, uint32_t t, uint32_t v) const { Walk(out, t, v, false); }

void TimelineRing::BracketCommitted(TimelineBracket* out, uint32_t t, uint32_t v) const { Walk(out, t, v, true); }

}  // namespace engine
