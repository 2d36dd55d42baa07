/*
 * Writes, parses and caches model files. A file holds a 16-byte header (magic, version, chunk
 * count, streamed count), a table of offset and size pairs, the streamed indices, the chunk bytes
 * and, in a checked file, a checksum at the end. ReadModelFile reads as many bytes as the version
 * calls for and passes them to ParseModelFile, which does the validation. ModelFileStore::Find
 * turns a name into a package path, loads the file once and keeps the resource until the store is
 * destroyed.
 */
#include "core/scene/model_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "core/scene/file_service.h"
#include "core/scene/model_geometry.h"
#include "core/scene/model_instance.h"
#include "engine/document/data_file.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/run_report.h"

namespace engine {

namespace {

constexpr const char* kCategory = "model files";
constexpr size_t kHeaderBytes = 16;
constexpr size_t kRecordBytes = 16;
constexpr size_t kChecksumBytes = 4;  // the trailer of a version 3 file

uint32_t Checksum(const uint8_t* bytes, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib's lengths are 32-bit: larger runs in pieces.
  while (size > 0) {
    const uInt piece = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    // Each call continues from the previous value, so the pieces give the same result as one pass;
    // a run of 2.5 GiB goes as 1, 1 and 0.5 GiB.
    crc = crc32(crc, bytes, piece);
    bytes += piece;
    size -= piece;
  }
  return static_cast<uint32_t>(crc);
}

// These versions carry the model itself in their chunks, so the whole file must be in memory to
// parse them; for the remaining version the table is enough.
bool HasModelChunks(uint32_t version) {
  return version == ModelFileGeometryVersion || version == ModelFileCheckedVersion;
}

// Borrowed, not owned; the store's destructor clears it if it still points there.
ModelFileStore* g_store = nullptr;

// A model read without a checksum is named in the run's report, once a file.
void ReportUnchecked(std::string_view path) {
  static std::mutex lock;
  static std::set<std::string, std::less<>> reported;
  {
    // Held for the set alone, so the report is added after the lock is released.
    std::lock_guard<std::mutex> guard(lock);
    if (!reported.emplace(path).second) return;
  }
  AddRunReportF("models", "%.*s read unchecked (a model file without a checksum)", static_cast<int>(path.size()),
                path.data());
}

// Low byte first whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU64(std::vector<uint8_t>* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t GetU32(const uint8_t* p) {
  // Each byte is widened before its shift; a bare uint8_t would become a signed int, and the top
  // byte could reach the sign bit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t GetU64(const uint8_t* p) { return uint64_t(GetU32(p)) | uint64_t(GetU32(p + 4)) << 32; }

// A refusal that names the file: the message a log line or a failed load
// carries as it is.
bool RefuseFile(std::string* why, std::string_view path, const std::string& text) {
  if (why != nullptr) *why = std::string(path) + ": " + text;
  return false;
}

// The streamed chunks, in the order listed, must follow one another from the
// first record's offset: that is the one range the loads read.
bool StreamedRunIsContiguous(const std::vector<ModelResource::Chunk>& table, const std::vector<int32_t>& streamed) {
  if (streamed.empty()) return true;
  uint64_t next = table[0].offset;
  for (int32_t index : streamed) {
    if (table[static_cast<size_t>(index)].offset != next) return false;
    next += table[static_cast<size_t>(index)].size;
  }
  return true;
}

}  // namespace

namespace {

bool WriteModelFileOfVersion(std::string_view path, uint32_t version, const std::vector<std::vector<uint8_t>>& chunks,
                             const std::vector<int32_t>& streamed) {
  if (chunks.size() > MaxModelChunks || streamed.size() > chunks.size()) return false;
  std::vector<ModelResource::Chunk> table(chunks.size());
  // Chunk data starts right after the tables: two chunks and one streamed index give 16 + 32 + 4 =
  // 52, the offset of chunk 0.
  uint64_t offset = kHeaderBytes + kRecordBytes * chunks.size() + 4 * streamed.size();
  for (size_t i = 0; i < chunks.size(); ++i) {
    table[i] = {offset, chunks[i].size()};
    offset += chunks[i].size();
  }
  for (int32_t index : streamed) {
    if (index < 0 || static_cast<size_t>(index) >= chunks.size()) return false;
  }
  if (!StreamedRunIsContiguous(table, streamed)) return false;
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(offset));
  PutU32(&bytes, ModelFileMagic);
  PutU32(&bytes, version);
  PutU32(&bytes, static_cast<uint32_t>(chunks.size()));
  PutU32(&bytes, static_cast<uint32_t>(streamed.size()));
  for (const ModelResource::Chunk& c : table) {
    PutU64(&bytes, c.offset);
    PutU64(&bytes, c.size);
  }
  for (int32_t index : streamed) PutU32(&bytes, static_cast<uint32_t>(index));
  for (const std::vector<uint8_t>& c : chunks) bytes.insert(bytes.end(), c.begin(), c.end());
  // Covers everything written so far, header and table included; the value is computed before its
  // own four bytes are appended.
  if (version == ModelFileCheckedVersion) PutU32(&bytes, Checksum(bytes.data(), bytes.size()));
  return WriteWholeFile(path, bytes.data(), bytes.size());
}

}  // namespace

