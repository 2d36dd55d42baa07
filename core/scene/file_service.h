#pragma once
// The file layer under resource loads: a package that names files inside one
// folder, and the file service whose reads run with pread on a thread of
// their own and settle their futures there.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/scene/resource_loads.h"
#include "engine/string.h"

namespace engine {

// The files of one folder, named by paths relative to it.
class PackageFileSystem {
 public:
  static constexpr size_t MaxPathChars = 4096;

  explicit PackageFileSystem(std::string_view folder) : folder_(folder) {}

  // The full path of a file inside the package. False for a name that could
  // leave the folder or is not a file name: empty, absolute, with an empty,
  // "." or ".." step, a backslash or a NUL; and for a path over
  // MaxPathChars (refused, never cut).
  bool ResolvePath(std::string_view name, EngineString* out) const;
  const EngineString& Folder() const { return folder_; }

 private:
  EngineString folder_;
};

class RecordDescriptor;

// What the file service does with the assets of one type name: a handler
// per type, owned by the service from registration on. Every operation does
// nothing unless the type's handler says otherwise.
class AssetTypeHandler {
 public:
  virtual ~AssetTypeHandler() = default;
  // The text of an asset loaded for the descriptor.
  virtual void OnTextLoaded(std::string_view text, RecordDescriptor* descriptor) {
    (void)text;
    (void)descriptor;
  }
  // The descriptor made: the handler reads its referenced asset.
  virtual void Create(RecordDescriptor* descriptor) { (void)descriptor; }
  virtual void Process(RecordDescriptor* descriptor, void* extra, int32_t flag) {
    (void)descriptor;
    (void)extra;
    (void)flag;
  }
};

// Reads byte ranges of files on its own thread, in the order asked. A read
// settles with every byte of the range or fails with a message naming the
// file (not opened, read error, short read, a size over 32 bits). Reads
// still queued when the service goes are failed, so nobody waits for them.
class FileService final : public AsyncFileReader {
 public:
  static int32_t ServiceTypeId();

  FileService();
  ~FileService() override;
  FileService(const FileService&) = delete;
  FileService& operator=(const FileService&) = delete;

  // Any thread. Fails at once when the service's thread could not start.
  FutureRef<ReadResult> Read(const ReadRequest& request) override;
  bool IsRunning() const;
  // Reads settled so far (both outcomes).
  int64_t ReadsSettled() const;

  // Start-up thread. Takes the handler (a null one is refused); a type name
  // that has one keeps the first and the new one is destroyed.
  void RegisterTypeHandler(std::string_view typeName, std::unique_ptr<AssetTypeHandler> handler);
  AssetTypeHandler* FindTypeHandler(std::string_view typeName) const;
  size_t TypeHandlerCount() const { return handlers_.size(); }

 private:
  struct Impl;
  Impl* impl_;
  std::vector<std::pair<EngineString, std::unique_ptr<AssetTypeHandler>>> handlers_;
};

// One read of a file's range on the calling thread: every byte into `out`
// (sized to the range), else false with the reason in `why`.
bool ReadFileRangeChecked(std::string_view path, uint64_t offset, uint64_t size, std::vector<uint8_t>* out,
                          EngineString* why);

}  // namespace engine
