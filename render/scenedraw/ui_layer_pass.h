#pragma once
// Draws the UI over a finished frame as the UI issued its draws: the UI
// writes each draw's vertices straight into the pass's host-visible vertex
// buffers (a ring, one per frame the device may still be reading, so a
// frame's writes never touch what an earlier frame reads) and hands it
// the draw; the pass draws them in that order with their clip rectangles,
// one pipeline per blend. Images are kept on the device by key in the
// scene's texture table (texture_table.h) and sent again only when their
// version changes (their pixels copied once, at that issue); images no draw
// has used for a while are freed. The pixels drawn over the frame are
// counted by a samples query, answered a frame later. Draws issued inside a
// layer (a movie shown on a surface of the scene) go into that layer's
// image instead, drawn before the meshes that show it.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/render/vulkan/vulkan_device.h"
#include "render/scenedraw/ui_draws.h"
#include "render/scenedraw/vertex_ring.h"

namespace engine {

class TextureTable;

class UiLayerPass : public UiDrawTarget {
 public:
  // Its images' device copies live in `textures`, which outlives the pass.
  UiLayerPass(platform::gpu::Device* device, TextureTable* textures);
  ~UiLayerPass() override;
  UiLayerPass(const UiLayerPass&) = delete;
  UiLayerPass& operator=(const UiLayerPass&) = delete;
  bool Ready() const { return ready_; }

  // Issuing (UiDrawTarget), between frames.
  int32_t Image(const UiOverlayImage& image) override;
  UiOverlayVertex* Vertices(uint32_t count) override;
  void AddDraw(const UiOverlayDraw& draw, const UiOverlayMask* masks, uint32_t maskCount) override;
  bool BeginLayer(const void* key, int32_t width, int32_t height) override;
  void EndLayer() override;

  // This frame's layers, in the order begun (their index is DrawLayer's).
  struct Layer {
    const void* key = nullptr;
    int32_t width = 0, height = 0;
    uint32_t draws = 0;
  };
  const std::vector<Layer>& Layers() const { return layers_; }

  // Outside a frame: changed images to the device (and the vertex buffers
  // grown when the frame's vertices outgrew them); false when nothing was
  // issued or the device refuses (the issued draws are then dropped).
  bool Prepare();
  // Inside a frame, after BeginFrame: takes the samples of an earlier
  // frame's query once answered.
  void Collect();
  // Inside a frame, outside a pass, after Prepare said true: the issued
  // draws over `target` (RGBA8), in a pass of their own; the next draws
  // issued are the next frame's.
  void Draw(platform::gpu::Image* target);
  // Inside a frame, outside a pass, after Prepare said true and before
  // Draw: the draws of layer `index` into `target` (RGBA8, the layer's
  // size), cleared to opaque black first, in a pass of its own.
  void DrawLayer(int32_t index, platform::gpu::Image* target);
  // The same as Draw inside the pass open on `target`, which stays open:
  // the UI drawn by the pass that wrote the picture under it, with no pass
  // of its own to load and store the output again.
  void DrawInPass(platform::gpu::Image* target);
  // Drops the draws issued since the last frame drawn (a frame not drawn).
  void Discard();

  // The device image that shows a frame image (UiOverlayImage::frame) this
  // frame, asked at Prepare: a picture drawn on the device earlier in the
  // frame, sampled where it lies. Null, or no source, skips the draws that
  // show it.
  using FrameImageSource = std::function<platform::gpu::Image*(std::string_view name)>;
  void SetFrameImages(FrameImageSource source) { frameSource_ = std::move(source); }
  // Whether this frame's issued draws show the frame image `name`.
  bool ShowsFrameImage(std::string_view name) const;

  // The draws over the frame (the layers' apart: LastLayerDraws).
  int32_t LastDraws() const { return lastDraws_; }
  int32_t LastLayerDraws() const { return lastLayerDraws_; }
  int32_t LastDraws(UiOverlayKind kind) const { return lastByKind_[static_cast<int32_t>(kind)]; }
  int64_t PixelsDrawn() const { return pixels_; }
  // The image bytes sent to the device over the pass's life.
  int64_t ImageBytesUploaded() const { return uploadedBytes_; }
  int32_t HeldImages() const { return static_cast<int32_t>(images_.size()); }
  // The longest name of a frame image (UiOverlayImage::frame) taken.
  static constexpr size_t MaxFrameName = 64;
  // Frames an image stays on the device unused before it is freed.
  static constexpr uint64_t UnusedFrames = 60;
  // Vertex buffers in the ring: the frame being issued and the frames in
  // flight before it.
  static constexpr int32_t RingSize = VertexRing::Size;

 private:
  struct Held {
    // Its identity in the texture table, and this frame's device image
    // there (found at Prepare).
    const void* key = nullptr;
    uint64_t id = 0;
    platform::gpu::Image* image = nullptr;
    uint64_t version = 0;
    int32_t width = 0, height = 0;
    bool oneChannel = false;
    // The pixels of a version not yet on the device (copied at the issue
    // that brought it, freed once sent).
    std::vector<uint8_t> pending;
    bool changed = false;
    // A frame being rendered: sampled from its own image (found at
    // Prepare), not uploaded.
    std::string frame;
    platform::gpu::Image* sampled = nullptr;
    platform::gpu::Image* Sampled() const { return frame.empty() ? image : sampled; }
    uint64_t lastFrame = 0;  // the frame that last used it
    int32_t index = -1;      // its place in that frame's images
  };
  // The device image a frame being rendered is drawn from; null while no
  // drawn view gives it (the draws that sample it are then skipped).
  platform::gpu::Image* FrameImageOf(const Held& held) const;
  void EndIssue(bool drawn);
  // The pipeline of a blend (UiOverlayBlend), from the device's cache.
  platform::gpu::Pipeline* PipelineOf(int32_t blend) const;
  // The draws of one layer (-1: the frame's) into `target`, inside the
  // pass open on it; the count drawn.
  int32_t DrawDraws(int32_t layer, platform::gpu::Image* target, int32_t* byKind, bool count);

  platform::gpu::Device* device_;
  TextureTable* textures_;
  bool ready_ = false;
  platform::gpu::Image* white_ = nullptr;
  // This frame's vertices, as issued.
  VertexRing ring_;
  uint32_t reserved_ = 0;
  std::vector<UiOverlayDraw> draws_;
  // Each draw's layer (-1: over the frame), beside draws_.
  std::vector<int32_t> drawLayers_;
  std::vector<Layer> layers_;
  // The layers begun and not ended, innermost last (RefusedLayer: one
  // whose draws go nowhere).
  static constexpr int32_t RefusedLayer = -2;
  std::vector<int32_t> layerStack_;
  bool layersDrawn_ = false;
  int32_t lastLayerDraws_ = 0;
  std::vector<UiOverlayMask> masks_;
  std::vector<Held*> frameImages_;  // by the draws' image index
  FrameImageSource frameSource_;
  struct Key {
    const void* key;
    uint64_t id;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return std::hash<const void*>()(k.key) ^ std::hash<uint64_t>()(k.id * 0x9e3779b97f4a7c15ull);
    }
  };
  std::unordered_map<Key, Held, KeyHash> images_;
  uint64_t frame_ = 1;  // the frame being issued
  int64_t uploadedBytes_ = 0;
  platform::gpu::Query* query_ = nullptr;
  bool queryPending_ = false;
  int32_t lastDraws_ = 0;
  int32_t lastByKind_[UiOverlayKindCount] = {};
  int64_t pixels_ = 0;
};

}  // namespace engine
