#include "services/documents/file_entry_store.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine/files.h"
#include "script/shared/log_emitters.h"
#include "services/documents/document_settings.h"
#include "services/documents/entry_blob.h"

namespace engine {

namespace {

constexpr uint32_t ByteWord = ElementWordOf<uint8_t>();
constexpr std::string_view EntryFolderName = "entries";
constexpr std::string_view EntryFileSuffix = ".entry";

const TypedLogSite<std::string_view> kWritten(3, "entries", "entry file {} written");
const TypedLogSite<std::string_view> kReadDone(3, "entries", "entry file {} read");
const TypedLogSite<std::string_view> kReadFailed(5, "entries", "entry file {} could not be read");
const TypedLogSite<std::string_view, int64_t> kTooLarge(5, "entries", "entry file {} refused: {} bytes");
const TypedLogSite<std::string_view> kRemoved(3, "entries", "entry file {} removed");
const TypedLogSite<std::string_view> kRemoveFailed(5, "entries", "entry file {} could not be removed");
const TypedLogSite<std::string_view> kRemoveMissing(4, "entries", "entry file {} to remove is not there");
const TypedLogSite<std::string_view> kBadName(5, "entries", "entry name {} cannot name a file");

}  // namespace

// ---- FileEntryStore -------------------------------------------------------

FileEntryStore::FileEntryStore(std::string folder, ThreadPool* pool, FrameCallableList* frameList)
    : EntryStore(pool, frameList),
      folder_(folder.empty() ? JoinPath(GetStorageFolder(), EntryFolderName) : std::move(folder)) {}

FileEntryStore::~FileEntryStore() { WaitForBackgroundRun(); }

std::string FileEntryStore::BuildPath(std::string_view name) const {
  return MakeFilePath(folder_, name, EntryFileSuffix);
}

void FileEntryStore::WriteFile(std::string_view name, const EngineArray& bytes) {
  const std::string path = BuildPath(name);
  if (path.empty()) {
    kBadName.Log(name);
    return;
  }
  MakeDirectory(GetDirectoryPart(path));
  // A failed write leaves the old file as it was; the file layer logs it
  // with the path and the reason.
  if (WriteWholeFile(path, bytes.items, static_cast<size_t>(bytes.count))) kWritten.Log(path);
}

StoreReadResult FileEntryStore::ReadFile(std::string_view name, EngineArray* out) {
  out->Resize(0, ByteWord);
  const std::string path = BuildPath(name);
  if (path.empty()) {
    kBadName.Log(name);
    return StoreReadResult::Failed;
  }
  // No file is the usual answer for an entry never stored (every document
  // of a first run): absent, not a failure, and so not logged as one.
  if (!FileExists(path)) return StoreReadResult::Absent;
  const int64_t size = GetFileSize(path);
  if (size > MaxEntryFileBytes) {
    kTooLarge.Log(path, size);
    return StoreReadResult::Failed;
  }
  // A file that grew past the bound since its size was taken fails too.
  std::vector<uint8_t> bytes;
  bool ok = size >= 0 && ReadWholeFile(path, &bytes) && static_cast<int64_t>(bytes.size()) <= MaxEntryFileBytes &&
            out->Resize(static_cast<int32_t>(bytes.size()), ByteWord);
  if (ok && !bytes.empty()) std::memcpy(out->items, bytes.data(), bytes.size());
  if (!ok) {
    out->Resize(0, ByteWord);
    kReadFailed.Log(path);
    return StoreReadResult::Failed;
  }
  kReadDone.Log(path);
  return StoreReadResult::Found;
}

void FileEntryStore::RemoveFile(std::string_view name) {
  const std::string path = BuildPath(name);
  if (path.empty()) {
    kBadName.Log(name);
    return;
  }
  if (!FileExists(path)) {
    kRemoveMissing.Log(path);
    return;
  }
  if (engine::RemoveFile(path)) {
    kRemoved.Log(path);
  } else {
    kRemoveFailed.Log(path);
  }
}

void FileEntryStore::Write(const StoreKeyPair&, std::string_view name, const EngineArray& bytes, bool) {
  WriteFile(name, bytes);
}

StoreReadResult FileEntryStore::Read(const StoreKeyPair&, std::string_view name, EngineArray* out) {
  return ReadFile(name, out);
}

void FileEntryStore::Remove(const StoreKeyPair&, std::string_view name) { RemoveFile(name); }

// ---- EncodedEntryStore ----------------------------------------------------

EncodedEntryStore::EncodedEntryStore(std::string folder, ThreadPool* pool, FrameCallableList* frameList)
    : EntryStore(pool, frameList), files_(std::move(folder)) {}

EncodedEntryStore::~EncodedEntryStore() { WaitForBackgroundRun(); }

bool EncodedEntryStore::IsEncodedName(std::string_view name) {
  // Compared as zero-terminated texts, as the names are stored.
  const std::string_view terminated = name.substr(0, name.find('\0'));
  for (int32_t i = 0; i < PlainNameSetting.Count(); ++i) {
    if (PlainNameSetting.At(i).View() == terminated) return false;
  }
  return true;
}

uint32_t EncodedEntryStore::MaskOf(std::string_view name) { return EntryBlobMask(name); }
void EncodedEntryStore::MaskBlob(std::string_view name, uint8_t* data, size_t size) { MaskEntryBlob(name, data, size); }
bool EncodedEntryStore::EncodeBlob(std::string_view name, const uint8_t* data, size_t size, EngineArray* out) {
  return EncodeEntryBlob(name, data, size, out);
}
bool EncodedEntryStore::DecodeBlob(std::string_view name, const uint8_t* data, size_t size, EngineArray* out) {
  return DecodeEntryBlob(name, data, size, out);
}

void EncodedEntryStore::Write(const StoreKeyPair& key, std::string_view name, const EngineArray& bytes,
                              bool) {
  (void)key;
  if (!IsEncodedName(name)) {
    files_.WriteFile(name, bytes);
    return;
  }
  EngineArray encoded;
  if (EncodeBlob(name, static_cast<const uint8_t*>(bytes.items), static_cast<size_t>(bytes.count), &encoded)) {
    files_.WriteFile(name, encoded);
  }
  encoded.Free();
}

StoreReadResult EncodedEntryStore::Read(const StoreKeyPair&, std::string_view name, EngineArray* out) {
  out->Resize(0, ByteWord);
  EngineArray scratch;
  StoreReadResult result;
  if (IsEncodedName(name)) {
    result = files_.ReadFile(name, &scratch);
    if (result == StoreReadResult::Found &&
        !DecodeBlob(name, static_cast<const uint8_t*>(scratch.items), static_cast<size_t>(scratch.count), out)) {
      result = StoreReadResult::Failed;
    }
  } else {
    result = files_.ReadFile(name, out);
    // A plain name whose file holds an encoded blob reads as missing.
    if (result == StoreReadResult::Found &&
        DecodeBlob(name, static_cast<const uint8_t*>(out->items), static_cast<size_t>(out->count), &scratch)) {
      // Failed rather than absent: the file is left as it is.
      out->Resize(0, ByteWord);
      result = StoreReadResult::Failed;
    }
  }
  scratch.Free();
  return result;
}

void EncodedEntryStore::Remove(const StoreKeyPair&, std::string_view name) { files_.RemoveFile(name); }

// The store the program keeps its entries in.
EntryStore* EntryStore::CreateDefault(ThreadPool* pool, FrameCallableList* frameList) {
  return new (std::nothrow) EncodedEntryStore(std::string(), pool, frameList);
}

}  // namespace engine
