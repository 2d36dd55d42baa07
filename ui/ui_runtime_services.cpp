/*
 * Connects the movie runtime to the engine for memory, log lines, file opens and images. OpenUrl
 * splits a URL, picks a route by its extension, tests the path against that route's root where the
 * disk is involved, and returns a counted file over a loose stream or over bytes in memory.
 * OpenFile goes through OpenUrl and reads the result whole, so both find a file by the same rules.
 * The roots are fixed in the opener's constructor, while its table of memory files can change
 * between opens. The image hook wraps the texture that the host's callable returns.
 */
#include "ui/ui_runtime_services.h"

#include <memory>

#include "engine/files.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/paths.h"
#include "script/shared/log_emitters.h"
#include "ui/host/ui_host_module.h"
#include "ui/host/ui_texture.h"
#include "ui/ui_globals.h"
#include "ui/ui_manager.h"

namespace engine {

namespace {

constexpr const char* LogCategory = "ui";
const TypedLogSite<const char*, uint32_t> g_openRequest(4, LogCategory, "ui file {} requested (flags {})");
const TypedLogSite<const char*, const char*> g_movieFound(3, LogCategory, "ui file {} found as {}");
const TypedLogSite<const char*> g_loggedExtension(3, LogCategory, "ui file {} is not a runtime file");
const TypedLogSite<const char*, uint32_t> g_imageRequest(3, LogCategory, "ui image {} requested (usage {})");

// One site per family and level: the script family and the output family,
// each at levels 5, 4 and 3.
const TypedLogSite<const char*> g_sinkSites[2][3] = {
    {{5, "ui script", "{}"}, {4, "ui script", "{}"}, {3, "ui script", "{}"}},
    {{5, "ui output", "{}"}, {4, "ui output", "{}"}, {3, "ui output", "{}"}},
};

// The parts of a normalised URL: directory (with its trailing '/'), the
// name without its extension, and the extension.
struct UrlParts {
  // The whole normalised path: loose files and assets are looked up by it, movies by the separate
  // parts below.
  std::string path;
  std::string directory;
  std::string name;
  std::string extension;
};

UrlParts SplitUrl(std::string_view url) {
  UrlParts parts;
  parts.path = NormalizePath(url);
  const size_t slash = parts.path.rfind('/');
  parts.directory = slash == std::string::npos ? std::string() : parts.path.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? parts.path : parts.path.substr(slash + 1);
  const size_t dot = file.rfind('.');
  // Only the last dot counts, and a dot that begins the file name starts no extension:
  // "maps/hud.v2.uimovie" gives "maps/", "hud.v2" and "uimovie", while ".cache" is all name.
  if (dot != std::string::npos && dot > 0) {
    parts.extension = file.substr(dot + 1);
    parts.name = file.substr(0, dot);
  } else {
    parts.name = file;
  }
  return parts;
}

// A URL that climbs out of its root is never opened; an absolute one only
// where no root is set (the program's own folders).
bool Admissible(const UrlParts& parts, const EngineString& root) {
  const std::string& p = parts.path;
  // An embedded NUL would end the path early once it is passed on as a C string, so the path
  // opened would differ from the one tested.
  if (p.empty() || p.find('\0') != std::string::npos) return false;
  const bool absolute = p[0] == '/';
  if (absolute && !root.Empty()) return false;
  // One leading '/' is taken off so that an absolute path meets the same containment test as a
  // relative one.
  return IsContainedPath(absolute ? std::string_view(p).substr(1) : std::string_view(p));
}

std::string Join(const EngineString& root, const std::string& rest) {
  // Without a root the path is used as it stands. The early return also guarantees that back()
  // below has a character to read.
  if (root.Empty()) return rest;
  std::string joined(root.View());
  if (joined.back() != '/') joined.push_back('/');
  return joined + rest;
}

// The three name forms tried for a movie: "name.ext", "name" and
// "name<suffix>.ext".
std::string NameForm(const std::string& name, int32_t form, std::string_view extension, std::string_view suffix) {
  // For "map" with extension "uimovie" and suffix "_hd", the forms are "map.uimovie", "map" and
  // "map_hd.uimovie".
  switch (form) {
    case 0:
      return name + "." + std::string(extension);
    case 1:
      return name;
    default:
      return name + std::string(suffix) + "." + std::string(extension);
  }
}

// Package files: the files below a package root. Read whole into memory
// (bounded by the runtime's file limit), or streamed.
bool PackageFind(const std::string& path, std::vector<uint8_t>* bytes) {
  // The size is tested before the read so that an oversized file is not loaded, and again after it
  // because the file may have grown in between. After a false result the buffer may still hold
  // data.
  const int64_t size = GetFileSize(path);
  if (size < 0 || static_cast<uint64_t>(size) > UiMovieLimits::MaxFileBytes) return false;
  return ReadWholeFile(path, bytes) && bytes->size() <= UiMovieLimits::MaxFileBytes;
}

UiRef<UiRuntimeFile> PackagedMemoryFile(std::vector<uint8_t>&& bytes) {
  auto* data = new UiFileData(bytes.data(), bytes.size());
  // The stream is built over data->bytes, so the object that owns those bytes is handed to the
  // file together with the stream.
  UiRef<UiObject> held = UiRef<UiObject>::Adopt(data);
  auto stream = std::make_unique<MemoryStream>(data->bytes.data(), data->bytes.size());
  return UiRef<UiRuntimeFile>::Adopt(new UiRuntimeFile(UiRuntimeFile::PackagedMemory, std::move(stream), held));
}

UiRef<UiRuntimeFile> LooseFile(std::unique_ptr<FileStream> stream) {
  return UiRef<UiRuntimeFile>::Adopt(new UiRuntimeFile(UiRuntimeFile::Loose, std::move(stream)));
}

// Null when the open fails, so callers need to test only the pointer.
std::unique_ptr<FileStream> OpenStream(const std::string& path, int mode) {
  auto stream = std::make_unique<FileStream>();
  if (!stream->Open(path.c_str(), mode)) return nullptr;
  return stream;
}

}  // namespace

// ---------------------------------------------------------------------------
// Allocator and log sink

void* UiAllocatorAdapter::Allocate(size_t size) { return EngineAlloc(size, 16); }
// Asks for the same 16-byte alignment as Allocate, so a block that moves keeps it.
void* UiAllocatorAdapter::Reallocate(void* block, size_t size) { return EngineRealloc(block, size, 16); }
void UiAllocatorAdapter::Free(void* block) { EngineFree(block); }
void* UiAllocatorAdapter::AllocAligned(size_t size, size_t alignment) { return EngineAllocAligned(size, alignment); }
void UiAllocatorAdapter::FreeAligned(void* block) { EngineFreeAligned(block); }
void* UiAllocatorAdapter::ReallocAligned(void* block, size_t size, size_t alignment) {
  return EngineRealloc(block, size, alignment);
}
void UiAllocatorAdapter::GetInfo(Info* out) {
  if (out == nullptr) return;
  // Fixed figures, not a measurement of the heap.
  out->sizes[0] = out->sizes[1] = out->sizes[2] = 0x10000;
  out->flags = 0;
}

void UiLogSink::Log(int32_t level, const char* text) {
  // A level of zero or below becomes 1. The text is an argument to "%s", so a percent sign in it
  // is printed and not read as a format.
  LogDirect(0, level > 0 ? static_cast<uint32_t>(level) : 1u, "ui", "", "%s", text != nullptr ? text : "");
}

void UiLogSink::LogMessage(uint32_t messageType, const char* text) {
  // The family ignores the bits above 0xffff, which the error and warning tests below do use. Type
  // 0x32000 has family 0x2000, so "bad call\n" is logged as "error: bad call" through the script
  // row at level 5; 0x31000 has family 0x1000 and uses the output row.
  const uint32_t family = messageType & 0xf000;
  if (family == 0x4000 || family == 0x5000 || family == 0x6000) return;
  std::string line(text != nullptr ? text : "");
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (line.empty()) return;
  int32_t level = 2;  // index of level 3
  const char* prefix = "";
  if (messageType == 0x31000 || messageType == 0x32000) {
    level = 0;
    prefix = ErrorPrefix;
  } else if (messageType == 0x21000 || messageType == 0x22000) {
    level = 1;
    prefix = WarningPrefix;
  }
  const std::string full = std::string(prefix) + line;
  g_sinkSites[family == 0x2000 ? 0 : 1][level].Log(full.c_str());
}

// ---------------------------------------------------------------------------
// File opener

bool& UiFileOpener::PreferExtensionA() {
  // One switch shared by all openers; callers change it through the returned reference, and
  // OpenUrl reads it anew for each movie.
  static bool prefer = false;
  return prefer;
}

UiFileOpener::UiFileOpener() : nameSuffix_(NameSuffix) {
  auto root = [](StartupVariable<StringVariable>& setting) {
    // A setting that is not built yet gives an empty root, which Join and Admissible treat as no
    // root at all.
    return setting.IsBuilt() ? EngineString(NormalizePath(setting.Value().View())) : EngineString();
  };
  packageRootB_ = root(uiPackageRootBSetting);
  packageRootA_ = root(uiPackageRootASetting);
  looseRoot_ = root(uiLooseRootSetting);
  const int32_t kib = uiLooseMinSizeSetting.IsBuilt() ? uiLooseMinSizeSetting.Value() : 0;
  // Widened before the multiplication so that a large setting cannot overflow 32 bits. 64 gives
  // 65536 bytes; zero or a negative value gives no minimum.
  minLooseSize_ = kib > 0 ? static_cast<int64_t>(kib) * 1024 : 0;
}

UiRef<UiRuntimeFile> UiFileOpener::FromMemory(std::string_view name) {
  // Counts misses as well as hits.
  ++memoryLookups;
  UiRef<UiObject>* stored = memoryFiles_.FindValue(name);
  if (stored == nullptr || !*stored) return nullptr;
  auto* data = static_cast<UiFileData*>(stored->Get());
  // A new stream for each open, so two opens of one memory file do not share a read position.
  auto stream = std::make_unique<MemoryStream>(data->bytes.data(), data->bytes.size());
  return UiRef<UiRuntimeFile>::Adopt(new UiRuntimeFile(UiRuntimeFile::Memory, std::move(stream), *stored));
}

UiRef<UiRuntimeFile> UiFileOpener::OpenUrl(const char* url, uint32_t flags) {
  const char* text = url != nullptr ? url : "";
  if ((flags & LogRequestBits) != 0) g_openRequest.Log(text, flags);
  const UrlParts parts = SplitUrl(text);
  // Mode bits of zero mean a plain read.
  const int mode = static_cast<int>(flags & 3) != 0 ? static_cast<int>(flags & 3) : FileStream::ModeRead;
  const std::string& x = parts.extension;
  // A URL without an extension counts as a movie, and the candidates below supply the extension.
  const bool movie = x.empty() || x == MovieExtensionA || x == MovieExtensionB;
  if (movie) {
    const char* candidates[2] = {MovieExtensionB, MovieExtensionA};
    int32_t candidateCount = 2;
    if (PreferExtensionA()) {
      std::swap(candidates[0], candidates[1]);
      // Marked names come in extension B alone.
      if (parts.path.find("@b") != std::string::npos || parts.name.rfind("b_", 0) == 0) {
        candidates[0] = MovieExtensionB;
        candidateCount = 1;
      }
    }
    UiManager* manager = GetUiManager();
    // A headless manager skips the packages and leaves only memory files; with no manager at all
    // the packages are still searched.
    if (manager == nullptr || manager->headless == 0) {
      for (int32_t c = 0; c < candidateCount; ++c) {
        const std::string_view extension = candidates[c];
        if (!x.empty() && x != extension) continue;  // an explicit extension is the only one tried
        const EngineString& root = extension == MovieExtensionA ? packageRootA_ : packageRootB_;
        // A refused path ends the whole open: neither the other candidate nor the memory files are
        // tried.
        if (!Admissible(parts, root)) return nullptr;
        for (int32_t form = 0; form < 3; ++form) {
          const std::string path = Join(root, parts.directory + NameForm(parts.name, form, extension, NameSuffix));
          std::vector<uint8_t> bytes;
          if (PackageFind(path, &bytes)) {
            lastComposed_ = EngineString(path);
            g_movieFound.Log(text, path.c_str());
            return PackagedMemoryFile(std::move(bytes));
          }
        }
      }
    }
    if (memoryFiles_.Count() == 0) return nullptr;
    for (int32_t c = 0; c < candidateCount; ++c) {
      for (int32_t form = 0; form < 3; ++form) {
        // An explicit extension is kept here too; the candidate's is used only when the URL has
        // none.
        const std::string_view extension = x.empty() ? std::string_view(candidates[c]) : std::string_view(x);
        if (UiRef<UiRuntimeFile> file = FromMemory(parts.directory + NameForm(parts.name, form, extension, NameSuffix))) {
          lastComposed_ = EngineString(parts.path);
          g_movieFound.Log(text, parts.path.c_str());
          return file;
        }
      }
    }
    return nullptr;
  }
  if (x == LooseExtension) {
    if (!Admissible(parts, looseRoot_)) return nullptr;
    const std::string loosePath = Join(looseRoot_, parts.path);
    if (auto stream = OpenStream(loosePath, mode)) {
      // With a minimum of 65536, a 1000-byte loose file falls through to the packaged copy, while
      // one of exactly 65536 bytes is taken here.
      if (stream->Size() >= minLooseSize_) {
        lastComposed_ = EngineString(loosePath);
        return LooseFile(std::move(stream));
      }
    }
    // A small loose file loses against a packaged copy.
    if (Admissible(parts, packageRootA_)) {
      std::vector<uint8_t> bytes;
      const std::string packaged = Join(packageRootA_, parts.path);
      if (!packageRootA_.Empty() && PackageFind(packaged, &bytes)) {
        lastComposed_ = EngineString(packaged);
        return PackagedMemoryFile(std::move(bytes));
      }
    }
    // The first stream closed at the end of its block, so a small loose file without a packaged
    // copy is opened afresh. A missing loose file ends here with null.
    auto again = OpenStream(loosePath, mode);
    if (!again) return nullptr;
    lastComposed_ = EngineString(loosePath);
    return LooseFile(std::move(again));
  }
  if (x == AssetExtensionG || x == AssetExtensionH) {
    if (memoryFiles_.Count() == 0) return nullptr;
    UiRef<UiRuntimeFile> file = FromMemory(parts.path);
    // Found like a movie, so logged like one (only loose files are not).
    if (file) {
      lastComposed_ = EngineString(parts.path);
      g_movieFound.Log(text, parts.path.c_str());
    }
    return file;
  }
  // Logging is all that happens for this extension; it ends in null like any unknown one.
  if (x == LoggedExtension) g_loggedExtension.Log(text);
  return nullptr;
}

bool UiFileOpener::OpenFile(std::string_view path, std::vector<uint8_t>* bytes) {
  const EngineString url(path);
  // Flags of 0 mean a plain read and no request line in the log.
  UiRef<UiRuntimeFile> file = OpenUrl(url.CStr(), 0);
  if (!file || file->Stream() == nullptr || bytes == nullptr) return false;
  const int64_t size = file->Stream()->Size();
  // Loose files have not met the size limit before this point, so it is tested before the buffer
  // is sized.
  if (size < 0 || static_cast<uint64_t>(size) > UiMovieLimits::MaxFileBytes) return false;
  bytes->resize(static_cast<size_t>(size));
  file->SeekTo(0);
  // A short read gives false, though the buffer already has the full size by then.
  return file->Stream()->Read(bytes->data(), bytes->size()) == bytes->size();
}

void UiFileOpener::SetOrErase(UiRef<UiObject>& data, const EngineString& name) {
  if (data) {
    memoryFiles_.InsertOrAssign(name, data);  // a previous object is released
  } else {
    memoryFiles_.EraseKey(name.View());
  }
  // The parameter is the caller's own reference, so the caller's variable is null afterwards.
  data = nullptr;
}

bool UiFileOpener::SetMemoryFile(std::string_view name, const uint8_t* data, size_t size) {
  // Null data is accepted with size 0, which stores an empty file. That differs from erasing: the
  // name is still found.
  if (size > UiMovieLimits::MaxFileBytes || (data == nullptr && size != 0)) return false;
  UiRef<UiObject> object = UiRef<UiObject>::Adopt(new UiFileData(data, size));
  SetOrErase(object, EngineString(name));
  return true;
}

void UiFileOpener::EraseMemoryFile(std::string_view name) {
  UiRef<UiObject> none;
  SetOrErase(none, EngineString(name));
}

bool UiFileOpener::HasMemoryFile(std::string_view name) const {
  // Looks in the table directly, so memoryLookups does not change.
  UiRef<UiObject>* stored = memoryFiles_.FindValue(name);
  return stored != nullptr && *stored;
}

// ---------------------------------------------------------------------------
// Image hook

UiRef<UiHostImage> UiImageHook::LoadImage(const UiImageRequest& request, const char* url) {
  const char* text = url != nullptr ? url : "";
  g_imageRequest.Log(text, request.usage);
  UiImageCallable& callable = GetUiImageCallable();
  if (!callable) return nullptr;
  UiTexture* texture = callable(TextRef(text));
  if (texture == nullptr) return nullptr;
  // The wrapper is made only once there is a texture, so the caller gets either null or an image
  // with its size and format filled in.
  UiRef<UiHostImage> image = UiRef<UiHostImage>::Adopt(new UiHostImage());
  image->image = UiRef<UiTextureBase>::Adopt(texture);  // the callable's new count
  image->format = texture->format;
  image->width = texture->width;
  image->height = texture->height;
  image->usage = request.usage;
  return image;
}

}  // namespace engine
