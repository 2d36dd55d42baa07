#include "render/scenedraw/effect_pass.h"

#include <algorithm>
#include <cmath>

#include "render/scenedraw/texture_table.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

// The soft band of an item drawn over the scene whatever lies in front.
constexpr float OverTheScene = -1.0f;
// The rings start with room for this many (a few hundred particles) and
// grow when a frame needs more.
constexpr size_t FirstVertices = 4096;
constexpr size_t FirstIndices = 6144;
constexpr uint32_t BillboardCorners[6] = {0, 1, 2, 2, 1, 3};

// Placements of EffectGpuVertex::shape[3].
constexpr float AtPosition = 0.0f;
constexpr float TurnedToEye = 1.0f;
constexpr float AlongAxis = 2.0f;

// Every blend as premultiplied colour, which the one pipeline lays over
// the target (colour + target x (1 - alpha)): a straight colour is its
// colour times its alpha, added light the same with no coverage (alpha 0:
// the target's alpha stays). One pipeline keeps the frame's draws few: the
// back-to-front order interleaves smoke, glows and strips, and on the
// software device each draw costs about a thousand small triangles. A
// blend outside the three draws as premultiplied light.
void PutColour(const float colour[4], EffectBlend blend, float out[4]) {
  std::copy(colour, colour + 4, out);
  if (blend == EffectBlend::Alpha || blend == EffectBlend::Additive) {
    for (int32_t c = 0; c < 3; ++c) out[c] *= colour[3];
  }
  if (blend == EffectBlend::Additive) out[3] = 0.0f;
}

// A quad fixed in the world: its own axes, when they are usable.
bool FixedAxes(const EffectBillboard& b) {
  return IsFinite(b.right) && IsFinite(b.up) && Dot(b.right, b.right) >= 1e-12f && Dot(b.up, b.up) >= 1e-12f;
}

// A sheet's scroll or scale that is no number moves or scales nothing.
float FiniteOr(float value, float otherwise) { return std::isfinite(value) ? value : otherwise; }

}  // namespace

EffectPass::EffectPass(gpu::Device* device, TextureTable* images)
    : device_(device),
      registry_(images),
      vertices_(device, gpu::BufferKind::Storage, sizeof(EffectGpuVertex), FirstVertices, MaxCorners),
      indices_(device, gpu::BufferKind::Index, sizeof(uint32_t), FirstIndices, MaxCorners) {}

int32_t EffectPass::ImageIndex(const std::shared_ptr<const MeshTexture>& texture) {
  if (texture == nullptr) return -1;
  auto [found, added] = imageIndex_.emplace(texture.get(), static_cast<int32_t>(images_.size()));
  if (added) images_.push_back(texture);
  return found->second;
}

bool EffectPass::AddBillboard(const EffectBillboard& b, bool glow) {
  if (corners_ > MaxCorners - 6) return false;
  auto* out = static_cast<EffectGpuVertex*>(vertices_.Reserve(4));
  if (out == nullptr) return false;
  const int32_t image = glow ? -1 : ImageIndex(b.image);
  const float soft = glow ? OverTheScene : std::isfinite(b.softness) ? std::max(b.softness, 0.0f) : 0.0f;
  // A glow turns to the eye as it is; a fixed quad lies in the world; one
  // along a direction turns about it in the shader (to the eye, turned,
  // while it cannot).
  float placement = TurnedToEye;
  if (!glow && b.facing == EffectFacing::Fixed && FixedAxes(b)) placement = AtPosition;
  if (!glow && b.facing == EffectFacing::Along && IsFinite(b.up)) placement = AlongAxis;
  // A moved or scaled rectangle is wrapped into itself per fragment; one
  // shown once, unmoved, keeps its corners' places (no wrap at its edges).
  const float scroll[2] = {FiniteOr(b.sheetScroll[0], 0.0f), FiniteOr(b.sheetScroll[1], 0.0f)};
  const float scale[2] = {FiniteOr(b.sheetScale[0], 1.0f), FiniteOr(b.sheetScale[1], 1.0f)};
  const bool wrapped = image >= 0 && (scroll[0] != 0.0f || scroll[1] != 0.0f || scale[0] != 1.0f || scale[1] != 1.0f);
  for (uint32_t c = 0; c < 4; ++c) {
    const float sx = (c & 1) != 0 ? 1.0f : -1.0f;
    const float sy = (c & 2) != 0 ? 1.0f : -1.0f;
    const float ox = b.halfWidth * (sx - b.pivot[0]);
    const float oy = b.halfHeight * (sy - b.pivot[1]);
    EffectGpuVertex& v = out[c];
    const Float3 p = placement == AtPosition ? b.position + b.right * ox + b.up * oy : b.position;
    v.position[0] = p.x, v.position[1] = p.y, v.position[2] = p.z, v.position[3] = soft;
    PutColour(b.colour, b.blend, v.colour);
    v.shape[0] = sx, v.shape[1] = sy, v.shape[2] = b.round ? 1.0f : 0.0f, v.shape[3] = placement;
    // The image's top row at the quad's top: v runs down the quad.
    v.uv[0] = image >= 0 ? ((c & 1) != 0 ? b.frame[2] : b.frame[0]) : 0.0f;
    v.uv[1] = image >= 0 ? ((c & 2) != 0 ? b.frame[1] : b.frame[3]) : 0.0f;
    v.uv[2] = image >= 0 ? 1.0f : 0.0f, v.uv[3] = 0.0f;
    v.sheet[0] = v.sheet[1] = v.sheet[2] = v.sheet[3] = 0.0f;
    if (wrapped) {
      // Across 0..1 left to right, 0..1 top to bottom, in rectangles.
      v.uv[0] = ((c & 1) != 0 ? 1.0f : 0.0f) * scale[0] + scroll[0];
      v.uv[1] = ((c & 2) != 0 ? 0.0f : 1.0f) * scale[1] + scroll[1];
      v.uv[3] = 1.0f;
      v.sheet[0] = b.frame[0], v.sheet[1] = b.frame[1];
      v.sheet[2] = b.frame[2] - b.frame[0], v.sheet[3] = b.frame[3] - b.frame[1];
    }
    // Along the eye's axes turned by the quad's angle, and along its own.
    v.offset[0] = ox * b.cosine - oy * b.sine;
    v.offset[1] = ox * b.sine + oy * b.cosine;
    v.offset[2] = ox, v.offset[3] = oy;
    const Float3 axis = placement == AlongAxis ? b.up : Float3{};
    v.axis[0] = axis.x, v.axis[1] = axis.y, v.axis[2] = axis.z, v.axis[3] = 0.0f;
  }
  Item item;
  item.centre = b.position;
  item.firstVertex = vertices_.Count();
  item.vertexCount = 4;
  item.glow = glow;
  item.image = image;
  vertices_.Commit(4);
  items_.push_back(item);
  reaches_.push_back(BillboardReach(b));
  corners_ += 6;
  return true;
}

