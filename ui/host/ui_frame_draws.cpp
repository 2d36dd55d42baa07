#include "ui/host/ui_frame_draws.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/render/render_device.h"
#include "platform/render/ui_draw_services.h"
#include "render/scenedraw/ui_draws.h"
#include "render/scenedraw/video_plane.h"
#include "ui/host/ui_mesh_cache.h"
#include "ui/host/ui_render_host.h"
#include "ui/host/ui_texture.h"
#include "views/view_registry.h"

namespace engine {

namespace {

constexpr uint32_t PositionCode = 0x132;
constexpr uint32_t TexcoordCode = 0x251;
constexpr uint8_t SolidFill = 0, ImageFill = 1, CoverageFill = 2, GradientFill = 4;
// The smallest w of a 3D item's corner that is drawn (in front of the eye).
constexpr float MinDepthW = 1e-6f;
constexpr uint8_t InvertBlend = 7;

int32_t OffsetOf(const UiVertexFormat& format, uint32_t code) {
  for (const UiVertexElement& e : format.elements) {
    if (e.code == 0) break;
    if (e.code == code) return e.offset;
  }
  return -1;
}

// The fill's pixels for the frame's draws: a render target's picture when
// the texture is bound to one, the UI's own copy when it keeps one, the
// frame being rendered by its name, else the device texture's storage.
int32_t ImageOf(UiDrawTarget& target, const UiFill& fill, platform::Texture* device) {
  auto* texture = static_cast<UiTexture*>(fill.image);
  if (texture != nullptr && texture->renderTargetId >= 0) {
    // Bound to a render target, the image shows what renders into it, not
    // its own pixels: view 1's picture when the view table names the
    // target as view 1's. A target no drawn view renders into has no
    // picture to show (its texture has no pixels).
    const NumberedViewSlot* slot = GetNumberedViewSlot(1);
    if (slot == nullptr || slot->value != texture->renderTargetId) return -1;
    char name[32];
    std::snprintf(name, sizeof(name), "%s%d", UiViewOnePicturePrefix, texture->renderTargetId);
    UiOverlayImage image;
    image.key = texture;
    image.frame = name;
    return target.Image(image);
  }
  if (texture != nullptr && texture->image != nullptr && texture->image->pixels != nullptr) {
    const platform::Image& pixels = *texture->image;
    UiOverlayImage image;
    image.key = texture;
    image.version = texture->version;
    image.width = pixels.width;
    image.height = pixels.height;
    image.oneChannel = pixels.format == platform::ImageFormatSingle;
    image.rows = pixels.pixels;
    image.pitch = static_cast<int32_t>(pixels.rowPitch);
    return target.Image(image);
  }
  if (texture != nullptr && (texture->flags & UiTexture::FrameImage) != 0) {
    UiOverlayImage image;
    image.key = texture;
    // The picture it names, after the frame images' prefix.
    const size_t prefix = std::strlen(UiTexture::FramePrefix);
    if (texture->name.View().size() <= prefix) return -1;
    image.frame = texture->name.CStr() + prefix;
    return target.Image(image);
  }
  return UiImageOfTexture(target, device);
}

// A gradient's 256 colours (straight RGBA8) from its stops: the first
// stop's colour before it, the last one's after, linear between.
void Ramp(const UiCanvasShape& g, uint8_t (&out)[256 * 4]) {
  const int32_t n = std::clamp(g.stopCount, 0, UiCanvasShape::MaxStops);
  for (int32_t i = 0; i < 256; ++i) {
    const float t = static_cast<float>(i) / 255.0f;
    float c[4] = {0, 0, 0, 0};
    if (n > 0) {
      int32_t k = 0;
      while (k < n && g.ratios[k] < t) ++k;
      if (k == 0 || k == n) {
        std::memcpy(c, g.stops[k == 0 ? 0 : n - 1], sizeof(c));
      } else {
        const float span = g.ratios[k] - g.ratios[k - 1];
        const float f = span > 0 ? (t - g.ratios[k - 1]) / span : 1.0f;
        for (int ch = 0; ch < 4; ++ch) c[ch] = g.stops[k - 1][ch] + (g.stops[k][ch] - g.stops[k - 1][ch]) * f;
      }
    }
    for (int ch = 0; ch < 4; ++ch) {
      out[i * 4 + ch] = static_cast<uint8_t>(std::lround(std::clamp(c[ch], 0.0f, 1.0f) * 255.0f));
    }
  }
}

bool ReadFloats(const UiMeshChunk& chunk, uint64_t at, float* out, int32_t n) {
  const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(float);
  if (at > chunk.size || chunk.size - at < bytes) return false;
  std::memcpy(out, chunk.Data() + at, bytes);
  return true;
}

const char RampKey = 0;

// The ramp's version is its content: a gradient whose stops change sends
// its ramp again, one that stays does not.
uint64_t RampVersion(const uint8_t (&ramp)[256 * 4]) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : ramp) h = (h ^ b) * 1099511628211ull;
  return h | 1;
}

}  // namespace

