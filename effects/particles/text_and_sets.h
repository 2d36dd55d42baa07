#pragma once
// Text with numbered placeholders and two small sorted sets of the particle
// module.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/string.h"

namespace engine {

// `%1` to `%9` stand for the arguments (padded with spaces to `widths[i]`
// when widths are given); `%%` is one percent sign; any other percent
// sequence, and a percent sign that ends the template, stay as written.
EngineString FormatPlaceholders(std::string_view templateText, const EngineString* arguments, int32_t argumentCount,
                                const int32_t* widths = nullptr);
// The three values as decimal arguments.
EngineString FormatWithInts(std::string_view templateText, uint32_t a, uint32_t b, uint32_t c);

// Insert modes for an equal value: 0 replaces it, 1 keeps the set, 2 inserts
// the value again before it; other modes insert nothing and answer -1.
class SortedIntSet {
 public:
  static constexpr int32_t Capacity = 128;
  // The index of the value; -1 for an unknown mode or a full set.
  int32_t Insert(int32_t value, int32_t mode);
  int32_t Count() const { return count_; }
  int32_t At(int32_t index) const { return values_[index]; }

 private:
  int32_t values_[Capacity] = {};
  int32_t count_ = 0;
};

class SortedPointerSet {
 public:
  int32_t Insert(const void* value, int32_t mode);
  int32_t Count() const { return static_cast<int32_t>(values_.size()); }
  const void* At(int32_t index) const { return values_[static_cast<size_t>(index)]; }

 private:
  std::vector<const void*> values_;
};

}  // namespace engine