bool EffectPass::Billboard(const EffectBillboard& billboard) {
  std::lock_guard<std::mutex> lock(mutex_);
  return AddBillboard(billboard, false);
}

bool EffectPass::Strip(const EffectStrip& strip) {
  const size_t count = strip.vertices.size();
  if (count < 3 || count > MaxCorners) return false;
  const uint32_t corners = static_cast<uint32_t>(count - 2) * 3;
  std::lock_guard<std::mutex> lock(mutex_);
  if (corners > MaxCorners - corners_) return false;
  auto* out = static_cast<EffectGpuVertex*>(vertices_.Reserve(static_cast<uint32_t>(count)));
  if (out == nullptr) return false;
  const int32_t image = ImageIndex(strip.image);
  Float3 middle{0.0f, 0.0f, 0.0f};
  for (size_t i = 0; i < count; ++i) {
    const EffectVertex& from = strip.vertices[i];
    EffectGpuVertex& v = out[i];
    v = EffectGpuVertex{};
    v.position[0] = from.position.x, v.position[1] = from.position.y, v.position[2] = from.position.z;
    PutColour(from.colour, strip.blend, v.colour);
    if (image >= 0) v.uv[0] = from.uv[0], v.uv[1] = from.uv[1], v.uv[2] = 1.0f;
    middle = middle + from.position;
  }
  // No reach: strips draw at the full resolution, over any reduced layer.
  Item item;
  item.centre = middle * (1.0f / static_cast<float>(count));
  item.firstVertex = vertices_.Count();
  item.vertexCount = static_cast<uint32_t>(count);
  item.strip = true;
  item.ownView = strip.ownView;
  item.image = image;
  vertices_.Commit(static_cast<uint32_t>(count));
  items_.push_back(item);
  corners_ += corners;
  return true;
}

bool EffectPass::Mesh(const EffectMesh& mesh) {
  if (mesh.streams == nullptr) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (meshes_.size() >= MaxMeshes) return false;
  meshes_.push_back(mesh);
  return true;
}

bool EffectPass::Decal(EffectDecal decal) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (decals_.size() >= MaxDecals) return false;
  decals_.push_back(std::move(decal));
  return true;
}

void EffectPass::DecalMaterials(const float* records, int32_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  const int32_t kept = records != nullptr ? std::clamp(count, 0, MaxDecalMaterials) : 0;
  decalMaterials_.assign(records, records + static_cast<size_t>(kept) * 32);
}

void EffectPass::DecalAtlasTexture(int32_t slot, std::shared_ptr<const MeshTexture> image) {
  if (slot < FirstDecalAtlasSlot || slot >= FirstDecalAtlasSlot + DecalAtlasSlots) return;
  std::lock_guard<std::mutex> lock(mutex_);
  decalAtlas_[slot - FirstDecalAtlasSlot] = std::move(image);
}

bool EffectPass::Flare(EffectFlare flare) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (flares_.size() >= MaxFlares) return false;
  flares_.push_back(std::move(flare));
  return true;
}

bool EffectPass::FlareQuery(const EffectFlareQuery& query) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (flareQueries_.size() >= MaxFlareQueries) return false;
  flareQueries_.push_back(query);
  return true;
}

