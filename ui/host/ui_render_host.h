#pragma once
// UiRenderHost: what the UI module's host adds over the movie runtime's
// host object: its size, the memory and display configuration it hands the
// runtime at initialisation, and the render buffers it makes.
#include <atomic>
#include <cstdint>

namespace engine {

// The mesh cache's memory configuration (six u64, then five u32).
struct UiMeshCacheParams {
  uint64_t reserveSize, memoryLimit, heapGrowth, listKeepLimit, stagingSize, frameEvictLimit;
  uint32_t batchLimit, eighth, ninth, tenth, eleventh;
};

// The display configuration: size, split, halves, the stage constant and
// the fixed tail.
struct UiDisplayConfig {
  uint32_t width, height;
  uint32_t one;
  uint32_t halfHeight;
  uint32_t two;
  uint32_t halfWidth, halfHeightAgain;
  float stageScale;
  uint32_t limit;
  uint8_t constant[16];
  uint16_t flags;
  uint8_t last;
};
static_assert(sizeof(uint32_t) == 4 && alignof(UiDisplayConfig) == 4);

// A render target of the host: count 1 at creation, flag 1 for the default
// buffer.
class UiRenderBuffer {
 public:
  UiRenderBuffer(uint32_t flag, uint32_t width, uint32_t height, void* context)
      : flag(flag), context(context), size{width, height}, sizeAgain{width, height} {}
  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  int32_t Count() const { return count_.load(std::memory_order_relaxed); }

  const uint32_t flag;
  void* const context;
  const uint32_t size[2];
  const uint32_t sizeAgain[2];

 private:
  std::atomic<int32_t> count_{1};
};

class UiRenderHost {
 public:
  // The constant the stage mapping uses and the display record's tail.
  static constexpr float StageScale = 1.0f;
  static constexpr uint32_t DisplayLimit = 500;
  static constexpr uint8_t DisplayConstant[16] = {0x55, 0x49, 0x48, 0x4f, 0x53, 0x54, 0x00, 0x01,
                                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

  UiRenderHost(uint32_t width, uint32_t height) : width_(width), height_(height) {}
  ~UiRenderHost();
  UiRenderHost(const UiRenderHost&) = delete;
  UiRenderHost& operator=(const UiRenderHost&) = delete;

  static UiMeshCacheParams MemoryConfig();
  UiDisplayConfig DisplayConfig() const;

  // Builds both records and keeps them as the runtime's configuration.
  bool Init();
  bool Shutdown();
  // The default buffer (flag 1, zero sizes) is registered with the host.
  bool CreateDefaultBuffer();
  // Counted buffers, flag 0, of the given size.
  UiRenderBuffer* CreateBuffer(uint32_t width, uint32_t height);
  UiRenderBuffer* CreateBufferOfSize(const uint32_t (&size)[2]) { return CreateBuffer(size[0], size[1]); }

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  bool IsInitialised() const { return initialised_; }
  const UiMeshCacheParams& AppliedMemory() const { return memory_; }
  const UiDisplayConfig& AppliedDisplay() const { return display_; }
  UiRenderBuffer* DefaultBuffer() const { return defaultBuffer_; }

 private:
  uint32_t width_, height_;
  bool initialised_ = false;
  UiMeshCacheParams memory_{};
  UiDisplayConfig display_{};
  UiRenderBuffer* defaultBuffer_ = nullptr;
};

}  // namespace engine
