// The decals: each a box drawn so that its fragments find the scene's
// surfaces inside it (from the scene's depth) and colour them, with its
// atlas rectangle where it has one; one kept on an object only while the
// scene draws that object.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "render/scenedraw/draw_helpers.h"
#include "render/scenedraw/texture_table.h"
#include "render/scenedraw/scene_renderer.h"
#include "render/scenedraw/shader_blocks.h"
#include "render/shaders/decal_frag.spv.h"
#include "render/shaders/decal_mesh_frag.spv.h"
#include "render/shaders/decal_vert.spv.h"
#include "render/shaders/mesh_vert.spv.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

// std140 twin of decal.vert's and decal.frag's block.
struct DecalConstantsBlock {
  float viewProjection[16];
  float inverseViewProjection[16];
  float size[4];     // xy: the target's size
  int32_t range[4];  // x: the draw's first record
};

// std430 twin of a decal's record (decal.vert, decal.frag): the boxes of a
// run of one image go as one draw, each box's 36 corners reading its own.
struct DecalRecord {
  float box[16];
  float inverseBox[16];
  float colour[4];
  float params[4];  // x: the least facing, y: blend, z: its material record in the frame's table (-1: none)
  float shape[4];
  float rect[4];
};

// The records a frame holds at most: the main view's decals and view 1's.
constexpr uint32_t MaxDecalRecords = 2 * EffectPass::MaxDecals;

// A decal material record as decal.frag reads it: 8 registers, the
// rectangles of its four texture slots from register 4 on.
struct DecalMaterialRecord {
  float registers[32];
};
constexpr int32_t DecalMaterialFirstRect = 16;
// The material tables a frame holds at most: the main view's and view 1's.
constexpr uint32_t MaxDecalMaterialRecords = 2 * EffectPass::MaxDecalMaterials;

// std140 twin of decal_mesh.frag's block, which lies over mesh.vert's
// SceneConstants: what mesh.vert reads (the view-projection, the world, the
// skinning switch and first bone) at that block's offsets.
struct DecalMeshBlock {
  float viewProjection[16];
  float world[16];
  float inverseBox[16];
  float colour[4];
  float up[4];
  float rect[4];
  float shape[4];
  float spare[4];
  float params[4];
  int32_t counts[4];
};
static_assert(offsetof(DecalMeshBlock, world) == 64 && offsetof(DecalMeshBlock, params) == 272 &&
                  offsetof(DecalMeshBlock, counts) == 288,
              "mesh.vert reads these members at SceneConstants' offsets");

// The rectangle kept inside the image (0..1), or false for one that shows
// nothing (empty, not finite).
bool ClampRect(const float in[4], float out[4]) {
  for (int32_t i = 0; i < 4; ++i) {
    if (!std::isfinite(in[i])) return false;
  }
  const float x = std::clamp(in[0], 0.0f, 1.0f), y = std::clamp(in[1], 0.0f, 1.0f);
  const float w = std::clamp(in[0] + in[2], 0.0f, 1.0f) - x, h = std::clamp(in[1] + in[3], 0.0f, 1.0f) - y;
  if (!(w > 0.0f) || !(h > 0.0f)) return false;
  out[0] = x, out[1] = y, out[2] = w, out[3] = h;
  return true;
}

}  // namespace

gpu::PipelineDesc SceneRenderer::DecalDesc(bool onMesh) {
  if (!onMesh) {
    gpu::PipelineDesc desc = OneTargetDesc(kSpv_decal_vert, sizeof(kSpv_decal_vert), kSpv_decal_frag,
                                           sizeof(kSpv_decal_frag), gpu::Format::Rgba16F);
    // Only the box's far side colours a pixel (decal.frag): its near side
    // is culled rather than shaded to be thrown away, which halves the
    // fragments a box costs (on a processor's rasteriser, its time).
    desc.stateWord = gpu::state::BlendPremultiplied | gpu::state::CullBack;
    return desc;
  }
  // Through the object's triangles, on the scene's depths (less-or-equal:
  // the same vertex code on the same inputs lands on them), writing none.
  gpu::PipelineDesc mesh = OneTargetDesc(kSpv_mesh_vert, sizeof(kSpv_mesh_vert), kSpv_decal_mesh_frag,
                                         sizeof(kSpv_decal_mesh_frag), gpu::Format::Rgba16F);
  mesh.hasDepth = true;
  mesh.stateWord = gpu::state::MeshInput | gpu::state::DepthTest | gpu::state::BlendPremultiplied;
  return mesh;
}

