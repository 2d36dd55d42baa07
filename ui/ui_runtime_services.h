#pragma once
// The objects through which the movie runtime reaches the engine: its
// allocator, its log sink, the file opener (loader state 12), the image
// hook and the clipboard (loader state 25).
#include <string>
#include <string_view>

#include "engine/hash_map.h"
#include "platform/uimovie/ui_movie_runtime.h"
#include "platform/uimovie/ui_runtime_file.h"

namespace engine {

// Routes the runtime's memory to the engine allocator.
class UiAllocatorAdapter : public UiAllocatorBase {
 public:
  void* Allocate(size_t size) override;
  void* Reallocate(void* block, size_t size) override;
  void Free(void* block) override;
  // The aligned forms and the heap description the runtime asks for.
  static void* AllocAligned(size_t size, size_t alignment);
  static void FreeAligned(void* block);
  static void* ReallocAligned(void* block, size_t size, size_t alignment);
  struct Info {
    uint64_t sizes[3];
    uint8_t flags;
  };
  static void GetInfo(Info* out);
};

// Turns the runtime's log lines into engine log lines (category "ui").
// Messages by type: family 0x2000 is the script family; 0x4000, 0x5000 and
// 0x6000 are dropped; every other family is output. Types 0x31000 and
// 0x32000 get the error prefix at level 5, 0x21000 and 0x22000 the warning
// prefix at level 4, the others no prefix at level 3. One trailing newline
// goes; an empty text is dropped.
class UiLogSink : public UiLogSinkBase {
 public:
  static constexpr const char* ErrorPrefix = "error: ";     // 7 characters
  static constexpr const char* WarningPrefix = "warning: ";  // 9 characters
  void Log(int32_t level, const char* text) override;
  void LogMessage(uint32_t messageType, const char* text);
};

// Opens the files the runtime asks for, by URL: movies (extension A, B or
// none) from the packages under the two package roots, then from the files
// held in memory; loose files (extension L) from the loose root, a packaged
// copy winning over a loose file below the minimum size; assets (extensions
// G, H) from memory by their whole name. A URL that climbs out of its root ("..") is never
// opened, nor an absolute one under a set root.
class UiFileOpener : public UiFileOpenerState {
 public:
  static constexpr const char* MovieExtensionA = "uimovie";
  static constexpr const char* MovieExtensionB = "uimovb";
  static constexpr const char* LooseExtension = "uiloose";
  static constexpr const char* AssetExtensionG = "png";
  static constexpr const char* AssetExtensionH = "dds";
  static constexpr const char* LoggedExtension = "txt";
  static constexpr const char* NameSuffix = "_hd";
  // Open flags: bits 0-1 the mode, bits 2-4 log the request, bit 5 the
  // loose file's share argument.
  static constexpr uint32_t LogRequestBits = 0x1c;

  // Roots and minimum loose size from the module's settings.
  UiFileOpener();

  UiRef<UiRuntimeFile> OpenUrl(const char* url, uint32_t flags);
  // The loader's reads: the file opened by URL and read whole.
  bool OpenFile(std::string_view path, std::vector<uint8_t>* bytes) override;

  // Memory files: a non-null object is stored under the name (replacing a
  // previous one), null erases the name; the caller's reference is released
  // in both cases.
  void SetOrErase(UiRef<UiObject>& data, const EngineString& name);
  // False (nothing stored) for a file larger than the loader reads.
  bool SetMemoryFile(std::string_view name, const uint8_t* data, size_t size);
  void EraseMemoryFile(std::string_view name);
  bool HasMemoryFile(std::string_view name) const;
  int32_t MemoryFileCount() const { return static_cast<int32_t>(memoryFiles_.Count()); }
  // Memory lookups made so far.
  int32_t memoryLookups = 0;

  const EngineString& PackageRootA() const { return packageRootA_; }
  const EngineString& PackageRootB() const { return packageRootB_; }
  const EngineString& LooseRoot() const { return looseRoot_; }
  int64_t MinLooseSize() const { return minLooseSize_; }
  // What OpenUrl composed last (the path it logged).
  const EngineString& LastComposedPath() const { return lastComposed_; }
  // Extension A first, and B alone for marked names; off, B is tried first.
  static bool& PreferExtensionA();

 private:
  UiRef<UiRuntimeFile> FromMemory(std::string_view name);
  EngineString packageRootB_;
  EngineString packageRootA_;
  EngineString nameSuffix_;
  EngineString looseRoot_;
  int64_t minLooseSize_ = 0;
  EngineStringMapOf<UiRef<UiObject>> memoryFiles_;
  EngineString lastComposed_;
};

// The runtime's image hook: images by URL through the UI host's image
// callable.
class UiImageHook : public UiImageHookBase {
 public:
  UiRef<UiHostImage> LoadImage(const UiImageRequest& request, const char* url) override;
};

// The runtime's clipboard state; the suppress flag stops copies reaching the
// system clipboard.
class UiClipboard : public UiState {
 public:
  UiClipboard() : UiState(25) {}
  // Replaces the text; a change not suppressed goes on to OnTextChanged.
  void SetText(std::u16string_view text);
  const std::u16string& Text() const { return text_; }
  // Puts the text on the system clipboard, unless suppressed.
  virtual void OnTextChanged(std::u16string_view text);
  // The runtime's own set: notify false keeps it off the system clipboard.
  void SetTextFromRuntime(std::u16string_view text, bool notify);
  bool suppress = false;

 private:
  std::u16string text_;
};

}  // namespace engine
