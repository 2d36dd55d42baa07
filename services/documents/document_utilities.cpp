#include "services/documents/document_utilities.h"

#include "services/documents/item_tracker.h"

namespace engine {

EngineString* FormatTriple(EngineString* out, const TripleRecord& record) {
  if (out == nullptr) return out;
  *out = EngineString::Format("%d/%d %s", record.first, record.second, record.text.CStr());
  return out;
}

int32_t IndexOfInt(const int32_t* const* array, int32_t count, const int32_t* value) {
  if (array == nullptr || value == nullptr || count <= 0) return -1;
  for (int32_t i = 0; i < count; ++i) {
    if (array[i] != nullptr && *array[i] == *value) return i;
  }
  return -1;
}

void TrackedItemArray::Destroy(std::vector<TrackedItem>* items) {
  if (items == nullptr) return;
  items->clear();
  items->shrink_to_fit();
}

void CallableArray::Destroy(std::vector<Callable<void()>>* callables) {
  if (callables == nullptr) return;
  callables->clear();
  callables->shrink_to_fit();
}

}  // namespace engine