void SceneRenderer::PrepareEffectImages(const EffectPass& effects) {
  const size_t decals = std::min(effects.Decals().size(), MaxDecals);
  for (size_t i = 0; i < decals; ++i) textures_->Get(effects.Decals()[i].image);
  if (decals > 0 && effects.DecalAtlas(0) != nullptr) textures_->Get(effects.DecalAtlas(0));
  const size_t flares = std::min(effects.Flares().size(), MaxFlares);
  for (size_t i = 0; i < flares; ++i) {
    for (const EffectFlareElement& element : effects.Flares()[i].elements) textures_->Get(element.sprite);
  }
}

void SceneRenderer::DrawDecals(const Matrix4& viewProjection, const EffectPass& effects) {
  Matrix4 inverse;
  if (!Matrix4::Invert(&inverse, viewProjection)) return;
  const size_t count = std::min(effects.Decals().size(), MaxDecals);
  // What a decal shows: false for one that shows nothing (a flat or broken
  // box, an image the device refused or a rectangle outside it).
  struct Look {
    Matrix4 inverseBox;
    gpu::Image* image = nullptr;
    float rect[4] = {};
    float softEdge = 0.0f;
    float facing = 0.5f;
    int32_t material = -1;  // in the frame's ring of material records
  };
  if (decalRecords_ == nullptr) {
    decalRecords_ = std::make_unique<VertexRing>(device_, gpu::BufferKind::Storage, sizeof(DecalRecord),
                                                 MaxDecalRecords, MaxDecalRecords);
    decalMaterials_ = std::make_unique<VertexRing>(device_, gpu::BufferKind::Storage, sizeof(DecalMaterialRecord),
                                                   MaxDecalMaterialRecords, MaxDecalMaterialRecords);
  }
  if (decalRecordsFrame_ != frame_) {
    // The next buffers of the rings, past the frames the device may be reading.
    decalRecords_->End(true);
    decalMaterials_->End(true);
    decalRecordsFrame_ = frame_;
  }
  // The pass's material table, into the frame's ring once for its decals:
  // a decal naming a record shows the atlas's category-0 texture through
  // the record's first rectangle, which decal.frag reads from the table.
  const std::vector<float>& table = effects.DecalMaterialRecords();
  const int32_t tableCount = static_cast<int32_t>(table.size() / 32);
  gpu::Image* atlasImage = effects.DecalAtlas(0) != nullptr ? textures_->Get(effects.DecalAtlas(0)) : nullptr;
  int32_t tableBase = -1;
  const bool readsTable = std::any_of(effects.Decals().begin(), effects.Decals().begin() + static_cast<ptrdiff_t>(count),
                                      [tableCount](const EffectDecal& d) { return d.material >= 0 && d.material < tableCount; });
  if (readsTable && atlasImage != nullptr) {
    if (auto* records = static_cast<DecalMaterialRecord*>(decalMaterials_->Reserve(static_cast<uint32_t>(tableCount)))) {
      std::memcpy(records, table.data(), static_cast<size_t>(tableCount) * sizeof(DecalMaterialRecord));
      tableBase = static_cast<int32_t>(decalMaterials_->Count());
      decalMaterials_->Commit(static_cast<uint32_t>(tableCount));
    }
  }
  auto lookOf = [this, &table, tableCount, tableBase, atlasImage](const EffectDecal& decal, Look* look) {
    if (!Matrix4::Invert(&look->inverseBox, decal.box)) return false;
    // One look serves every decal in turn: nothing of the last one's stays.
    look->image = nullptr;
    std::fill(look->rect, look->rect + 4, 0.0f);
    look->material = -1;
    if (tableBase >= 0 && decal.material >= 0 && decal.material < tableCount) {
      // The record's rectangle, as the shader reads it: one that shows
      // nothing draws nothing.
      look->image = atlasImage;
      if (!ClampRect(table.data() + static_cast<size_t>(decal.material) * 32 + DecalMaterialFirstRect, look->rect)) {
        return false;
      }
      look->material = tableBase + decal.material;
    } else if (decal.image != nullptr) {
      look->image = textures_->Get(decal.image);
      if (look->image == nullptr || !ClampRect(decal.rect, look->rect)) return false;
    }
    look->facing = std::isfinite(decal.facing) ? std::clamp(decal.facing, 0.0f, 1.0f) : 0.5f;
    look->softEdge = std::isfinite(decal.softEdge) ? std::clamp(decal.softEdge, 0.0f, 1.0f) : 0.0f;
    return true;
  };
  bool onObjects = false;
  // The world's decals: boxes whose fragments find the scene's surfaces
  // inside them. Each a record in the frame's ring, a run of one image one
  // draw: on the software device a draw costs about a thousand small
  // triangles, and the decals of a kind share their atlas.
  struct Run {
    gpu::Image* image;
    uint32_t first, count;
  };
  std::vector<Run> runs;
  Look look;
  for (size_t i = 0; i < count; ++i) {
    const EffectDecal& decal = effects.Decals()[i];
    if (decal.receiver != 0) {
      onObjects = true;
      continue;
    }
    if (!lookOf(decal, &look)) continue;
    // Sized for every decal of two views: never past the buffer's end.
    auto* record = static_cast<DecalRecord*>(decalRecords_->Reserve(1));
    if (record == nullptr) break;
    Store(record->box, decal.box);
    Store(record->inverseBox, look.inverseBox);
    std::copy(decal.colour, decal.colour + 4, record->colour);
    std::copy(look.rect, look.rect + 4, record->rect);
    record->params[0] = look.facing;
    record->params[1] = static_cast<float>(decal.blend);
    record->params[2] = static_cast<float>(look.material);
    record->params[3] = 0.0f;
    record->shape[0] = look.softEdge;
    record->shape[1] = look.image != nullptr ? 1.0f : 0.0f;
    record->shape[2] = record->shape[3] = 0.0f;
    const uint32_t at = decalRecords_->Count();
    decalRecords_->Commit(1);
    if (runs.empty() || runs.back().image != look.image) runs.push_back(Run{look.image, at, 0});
    ++runs.back().count;
  }
  gpu::PassDesc pass;
  pass.colours[0] = lit_;
  pass.colourCount = 1;
  if (!runs.empty() && join_.Begin(pass)) {
    device_->BindPipeline(PipelineOf(Pipe::Decal));
    device_->BindTexture(3, depth_);
    device_->BindStorage(decalRecords_->Current());
    device_->BindStorageAt(1, tableBase >= 0 ? decalMaterials_->Current() : nullptr);
    DecalConstantsBlock constants{};
    Store(constants.viewProjection, viewProjection);
    Store(constants.inverseViewProjection, inverse);
    constants.size[0] = static_cast<float>(renderWidth_);
    constants.size[1] = static_cast<float>(renderHeight_);
    for (const Run& run : runs) {
      constants.range[0] = static_cast<int32_t>(run.first);
      device_->BindTexture(0, run.image);
      device_->SetUniforms(&constants, sizeof(constants));
      if (device_->Draw(36 * run.count)) {
        lastEffects_.decals += static_cast<int32_t>(run.count);
        ++lastEffects_.draws;
      }
    }
    device_->BindTexture(0, nullptr);
    device_->BindStorageAt(1, nullptr);
    device_->BindStorage(bones_);
    join_.End();
  }
  if (!onObjects || receivers_.empty()) return;  // on objects the scene does not draw: nothing to lie on

  // The decals kept on objects: through the triangles of the meshes the
  // scene draws of their object, so that they colour that object alone.
  pass.depth = depth_;
  if (!join_.Begin(pass)) return;
  device_->BindPipeline(PipelineOf(Pipe::DecalMesh));
  device_->BindTexture(3, nullptr);
  device_->BindStorage(bones_);
  DecalMeshBlock block{};
  Store(block.viewProjection, viewProjection);
  for (size_t i = 0; i < count; ++i) {
    const EffectDecal& decal = effects.Decals()[i];
    if (decal.receiver == 0) continue;
    bool prepared = false;
    bool drawn = false;
    for (const DecalReceiver& receiver : receivers_) {
      if (receiver.mesh->object != decal.receiver) continue;
      if (!prepared) {
        if (!lookOf(decal, &look)) break;
        prepared = true;
        const Float3 up{decal.box.m[1][0], decal.box.m[1][1], decal.box.m[1][2]};
        const float length = Length(up);
        if (!(length > 0.0f) || !std::isfinite(length)) break;
        Store(block.inverseBox, look.inverseBox);
        std::copy(decal.colour, decal.colour + 4, block.colour);
        block.up[0] = up.x / length, block.up[1] = up.y / length, block.up[2] = up.z / length;
        block.up[3] = look.facing;
        std::copy(look.rect, look.rect + 4, block.rect);
        block.shape[0] = look.softEdge;
        block.shape[1] = look.image != nullptr ? 1.0f : 0.0f;
        block.shape[2] = decal.blend == EffectBlend::Additive ? 1.0f : 0.0f;
        device_->BindTexture(0, look.image);
      }
      Store(block.world, receiver.mesh->world);
      block.params[0] = receiver.firstBone >= 0 ? 1.0f : 0.0f;
      block.counts[0] = std::max(receiver.firstBone, 0);
      if (!device_->SetUniforms(&block, sizeof(block))) continue;
      device_->BindVertexBuffer(receiver.gpu->vertices, 0);
      device_->BindIndexBuffer(receiver.gpu->indices, 0);
      if (device_->DrawIndexed(static_cast<uint32_t>(receiver.mesh->streams->indices.size()), 0, 0)) {
        drawn = true;
        ++lastEffects_.draws;
      }
    }
    if (drawn) ++lastEffects_.decals;
  }
  device_->BindTexture(0, nullptr);
  join_.End();
}

