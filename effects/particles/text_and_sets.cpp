/*
 * Fills numbered percent placeholders in text and inserts into two kinds of sorted set. Both sets
 * go through one helper that binary searches the values, lets DecideSortedInsert choose between
 * replacing and inserting, and calls the set's own lambda only when room must be made. The search
 * depends on the values staying in ascending order.
 */
#include "effects/particles/text_and_sets.h"

#include <algorithm>
#include <functional>

#include "script/shared/sort.h"

namespace engine {

EngineString FormatPlaceholders(std::string_view text, const EngineString* arguments, int32_t argumentCount,
                                const int32_t* widths) {
  EngineString out;
  out.Reserve(text.size() * 2);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '%') {
      out.Append(c);
      continue;
    }
    if (i + 1 >= text.size()) {  // a trailing percent sign stays
      out.Append('%');
      break;
    }
    const char next = text[++i];
    // "%2" gives index 1, the second argument; "%0" gives -1 and is refused by the range test
    // below.
    const int32_t index = next - '1';
    if (next > '0' && next <= '9' && index < argumentCount && arguments != nullptr) {
      const EngineString& argument = arguments[index];
      out.Append(argument.View());
      if (widths != nullptr) {
        // Pads on the right: width 5 with length 3 appends two spaces. The signed 64-bit
        // difference goes negative for a longer argument, which is then kept whole.
        for (int64_t pad = static_cast<int64_t>(widths[index]) - static_cast<int64_t>(argument.Length()); pad > 0;
             --pad) {
          out.Append(' ');
        }
      }
    } else {
      // "%%" becomes one percent sign, while "%x", or "%3" with two arguments, stays as written.
      out.Append('%');
      if (next != '%') out.Append(next);
    }
  }
  return out;
}

EngineString FormatWithInts(std::string_view text, uint32_t a, uint32_t b, uint32_t c) {
  const EngineString arguments[3] = {EngineString::FromInt(a), EngineString::FromInt(b), EngineString::FromInt(c)};
  return FormatPlaceholders(text, arguments, 3);
}

namespace {

// The halving and the shared mode rule of keyed inserts.
template <class T, class Insert>
int32_t InsertSorted(T* begin, int32_t count, T value, int32_t mode, Insert insert) {
  T* end = begin + count;
  // std::less orders unrelated pointers too, which the built-in comparison does not guarantee.
  T* at = std::lower_bound(begin, end, value, std::less<T>());
  const int32_t lo = static_cast<int32_t>(at - begin);
  const bool equal = at != end && !std::less<T>()(value, *at);
  // In {2, 5, 9}, value 5 gives found index 1 and position 1; value 6 gives -1 and position 2.
  const SortedInsertStep step = DecideSortedInsert(SortedSearchResult{equal ? lo : -1, lo}, mode);
  if (step.replace) begin[step.index] = value;
  return step.insert ? insert(step.index, value) : step.index;
}

}  // namespace

int32_t SortedIntSet::Insert(int32_t value, int32_t mode) {
  return InsertSorted(values_, count_, value, mode, [this](int32_t index, int32_t v) {
    if (count_ >= Capacity) return -1;  // a 129th value has no room
    // Source and destination overlap, so the tail is moved from its last element down.
    std::copy_backward(values_ + index, values_ + count_, values_ + count_ + 1);
    values_[index] = v;
    ++count_;
    return index;
  });
}

int32_t SortedPointerSet::Insert(const void* value, int32_t mode) {
  return InsertSorted(values_.data(), Count(), value, mode, [this](int32_t index, const void* v) {
    values_.insert(values_.begin() + index, v);
    return index;
  });
}

}  // namespace engine
