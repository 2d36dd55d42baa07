#pragma once
// The start world's level as the navigation world sees it: a geometry
// source on the level's object, named after it, whose geometry is the
// level's floor and walls (the boxes the physics level and the drawn walls
// are made from). Attaching it asks the level's navigation world for a
// rebuild; the world gathers the scene and the level's records, takes the
// built data it keeps when the records are unchanged, else builds the mesh.
//
// One level at a time (main thread).
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "world/navigation/nav_rebuild.h"

namespace engine {

class Scene;
struct NavWorldState;

// A box of the level, by its centre and half extents.
struct LevelBox {
  Float3 centre;
  Float3 half;
};

class LevelNavigation {
 public:
  LevelNavigation() = default;
  LevelNavigation(const LevelNavigation&) = delete;
  LevelNavigation& operator=(const LevelNavigation&) = delete;
  ~LevelNavigation() { Detach(); }

  // Makes the level's navigation world the module's, sets the floor of
  // `cells` square metres and the walls (kept `clearance` metres from) as
  // the source's geometry and attaches the source. False (nothing installed) when the world cannot be
  // made or the rebuild leaves it without a mesh; another level's source
  // stays attached meanwhile.
  bool Attach(int32_t cells, const std::vector<LevelBox>& walls, float clearance, std::string_view levelName,
              Scene* scene, std::string_view sceneName);
  // The source leaves the world (its mesh goes) and the previous world is
  // the module's again.
  void Detach();

  bool IsAttached() const { return world_ != nullptr; }
  NavGeometrySource& Source() { return source_; }
  NavWorldState* World() const { return world_; }

 private:
  static void AppendGeometry(std::vector<NavGeometryItem>* records);
  NavGeometrySource source_;
  NavWorldState* world_ = nullptr;
  NavWorldState* previous_ = nullptr;
  int32_t cells_ = 0;
  float clearance_ = 0.0f;
  std::vector<LevelBox> walls_;
};

}  // namespace engine
