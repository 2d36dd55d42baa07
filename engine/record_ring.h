#pragma once
// The newest entries of a record a stand-in keeps for tests to read back:
// a ring of a settable size (0 keeps none), so that a long run does not
// grow it. What a caller counts stays with the caller.
#include <cstddef>
#include <utility>
#include <vector>

namespace engine {

template <class T>
class RecordRing {
 public:
  explicit RecordRing(size_t size) : size_(size) {}

  void Add(const T& entry) {
    if (entries_.size() < size_) {
      entries_.push_back(entry);
    } else if (size_ != 0) {
      entries_[start_] = entry;
      start_ = (start_ + 1) % size_;
    }
  }
  // The kept entries, oldest first.
  std::vector<T> Items() const {
    std::vector<T> out(entries_.begin() + static_cast<std::ptrdiff_t>(start_), entries_.end());
    out.insert(out.end(), entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(start_));
    return out;
  }
  // Keeps the newest `size` of the entries kept so far.
  void SetSize(size_t size) {
    std::vector<T> kept = Items();
    if (kept.size() > size) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(size));
    entries_ = std::move(kept);
    start_ = 0;
    size_ = size;
  }
  size_t Size() const { return size_; }
  size_t Kept() const { return entries_.size(); }
  void Clear() {
    entries_.clear();
    start_ = 0;
  }

 private:
  std::vector<T> entries_;  // the oldest at start_ once full
  size_t start_ = 0;
  size_t size_;
};

}  // namespace engine
