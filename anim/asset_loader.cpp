/*
 * Keeps the loaded animation assets in two parallel arrays and fills them from a file or a byte
 * stream. A load adds an empty pair of entries, obtains the image, walks its records twice (to
 * count, then to store) and frees the image. Typed records become objects in the runtime's
 * registry, shared by reference count, while blocks are copies owned by the file entry. The
 * contents entry only points at these, so its pointers last no longer than the file entry's
 * storage. Once the entries are added, a failing load goes through FailLoad, which undoes it.
 */
#include "anim/asset_loader.h"

#include <cstring>
#include <new>

#include "engine/array.h"
#include "engine/files.h"
#include "engine/paths.h"
#include "engine/stream.h"
#include "platform/animation/animation_graph.h"
#include "platform/animation/animation_runtime.h"
#include "script/shared/log_emitters.h"

namespace engine {

namespace {

constexpr const char* Category = "animation";

constinit TypedLogSite<const char*, const char*, const char*> NoFolderLog(
    5, Category, "animation asset {} is in neither {} nor {}");
constinit TypedLogSite<const char*, const char*> JoinLog(5, Category, "cannot join folder {} and asset {}");
constinit TypedLogSite<const char*> ReadFileLog(5, Category, "cannot read animation asset {}");
constinit TypedLogSite<const char*> EmptyLog(5, Category, "animation asset {} is empty");
constinit TypedLogSite<const char*> StreamLog(5, Category, "cannot read animation asset {} from its stream");
constinit TypedLogSite<const char*> MalformedLog(5, Category, "animation asset {} is malformed");
constinit TypedLogSite<int32_t, uint32_t> NoHandlerLog(5, Category, "no handler for record type {} (id {})");
constinit TypedLogSite<int32_t, uint32_t> RefusedLog(5, Category, "record type {} (id {}) was refused");
constinit TypedLogSite<const char*, int32_t, uint32_t, const char*> RefusedWhyLog(
    5, Category, "animation asset {}: record type {} (id {}) was refused: {}");
constinit TypedLogSite<uint32_t> RegistryLog(5, Category, "record id {} could not be registered");
constinit TypedLogSite<const char*, int32_t, uint32_t, const char*> NormalisedLog(
    4, Category, "animation asset {}: record type {} (id {}): {}");

// The element words tell the untyped array calls what they hold, so each must be passed only with
// its own array.
constexpr uint32_t FileWord = ElementWordOf<AnimationAssetFile>();
constexpr uint32_t ContentsWord = ElementWordOf<AnimationAssetContents>();

// Also the dividing line between the two kinds of record: types below 12 go through a handler into
// the registry, types above 12 are copied as plain blocks, and 12 itself is skipped.
constexpr int32_t IgnoredType = 12;
constexpr int32_t RootType = 13;

struct LoaderState {
  EngineArray files;     // AnimationAssetFile
  EngineArray contents;  // AnimationAssetContents, same index
  InternedString primaryFolder;
  InternedString fallbackFolder;
  // Running totals: neither an unload nor a clear lowers them, and a load that fails later still
  // leaves its additions in.
  int64_t recordsRegistered = 0;
  int64_t blocksCopied = 0;
};

LoaderState& State() {
  static LoaderState state;
  return state;
}

// Linear search by name; -1 when the name is not loaded. The index holds for both arrays, but only
// until an entry is removed.
int32_t IndexOf(InternedString name) {
  LoaderState& s = State();
  for (int32_t i = 0; i < s.files.count; ++i) {
    if (ArrayAt<AnimationAssetFile>(s.files, i).name == name) return i;
  }
  return -1;
}

// Names come from data and package requests: a name that would leave the
// search folder (a parent step or a rooted path) is refused.
bool IsSafeAssetName(std::string_view name) { return IsContainedPath(name); }

// folder + '/' + name + extension into a buffer of AssetPathCapacity.
bool JoinAssetPath(char (&buffer)[AssetPathCapacity], std::string_view folder, std::string_view name) {
  const std::string_view extension = AnimationAssetExtension;
  const size_t length = folder.size() + 1 + name.size() + extension.size();
  // The length leaves out the terminator, so a length equal to the capacity is refused too: the
  // zero byte would fall one past the buffer.
  if (folder.empty() || !IsSafeAssetName(name) || length >= AssetPathCapacity) return false;
  char* out = buffer;
  std::memcpy(out, folder.data(), folder.size());
  out += folder.size();
  *out++ = '/';
  std::memcpy(out, name.data(), name.size());
  out += name.size();
  std::memcpy(out, extension.data(), extension.size());
  // `out` still stands at the start of the extension here, so this index is the byte just after
  // it.
  out[extension.size()] = '\0';
  return true;
}

// An unset folder counts as not holding the asset, so a search with only one folder configured
// still works.
bool FindAssetFolder(InternedString folder, InternedString name) {
  char path[AssetPathCapacity];
  return folder.IsSet() && JoinAssetPath(path, folder.View(), name.View()) && FileExists(path);
}

// The folder holding the name, primary first; unset when neither does.
InternedString FindFolderOf(InternedString name) {
  LoaderState& s = State();
  if (FindAssetFolder(s.primaryFolder, name)) return s.primaryFolder;
  if (FindAssetFolder(s.fallbackFolder, name)) return s.fallbackFolder;
  return InternedString();
}

// Brings both spellings of a folder to one form, as JoinAssetPath adds its own slash:
// "data\anim//" becomes "data/anim". A lone "/" is kept, and empty text gives an unset name, which
// the search skips.
InternedString NormalizeFolder(std::string_view text) {
  EngineString folder(text);
  for (size_t i = 0; i < folder.Length(); ++i) {
    if (folder.Data()[i] == '\\') folder.Data()[i] = '/';
  }
  size_t length = folder.Length();
  while (length > 1 && folder[length - 1] == '/') --length;
  if (length == 0) return InternedString();
  return InternedString::FromText(TextRef(folder.CStr(), static_cast<int64_t>(length)));
}

// Appends the two entries of a new name.
bool AddEntries(InternedString name, int32_t* index) {
  LoaderState& s = State();
  void* file = s.files.Grow(FileWord);
  if (file == nullptr) return false;
  void* contents = s.contents.Grow(ContentsWord);
  if (contents == nullptr) {
    // Takes back the slot just grown so that both arrays keep the same count. Nothing has been
    // constructed in it yet, so no destructor is due.
    s.files.RemoveAt(s.files.count - 1, 1, FileWord);
    return false;
  }
  auto* f = ::new (file) AnimationAssetFile();
  auto* c = ::new (contents) AnimationAssetContents();
  f->name = name;
  c->name = name;
  *index = s.files.count - 1;
  return true;
}

}  // namespace

// Works on a half-filled file as well: the loops run to the filled counts, not to the counts of
// the first pass, so entries that were allocated but never written are not touched. Fields are
// reset afterwards, which leaves the entry empty. The entry itself stays in the list; callers
// remove it separately.
void ReleaseAnimationAssetStorage(AnimationAssetFile& file) {
  RecordRegistry* registry = AnimationRuntime::GetRecordRegistry();
  for (uint32_t i = 0; i < file.recordIdsFilled; ++i) {
    const uint32_t id = file.recordIds[i];
    // Another asset may still use the object, so it is freed only when the last reference goes. An
    // id that occurs twice in one file was referenced and listed twice, and is given back twice.
    if (AnimationRuntime::ReleaseRecordReference(registry, id) == 0) {
      // The object has to be looked up before it is unregistered, as the id is the only hold this
      // file has on it.
      void* object = AnimationRuntime::FindRecord(registry, id);
      AnimationRuntime::UnregisterRecord(registry, id);
      AnimationRuntime::Free(object);
    }
  }
  for (uint32_t i = 0; i < file.blocksFilled; ++i) AnimationRuntime::Free(file.blocks[i]);
  AnimationRuntime::Free(file.recordIds);
  AnimationRuntime::Free(file.blocks);
  AnimationRuntime::Free(file.image);
  file.recordIds = nullptr;
  file.blocks = nullptr;
  file.image = nullptr;
  file.imageSize = 0;
  file.recordCount = file.blockCount = 0;
  file.recordIdsFilled = file.blocksFilled = 0;
}

namespace {

// Drops the pair at `index` from both arrays, which keeps them in step. The file's storage must
// have been released before, because the entry holds the only pointers to it.
void RemoveAt(int32_t index) {
  LoaderState& s = State();
  ArrayAt<AnimationAssetFile>(s.files, index).~AnimationAssetFile();
  s.files.RemoveAt(index, 1, FileWord);
  ArrayAt<AnimationAssetContents>(s.contents, index).~AnimationAssetContents();
  s.contents.RemoveAt(index, 1, ContentsWord);
}

// A failed load takes nothing with it: the name leaves the lists.
bool FailLoad(InternedString name) {
  // Looks the name up afresh, so it can be called at whatever stage the load stopped.
  const int32_t index = IndexOf(name);
  if (index >= 0) {
    ReleaseAnimationAssetStorage(ArrayAt<AnimationAssetFile>(State().files, index));
    RemoveAt(index);
  }
  return false;
}

AnimationAssetFile& FileAt(int32_t index) { return ArrayAt<AnimationAssetFile>(State().files, index); }
AnimationAssetContents& ContentsAt(int32_t index) { return ArrayAt<AnimationAssetContents>(State().contents, index); }

// The common end of both ways of loading. `emptyText` is what the log calls the asset: the path
// for a file, the name for a stream.
bool FinishRead(InternedString name, int32_t index, const char* emptyText) {
  AnimationAssetFile& file = FileAt(index);
  if (file.image == nullptr || file.imageSize <= 0) {
    EmptyLog.Log(emptyText);
    return FailLoad(name);
  }
  if (!ParseAnimationAsset(&file, &ContentsAt(index))) return FailLoad(name);
  return true;
}

// One typed record: the registered object of its id, or a new one from its
// handler; null on failure (logged).
void* TakeTypedRecord(RecordRegistry* registry, const char* asset, int32_t type, uint32_t id, const uint8_t* payload,
                      uint32_t size, uint32_t alignment) {
  const RecordHandler handler = AnimationRuntime::FindRecordHandler(registry, type);
  if (handler == nullptr) {
    NoHandlerLog.Log(type, id);
    return nullptr;
  }
  void* object = AnimationRuntime::FindRecord(registry, id);
  // An id already registered is shared: this payload is not copied and the handler does not run
  // again. The caller adds the reference in both cases.
  if (object != nullptr) return object;
  object = AnimationRuntime::AllocateAligned(size, alignment);
  if (object == nullptr) {
    RefusedLog.Log(type, id);
    return nullptr;
  }
  // The object needs its own allocation, as the image is freed when parsing ends. The handler
  // works on this copy, and from here each failure has to free it, until the registry holds it.
  AnimationRuntime::Copy(object, payload, size);
  if (!handler(type, object, size)) {
    // The definition reader says which field and why.
    if (handler == &AnimationGraphRuntime::ReadDefinitionRecord && *AnimationGraphRuntime::LastRefusal() != '\0') {
      RefusedWhyLog.Log(asset, type, id, AnimationGraphRuntime::LastRefusal());
    } else {
      RefusedLog.Log(type, id);
    }
    AnimationRuntime::Free(object);
    return nullptr;
  }
  // Accepted, but the definition reader left a note about the record; this is logged at its own
  // level and does not fail the load.
  if (handler == &AnimationGraphRuntime::ReadDefinitionRecord && *AnimationGraphRuntime::LastNote() != '\0') {
    NormalisedLog.Log(asset, type, id, AnimationGraphRuntime::LastNote());
  }
  if (!AnimationRuntime::RegisterRecord(registry, object, type, id)) {
    RegistryLog.Log(id);
    AnimationRuntime::Free(object);
    return nullptr;
  }
  ++State().recordsRegistered;
  return object;
}

}  // namespace

// --- Parsing ------------------------------------------------------------------

bool ParseAnimationAsset(AnimationAssetFile* file, AnimationAssetContents* contents) {
  // Returns false without cleaning up: what was stored so far is recorded in `file`, and the
  // caller releases it through FailLoad.
  RecordRegistry* registry = AnimationRuntime::GetRecordRegistry();
  const auto* image = static_cast<const uint8_t*>(file->image);
  const uint64_t imageSize = file->imageSize > 0 ? static_cast<uint64_t>(file->imageSize) : 0;

  int32_t type = 0;
  uint32_t id = 0;
  const uint8_t* key = nullptr;
  const uint8_t* payload = nullptr;
  uint32_t size = 0;
  uint32_t alignment = 4;

  // First pass: only counts, so that each array can be allocated once at its final size. Records
  // of types 3, 12, 13 and 14 give one record and two blocks.
  file->recordCount = 0;
  file->blockCount = 0;
  RecordIterator walk;
  AnimationRuntime::InitRecordIterator(&walk, image, imageSize);
  while (AnimationRuntime::NextRecord(&walk, &type, &id, &key, &payload, &size, &alignment)) {
    if (type > IgnoredType) {
      ++file->blockCount;
    } else if (type != IgnoredType) {
      ++file->recordCount;
    }
  }
  // The walk also stops on bad data, so the end of the loop alone does not mean the image was read
  // through. Checking here rejects a malformed image before anything is allocated or registered.
  if (walk.failed) {
    MalformedLog.Log(file->name.CStr());
    return false;
  }
  // Each record takes a header in the image, so both counts are bounded by
  // the image size and the array sizes below fit 32 bits.
  if (file->recordCount != 0) {
    file->recordIds = static_cast<uint32_t*>(AnimationRuntime::Allocate(file->recordCount * 4));
    if (file->recordIds == nullptr) return false;
  }
  if (file->blockCount != 0) {
    file->blocks = static_cast<void**>(AnimationRuntime::Allocate(file->blockCount * 8));
    if (file->blocks == nullptr) return false;
  }

  // Back to the starting preset, so that a record without an alignment of its own is read as in
  // the first pass.
  alignment = 4;
  AnimationRuntime::InitRecordIterator(&walk, image, imageSize);
  while (AnimationRuntime::NextRecord(&walk, &type, &id, &key, &payload, &size, &alignment)) {
    if (type > IgnoredType) {
      void* copy = AnimationRuntime::AllocateAligned(size, alignment);
      if (copy == nullptr) return false;
      AnimationRuntime::Copy(copy, payload, size);
      // Stored at once, so that a failure in a later record still finds this copy and frees it.
      file->blocks[file->blocksFilled++] = copy;
      ++State().blocksCopied;
      if (type == RootType) {
        // With several root records the last one wins; the earlier copies stay in `blocks` and are
        // freed with the file.
        contents->root = copy;
        contents->rootSize = size;
        AnimationRuntime::PrepareRootBlock(copy);
      }
      continue;
    }
    if (type == IgnoredType) continue;
    // The file the record came from, or the name of a stream's asset.
    const char* asset = file->fullPath.IsSet() ? file->fullPath.CStr() : file->name.CStr();
    void* object = TakeTypedRecord(registry, asset, type, id, payload, size, alignment);
    if (object == nullptr) return false;
    // The reference and the listed id belong together: the release gives back one reference for
    // each id in the list.
    AnimationRuntime::AddRecordReference(registry, id);
    file->recordIds[file->recordIdsFilled++] = id;
    switch (type) {
      case 6:
        contents->typeSixObject = object;
        break;
      case 7:
        contents->typeSevenObject = object;
        break;
      case 10:
        contents->definition = object;
        // The key is copied by value, since the image is freed below; the object pointers can be
        // kept because they lie outside it.
        std::memcpy(contents->definitionKey, key, sizeof(contents->definitionKey));
        break;
      case 11:
        contents->typeElevenObject = object;
        break;
      default:
        break;
    }
  }
  // Everything needed has been copied out. `imageSize` is left as it was, so it still tells the
  // size of the image that was loaded.
  AnimationRuntime::Free(file->image);
  file->image = nullptr;
  return true;
}

// --- Loading ------------------------------------------------------------------

bool LoadAnimationAssetFile(InternedString name) {
  // A name already loaded counts as success and is not read again, so a changed file is picked up
  // only after an unload.
  if (IndexOf(name) >= 0) return true;
  int32_t index = -1;
  if (!AddEntries(name, &index)) return false;
  LoaderState& s = State();
  const InternedString folder = FindFolderOf(name);
  if (!folder.IsSet()) {
    NoFolderLog.Log(name.CStr(), s.primaryFolder.CStr(), s.fallbackFolder.CStr());
    return FailLoad(name);
  }
  FileAt(index).folder = folder.View();
  ContentsAt(index).folder = folder.View();
  char path[AssetPathCapacity];
  if (!JoinAssetPath(path, folder.View(), name.View())) {
    JoinLog.Log(folder.CStr(), name.CStr());
    return FailLoad(name);
  }
  AnimationAssetFile& file = FileAt(index);
  file.fullPath = InternedString::FromCString(path);
  if (AnimationRuntime::ReadFile(path, &file.image, &file.imageSize, 16) < 0) {
    ReadFileLog.Log(path);
    return FailLoad(name);
  }
  return FinishRead(name, index, file.fullPath.CStr());
}

// Returns the true length, or -1 with both outputs cleared, so the caller has nothing to free on
// failure. On success the caller owns the block.
int64_t ReadWholeStream(ByteStream* stream, void** image, int64_t* paddedSize) {
  *image = nullptr;
  *paddedSize = 0;
  if (stream == nullptr) return -1;
  const int64_t length = stream->Size();
  if (length <= 0 || length > MaxAnimationImageBytes) return -1;
  // Rounds up to a multiple of 16: 20 bytes give 32, and 32 stay 32. The size limit checked above
  // comes first, before the value is narrowed to 32 bits.
  const int64_t padded = (length + 15) & ~int64_t{15};
  auto* block = static_cast<uint8_t*>(AnimationRuntime::AllocateAligned(static_cast<uint32_t>(padded), 16));
  if (block == nullptr) return -1;
  int64_t read = 0;
  // A stream may hand over less than asked for, so reading goes on until the length is reached; a
  // read of 0 bytes ends it, and a short total is a failure.
  while (read < length) {
    const size_t got = stream->Read(block + read, static_cast<size_t>(length - read));
    if (got == 0) break;
    read += static_cast<int64_t>(got);
  }
  if (read != length) {
    AnimationRuntime::Free(block);
    return -1;
  }
  std::memset(block + length, 0, static_cast<size_t>(padded - length));
  *image = block;
  *paddedSize = padded;
  return length;
}

// There is no folder search here: the name stands in for folder and path. When the name is already
// loaded, the stream is left unread.
bool LoadAnimationAssetFromStream(InternedString name, ByteStream* stream) {
  if (IndexOf(name) >= 0) return true;
  int32_t index = -1;
  if (!AddEntries(name, &index)) return false;
  FileAt(index).folder = name.View();
  FileAt(index).fullPath = name;
  ContentsAt(index).folder = name.View();
  AnimationAssetFile& file = FileAt(index);
  if (ReadWholeStream(stream, &file.image, &file.imageSize) < 0) {
    StreamLog.Log(name.CStr());
    return FailLoad(name);
  }
  return FinishRead(name, index, name.CStr());
}

void UnloadAnimationAsset(InternedString name) {
  const int32_t index = IndexOf(name);
  if (index < 0) return;
  ReleaseAnimationAssetStorage(FileAt(index));
  RemoveAt(index);
}

// The entry lies inside the array itself, so do not keep the pointer across a load or unload,
// which can move entries.
AnimationAssetFile* FindAnimationAssetFile(InternedString name) {
  const int32_t index = IndexOf(name);
  return index >= 0 ? &FileAt(index) : nullptr;
}

AnimationAssetContents* FindAnimationAssetContents(InternedString name) {
  const int32_t index = IndexOf(name);
  return index >= 0 ? &ContentsAt(index) : nullptr;
}

int32_t AnimationAssetCount() { return State().files.count; }

// Asks the search folders, not the loaded list: an asset loaded from a stream is not found here
// unless a file of that name exists too.
bool AnimationAssetExists(InternedString name) {
  const InternedString folder = FindFolderOf(name);
  char path[AssetPathCapacity];
  return folder.IsSet() && JoinAssetPath(path, folder.View(), name.View());
}

// Affects later searches only; assets already loaded keep the folder and path they were found
// under.
void SetAnimationAssetFolderTexts(std::string_view primary, std::string_view fallback) {
  LoaderState& s = State();
  s.primaryFolder = NormalizeFolder(primary);
  s.fallbackFolder = NormalizeFolder(fallback);
}

InternedString GetPrimaryAnimationFolder() { return State().primaryFolder; }
InternedString GetFallbackAnimationFolder() { return State().fallbackFolder; }

void ClearAnimationAssets() {
  LoaderState& s = State();
  // A file still loaded gives back its records, blocks and image first:
  // only destroying its entry left them allocated.
  for (int32_t i = 0; i < s.files.count; ++i) {
    ReleaseAnimationAssetStorage(FileAt(i));
    FileAt(i).~AnimationAssetFile();
  }
  // Entries are destroyed by hand before the arrays give up their memory. The search folders and
  // the running totals are kept.
  for (int32_t i = 0; i < s.contents.count; ++i) ContentsAt(i).~AnimationAssetContents();
  s.files.Free(FileWord);
  s.contents.Free(ContentsWord);
}

AnimationLoaderStats GetAnimationLoaderStats() {
  return AnimationLoaderStats{State().recordsRegistered, State().blocksCopied};
}

}  // namespace engine
