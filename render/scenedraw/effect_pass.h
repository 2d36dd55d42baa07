#pragma once
// The scene renderer's effects as the effects' draw target: each billboard
// and strip is written as it is issued straight into the pass's
// host-visible vertices (a ring, one buffer per frame the device may still
// be reading), a camera-facing quad as its corners' offsets, which the
// vertex shader turns to the eye the frame is drawn from; the pass keeps of
// each only where it lies and which vertices are its, and when the frame is
// drawn writes the order back to front into an index ring of the same
// kind. Decals, flares, surfaces and mesh particles are kept as issued for
// their own passes of the frame. Nothing issued outlives the frame it was
// issued for, drawn or not. The images the draws sample go through the
// scene's texture table (TextureTable) before the frame opens.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/render/vulkan/vulkan_device.h"
#include "render/scenedraw/effect_draws.h"
#include "render/scenedraw/vertex_ring.h"

namespace engine {

class TextureTable;

// The GPU form of an effect vertex (std430: seven vec4), as effect.vert
// reads it.
struct EffectGpuVertex {
  float position[4];  // w: the soft band in world units (0 hard, below 0 drawn over the scene)
  float colour[4];
  // x, y: the place in a round billboard (-1..1); z: 1 round; w: where the
  // vertex lies: 0 at `position`, 1 at `offset` xy along the eye's axes,
  // 2 at `offset` zw along `axis` as the eye sees it (xy while it is seen
  // end on).
  float shape[4];
  // x, y: the place in the item's image; z: 1 with an image; w: 1 when x, y
  // are the place in `sheet`'s rectangle (in rectangles, wrapped into it).
  float uv[4];
  float offset[4];
  float axis[4];
  float sheet[4];  // a wrapped image's rectangle: its u0, v0 and its width, height
};

class EffectPass : public EffectDrawTarget {
 public:
  // Triangles' corners of billboards and strips a frame draws at most
  // (past it the rest issued are refused), and the bounds of the kept kinds.
  static constexpr uint32_t MaxCorners = 6 * 65536;
  static constexpr size_t MaxDecals = 1024;
  static constexpr size_t MaxFlares = 120;
  static constexpr size_t MaxFlareQueries = 256;
  static constexpr size_t MaxSurfaces = 8;
  static constexpr size_t MaxMeshes = 65536;

  EffectPass(platform::gpu::Device* device, TextureTable* images);
  EffectPass(const EffectPass&) = delete;
  EffectPass& operator=(const EffectPass&) = delete;
  bool Ready() const { return vertices_.Ready() && indices_.Ready(); }

  // Issuing (EffectDrawTarget), between frames.
  bool Billboard(const EffectBillboard& billboard) override;
  bool Strip(const EffectStrip& strip) override;
  bool Mesh(const EffectMesh& mesh) override;
  bool Decal(EffectDecal decal) override;
  bool Flare(EffectFlare flare) override;
  bool Surface(EffectSurface surface) override;
  bool FlareQuery(const EffectFlareQuery& query) override;
  float FlareSeen(uint64_t key) const override;
  // The decal materials a frame keeps at most (records of 32 floats).
  static constexpr int32_t MaxDecalMaterials = 512;
  static constexpr int32_t FirstDecalAtlasSlot = 107;
  static constexpr int32_t DecalAtlasSlots = 4;
  void DecalMaterials(const float* records, int32_t count) override;
  void DecalAtlasTexture(int32_t slot, std::shared_ptr<const MeshTexture> image) override;
  // The renderer's answers of the flares' measurements, as of its last
  // frame (by key, the share seen), for FlareSeen.
  void SetFlareAnswers(std::unordered_map<uint64_t, float> answers);
  GpuParticleWork* GpuParticles() override { return gpuParticles_; }
  // View 1's items go to `pass` (null: none is drawn), which this pass
  // prepares, numbers and ends with its own frame.
  EffectDrawTarget* ForView(int32_t view) override;
  void SetViewPass(EffectPass* pass) { viewPass_ = pass; }
  EffectPass* ViewPass() const { return viewPass_; }
  // The GPU particle pool whose handover the effects are given (null: none).
  void SetGpuParticles(GpuParticleWork* work) { gpuParticles_ = work; }