void AddDecalBlockLayouts(std::vector<ShaderBlockLayout>* out) {
#define O ENGINE_BLOCK_OFFSET
  using D = DecalConstantsBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(D, "DecalConstants", kSpv_decal_vert, O(D, viewProjection),
                                     O(D, inverseViewProjection), O(D, size), O(D, range)));
  out->push_back(ENGINE_BLOCK_LAYOUT(D, "DecalConstants", kSpv_decal_frag, O(D, viewProjection),
                                     O(D, inverseViewProjection), O(D, size), O(D, range)));
  using R = DecalRecord;
  out->push_back(ENGINE_BLOCK_LAYOUT(R, "DecalRecord", kSpv_decal_vert, O(R, box), O(R, inverseBox), O(R, colour),
                                     O(R, params), O(R, shape), O(R, rect)));
  out->push_back(ENGINE_BLOCK_LAYOUT(R, "DecalRecord", kSpv_decal_frag, O(R, box), O(R, inverseBox), O(R, colour),
                                     O(R, params), O(R, shape), O(R, rect)));
  using M = DecalMeshBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(M, "DecalMeshConstants", kSpv_decal_mesh_frag, O(M, viewProjection), O(M, world),
                                     O(M, inverseBox), O(M, colour), O(M, up), O(M, rect), O(M, shape), O(M, spare),
                                     O(M, params), O(M, counts)));
#undef O
}

}  // namespace engine