bool WriteModelFile(std::string_view path, const std::vector<std::vector<uint8_t>>& chunks,
                    const std::vector<int32_t>& streamed) {
  return WriteModelFileOfVersion(path, ModelFileVersion, chunks, streamed);
}

bool EncodeModelGeometry(const ModelResource& resource, std::vector<std::vector<uint8_t>>* chunks, std::string* why) {
  return EncodeModelChunks(resource, chunks, why);
}

bool WriteModelGeometryFile(std::string_view path, const ModelResource& resource, std::string* why) {
  std::vector<std::vector<uint8_t>> chunks;
  if (!EncodeModelChunks(resource, &chunks, why)) return false;
  // No chunk is listed as streamed, since the geometry is parsed from the chunks when the file is
  // read.
  if (!WriteModelFileOfVersion(path, ModelFileCheckedVersion, chunks, {})) {
    return RefuseFile(why, path, "could not be written");
  }
  return true;
}

// `bytes` may be just the front of the file: `available` limits what can be read here, `fileSize`
// what the table may refer to. `out` is written only after the last check, so a refusal leaves it
// unchanged.
bool ParseModelFile(const uint8_t* bytes, size_t available, uint64_t fileSize, std::string_view path,
                    ModelResource* out, std::string* why, std::string* note) {
  const auto refuse = [&](const std::string& text) { return RefuseFile(why, path, text); };
  if (fileSize < kHeaderBytes || available < kHeaderBytes) return refuse("missing or shorter than its header");
  if (GetU32(bytes) != ModelFileMagic) return refuse("not a model file");
  const uint32_t version = GetU32(bytes + 4);
  if (version != ModelFileVersion && !HasModelChunks(version)) return refuse("unknown version");
  // The chunks of a checked file lie before its checksum.
  const bool checked = version == ModelFileCheckedVersion;
  if (checked && fileSize < kHeaderBytes + kChecksumBytes) return refuse("shorter than its checksum");
  // In a checked file of 1000 bytes the chunks may reach up to 996.
  const uint64_t chunksEnd = checked ? fileSize - kChecksumBytes : fileSize;
  const uint32_t chunkCount = GetU32(bytes + 8);
  const uint32_t streamedCount = GetU32(bytes + 12);
  // Bounding the counts first keeps the table arithmetic and the vectors below to a limited size.
  if (chunkCount > MaxModelChunks || streamedCount > chunkCount) return refuse("too many chunks");
  const uint64_t dataStart = ModelFileTableEnd(chunkCount, streamedCount);
  // This refusal means the file itself is too short for its table; the next one means the caller
  // passed too few of its bytes.
  if (dataStart > chunksEnd) return refuse("table past the end of the file");
  if (dataStart > available) return refuse("table not read");
  const uint8_t* table = bytes + kHeaderBytes;
  std::vector<ModelResource::Chunk> chunks(chunkCount);
  for (uint32_t i = 0; i < chunkCount; ++i) {
    const uint8_t* p = table + kRecordBytes * i;
    chunks[i] = {GetU64(p), GetU64(p + 8)};
    // The size is compared with the room left instead of adding it to the offset, because a 64-bit
    // sum could wrap. With chunksEnd 996 and offset 900, sizes up to 96 pass. The offset test
    // comes first so that the subtraction cannot wrap either.
    if (chunks[i].offset < dataStart || chunks[i].offset > chunksEnd || chunks[i].size > chunksEnd - chunks[i].offset) {
      return refuse("chunk outside the file");
    }
  }
  std::vector<int32_t> streamed(streamedCount);
  for (uint32_t i = 0; i < streamedCount; ++i) {
    const uint32_t index = GetU32(table + kRecordBytes * chunkCount + 4 * i);
    // Compared while unsigned, so 0xFFFFFFFF is refused here and never becomes -1 in the cast
    // below.
    if (index >= chunkCount) return refuse("streamed index outside the table");
    streamed[i] = static_cast<int32_t>(index);
  }
  if (!StreamedRunIsContiguous(chunks, streamed)) return refuse("streamed chunks are not one run");
  ModelResource model;
  if (HasModelChunks(version)) {
    if (fileSize > MaxModelFileBytes) return refuse("larger than a model file may be");
    // Chunk parsing and the checksum reach to the end of the file, so a front part is not enough.
    if (available < fileSize) return refuse("model chunks not read");
    std::string fault;
    // The layout first, so that a fault it finds is named as such; then
    // the checksum, which sees a changed byte the layout cannot.
    if (!ParseModelChunks(bytes, chunks, streamed, &model, &fault)) return refuse(fault);
    if (checked && Checksum(bytes, static_cast<size_t>(chunksEnd)) != GetU32(bytes + chunksEnd)) {
      return refuse("damaged: its checksum does not match its bytes");
    }
    if (!checked && note != nullptr) {
      *note = std::string(path) + ": a model file of version 2, without a checksum, read unchecked (written again "
              "it gets one)";
    }
    out->nodes = std::move(model.nodes);
    out->boxMin = model.boxMin;
    out->boxMax = model.boxMax;
  } else if (note != nullptr) {
    *note = std::string(path) + ": a model file of version 1, without a checksum, read unchecked (written again as "
            "version 3 it gets one)";
  }
  out->filePath = EngineString(path);
  out->chunkTable = std::move(chunks);
  out->streamedChunks = std::move(streamed);
  out->streamedData = out->streamedChunks.empty() ? 0 : 1;
  return true;
}

