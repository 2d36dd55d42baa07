#pragma once
// UiRenderHost: the renderer through which the movie runtime draws, built
// over the render device. It owns the mesh cache (device-buffer chunks),
// the texture manager (movie images and named engine textures), the draw
// operations (one shader program for every item, stencil masks, batches)
// and two sets of video planes. Over the
// runtime's renderer base it also holds what the UI module's host adds: its
// two sizes, the memory and display configuration handed to the runtime at
// initialisation, and the render buffers it makes.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/sync.h"
#include "platform/uimovie/ui_movie_renderer.h"
#include "ui/host/ui_frame_draws.h"
#include "ui/host/ui_mesh_cache.h"

namespace engine {

namespace platform {
class CommandContext;
class Texture;
}  // namespace platform

class UiTexture;
class UiTextureManager;
class VideoPlane;
class VideoPlayer;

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

// What the renderer's initialisation is given.
struct UiRendererParams {
  uint64_t first = 0, second = 0;
  UiRef<UiObject> objectA, objectB;
  uint32_t flags = 0x100;
};

// The 184-byte constant block of the UI shader program, one per item.
struct UiDrawRecord {
  uint8_t fillKind;
  uint8_t blendState;
  uint8_t vertexClass;
  uint8_t is3D;
  uint32_t reserved0;
  platform::Texture* textures[4];
  uint8_t itemBatch;
  uint8_t vertexBatch;
  uint8_t unbuilt;
  uint8_t renderTargetTexture;
  uint8_t reserved1;
  uint8_t video;
  uint16_t reserved2;
  float transform[12];
  float textureMatrix[8];
  float blendConstant[4];
  float colourMultiply[4];
  float colourAdd[4];
  uint8_t maskActive;
  uint32_t last;
};
static_assert(sizeof(UiDrawRecord) == 184, "the program's constant block");

// The vertex-format table: exactly 100 entries, filled in order.
struct UiVertexFormatEntry {
  uint32_t stride = 0;
  UiRef<UiObject> format;
  UiVertexElement elements[18] = {};
};
inline constexpr int32_t UiVertexFormatCapacity = 100;
int32_t UiVertexFormatCount();
const UiVertexFormatEntry* UiVertexFormatAt(int32_t index);
void ClearUiVertexFormats();

class UiRenderHost : public UiRendererBase {
 public:
  // The constant the stage mapping uses and the display record's tail.
  static constexpr float StageScale = 1.0f;
  static constexpr uint32_t DisplayLimit = 500;
  static constexpr uint8_t DisplayConstant[16] = {0x55, 0x49, 0x48, 0x4f, 0x53, 0x54, 0x00, 0x01,
                                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  static constexpr int32_t MaxBatchItems = 30;
  static constexpr uint32_t UiProgram = 46;
  static constexpr int32_t MaxMaskDepth = 15;

  // Sizes and video-plane size from the module's settings.
  UiRenderHost();
  UiRenderHost(uint32_t width, uint32_t height);
  ~UiRenderHost() override;
  UiRenderHost(const UiRenderHost&) = delete;
  UiRenderHost& operator=(const UiRenderHost&) = delete;

  // Allocates, builds and initialises a host and installs the runtime state
  // over its texture manager in the UI manager's loader (state 14). Null
  // when memory runs out.
  static UiRenderHost* Create();
  // Takes a host down (null: only the first step): the loader's state 14
  // goes, then the renderer shuts down and the creation count is dropped.
  static void Destroy(UiRenderHost* host);

  // ----- the module's part over the runtime host
  // The mesh cache is built with MemoryConfig; the record handed to the
  // runtime's memory setup at initialisation keeps a smaller cap and list
  // limit (InitMemoryConfig).
  static UiMeshCacheParams MemoryConfig();
  static UiMeshCacheParams InitMemoryConfig();
  UiDisplayConfig DisplayConfig() const;
  // Builds both records and keeps them as the runtime's configuration.
  bool Init();
  bool Shutdown();
  bool CreateDefaultBuffer();
  UiRenderBuffer* CreateBuffer(uint32_t width, uint32_t height);
  UiRenderBuffer* CreateBufferOfSize(const uint32_t (&size)[2]) { return CreateBuffer(size[0], size[1]); }
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  bool IsInitialised() const { return initialised_; }
  const UiMeshCacheParams& AppliedMemory() const { return memory_; }
  const UiDisplayConfig& AppliedDisplay() const { return display_; }
  UiRenderBuffer* DefaultBuffer() const { return defaultBuffer_; }
  // The host's surface, made at initialisation at the host's size (a new
  // one replaces the old); null until then or without memory.
  UiObject* Surface() const { return surface_.Get(); }
  // The runtime object the renderer gave as current at initialisation
  // (counted); null before and after shutdown.
  UiObject* Current() const { return current_.Get(); }

  // ----- renderer lifecycle
  bool InitRenderer(const UiRendererParams& params, uint32_t b = 0, uint32_t c = 0);
  bool ShutdownRenderer();
  // The re-initialisation Resume runs (tests make it fail).
  virtual bool Reinitialize(uint32_t a, uint32_t b, uint32_t c);
  bool refuseReinitialize = false;
  bool Suspend();
  bool Resume(uint32_t a, uint32_t b, uint32_t c);
  void EndStatistics(uint32_t a, uint32_t b, uint32_t c) override;
  void BeginFrame(bool draw) override;
  int32_t EndFrame() override;

  // ----- display
  void BeginDisplay(const UiDisplayRecord& display) override;
  void EndDisplay() override;
  const float* ViewSize() const { return viewSize_; }

  // ----- video planes
  void AcquireVideoPlanes();
  void ReleaseVideoPlanes(bool forced);
  int32_t VideoPlaneUsers() const { return videoPlaneUsers_; }
  int32_t VideoPlaneCount() const { return videoPlaneCount_; }
  engine::VideoPlane* VideoPlaneAt(int32_t i) const { return i >= 0 && i < videoPlaneCount_ ? videoPlanes_[i] : nullptr; }

  // ----- draw path
  int32_t GetMaxBatchItems() const override { return MaxBatchItems; }
  static uint32_t GetPositionElement(uint32_t format);
  void DrawBatches(const UiPrimitive& primitive, const UiBatch* batch, const UiBatch* end, uint32_t gate) override;
  void DrawComplexMesh(const UiComplexPrimitive& primitive, const UiDrawItem* items, uint32_t itemCount,
                       uint32_t gate) override;
  void BeginMask(const UiMaskPrimitive& mask) override;
  void EndMask() override;
  void PopMask() override;
  void SetBlendMode(int32_t mode) override { blendMode = mode; }
  // The table entry of a format (added when new); null for a 101st format
  // (logged at level 5; its batch is not drawn).
  const UiVertexFormatEntry* MapVertexFormat(const UiVertexFormat& format);
  static uint64_t VertexFlagsOf(const UiVertexElement* elements, int32_t capacity = 16);
  static uint8_t VertexClassOf(uint64_t flags);
  static uint8_t BlendStateOf(int32_t blendMode);
  static void InitDrawRecord(UiDrawRecord* record);
  void BuildDrawRecord(UiDrawRecord* record, uint64_t vertexFlags, const UiDrawItem& item, const float* textureMatrix,
                       const UiColorTransform* colour, const UiFill& fill, bool is3D, uint32_t batchKind);

  // ----- stencil submission over the render device's command context
  // Hands `count` records to the UI program on the calling thread's
  // context with the stencil state of the mask depth: inside open masks
  // (stencilTest) the reference and read mask are the depth's low bits;
  // while a mask is being drawn its bit is the reference and write mask;
  // else no stencil. The depth is taken within 0..MaxMaskDepth, so its bit
  // stays within the stencil's 16 bits.
  void SubmitDrawRecords(int32_t depth, bool active, bool stencilTest, uint32_t count, const UiDrawRecord* const* records,
                         uint64_t vertexFlags);
  // Draws a mask's rectangles into the stencil bit of the current depth:
  // one unit quad in a dynamic vertex block of the context (tag UiQuadTag),
  // one record and one strip of the quad's four vertices per rectangle.
  void DrawMaskStencil(const UiMaskPrimitive& mask);
  static constexpr uint32_t UiQuadTag = 0x20204955;  // "UI  "
  static constexpr uint64_t QuadVertexFlags = 0x400000005;
  static constexpr uint32_t StencilFlags = 0x400;

  // ----- upload queue
  // Textures whose pixels wait for the drawing thread, in the order they
  // were queued. A texture is queued once however often it is asked; the
  // flush uploads each (UiTexture::Upload) with the given context and
  // empties the queue. All three hold the upload lock for their whole run.
  void QueueUpload(UiTexture* texture);
  void CancelUpload(UiTexture* texture);
  void FlushUploads(platform::CommandContext* context);
  int32_t PendingUploadCount();
  UiTexture* PendingUploadAt(int32_t index);

  UiMeshCacheBase* GetMeshCache() override { return &meshCache; }
  UiTextureManagerBase* GetTextureManager() override;
  UiTextureManager* TextureManager() const { return textureManager_; }
  UiRendererBase* GetRenderer() { return this; }

  uint8_t clearStatistics = 1;
  platform::Texture* frameTexture = nullptr;
  // The player video fills upload from; null: the video module's.
  VideoPlayer* videoPlayer = nullptr;
  UiMeshCache meshCache;
  float originX = 0, originY = 0;
  // The display's rectangle and view: where its draws go in the frame.
  UiFramePlace framePlace;
  uint8_t maskActive = 0;
  int32_t maskDepth = 0;
  int32_t blendMode = 0;
  int32_t videoPlaneSize[2] = {0, 0};

 private:
  uint32_t width_, height_;
  bool initialised_ = false;
  UiMeshCacheParams memory_{};
  UiDisplayConfig display_{};
  UiRenderBuffer* defaultBuffer_ = nullptr;
  UiRef<UiObject> current_;
  UiRef<UiObject> surface_;
  UiTextureManager* textureManager_ = nullptr;
  float viewSize_[2] = {0, 0};
  int32_t videoPlaneUsers_ = 0;
  engine::VideoPlane* videoPlanes_[4] = {};
  int32_t videoPlaneCount_ = 0;
  Mutex uploadLock_;
  std::vector<UiTexture*> pendingUploads_;
  // The rectangles of the mask being drawn, until EndMask opens it.
  std::vector<UiFrameMask> pendingMasks_;
};

}  // namespace engine
