#pragma once
// The host's draws handed to the device as the host issues them (render's
// UiDrawTarget, set while a device draws the frames): each drawn record's
// triangles read back from its mesh's chunks, placed by the record's
// transform, its texture coordinates through its texture matrix, written
// straight into the device's vertex memory, with its fill (images by
// version: unchanged pixels are not sent again), colour transform, blend
// and the display's clip rectangle.
#include <cstdint>
#include <vector>

#include "platform/uimovie/ui_movie_renderer.h"

namespace engine {

struct UiDrawRecord;
class UiMesh;

// Where a draw's triangles are in its mesh: indices (16 bits) from
// `firstIndex`, vertices from `vertexByteOffset` of the vertex chunk plus
// `vertexBase` vertices.
struct UiMeshRange {
  uint64_t vertexByteOffset = 0;
  uint32_t vertexBase = 0, vertexCount = 0;
  uint32_t firstIndex = 0, indexCount = 0;
  uint32_t stride = 0;
};

// One rectangle of an open mask: the unit square placed by {a, b, tx} and
// {c, d, ty} in the UI's pixels, at its mask's nesting level.
struct UiFrameMask {
  float rows[2][3] = {};
  int32_t level = 0;
};

// Where a display's draws go: its clip rectangle (x0, y0, x1, y1), the size
// of its view, both in the UI's pixels, and the masks the draws lie in
// (outermost first; the device has no stencil for them, so every draw
// carries its masks' rectangles and the UI pipeline keeps what lies inside).
struct UiFramePlace {
  float clip[4] = {0, 0, 0, 0};
  float view[2] = {0, 0};
  std::vector<UiFrameMask> masks;
};

// Whether the device's UI pass draws `record`: records of a solid, image,
// coverage or gradient fill, 2D or 3D.
bool UiFrameDrawsRecord(const UiDrawRecord& record);

// One draw per record over the same triangles (instanced items each draw
// the mesh with their own transform; a 3D item's corners divided by their
// w, the draw dropped when one lies at or behind the eye). Gradients go as
// their 256-colour ramp, videos as their three planes. Whatever lies
// outside the chunks is skipped.

void AddUiFrameDraws(const UiDrawRecord* const* records, uint32_t count, const UiFill& fill, const UiMesh& mesh,
                     const UiVertexFormat& format, const UiMeshRange& range, const UiFramePlace& place);

}  // namespace engine
