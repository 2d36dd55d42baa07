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

bool UiFileOpener::SetMemoryFile(std::string_view name, const uint8_t* data, size_t size) {
  if (size > UiMovieLimits::MaxFileBytes || (data == nullptr && size != 0)) return false;
  std::vector<uint8_t> bytes(data, data + size);
  for (auto& entry : memoryFiles_) {
    if (entry.first.View() == name) {
      entry.second = std::move(bytes);
      return true;
    }
  }
  memoryFiles_.emplace_back(EngineString(name), std::move(bytes));
  return true;
}

void UiFileOpener::EraseMemoryFile(std::string_view name) {
  for (auto it = memoryFiles_.begin(); it != memoryFiles_.end(); ++it) {
    if (it->first.View() == name) {
      memoryFiles_.erase(it);
      return;
    }
  }
}

bool UiFileOpener::HasMemoryFile(std::string_view name) const {
  for (const auto& entry : memoryFiles_) {
    if (entry.first.View() == name) return true;
  }
  return false;
}

bool UiFileOpener::OpenFile(std::string_view path, std::vector<uint8_t>* bytes) {
  for (const auto& entry : memoryFiles_) {
    if (entry.first.View() == path) {
      *bytes = entry.second;
      return true;
    }
  }
  return UiFileOpenerState::OpenFile(path, bytes);
}

}  // namespace engine