float EffectPass::FlareSeen(uint64_t key) const {
  std::lock_guard<std::mutex> lock(answersMutex_);
  auto found = flareAnswers_.find(key);
  return found != flareAnswers_.end() ? found->second : -1.0f;
}

void EffectPass::SetFlareAnswers(std::unordered_map<uint64_t, float> answers) {
  std::lock_guard<std::mutex> lock(answersMutex_);
  flareAnswers_ = std::move(answers);
}

bool EffectPass::Surface(EffectSurface surface) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (surfaces_.size() >= MaxSurfaces) return false;
  surfaces_.push_back(std::move(surface));
  return true;
}

EffectDrawTarget* EffectPass::ForView(int32_t view) {
  if (view == 0) return this;
  return view == 1 && viewPass_ != nullptr && viewPass_->Ready() ? viewPass_ : nullptr;
}

bool EffectPass::Prepare() {
  if (viewPass_ != nullptr) viewPass_->Prepare();
  std::lock_guard<std::mutex> lock(mutex_);
  deviceImages_.assign(images_.size(), nullptr);
  if (!vertices_.Grow()) {
    // The billboards and strips cannot be drawn this frame.
    items_.clear();
    corners_ = 0;
    vertices_.End(false);
    return false;
  }
  for (size_t i = 0; i < images_.size(); ++i) {
    deviceImages_[i] = registry_ != nullptr ? registry_->Get(images_[i]) : nullptr;
  }
  return true;
}

void EffectPass::Build(const Float3& eye, const std::function<float(uint64_t key)>& visibility, std::vector<Run>* runs,
                       EffectDrawStats* stats) {
  std::lock_guard<std::mutex> lock(mutex_);
  runs->clear();
  // Flares glow over the scene by the share of them last seen.
  for (const EffectFlare& flare : flares_) {
    // Drawn as their sprites; another view's are not among the main view's billboards.
    if (!flare.elements.empty() || flare.view != 0) continue;
    const float seen = visibility ? visibility(flare.key) : -1.0f;
    if (!(seen > 0.0f)) continue;
    EffectBillboard glow;
    glow.position = flare.position;
    glow.halfWidth = glow.halfHeight = flare.halfSize;
    std::copy(flare.colour, flare.colour + 4, glow.colour);
    glow.colour[3] *= seen;
    glow.blend = EffectBlend::Additive;
    glow.round = true;
    AddBillboard(glow, true);
  }
  if (items_.empty() || !vertices_.Grow()) return;
  for (Item& item : items_) {
    const Float3 d = item.centre - eye;
    item.distance = d.x * d.x + d.y * d.y + d.z * d.z;
  }
  // Back to front: laid over what is behind, the items need it (added
  // light does not mind).
  std::stable_sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) { return a.distance > b.distance; });
  auto* order = static_cast<uint32_t*>(indices_.Reserve(corners_));
  if (order == nullptr) return;
  auto* vertices = static_cast<EffectGpuVertex*>(device_->Mapped(vertices_.Current()));
  uint32_t at = 0;
  for (const Item& item : items_) {
    const bool named = item.image >= 0 && static_cast<size_t>(item.image) < deviceImages_.size();
    gpu::Image* image = named ? deviceImages_[static_cast<size_t>(item.image)] : nullptr;
    if (item.image >= 0 && image == nullptr && vertices != nullptr) {
      // An image the device refused: the item's colour alone.
      for (uint32_t k = 0; k < item.vertexCount; ++k) vertices[item.firstVertex + k].uv[2] = 0.0f;
    }
    const uint32_t first = at;
    if (item.strip) {
      for (uint32_t i = 0; i + 2 < item.vertexCount; ++i) {
        for (uint32_t k = i; k < i + 3; ++k) order[at++] = item.firstVertex + k;
      }
      ++stats->strips;
    } else {
      for (uint32_t c : BillboardCorners) order[at++] = item.firstVertex + c;
      ++(item.glow ? stats->flaresDrawn : stats->billboards);
    }
    if (runs->empty() || runs->back().image != image || runs->back().strip != item.strip ||
        runs->back().ownView != item.ownView) {
      runs->push_back(Run{first, 0, image, item.strip, item.ownView});
    }
    runs->back().count += at - first;
  }
  indices_.Commit(at);
  if (!indices_.Grow()) runs->clear();
}

void EffectPass::End(bool drawn) {
  if (viewPass_ != nullptr) viewPass_->End(drawn);
  std::lock_guard<std::mutex> lock(mutex_);
  vertices_.End(drawn);
  indices_.End(drawn);
  items_.clear();
  reaches_.clear();
  corners_ = 0;
  images_.clear();
  deviceImages_.clear();
  imageIndex_.clear();
  meshes_.clear();
  decals_.clear();
  decalMaterials_.clear();
  for (auto& image : decalAtlas_) image.reset();
  flares_.clear();
  flareQueries_.clear();
  surfaces_.clear();
}

}  // namespace engine