  // The renderer's number of the frame being issued: the images the draws
  // name are kept for it.
  void SetFrame(uint64_t frame) {
    frame_ = frame;
    if (viewPass_ != nullptr) viewPass_->SetFrame(frame);
  }
  // Outside a frame: the images of the billboards and strips to the device
  // and the vertices grown to hold them; false (they are dropped) when the
  // device refuses.
  bool Prepare();
  // A run of the frame's draw order of one image, of strips or of
  // billboards: `count` indices from `first`.
  struct Run {
    uint32_t first = 0;
    uint32_t count = 0;
    platform::gpu::Image* image = nullptr;
    bool strip = false;
    bool ownView = false;  // of strips drawn in the view they were issued for alone
  };
  // Inside the frame: the glows of the flares without elements at the
  // share of them `visibility` gives (by key; 0 or less: none), then every
  // billboard and strip back to front from `eye`, into the indices; runs
  // in draw order. Counts what it draws into `stats`.
  void Build(const Float3& eye, const std::function<float(uint64_t key)>& visibility, std::vector<Run>* runs,
             EffectDrawStats* stats);
  platform::gpu::Buffer* Vertices() const { return vertices_.Current(); }
  platform::gpu::Buffer* Indices() const { return indices_.Current(); }

  const std::vector<EffectMesh>& Meshes() const { return meshes_; }
  const std::vector<EffectDecal>& Decals() const { return decals_; }
  // The frame's decal material table (32 floats a record) and the atlas
  // texture of slot 107 + `index` (null: none).
  const std::vector<float>& DecalMaterialRecords() const { return decalMaterials_; }
  const std::shared_ptr<const MeshTexture>& DecalAtlas(int32_t index) const { return decalAtlas_[index]; }
  const std::vector<EffectFlare>& Flares() const { return flares_; }
  const std::vector<EffectFlareQuery>& FlareQueries() const { return flareQueries_; }
  const std::vector<EffectSurface>& Surfaces() const { return surfaces_; }
  // Where the billboards and glows taken may draw: what a reduced layer
  // holds (strips draw at the full resolution, over it).
  const std::vector<EffectReach>& Reaches() const { return reaches_; }

  // The frame's issues dropped; `drawn`: a frame was drawn reading the
  // current buffers, so the next frame writes the next ones.
  void End(bool drawn);
  // Drops what was issued since the last frame drawn (a frame not drawn).
  void Discard() { End(false); }

 private:
  GpuParticleWork* gpuParticles_ = nullptr;
  EffectPass* viewPass_ = nullptr;
  struct Item {
    Float3 centre;
    uint32_t firstVertex = 0;
    uint32_t vertexCount = 0;
    float distance = 0.0f;
    bool strip = false;
    bool glow = false;
    bool ownView = false;
    int32_t image = -1;  // into images_
  };
  bool AddBillboard(const EffectBillboard& b, bool glow);
  int32_t ImageIndex(const std::shared_ptr<const MeshTexture>& texture);

  platform::gpu::Device* device_;
  TextureTable* registry_;
  uint64_t frame_ = 1;
  std::mutex mutex_;  // the issues
  VertexRing vertices_;
  VertexRing indices_;
  uint32_t corners_ = 0;
  std::vector<Item> items_;
  std::vector<EffectReach> reaches_;
  // The images the frame's billboards and strips name, and their device's
  // (found at Prepare).
  std::vector<std::shared_ptr<const MeshTexture>> images_;
  std::vector<platform::gpu::Image*> deviceImages_;
  std::unordered_map<const MeshTexture*, int32_t> imageIndex_;
  std::vector<EffectMesh> meshes_;
  std::vector<EffectDecal> decals_;
  std::vector<float> decalMaterials_;
  std::shared_ptr<const MeshTexture> decalAtlas_[DecalAtlasSlots];
  std::vector<EffectFlare> flares_;
  std::vector<EffectFlareQuery> flareQueries_;
  std::vector<EffectSurface> surfaces_;
  // Read by the issuing side while the renderer's frame publishes them.
  mutable std::mutex answersMutex_;
  std::unordered_map<uint64_t, float> flareAnswers_;
};

}  // namespace engine
