#pragma once
// What the movie runtime reads its files through: a counted file object
// over a byte stream, and the image a host hands the runtime for a URL.
#include <cstdint>
#include <memory>

#include "engine/stream.h"
#include "platform/uimovie/ui_movie_runtime.h"

namespace engine {

class UiTextureBase;

// A file of the runtime. Origins of Seek: 0 from the start, 1 from the
// current position, 2 from the end.
class UiRuntimeFile : public UiObject {
 public:
  // Where the stream came from; each kind closes it its own way.
  enum Kind : uint8_t { PackagedMemory = 1, Package = 2, Loose = 3, Memory = 4, WritableMemory = 5 };
  // The token the status queries hand the stream.
  static constexpr uint32_t StatusToken = 0x55494631;  // "UIF1"

  UiRuntimeFile(Kind kind, std::unique_ptr<ByteStream> stream, UiRef<UiObject> data = nullptr);
  ~UiRuntimeFile() override;

  Kind FileKind() const { return kind_; }
  ByteStream* Stream() const { return stream_.get(); }

  // Reads n bytes; the count asked is returned (short reads are not checked).
  int32_t Read(void* buffer, int32_t n);
  // The new position, or -1 when the stream's error bit is set.
  int64_t Seek(int64_t offset, int32_t origin);
  int64_t SeekTo(int64_t position);
  // Writes min(n, WritableBytes(n)); the count written, or -1 on an error.
  int32_t Write(const void* buffer, int32_t n);
  virtual int32_t WritableBytes(int32_t n) { return n; }
  // Two status queries; both answer false.
  bool QueryStatus();
  bool QueryEnd();
  // The stream's origin for a runtime origin (anything else: from the start).
  static SeekOrigin MapOrigin(int32_t origin);

 private:
  Kind kind_;
  std::unique_ptr<ByteStream> stream_;
  UiRef<UiObject> data_;  // the bytes a memory file reads, kept alive
};

// The bytes of a file held in memory.
class UiFileData : public UiObject {
 public:
  UiFileData(const uint8_t* data, size_t size) : bytes(data, data + size) {}
  std::vector<uint8_t> bytes;
};

// A request for an image by URL and what the host answers it with.
struct UiImageRequest {
  uint32_t usage = 0;
};
class UiHostImage : public UiObject {
 public:
  UiRef<UiTextureBase> image;  // counted
  uint64_t reserved[2] = {};
  int32_t format = 0;
  int32_t width = 0, height = 0;
  uint32_t usage = 0;
};
// The runtime's image hook: the host installs one; draw lists ask it for
// the images their fills name.
class UiImageHookBase : public UiObject {
 public:
  virtual UiRef<UiHostImage> LoadImage(const UiImageRequest& request, const char* url) = 0;
};
void SetUiImageHook(UiImageHookBase* hook);  // counted; null removes it
UiImageHookBase* GetUiImageHook();

}  // namespace engine