bool UiFrameDrawsRecord(const UiDrawRecord& record) {
  return record.fillKind == SolidFill || record.fillKind == ImageFill || record.fillKind == CoverageFill ||
         record.fillKind == GradientFill;
}

void AddUiFrameDraws(const UiDrawRecord* const* records, uint32_t count, const UiFill& fill, const UiMesh& mesh,
                     const UiVertexFormat& format, const UiMeshRange& range, const UiFramePlace& place) {
  UiDrawTarget* target = GetUiDrawTarget();
  if (target == nullptr || records == nullptr || count == 0 || mesh.vertexChunk == nullptr ||
      mesh.indexChunk == nullptr || mesh.vertexChunk->Data() == nullptr || mesh.indexChunk->Data() == nullptr ||
      range.stride == 0 || range.indexCount == 0) {
    return;
  }
  // The mesh as the movie runtime wrote it, in the UI's own chunks.
  const UiMeshChunk& vertices = *mesh.vertexChunk;
  const UiMeshChunk& indices = *mesh.indexChunk;
  const int32_t position = OffsetOf(format, PositionCode);
  const int32_t texcoord = OffsetOf(format, TexcoordCode);
  if (position < 0) return;
  const uint64_t indexAt = mesh.indexOffset + uint64_t{range.firstIndex} * 2;
  if (indexAt > indices.size || (indices.size - indexAt) / 2 < range.indexCount) return;
  // The innermost rectangles are the ones the pass keeps.
  UiOverlayMask masks[UiOverlayMaxMasks];
  const size_t maskCount = std::min<size_t>(place.masks.size(), UiOverlayMaxMasks);
  for (size_t i = 0; i < maskCount; ++i) {
    const UiFrameMask& from = place.masks[place.masks.size() - maskCount + i];
    std::memcpy(masks[i].rows, from.rows, sizeof(masks[i].rows));
    masks[i].level = from.level;
  }
  for (uint32_t r = 0; r < count; ++r) {
    const UiDrawRecord& record = *records[r];
    if (!UiFrameDrawsRecord(record)) continue;
    UiOverlayDraw draw;
    // Inverting keeps the image's shape (a glyph's coverage) though the
    // record then asks for no image.
    const bool invert = record.blendState == InvertBlend;
    const bool gradient = record.fillKind == GradientFill;
    if (record.video != 0) {
      // The luma and the two colour-difference planes, converted by the
      // UI pipeline: the host's CPU planes the player decoded into.
      auto* video = static_cast<const UiTexture*>(fill.image);
      const UiRenderHost* host = video != nullptr ? video->host : nullptr;
      if (host == nullptr) continue;
      const int32_t planes[3] = {UiImageOfPlane(*target, host->VideoPlaneAt(0)),
                                 UiImageOfPlane(*target, host->VideoPlaneAt(1)),
                                 UiImageOfPlane(*target, host->VideoPlaneAt(2))};
      if (planes[0] < 0 || planes[1] < 0 || planes[2] < 0) continue;
      draw.image = planes[0];
      draw.planes[0] = planes[1];
      draw.planes[1] = planes[2];
      draw.sample = UiOverlaySample::Video;
    } else if (gradient) {
      if (fill.gradient == nullptr) continue;
      uint8_t ramp[256 * 4];
      Ramp(*fill.gradient, ramp);
      UiOverlayImage image;
      // Ramps are named by their content: the same stops in another
      // frame's shape are the same image.
      image.key = &RampKey;
      image.id = image.version = RampVersion(ramp);
      image.width = 256;
      image.height = 1;
      image.rows = ramp;
      image.pitch = 256 * 4;
      draw.image = target->Image(image);
      if (draw.image < 0) continue;
      draw.sample = fill.type == UiFillRadialGradient ? UiOverlaySample::RadialGradient
                                                       : UiOverlaySample::LinearGradient;
    } else if (record.fillKind != SolidFill || (invert && fill.type >= 5 && fill.image != nullptr)) {
      draw.image = ImageOf(*target, fill, record.textures[0]);
      if (draw.image < 0 && !invert) continue;
    }
    // A solid fill's colour is the fill's; the record's multiply is the
    // colour transform's then.
    if (record.fillKind == SolidFill && !invert) std::memcpy(draw.colour, fill.colour, sizeof(draw.colour));
    std::memcpy(draw.multiply, record.colourMultiply, sizeof(draw.multiply));
    std::memcpy(draw.add, record.colourAdd, sizeof(draw.add));
    std::memcpy(draw.clip, place.clip, sizeof(draw.clip));
    std::memcpy(draw.view, place.view, sizeof(draw.view));
    draw.blend = static_cast<UiOverlayBlend>(record.blendState >= 1 && record.blendState <= UiOverlayBlendCount
                                                 ? record.blendState - 1
                                                 : 0);
    const float* t = record.transform;
    // A gradient's coordinates come through the fill's own matrix.
    const float* m = gradient ? fill.imageMatrix : record.textureMatrix;
    const bool mapped = gradient || (fill.type >= 5 && fill.type <= 10);
    // Placed straight where the device reads them.
    UiOverlayVertex* out = target->Vertices(range.indexCount);
    if (out == nullptr) return;
    bool whole = true;
    for (uint32_t i = 0; i < range.indexCount && whole; ++i) {
      uint16_t index = 0;
      std::memcpy(&index, indices.Data() + indexAt + uint64_t{i} * 2, sizeof(index));
      if (index >= range.vertexCount) {
        whole = false;
        break;
      }
      const uint64_t at =
          mesh.vertexOffset + range.vertexByteOffset + uint64_t{range.vertexBase + index} * range.stride;
      float p[2] = {}, uv[2] = {};
      whole = ReadFloats(vertices, at + static_cast<uint64_t>(position), p, 2) &&
              (texcoord < 0 || ReadFloats(vertices, at + static_cast<uint64_t>(texcoord), uv, 2));
      UiOverlayVertex& v = out[i];
      v.x = t[0] * p[0] + t[1] * p[1] + t[3];
      v.y = t[4] * p[0] + t[5] * p[1] + t[7];
      if (record.is3D != 0) {
        // The 3D item's rows x, y and w: its place in the UI's pixels is
        // x / w, y / w; a corner at or behind the eye drops the draw.
        const float w = t[8] * p[0] + t[9] * p[1] + t[11];
        whole = whole && w > MinDepthW && std::isfinite(w);
        if (!whole) break;
        v.x /= w;
        v.y /= w;
      }
      v.u = mapped ? m[0] * uv[0] + m[1] * uv[1] + m[3] : uv[0];
      v.v = mapped ? m[4] * uv[0] + m[5] * uv[1] + m[7] : uv[1];
    }
    // A draw whose triangles reach outside the mesh is dropped whole.
    if (!whole) continue;
    draw.vertexCount = range.indexCount;
    target->AddDraw(draw, masks, static_cast<uint32_t>(maskCount));
  }
}

}  // namespace engine
