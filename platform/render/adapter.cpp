/*
 * Keeps one process-wide adapter record by value beside a flag, so the getter answers null until a
 * record is set and the caller's own copy need not outlive the call.
 */
#include "platform/render/adapter.h"

#include <cstring>

namespace engine::platform {

namespace {
GraphicsAdapterInfo currentAdapter;
bool haveAdapter = false;
}  // namespace

void SetAdapterDescription(GraphicsAdapterInfo& adapter, const char* description) {
  // Null and empty text both give length 0.
  const size_t length = description != nullptr ? strnlen(description, sizeof(adapter.description) - 1) : 0;
  if (length > 0) std::memcpy(adapter.description, description, length);
  adapter.description[length] = '\0';
}

const GraphicsAdapterInfo* GetCurrentGraphicsAdapter() { return haveAdapter ? &currentAdapter : nullptr; }

void SetCurrentGraphicsAdapter(const GraphicsAdapterInfo* adapter) {
  haveAdapter = adapter != nullptr;
  currentAdapter = haveAdapter ? *adapter : GraphicsAdapterInfo{};
}

}  // namespace engine::platform
