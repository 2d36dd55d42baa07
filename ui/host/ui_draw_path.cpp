// The UI render host's draw operations: every drawn item becomes one
// 184-byte record, drawn once, by the device's UI pass (AddUiFrameDraws),
// whose draws carry their masks' rectangles (a mask itself is not drawn).
// Images reach the drawing device with the draws, by version. The stencil
// submission to the UI program over the render device's command context
// (SubmitDrawRecords, DrawMaskStencil) is kept beside that path; the path
// does not go through it.
#include <algorithm>
#include <cstring>

#include "engine/sync.h"
#include "media/video/video_player.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "platform/render/ui_draw_services.h"
#include "render/scenedraw/video_plane.h"
#include "script/shared/log_emitters.h"
#include "ui/host/ui_frame_draws.h"
#include "ui/host/ui_host_helpers.h"
#include "ui/host/ui_render_host.h"
#include "ui/host/ui_texture.h"

namespace engine {

namespace {

constexpr const char* BatchGateLabel = "ui batches";
constexpr const char* ComplexGateLabel = "ui complex mesh";
constexpr uint32_t GateKind = 8;
constexpr uint32_t InstanceElement = 0x10421;
constexpr float BlendTenConstant[4] = {0.0f, 0.0f, 0.0f, 1.0f};

const TypedLogSite<int32_t> g_formatTableFull(5, "ui", "ui vertex format table full ({} formats), the batch is not drawn");
const TypedLogSite<int32_t> g_maskDepthOutOfRange(4, "ui", "ui mask depth {} out of range");

struct FormatTable {
  Mutex lock;
  UiVertexFormatEntry entries[UiVertexFormatCapacity];
  UiVertexElement sources[UiVertexFormatCapacity][17] = {};
  int32_t count = 0;
};
FormatTable& Formats() {
  static FormatTable table;
  return table;
}

bool Skipped(uint32_t code) {
  const uint32_t nibble = code & 0xf0;
  return nibble == 0x70 || nibble == 0x80;
}

// Same elements (offsets and codes), skipping the ignored codes on both
// sides, ending together.
bool SameElements(const UiVertexElement* a, const UiVertexElement* b, int32_t capacityA, int32_t capacityB) {
  int32_t i = 0, k = 0;
  for (;;) {
    while (i < capacityA && a[i].code != 0 && Skipped(a[i].code)) ++i;
    while (k < capacityB && b[k].code != 0 && Skipped(b[k].code)) ++k;
    const bool endA = i >= capacityA || a[i].code == 0, endB = k >= capacityB || b[k].code == 0;
    if (endA || endB) return endA && endB;
    if (a[i].code != b[k].code || a[i].offset != b[k].offset) return false;
    ++i;
    ++k;
  }
}

}  // namespace

int32_t UiVertexFormatCount() {
  FormatTable& t = Formats();
  MutexLock hold(t.lock);
  return t.count;
}

const UiVertexFormatEntry* UiVertexFormatAt(int32_t index) {
  FormatTable& t = Formats();
  MutexLock hold(t.lock);
  return index >= 0 && index < t.count ? &t.entries[index] : nullptr;
}

void ClearUiVertexFormats() {
  FormatTable& t = Formats();
  MutexLock hold(t.lock);
  for (int32_t i = 0; i < t.count; ++i) t.entries[i] = UiVertexFormatEntry();
  t.count = 0;
}

uint32_t UiRenderHost::GetPositionElement(uint32_t format) {
  const uint32_t low = format & 0xfff;
  return low >= 50 && low <= 99 ? 0x110 : 0x132;
}

uint64_t UiRenderHost::VertexFlagsOf(const UiVertexElement* elements, int32_t capacity) {
  uint64_t flags = 0;
  for (int32_t i = 0; elements != nullptr && i < capacity && elements[i].code != 0; ++i) {
    switch (elements[i].code) {
      case 0x132: flags |= 0xd; break;
      case 0x162: flags |= 0x5; break;
      case 0x251: flags |= 0x400000; break;
      case 0x362: flags |= 0x400000000ull; break;
      case 0x1211:
      case 0x2211: flags |= 0x800000; break;
      case InstanceElement: flags |= 0x1000000; break;
      default: break;
    }
  }
  return flags;
}

uint8_t UiRenderHost::VertexClassOf(uint64_t flags) {
  flags &= ~uint64_t{0x1000000};
  if (flags == 0xd) return 3;
  if (flags == 0xc0000d) return 0;
  return 1;
}

uint8_t UiRenderHost::BlendStateOf(int32_t mode) {
  switch (mode) {
    case 3: return 6;
    case 5: return 3;
    case 6: return 4;
    case 8: return 2;
    case 9: return 5;
    case 10: return 7;
    default: return 1;
  }
}

const UiVertexFormatEntry* UiRenderHost::MapVertexFormat(const UiVertexFormat& format) {
  FormatTable& t = Formats();
  MutexLock hold(t.lock);
  for (int32_t i = 0; i < t.count; ++i) {
    if (SameElements(format.elements, t.sources[i], 16, 17)) return &t.entries[i];
  }
  if (t.count == UiVertexFormatCapacity) {
    g_formatTableFull.Log(t.count);
    return nullptr;
  }
  UiVertexFormatEntry& entry = t.entries[t.count];
  std::memcpy(t.sources[t.count], format.elements, sizeof(format.elements));
  // The instance element goes before the first 0x362 element, at its
  // offset, or at the end at the stride.
  int32_t out = 0;
  bool inserted = false;
  for (int32_t i = 0; i < 16 && format.elements[i].code != 0; ++i) {
    if (!inserted && format.elements[i].code == 0x362) {
      entry.elements[out++] = {format.elements[i].offset, InstanceElement};
      inserted = true;
    }
    entry.elements[out++] = format.elements[i];
  }
  if (!inserted) entry.elements[out++] = {static_cast<int32_t>(format.stride), InstanceElement};
  entry.elements[out] = {};
  entry.stride = format.stride;
  auto* object = const_cast<UiVertexFormat*>(&format);
  object->AddRef();
  entry.format = UiRef<UiObject>::Adopt(object);
  ++t.count;
  return &entry;
}

void UiRenderHost::InitDrawRecord(UiDrawRecord* record) {
  std::memset(record, 0, sizeof(*record));
  record->fillKind = 1;
  record->blendState = 1;
  record->unbuilt = 1;
  for (float& f : record->blendConstant) f = 1.0f;
  for (float& f : record->colourMultiply) f = 1.0f;
  record->colourAdd[0] = 1.0f;
  record->last = 1;
}

void UiRenderHost::BuildDrawRecord(UiDrawRecord* record, uint64_t vertexFlags, const UiDrawItem& item,
                                   const float* textureMatrix, const UiColorTransform* colour, const UiFill& fill,
                                   bool is3D, uint32_t batchKind) {
  record->itemBatch = batchKind == 1 || batchKind == 2 ? 1 : 0;
  record->vertexBatch = batchKind == 1 ? 1 : 0;
  record->unbuilt = 0;
  record->is3D = is3D ? 1 : 0;
  if (is3D) {
    const int rows[3] = {0, 1, 3};
    for (int r = 0; r < 3; ++r) std::memcpy(&record->transform[4 * r], item.matrix3d[rows[r]], 4 * sizeof(float));
  } else {
    const float t[12] = {item.rows[0][0], item.rows[0][1], 0, item.rows[0][3] + originX,
                         item.rows[1][0], item.rows[1][1], 0, item.rows[1][3] + originY,
                         0, 0, 0, 0};
    std::memcpy(record->transform, t, sizeof(t));
  }
  if (fill.type == 1 || fill.type == 2) {
    record->fillKind = 0;
    std::memcpy(record->colourMultiply, fill.colour, sizeof(fill.colour));
  } else if (fill.type == 3 || fill.type == 4) {
    record->fillKind = 4;
  } else if (fill.type >= 5 && fill.type <= 13) {
    record->fillKind = 1;
  } else if (record->fillKind == 0) {
    std::memcpy(record->colourMultiply, fill.colour, sizeof(fill.colour));
  }
  float su = 1.0f, sv = 1.0f;
  auto* image = static_cast<UiTexture*>(fill.image);
  if (fill.type >= 5) {
    if (image == nullptr) {
      record->textures[0] = nullptr;
    } else if ((image->flags & UiTexture::VideoImage) != 0) {
      // The player writes the frame straight into the host's CPU planes,
      // which the drawing device's UI pass samples (each sent again when
      // its version moves).
      VideoPlayer* player = videoPlayer != nullptr ? videoPlayer : GetVideoPlayer();
      if (player != nullptr && videoPlaneCount_ == 4) {
        VideoPlaneTexture* planes[4] = {videoPlanes_[0], videoPlanes_[1], videoPlanes_[2], videoPlanes_[3]};
        float scale[2] = {1.0f, 1.0f};
        // The fill names its player after the prefix ("video:intro" plays
        // the player "intro").
        const std::string_view name = image->name.View();
        const std::string_view id = name.substr(std::min(name.size(), std::strlen(UiTexture::VideoPrefix)));
        player->UploadFrame(nullptr, InternedString::FromText(TextRef(id.data(), static_cast<int64_t>(id.size()))),
                            planes, scale);
        su = scale[0];
        sv = scale[1];
      }
      // The planes are the host's (AddUiFrameDraws finds them through the
      // fill's texture): the record names no device texture for them.
      record->video = 1;
    } else if ((image->flags & UiTexture::FrameImage) != 0) {
      record->textures[0] = frameTexture;
    } else {
      // Pixels prepared after this display's flush are sent now, so the
      // fill never samples an engine texture that does not hold them yet.
      if (image->uploaded == 0) {
        image->Upload(GetWorkerCommandContext());
        CancelUpload(image);
      }
      // A kept CPU image (a glyph texture's) is what the frame's draws hand
      // the drawing device; otherwise the engine texture's pixels
      // (AddUiFrameDraws).
      record->textures[0] = image->GetDeviceTexture();
      record->renderTargetTexture = image->renderTargetId != -1 ? 1 : 0;
    }
  }
  if (record->fillKind == 1 && image != nullptr && image->format == UiPixelAlpha) record->fillKind = 2;
  if (fill.type >= 5 && fill.type <= 10 && textureMatrix != nullptr) {
    const float* m = textureMatrix;
    const float tm[8] = {m[0] * su, m[1] * su, 0, m[3] * su, m[4] * sv, m[5] * sv, 0, m[7] * sv};
    std::memcpy(record->textureMatrix, tm, sizeof(tm));
  }
  record->blendState = BlendStateOf(blendMode);
  if (blendMode == 10) {
    record->fillKind = 0;
    std::memcpy(record->blendConstant, BlendTenConstant, sizeof(BlendTenConstant));
  }
  record->maskActive = maskActive;
  record->vertexClass = VertexClassOf(vertexFlags);
  if (colour != nullptr) {
    std::memcpy(record->colourMultiply, colour->multiply, sizeof(colour->multiply));
    std::memcpy(record->colourAdd, colour->add, sizeof(colour->add));
  }
}

namespace {

uint32_t StencilBit(int32_t depth) { return 1u << std::clamp(depth, 0, UiRenderHost::MaxMaskDepth); }

}  // namespace

void UiRenderHost::SubmitDrawRecords(int32_t depth, bool active, bool stencilTest, uint32_t count,
                                     const UiDrawRecord* const* records, uint64_t vertexFlags) {
  platform::CommandContext* context = GetWorkerCommandContext();
  platform::DepthStencilBlock state;
  uint32_t extra = 0;
  if (stencilTest) {
    const uint32_t below = StencilBit(depth) - 1;
    platform::SetStencilState(context, &state, true, below, below, 0xffff, {0, 0, 1, 0, 0, 1});
    extra = StencilFlags;
  } else if (active) {
    const uint32_t bit = StencilBit(depth);
    platform::SetStencilState(context, &state, true, bit, 0xffff, bit, {2, 0, 0, 2, 0, 0});
    extra = StencilFlags;
  }
  platform::SetDrawRecords(context, UiProgram, reinterpret_cast<const void* const*>(records), count,
                           sizeof(UiDrawRecord), vertexFlags, extra, state, 3, 255, 0);
}

void UiRenderHost::DrawMaskStencil(const UiMaskPrimitive& mask) {
  if (mask.rects == nullptr || mask.count == 0) return;
  platform::CommandContext* context = GetWorkerCommandContext();
  platform::TransientAllocator* allocator = platform::GetTransientAllocator();
  // Four vertices {x, y, u, v}, a strip over the unit square.
  static constexpr float Quad[16] = {0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1};
  platform::TransientBlock* block = allocator->Allocate(context, sizeof(Quad), UiQuadTag);
  if (block == nullptr) return;
  std::memcpy(block->bytes.data(), Quad, sizeof(Quad));
  allocator->Finish(block);
  for (uint32_t r = 0; r < mask.count; ++r) {
    const UiMaskRect& rect = mask.rects[r];
    UiDrawRecord record;
    InitDrawRecord(&record);
    std::memcpy(record.transform, rect.rows, sizeof(rect.rows));
    record.transform[3] += originX;
    record.transform[7] += originY;
    platform::DepthStencilBlock state;
    const uint32_t bit = StencilBit(maskDepth);
    platform::SetStencilState(context, &state, true, 0, 0xffff, bit, {2, 0, 0, 2, 0, 0});
    const void* pointer = &record;
    platform::SetDrawRecords(context, UiProgram, &pointer, 1, sizeof(UiDrawRecord), QuadVertexFlags, StencilFlags, state,
                             3, 255, 0);
    // The block's four vertices, placed by the record's transform.
    if (context != nullptr) context->DrawStrip(reinterpret_cast<const float*>(block->bytes.data()), 4);
  }
  allocator->Release(context, block);
}

void UiRenderHost::DrawBatches(const UiPrimitive& primitive, const UiBatch* batch, const UiBatch* end, uint32_t gate) {
  if (!BeginDrawGate(GateKind, BatchGateLabel, gate) || primitive.itemCount == 0 || primitive.items == nullptr) return;
  if (batch == nullptr) batch = primitive.firstBatch;
  const bool is3D = batch != nullptr && batch->count > 0 && (primitive.items[batch->start].transformHeader & 0x10) != 0;
  UiDrawRecord records[MaxBatchItems];
  const UiDrawRecord* pointers[MaxBatchItems];
  for (int i = 0; i < MaxBatchItems; ++i) pointers[i] = &records[i];
  for (; batch != nullptr && batch != end; batch = batch->next) {
    auto* mesh = static_cast<UiMesh*>(batch->mesh);
    if (mesh == nullptr) continue;
    const UiVertexFormatEntry* entry =
        batch->format != nullptr && (flags & Drawing) != 0 ? MapVertexFormat(*batch->format) : nullptr;
    if (entry != nullptr && mesh->vertexChunk != nullptr && mesh->indexChunk != nullptr && entry->stride > 0) {
      const uint32_t triangles = mesh->indexCount / 3;
      if (batch->kind == 2) {
        meshesDrawn += static_cast<int32_t>(batch->count);
        trianglesDrawn += static_cast<int32_t>(batch->count * triangles);
      } else {
        meshesDrawn += mesh->meshCount;
        trianglesDrawn += static_cast<int32_t>(triangles);
      }
      const uint64_t vertexFlags = VertexFlagsOf(batch->format->elements);
      const uint32_t vertexCount = static_cast<uint32_t>(mesh->vertexSize / entry->stride);
      // At most MaxBatchItems records per submission, never past the
      // records on the stack.
      for (uint32_t first = 0; first < batch->count; first += MaxBatchItems) {
        const uint32_t n = std::min<uint32_t>(batch->count - first, MaxBatchItems);
        for (uint32_t i = 0; i < n; ++i) {
          const UiDrawItem& item = primitive.items[batch->start + first + i];
          InitDrawRecord(&records[i]);
          BuildDrawRecord(&records[i], vertexFlags, item, primitive.fill.imageMatrix,
                          item.hasColour ? &item.colour : nullptr, primitive.fill, is3D, batch->kind);
        }
        // Drawn once, by the device's UI pass.
        AddUiFrameDraws(pointers, n, primitive.fill, *mesh, *batch->format,
                        UiMeshRange{0, 0, vertexCount, 0, mesh->indexCount, entry->stride}, framePlace);
        ++drawCalls;
      }
    }
    meshCache.MoveToList(mesh, UiMeshCacheBase::DrawnList);
  }
}

void UiRenderHost::DrawComplexMesh(const UiComplexPrimitive& primitive, const UiDrawItem* items, uint32_t itemCount,
                                   uint32_t gate) {
  auto* mesh = static_cast<UiMesh*>(primitive.mesh);
  if (!BeginDrawGate(GateKind, ComplexGateLabel, gate) || mesh == nullptr || mesh->indexChunk == nullptr ||
      mesh->vertexChunk == nullptr) {
    return;
  }
  // Entries of one stride share a vertex range: vertexBase counts from the
  // range's first entry.
  uint32_t previousStride = 0;
  uint32_t vertexBase = 0;
  uint32_t boundOffset = 0;
  for (uint32_t e = 0; e < primitive.entryCount; ++e) {
    const UiComplexEntry& entry = primitive.entries[e];
    const uint32_t stride = entry.format != nullptr ? entry.format->stride : 0;
    if (e == 0 || stride != previousStride) {
      vertexBase = 0;
      boundOffset = entry.vertexOffset;
      previousStride = stride;
    }
    if (itemCount == 1 && items != nullptr && entry.format != nullptr) {
      const uint64_t vertexFlags = VertexFlagsOf(entry.format->elements);
      UiDrawRecord record;
      const UiDrawRecord* pointer = &record;
      InitDrawRecord(&record);
      const UiColorTransform* colour = primitive.colours != nullptr ? &primitive.colours[entry.colourIndex] : nullptr;
      BuildDrawRecord(&record, vertexFlags, items[0], entry.fill.imageMatrix, colour, entry.fill,
                      (items[0].transformHeader & 0x10) != 0, 0);
      const UiMeshRange range{boundOffset, vertexBase, entry.vertexCount, entry.startIndex, entry.indexCount, stride};
      // Drawn once, by the device's UI pass.
      AddUiFrameDraws(&pointer, 1, entry.fill, *mesh, *entry.format, range, framePlace);
      ++drawCalls;
      trianglesDrawn += static_cast<int32_t>(entry.indexCount / 3);
    }
    vertexBase += entry.vertexCount;
  }
  meshesDrawn += mesh->meshCount;
  meshCache.MoveToList(mesh, UiMeshCacheBase::DrawnList);
}

void UiRenderHost::BeginMask(const UiMaskPrimitive& mask) {
  maskActive = 1;
  pendingMasks_.clear();
  // The device's UI pass has no stencil: the draws inside the mask carry its
  // rectangles (EndMask), and nothing of the mask itself is drawn.
  for (uint32_t r = 0; r < mask.count && mask.rects != nullptr; ++r) {
    const UiMaskRect& rect = mask.rects[r];
    UiFrameMask frameMask;
    const float rows[2][3] = {{rect.rows[0][0], rect.rows[0][1], rect.rows[0][3] + originX},
                              {rect.rows[1][0], rect.rows[1][1], rect.rows[1][3] + originY}};
    std::memcpy(frameMask.rows, rows, sizeof(rows));
    frameMask.level = maskDepth;
    pendingMasks_.push_back(frameMask);
  }
}

void UiRenderHost::EndMask() {
  if (maskDepth >= MaxMaskDepth) {
    g_maskDepthOutOfRange.Log(maskDepth + 1);
  } else {
    // The frame's draws keep to the new mask's rectangles from now on.
    framePlace.masks.insert(framePlace.masks.end(), pendingMasks_.begin(), pendingMasks_.end());
    ++maskDepth;
  }
  pendingMasks_.clear();
  maskActive = 0;
}

void UiRenderHost::PopMask() {
  if (maskDepth <= 0) {
    g_maskDepthOutOfRange.Log(maskDepth - 1);
    return;
  }
  --maskDepth;
  std::erase_if(framePlace.masks, [this](const UiFrameMask& m) { return m.level >= maskDepth; });
}

}  // namespace engine
