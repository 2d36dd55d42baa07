#pragma once
// The growable ring of the timeline's records: the snapshots of a timeline,
// script object references and small timed records (the ribbon effects'
// rings share its growth rule, GrowRing). The ring's modulus is
// the number of constructed elements (`Size`); live elements run from
// `head` to `tail` modulo that size, `count` of them. Growth keeps the live
// elements in ring order: the storage grows to 3/2 of the request, the new
// elements take T's default state, and a wrapped ring moves its shorter
// part (the front part behind the old end, or the back part to the new
// end), so the elements moved never overlap the ones still to be read.
//
// Pushing and popping belong to the users; Push is the common form (the
// new newest element copied over whatever its slot held).
#include <cstdint>
#include <vector>

namespace engine {

// The growth rule of every ring over constructed slots: `items` grows to
// hold at least `minimum` (to 3/2 of the request; a request not above the
// size changes nothing), and a wrapped ring of `count` live elements from
// *head to *tail moves its shorter part so the live ones stay in ring order.
// The moved elements are copied; their old slots keep their values.
template <class T>
void GrowRing(std::vector<T>& items, int32_t minimum, int32_t* head, int32_t* tail, int32_t count) {
  const int32_t oldSize = static_cast<int32_t>(items.size());
  if (oldSize >= minimum) return;
  const int32_t newSize = static_cast<int32_t>(static_cast<int64_t>(minimum) * 3 / 2);
  if (items.capacity() < static_cast<size_t>(newSize)) items.reserve(static_cast<size_t>(newSize));
  items.resize(static_cast<size_t>(newSize));
  if (count < 1 || *tail >= *head) return;
  const int32_t front = *tail + 1;
  const int32_t back = oldSize - *head;
  if (front < back) {
    for (int32_t i = 0; i <= *tail; ++i) items[static_cast<size_t>(oldSize + i)] = items[static_cast<size_t>(i)];
    *tail += oldSize;
  } else {
    // The shift is larger than the back part (which is at most half the old
    // size): every element is written into the new slots, none before it
    // was read.
    const int32_t shift = newSize - oldSize;
    for (int32_t i = *head; i < oldSize; ++i) items[static_cast<size_t>(i + shift)] = items[static_cast<size_t>(i)];
    *head += shift;
  }
}

template <class T>
class RingBuffer {
 public:
  RingBuffer() = default;
  // An empty ring with `size` default elements already made.
  explicit RingBuffer(int32_t size) : items_(static_cast<size_t>(size > 0 ? size : 0)) {}

  int32_t Size() const { return static_cast<int32_t>(items_.size()); }
  int32_t Capacity() const { return static_cast<int32_t>(items_.capacity()); }
  T& At(int32_t index) { return items_[static_cast<size_t>(index)]; }
  const T& At(int32_t index) const { return items_[static_cast<size_t>(index)]; }
  // Element k from the oldest on; k in [0, count).
  T& Live(int32_t k) { return At((head + k) % Size()); }

  // Makes the ring hold at least `minimum` elements, keeping the live ones
  // in ring order. A request not above the size changes nothing; requests
  // are bounded by the callers (counts of the timeline's own records).
  void Grow(int32_t minimum) { GrowRing(items_, minimum, &head, &tail, count); }

  // The new newest element: the count grows by one, the ring to hold it,
  // and `value` is copied into the slot after the old newest one.
  T& Push(const T& value) {
    const int32_t n = count + 1;
    Grow(n);
    tail = (head + n - 1) % Size();
    count = n;
    At(tail) = value;
    return At(tail);
  }

  // The ring set to `n` live elements from its head (grown to hold them);
  // 0 empties it without touching the elements.
  void Reset(int32_t n) {
    Grow(n);
    if (n <= 0) {
      head = 0;
      tail = 0;
      count = 0;
      return;
    }
    count = n;
    tail = (head + n - 1) % Size();
  }

  int32_t head = 0;
  int32_t tail = 0;
  int32_t count = 0;

 private:
  std::vector<T> items_;
};

}  // namespace engine
