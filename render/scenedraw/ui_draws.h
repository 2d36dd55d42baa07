#pragma once
// What the UI hands the scene renderer to draw over the finished frame:
// triangles already placed in the UI's pixels, each draw with its fill
// (a solid colour, or an image sampled at the vertices' coordinates), its
// colour transform, its clip rectangle and its blend, drawn in the order
// added after tone mapping. The UI layer sits above render, so it fills
// this list; the run's frame drawing draws and clears it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Over what is there: Normal colour x alpha; Add adds it; Lighten and
// Darken keep the larger and the smaller of the two; Subtract takes it
// away; Multiply multiplies; Invert turns what is there to its opposite
// by the draw's alpha.
enum class UiOverlayBlend : uint8_t { Normal, Add, Lighten, Darken, Subtract, Multiply, Invert };
inline constexpr int32_t UiOverlayBlendCount = 7;

struct UiOverlayVertex {
  float x = 0, y = 0;  // the UI's pixels, y down
  float u = 0, v = 0;  // into the draw's image, 0..1
};

// An image's pixels as the UI holds them this frame: RGBA8, or one byte of
// coverage per pixel.
struct UiOverlayImage {
  const void* key = nullptr;  // the same texture gives the same key
  int32_t width = 0, height = 0;
  bool oneChannel = false;
  std::vector<uint8_t> pixels;
  // A picture the renderer draws this frame (a UI frame image: the part
  // of its name after "ui_frame:"), with no pixels here: the renderer
  // samples its own image of it.
  std::string frame;
};

// How a draw reads its image: as it is, or as a gradient's ramp (256 x 1)
// at t = u (linear) or t = the distance of (u, v) from (0.5, 0.5) over 0.5
// (radial), or as the luma plane of a video whose two half-size
// colour-difference planes are `planes`.
enum class UiOverlaySample : uint8_t { Image, LinearGradient, RadialGradient, Video };

// A mask's rectangle: the unit square placed by {a, b, tx} and {c, d, ty}
// (UI pixels). A draw keeps the pixels inside a rectangle of each level of
// its masks.
struct UiOverlayMask {
  float rows[2][3] = {{1, 0, 0}, {0, 1, 0}};
  int32_t level = 0;
};
// A draw honours this many mask rectangles, the innermost ones.
inline constexpr int32_t UiOverlayMaxMasks = 4;

struct UiOverlayDraw {
  // A triangle list: vertices firstVertex .. firstVertex + vertexCount.
  uint32_t firstVertex = 0, vertexCount = 0;
  int32_t image = -1;  // into images; -1: the solid colour
  UiOverlaySample sample = UiOverlaySample::Image;
  int32_t planes[2] = {-1, -1};  // video: the U and V planes, into images
  // Into masks: the mask rectangles over the draw.
  uint32_t firstMask = 0, maskCount = 0;
  float colour[4] = {1, 1, 1, 1};
  // The colour transform: the fill's colour x multiply + add.
  float multiply[4] = {1, 1, 1, 1};
  float add[4] = {0, 0, 0, 0};
  // x0, y0, x1, y1 in the UI's pixels; none when x1 <= x0.
  float clip[4] = {0, 0, 0, 0};
  // The size of the UI's view in its pixels: the view covers the frame.
  float view[2] = {1, 1};
  UiOverlayBlend blend = UiOverlayBlend::Normal;
};

// What a draw shows, for the run's account of what it drew: a solid
// colour, a one-channel image's coverage (text), an image, a gradient or a
// video; Masked counts the draws of any kind kept inside mask rectangles.
enum class UiOverlayKind : uint8_t { Solid, Coverage, Image, Gradient, Video, Masked };
inline constexpr int32_t UiOverlayKindCount = 6;

struct UiOverlayDraws {
  // Whether a renderer draws (and clears) the list: without one the UI
  // adds nothing.
  bool collecting = false;
  std::vector<UiOverlayVertex> vertices;
  std::vector<UiOverlayDraw> draws;
  std::vector<UiOverlayImage> images;
  std::vector<UiOverlayMask> masks;
  // What the renderer drew of these lists over the run.
  int64_t drawsDrawn = 0;
  int64_t pixelsDrawn = 0;
  int64_t drawnByKind[UiOverlayKindCount] = {};
  bool Empty() const { return draws.empty(); }
  // The index of the image of `key`, added (with its pixels copied from
  // `rows`, `pitch` bytes apart) the first time this frame; -1 for a size
  // below 1 or no pixels.
  int32_t AddImage(const void* key, int32_t width, int32_t height, bool oneChannel, const uint8_t* rows,
                   int32_t pitch);
  // The index of the frame picture `name` for `key`, added the first time
  // this frame; -1 for an empty name or one longer than MaxFrameName.
  static constexpr size_t MaxFrameName = 64;
  int32_t AddFrameImage(const void* key, std::string_view name);
  void Clear() {
    vertices.clear();
    draws.clear();
    images.clear();
    masks.clear();
  }
};

// The frame's list: the UI adds to it while the frame is built.
UiOverlayDraws& FrameUiDraws();

}  // namespace engine
