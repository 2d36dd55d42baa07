#pragma once
// The engine's scene as the navigation gathering reads it: one scene object
// per node that carries a mesh, the world's nodes placed directly in the
// scene and each model's nodes owned by their model. A node's triangles,
// placed by its world matrix, become mesh parts of at most 21,845
// triangles (three u16 corners each); its hide word and second flag word
// are the object's two flag words.
#include <memory>
#include <vector>

#include "world/navbuild/nav_geometry.h"

namespace engine {

class Scene;

struct NavSceneStorage {
  std::vector<std::unique_ptr<NavSceneMesh>> meshes;
  std::vector<std::unique_ptr<NavSceneObject>> objects;
  std::vector<std::unique_ptr<NavSceneOwner>> owners;
  NavScene scene;
};

// Fills `out` (emptied first) from the scene; the view holds copies and
// stays valid while `out` lives. The scene box is the vertices' box.
void MakeNavSceneView(Scene& scene, NavSceneStorage* out);

}  // namespace engine
