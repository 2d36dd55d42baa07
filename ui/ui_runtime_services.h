#pragma once
// The objects through which the movie runtime reaches the engine: its
// allocator, its log sink, the file opener (loader state 12) and the
// clipboard (loader state 25).
#include "platform/uimovie/ui_movie_runtime.h"

namespace engine {

// Routes the runtime's memory to the engine allocator.
class UiAllocatorAdapter : public UiAllocatorBase {
 public:
  void* Allocate(size_t size) override;
  void* Reallocate(void* block, size_t size) override;
  void Free(void* block) override;
};

// Turns the runtime's log lines into engine log lines (category "ui").
class UiLogSink : public UiLogSinkBase {
 public:
  void Log(int32_t level, const char* text) override;
};

// Opens the files the loader asks for: loose files on disk.
// Files registered in memory come first: a registered name is a key of the
// memory files only and never reaches the disk.
class UiFileOpener : public UiFileOpenerState {
 public:
  // False (nothing stored) for a file larger than the loader reads.
  bool SetMemoryFile(std::string_view name, const uint8_t* data, size_t size);
  void EraseMemoryFile(std::string_view name);
  bool HasMemoryFile(std::string_view name) const;
  bool OpenFile(std::string_view path, std::vector<uint8_t>* bytes) override;

 private:
  std::vector<std::pair<EngineString, std::vector<uint8_t>>> memoryFiles_;
};

// The runtime's clipboard state; the suppress flag stops copies reaching the
// system clipboard.
class UiClipboard : public UiState {
 public:
  UiClipboard() : UiState(25) {}
  bool suppress = false;
};

}  // namespace engine
