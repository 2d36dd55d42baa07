#include "ui/ui_runtime_services.h"

#include "engine/log.h"
#include "engine/memory.h"

namespace engine {

void* UiAllocatorAdapter::Allocate(size_t size) { return EngineAlloc(size, 16); }
void* UiAllocatorAdapter::Reallocate(void* block, size_t size) { return EngineRealloc(block, size, 16); }
void UiAllocatorAdapter::Free(void* block) { EngineFree(block); }

void UiLogSink::Log(int32_t level, const char* text) {
  LogDirect(0, level > 0 ? static_cast<uint32_t>(level) : 1u, "ui", "", "%s", text != nullptr ? text : "");
}

}  // namespace engine
