#pragma once
// Small utilities of the service-document module.
#include <cstdint>
#include <vector>

#include "engine/callable.h"
#include "engine/string.h"

namespace engine {

struct TrackedItem;

// A word, two numbers and a text; FormatTriple writes the two numbers and
// the text in the module's fixed form.
struct TripleRecord {
  uint32_t word = 0;
  int32_t first = 0;
  int32_t second = 0;
  EngineString text;
};
EngineString* FormatTriple(EngineString* out, const TripleRecord& record);

// The index of the first element whose pointee equals *value; -1 when none,
// for a count that is not positive or null input.
int32_t IndexOfInt(const int32_t* const* array, int32_t count, const int32_t* value);

// Destroys every element, then the storage.
namespace TrackedItemArray {
void Destroy(std::vector<TrackedItem>* items);
}
namespace CallableArray {
void Destroy(std::vector<Callable<void()>>* callables);
}

}  // namespace engine
