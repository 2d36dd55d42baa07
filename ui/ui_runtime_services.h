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
class UiFileOpener : public UiFileOpenerState {};

// The runtime's clipboard state; the suppress flag stops copies reaching the
// system clipboard.
class UiClipboard : public UiState {
 public:
  UiClipboard() : UiState(25) {}
  bool suppress = false;
};

}  // namespace engine
