#pragma once
// The scene's trigger shape: a ground outline of triangles in the volume's
// own space (x, z), raised from y = 0 to y = height (the volume's float
// parameter), placed by a transform. Commit brings the inverse transform
// and the world bounds up to date; the point test and the bounds use what
// was committed last.
#include <cstdint>
#include <vector>

#include "core/objects/volumes/volume_grid.h"
#include "engine/document/document_node.h"
#include "engine/math.h"
#include "engine/weak_ref.h"

namespace engine {

struct VolumeTriangle {
  Float2 points[3];
};

class EngineVolume {
 public:
  std::vector<VolumeTriangle> triangles;
  Matrix4 transform;
  float height = 0.0f;

  // False when the transform cannot be inverted (the volume then contains
  // nothing).
  bool Commit();
  bool Contains(const Float3& world) const;
  VolumeBox Bounds() const { return bounds_; }

 private:
  Matrix4 inverse_;
  VolumeBox bounds_{};
  bool usable_ = false;
};

// A scene record a volume is placed from: its transform and its property
// table (the volume's float parameter may be set there).
struct VolumePlacement {
  EngineString name;
  Matrix4 transform;
  DocumentTable properties;
};

// Fills a volume the component made itself.
class VolumeShapeSource : public CountedObject {
 public:
  virtual void Fill(EngineVolume* volume) = 0;
};

// The volume the scene holds for a placement (borrowed), or null; set by the
// module that owns scenes (none: components make their own).
using SceneVolumeFinder = EngineVolume* (*)(const VolumePlacement& placement, uint32_t flag);
void SetSceneVolumeFinder(SceneVolumeFinder finder);
EngineVolume* FindSceneVolume(const VolumePlacement& placement, uint32_t flag);

}  // namespace engine
