#pragma once
// What the effects hand the scene renderer to draw in a frame: camera-facing
// billboards and triangle strips (ribbons, trails, arcs), each with its
// blend. The effects layer sits above render, so it fills this list; the
// scene renderer draws it after the opaque and transparent meshes, depth
// tested against them and writing no depth, blended items back to front.
#include <cstdint>
#include <vector>

#include "engine/math.h"

namespace engine {

// Alpha: colour x alpha over what is there. Additive: colour x alpha added.
// Premultiplied: the colour already carries its alpha.
enum class EffectBlend : uint8_t { Alpha, Additive, Premultiplied };

struct EffectBillboard {
  Float3 position;
  // Half the quad's size across and up, in world units.
  float halfWidth = 0.5f;
  float halfHeight = 0.5f;
  // Where the position sits within the quad: -1..1 across and up (0 the
  // middle).
  float pivot[2] = {};
  // The turn of the quad in the view plane.
  float cosine = 1.0f;
  float sine = 0.0f;
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  EffectBlend blend = EffectBlend::Alpha;
};

struct EffectVertex {
  Float3 position;
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// A triangle strip: vertices 0 1 2, 1 2 3, ...
struct EffectStrip {
  std::vector<EffectVertex> vertices;
  EffectBlend blend = EffectBlend::Alpha;
};

struct EffectDraws {
  // Whether a renderer draws (and clears) the list: without one the
  // effects add nothing, so a run that only records keeps no list.
  bool collecting = false;
  std::vector<EffectBillboard> billboards;
  std::vector<EffectStrip> strips;
  bool Empty() const { return billboards.empty() && strips.empty(); }
  void Clear() {
    billboards.clear();
    strips.clear();
  }
};

// The frame's list: the effects add to it while the frame is built; the
// run's frame drawing draws and clears it.
EffectDraws& FrameEffectDraws();

// What an effects pass drew (the last frame's).
struct EffectDrawStats {
  int32_t billboards = 0;
  int32_t strips = 0;
  int32_t draws = 0;
};

}  // namespace engine
