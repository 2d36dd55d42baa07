/*
 * Turns texts into name hashes, smooths samples per index, reads groups of floats from a bit
 * stream and keeps two index-linked slot structures: a plain list and a locked table of counts.
 * Both structures link entries by vector index rather than by pointer, so links survive growth of
 * the vector, and both reuse the entry freed last before growing. The list takes no lock of its
 * own, while each method of the table holds its mutex throughout. The table only counts: its
 * Release answers true for the last count, and HandleSlotRelease then deletes the object.
 */
#include "world/timeline/timeline_module_ops.h"

#include <cstring>
#include <string_view>

#include "engine/hash.h"
#include "script/bitstream/bit_stream.h"

namespace engine {

// --- Texts and hashes -----------------------------------------------------------

int64_t MeasureText(TextRef* text) {
  if (text == nullptr) return 0;
  // A negative length means not measured yet. The result is written into the caller's text, and
  // null characters store 0.
  if (text->length < 0) text->length = text->characters != nullptr ? static_cast<int64_t>(std::strlen(text->characters)) : 0;
  return text->length;
}

uint32_t* NameHashFromText(uint32_t* out, TextRef* text) {
  if (out == nullptr) return out;
  const int64_t length = MeasureText(text);
  const char* characters = text != nullptr && text->characters != nullptr ? text->characters : "";
  *out = NameHash(std::string_view(characters, static_cast<size_t>(length)));
  return out;
}

uint32_t* NameHashFromValue(uint32_t* out, uint32_t value) {
  if (out != nullptr) *out = value;
  return out;
}

// --- Smoothed values ----------------------------------------------------------

void SmoothedValueTable::Store(int32_t index, float x) {
  // A sample of exactly UpperLimit still passes; only larger ones are dropped.
  if (enabled == 0 || x > UpperLimit) return;
  if (index < 0 || static_cast<size_t>(index) >= values.size()) return;
  float& v = values[static_cast<size_t>(index)];
  // Any negative entry counts as having no sample, not just NoSample itself, so a stored negative
  // sample is replaced outright by the next one.
  if (v < 0.0f) {
    // The first sample is taken as it is.
    v = x;
  } else if (v < x) {
    // From 10, a sample of 20 gives 20 * 0.5 + 10 * 0.5 = 15.
    v = x * RiseWeight + v * RiseKeep;
  } else {
    // From 10, a sample of 0 gives 10 * 0.9 + 0 * 0.1 = 9. An equal sample also lands here and
    // leaves the value practically as it was.
    v = v * FallKeep + x * FallWeight;
  }
}

// --- Grouped keyed reads --------------------------------------------------------

namespace {

// The pair's messages are 144 characters and the vector's 143: the reader's
// error text fills at the rate its other owners expect.
constexpr char kPairFirstText[] =
    "timeline: the first value of a keyed pair could not be read: the stream ended or held no field under the "
    "pair's key, so none of the pair was set";
constexpr char kPairSecondText[] =
    "timeline: the second value of a keyed pair could not be read: the stream ended or held no field under the "
    "pair's key; only its first one was set";
constexpr char kVectorFirstText[] =
    "timeline: the x field of a keyed vector could not be read: the stream ended or held no field under the "
    "vector's key, so no field of it was read";
constexpr char kVectorSecondText[] =
    "timeline: the y field of a keyed vector could not be read: the stream ended or held no field under the "
    "vector's key; only its x field was read.";
// Rewording a text so that its length changes stops the build here; the 1 taken off is the
// terminator.
static_assert(sizeof kPairFirstText - 1 == 144 && sizeof kPairSecondText - 1 == 144);
static_assert(sizeof kVectorFirstText - 1 == 143 && sizeof kVectorSecondText - 1 == 143);
BitStreamMessage kPairFirstFailed{kPairFirstText, sizeof kPairFirstText - 1};
BitStreamMessage kPairSecondFailed{kPairSecondText, sizeof kPairSecondText - 1};
BitStreamMessage kVectorFirstFailed{kVectorFirstText, sizeof kVectorFirstText - 1};
BitStreamMessage kVectorSecondFailed{kVectorSecondText, sizeof kVectorSecondText - 1};

}  // namespace

bool ReadInt64Pair(BitReader* reader, FieldKey key, void* destination) {
  float first = 0.0f, second = 0.0f;
  auto* bytes = static_cast<unsigned char*>(destination);
  if (!reader->ReadFloat(key, 32, &first)) {
    reader->Fail(&kPairFirstFailed);
    return false;
  }
  // Copied as raw bytes, so the destination needs neither float alignment nor a float type. This
  // happens before the second read, so a failure there leaves the first four bytes new and the
  // last four untouched.
  std::memcpy(bytes, &first, sizeof first);
  if (!reader->ReadFloat(key, 32, &second)) {
    reader->Fail(&kPairSecondFailed);
    return false;
  }
  std::memcpy(bytes + sizeof first, &second, sizeof second);
  return true;
}

// Fields are read straight into `v`, which needs room for three floats: if z fails, x and y are
// already overwritten.
bool ReadVector3Fields(BitReader* reader, FieldKey key, float* v) {
  if (!reader->ReadFloat(key, 32, &v[0])) {
    reader->Fail(&kVectorFirstFailed);
    return false;
  }
  if (!reader->ReadFloat(key, 32, &v[1])) {
    reader->Fail(&kVectorSecondFailed);
    return false;
  }
  if (!reader->ReadFloat(key, 32, &v[2])) {
    // Made on the spot: Fail measures it.
    BitStreamMessage third{"timeline: the z field of a keyed vector could not be read", -1};
    reader->Fail(&third);
    return false;
  }
  return true;
}

// --- Linked index list ---------------------------------------------------------------

int32_t IndexFreeList::Append(int32_t value) {
  int32_t i = freeHead;
  if (i >= 0) {
    // The free chain runs through `next`, so the new free head must be taken before the entry is
    // overwritten below.
    freeHead = items[static_cast<size_t>(i)].next;
  } else {
    i = static_cast<int32_t>(items.size());
    items.emplace_back();
  }
  // The reference is taken only after a possible emplace_back, which may move the entries.
  IndexListEntry& item = items[static_cast<size_t>(i)];
  item = {tail, -1, value};
  if (tail >= 0) {
    items[static_cast<size_t>(tail)].next = i;
  } else {
    head = i;
  }
  tail = i;
  return i;
}

// With entries 0, 1, 2 linked in that order, unlinking 1 joins 0 and 2 and makes 1 the free head;
// the next Append reuses index 1 at the tail, giving the order 0, 2, 1.
IndexListValue IndexFreeList::Unlink(const IndexListHandle& handle) {
  IndexListValue out{-1, handle.table};
  const int32_t i = handle.index;
  if (i < 0 || static_cast<size_t>(i) >= items.size() || handle.table == nullptr || i >= handle.tableCount) return out;
  // Read before any relinking: the handle's table may be this list's own entries, whose `next` is
  // overwritten below.
  out.value = handle.table[i].next;
  IndexListEntry& item = items[static_cast<size_t>(i)];
  const int32_t p = item.previous;
  const int32_t n = item.next;
  if (p == -1) {
    head = n;
  } else {
    items[static_cast<size_t>(p)].next = n;
  }
  if (n == -1) {
    tail = p;
    if (p != -1) items[static_cast<size_t>(p)].next = -1;
  } else {
    items[static_cast<size_t>(n)].previous = p;
  }
  // Only `next` matters on the free chain; Append rewrites the whole entry on reuse.
  item.next = freeHead;
  freeHead = i;
  return out;
}

// --- Counted handle slots ------------------------------------------------------------

int32_t HandleSlotTable::Acquire() {
  MutexLock hold(lock_);
  int32_t i = freeHead_;
  if (i >= 0) {
    freeHead_ = slots_[static_cast<size_t>(i)].next;
  } else {
    i = static_cast<int32_t>(slots_.size());
    slots_.emplace_back();
  }
  // The caller already owns the one count set here and gives it back through Release.
  slots_[static_cast<size_t>(i)] = {tail_, -1, 1};
  if (tail_ >= 0) {
    slots_[static_cast<size_t>(tail_)].next = i;
  } else {
    head_ = i;
  }
  tail_ = i;
  return i;
}

void HandleSlotTable::AddRef(int32_t index) {
  MutexLock hold(lock_);
  // A count of 0 marks a slot on the free chain, so AddRef can't revive a slot after its last
  // Release.
  if (index >= 0 && static_cast<size_t>(index) < slots_.size() && slots_[static_cast<size_t>(index)].count > 0)
    ++slots_[static_cast<size_t>(index)].count;
}

bool HandleSlotTable::Release(int32_t index) {
  // The count drops under the same lock as the unlink: two holders letting
  // go at once never both see the last count.
  MutexLock hold(lock_);
  if (index < 0 || static_cast<size_t>(index) >= slots_.size()) return false;
  Slot& slot = slots_[static_cast<size_t>(index)];
  // A slot already freed answers false, so the last count is reported once per Acquire.
  if (slot.count <= 0) return false;
  if (--slot.count > 0) return false;
  if (slot.previous == -1) {
    head_ = slot.next;
  } else {
    slots_[static_cast<size_t>(slot.previous)].next = slot.next;
  }
  if (slot.next == -1) {
    tail_ = slot.previous;
  } else {
    slots_[static_cast<size_t>(slot.next)].previous = slot.previous;
  }
  slot.previous = -1;
  slot.next = freeHead_;
  freeHead_ = index;
  return true;
}

// Gives 0 for a free slot as well as for an unknown index. The lock is gone on return, so the
// count may already have changed when the caller looks at it.
int32_t HandleSlotTable::CountOf(int32_t index) {
  MutexLock hold(lock_);
  return index >= 0 && static_cast<size_t>(index) < slots_.size() ? slots_[static_cast<size_t>(index)].count : 0;
}

std::vector<int32_t> HandleSlotTable::UsedSlots() {
  MutexLock hold(lock_);
  std::vector<int32_t> out;
  // The size test bounds the walk by the number of slots, so it ends even if the links ran in a
  // circle.
  for (int32_t i = head_; i >= 0 && out.size() <= slots_.size(); i = slots_[static_cast<size_t>(i)].next)
    out.push_back(i);
  return out;
}

HandleSlotTable& GlobalHandleSlots() {
  // Made on the first call; the language makes that initialization safe when several threads
  // arrive at once.
  static HandleSlotTable table;
  return table;
}

void HandleSlotRelease(std::vector<HandleSlot>* slots, HandleSlotTable& table) {
  if (slots == nullptr) return;
  for (HandleSlot& slot : *slots) {
    // Release is asked only for entries that still name an object. With two entries on one slot of
    // count 2, the first Release answers false and only its pointer is cleared; the second answers
    // true and deletes the object. The delete runs after the table's lock is let go.
    if (slot.object != nullptr && table.Release(slot.index)) delete slot.object;
    slot.object = nullptr;
  }
  slots->clear();
}

}  // namespace engine