bool ReadModelFile(std::string_view path, ModelResource* out, std::string* why, std::string* note) {
  std::string unreadable;
  if (!CheckReadableFile(path, &unreadable)) {
    if (why != nullptr) *why = unreadable;
    return false;
  }
  const int64_t fileSize = GetFileSize(path);
  // The comparison is signed, so a negative size is refused as well, and the later cast to
  // unsigned is given at least 16.
  if (fileSize < static_cast<int64_t>(kHeaderBytes)) return RefuseFile(why, path, "shorter than its header");
  std::vector<uint8_t> bytes;
  EngineString readWhy;
  if (!ReadFileRangeChecked(path, 0, kHeaderBytes, &bytes, &readWhy)) return RefuseFile(why, path, "header not read");
  // The magic number is not looked at yet. In a foreign file these fields merely decide how much
  // is read, and ParseModelFile then refuses it.
  const uint32_t version = GetU32(bytes.data() + 4);
  // The counts are checked before the table's size is trusted for a read.
  const uint32_t chunkCount = GetU32(bytes.data() + 8);
  const uint32_t streamedCount = GetU32(bytes.data() + 12);
  const uint64_t size = static_cast<uint64_t>(fileSize);
  // A file over the size limit falls through to the table branch, so at most its table is read
  // before ParseModelFile refuses it.
  if (HasModelChunks(version) && size <= MaxModelFileBytes) {
    // The model is in its chunks: the whole (bounded) file is read.
    if (!ReadFileRangeChecked(path, 0, size, &bytes, &readWhy)) return RefuseFile(why, path, "not read");
  } else if (chunkCount <= MaxModelChunks && streamedCount <= chunkCount) {
    const uint64_t dataStart = ModelFileTableEnd(chunkCount, streamedCount);
    // With no chunks the table ends at the header, which is already in `bytes`. A table end past
    // the file is not read either; ParseModelFile reports it.
    if (dataStart <= size && dataStart > kHeaderBytes &&
        !ReadFileRangeChecked(path, 0, dataStart, &bytes, &readWhy)) {
      return RefuseFile(why, path, "table not read");
    }
  }
  return ParseModelFile(bytes.data(), bytes.size(), size, path, out, why, note);
}

ModelFileStore::~ModelFileStore() {
  if (g_store == this) g_store = nullptr;
  // The store owns its resources, so pointers returned by Find end with it.
  for (auto& entry : resources_) delete entry.second;
}

ModelResource* ModelFileStore::Find(std::string_view name) {
  auto it = resources_.find(name);
  if (it != resources_.end()) return it->second;
  EngineString path;
  const std::string file = std::string(name) + std::string(ModelFileExtension);
  if (package_ == nullptr || !package_->ResolvePath(file, &path)) {
    LogDirect(0, 5, kCategory, "Find", "'%.*s' is no model name of the package", static_cast<int>(name.size()),
              name.data());
    return nullptr;
  }
  auto resource = std::make_unique<ModelResource>();
  std::string why;
  std::string note;
  // A failed read stores nothing: the unique_ptr frees the resource, and the next Find for this
  // name tries the file again.
  if (!ReadModelFile(path.View(), resource.get(), &why, &note)) {
    LogDirect(0, 5, kCategory, "Find", "%s", why.c_str());
    return nullptr;
  }
  if (!note.empty()) {
    LogDirect(0, 3, kCategory, "Find", "%s", note.c_str());
    ReportUnchecked(path.View());
  }
  resource->name = EngineString(name);
  ModelResource* made = resource.release();
  resources_.emplace(std::string(name), made);
  return made;
}

void SetModelFileStore(ModelFileStore* store) { g_store = store; }
ModelFileStore* GetModelFileStore() { return g_store; }

ModelResource* FindModelFileResource(std::string_view name) {
  // Without a store set, the result is null, the same as for a model that could not be loaded.
  return g_store != nullptr ? g_store->Find(name) : nullptr;
}

}  // namespace engine
