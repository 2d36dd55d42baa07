#include "gameobjects/world/level_navigation.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "world/navbuild/nav_geometry.h"
#include "world/navigation/nav_records.h"

namespace engine {

namespace {

// The level whose records the rebuilds gather (one at a time).
LevelNavigation* g_attached = nullptr;

}  // namespace

void LevelNavigation::AppendGeometry(std::vector<NavGeometryItem>* records) {
  const LevelNavigation* level = g_attached;
  if (level == nullptr || records == nullptr) return;
  // The floor one cell a square metre, two upward-facing triangles a cell,
  // as the physics floor's top face lies.
  NavGeometryItem floor;
  floor.category = static_cast<int32_t>(NavGeometryCategory::Mesh);
  floor.entry.name = EngineString::Format("%s floor", level->source_.name.CStr());
  const int32_t n = level->cells_;
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < n; ++i) {
      const float x = static_cast<float>(i), z = static_cast<float>(j);
      const auto first = static_cast<int32_t>(floor.entry.vertices.size());
      floor.entry.vertices.insert(floor.entry.vertices.end(), {{x, 0, z}, {x, 0, z + 1}, {x + 1, 0, z}, {x + 1, 0, z + 1}});
      floor.entry.indices.insert(floor.entry.indices.end(),
                                 {first, first + 1, first + 2, first + 2, first + 1, first + 3});
    }
  }
  records->push_back(std::move(floor));
  // Each wall cuts its outline out of the floor, grown by the clearance a
  // character keeps from it, so that a path's corners round its end leave
  // the character's body room.
  const float grow = level->clearance_;
  for (size_t w = 0; w < level->walls_.size(); ++w) {
    const LevelBox& box = level->walls_[w];
    const float bottom = box.centre.y - box.half.y;
    const float top = box.centre.y + box.half.y;
    NavGeometryItem wall;
    wall.category = static_cast<int32_t>(NavGeometryCategory::ConvexObject);
    wall.entry.name = EngineString::Format("%s wall %d", level->source_.name.CStr(), static_cast<int>(w));
    NavBoxTriangles({{box.centre.x, 0.5f * (bottom + top), box.centre.z},
                     {box.half.x + grow, 0.5f * (top - bottom), box.half.z + grow}},
                    &wall.entry);
    records->push_back(std::move(wall));
  }
}

bool LevelNavigation::Attach(int32_t cells, const std::vector<LevelBox>& walls, float clearance,
                             std::string_view levelName, Scene* scene, std::string_view sceneName) {
  Detach();
  if (g_attached != nullptr || cells <= 0) return false;
  world_ = NewNavRecord<NavWorldState>();
  if (world_ == nullptr) return false;
  cells_ = cells;
  walls_ = walls;
  clearance_ = std::isfinite(clearance) ? std::max(clearance, 0.0f) : 0.0f;
  source_.name = EngineString(levelName.empty() ? std::string_view("level") : levelName);
  previous_ = GetNavWorldState();
  SetNavWorldState(world_);
  SetNavRebuildScene(scene, sceneName);
  g_attached = this;
  AddNavGeometryProvider(&LevelNavigation::AppendGeometry);
  // The level's geometry comes from the world file's fields and no stored
  // build ships with the world: when no stored build matches it, its attach
  // builds (a floor of at most a few thousand triangles and a handful of
  // walls, some milliseconds) rather than take one made for other walls.
  NavRebuildSettings& settings = GetNavRebuildSettings();
  const NavRebuildSettings saved = settings;
  settings.buildWhenNothingFits = true;
  settings.forbidFallback = true;
  source_.OnAttach();
  settings.buildWhenNothingFits = saved.buildWhenNothingFits;
  settings.forbidFallback = saved.forbidFallback;
  if (world_->meshRuntime != nullptr) return true;
  Detach();
  return false;
}

void LevelNavigation::Detach() {
  if (world_ == nullptr) return;
  // The source leaves the world it was attached to, which is the module's
  // while the level is installed.
  if (GetNavWorldState() == world_) {
    source_.OnDetach();
  } else {
    NavWorldState::ForgetSource(world_, &source_);
  }
  RemoveNavGeometryProvider(&LevelNavigation::AppendGeometry);
  if (g_attached == this) g_attached = nullptr;
  SetNavRebuildScene(nullptr, {});
  SetNavWorldState(previous_);
  ReleaseNavRecord(&world_);  // (leaves the pointer)
  world_ = nullptr;
  previous_ = nullptr;
  walls_.clear();
  cells_ = 0;
}

}  // namespace engine
