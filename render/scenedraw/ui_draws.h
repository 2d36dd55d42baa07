#pragma once
// What the UI hands the device to draw over the finished frame, as it
// issues its draws: triangles placed in the UI's pixels, each draw with its
// fill (a solid colour, or an image sampled at the vertices' coordinates),
// its colour transform, its clip rectangle and its blend, drawn in the
// order issued after tone mapping. The UI layer sits above render, so it
// finds the target here (UiDrawTarget); the run sets it.
#include <cstdint>

namespace engine {

namespace platform {
class Texture;
}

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

// An image a draw samples, as its owner holds it: nothing is copied while
// `version` stays the same (the owner takes a new one,
// platform::NextContentVersion,
// whenever the pixels change). RGBA8, or one byte of coverage per pixel,
// rows `pitch` bytes apart. A frame being rendered (`frame`, the texture's
// name) has no pixels: the device side samples that frame's own image.
// The frame image of view 1's picture shown in an image whose render
// target the view table names as view 1's: this prefix, then the target's
// id in the frame's render targets (the picture is drawn at its size).
inline constexpr const char* UiViewOnePicturePrefix = "view1:";

struct UiOverlayImage {
  // The same texture gives the same key; `id` tells apart images made under
  // one key (a gradient's ramp is named by its content, whichever object
  // holds the stops this frame).
  const void* key = nullptr;
  uint64_t id = 0;
  uint64_t version = 0;
  int32_t width = 0, height = 0;
  bool oneChannel = false;
  const uint8_t* rows = nullptr;
  int32_t pitch = 0;
  const char* frame = nullptr;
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
  int32_t image = -1;  // the frame's image (UiDrawTarget::Image); -1: the solid colour
  UiOverlaySample sample = UiOverlaySample::Image;
  int32_t planes[2] = {-1, -1};  // video: the U and V planes, the frame's images
  // The mask rectangles over the draw, in the target's own list.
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

// Where the UI's draws go as the UI issues them: the device's UI pass
// while a Vulkan device draws the frames (set by the run), none while the
// frames are only recorded. One thread at a time issues, never while the
// frame is being drawn; the draws of a frame go over it in the order issued.
class UiDrawTarget {
 public:
  virtual ~UiDrawTarget() = default;
  // The index of the image for this frame's draws (the same key gives the
  // same index within a frame); -1 for one that cannot be drawn.
  virtual int32_t Image(const UiOverlayImage& image) = 0;
  // Room for the next draw's `count` vertices, written by the caller
  // straight where the device reads them; the pointer holds until the next
  // call. Null when refused.
  virtual UiOverlayVertex* Vertices(uint32_t count) = 0;
  // The draw over the vertices of the last Vertices call (its firstVertex
  // is the target's), with its mask rectangles (the innermost
  // UiOverlayMaxMasks are kept). Vertices without an AddDraw are dropped.
  virtual void AddDraw(const UiOverlayDraw& draw, const UiOverlayMask* masks, uint32_t maskCount) = 0;
  // The draws added from BeginLayer until EndLayer go into an image of
  // their own instead of over the frame: `key` names it (the same key
  // within a frame is the same layer, its first size kept), `width` x
  // `height` pixels, which are the draws' view. A surface of the scene
  // shows it by the key (SceneMesh::uiLayer). False, and the draws go
  // nowhere until EndLayer, past UiMaxLayers layers a frame, for a size
  // outside 1..UiMaxLayerSide or with a layer already open.
  virtual bool BeginLayer(const void* key, int32_t width, int32_t height) = 0;
  virtual void EndLayer() = 0;
};
inline constexpr int32_t UiMaxLayers = 12;
inline constexpr int32_t UiMaxLayerSide = 4096;

// A device texture's storage (RGBA8 or one byte a pixel) as an image of
// the target's frame, sent to the device only when its version is new
// there; -1 for a texture without storage or of another format.
int32_t UiImageOfTexture(UiDrawTarget& target, const platform::Texture* texture);

void SetUiDrawTarget(UiDrawTarget* target);
UiDrawTarget* GetUiDrawTarget();

// What the device drew of the UI over the run (the run adds each frame's).
struct UiDrawnTotals {
  int64_t draws = 0;
  int64_t pixels = 0;
  int64_t byKind[UiOverlayKindCount] = {};
};
UiDrawnTotals& UiDrawn();

}  // namespace engine
