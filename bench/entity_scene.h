#pragma once
// A scene of entities in the default world for the entity-frame benchmarks:
// groups of `group` entities, the first of each a root and the next `chained`
// each attached to the one before it (the rest roots too), and a tenth of
// all entities moved on the main thread before every frame. The caller
// creates the entity worlds first and lets one frame run before measuring
// (the scene joins the world in it).
#include <cstddef>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_tick.h"
#include "engine/math.h"

namespace engine::bench {

class EntityScene {
 public:
  EntityScene(int count, int group, int chained) {
    entities_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; i += group) {
      Entity* parent = nullptr;
      for (int k = 0; k < group && i + k < count; ++k) {
        const bool attached = k > 0 && k <= chained;
        Entity* e = Entity::Create(attached ? "child" : "root");
        e->SetWorldMatrix(Matrix4::Translation({static_cast<float>(i), static_cast<float>(k), 0}));
        if (attached) e->AttachToEntity(parent);
        entities_.push_back(e);
        parent = e;
      }
    }
    for (size_t i = 0; i < entities_.size(); i += 10) moving_.push_back(entities_[i]);
  }
  // Children before their parents; the frame after lets the world drop them.
  ~EntityScene() {
    for (auto it = entities_.rbegin(); it != entities_.rend(); ++it) (*it)->Release();
    TickFrame();
  }
  EntityScene(const EntityScene&) = delete;
  EntityScene& operator=(const EntityScene&) = delete;

  // Turns the moving tenth about their own places: attached ones in their
  // parent's space, roots in the world's.
  void Move() {
    const float angle = 0.01f * static_cast<float>(++frame_);
    for (Entity* e : moving_) {
      Matrix4 m = Matrix4::RotateY(angle);
      if (e->GetParentAttachment() != nullptr) {
        m.SetTranslation(e->LocalMatrix().GetTranslation());
        e->SetLocalMatrix(m);
      } else {
        m.SetTranslation(e->WorldMatrix().GetTranslation());
        e->SetWorldMatrix(m);
      }
    }
  }
  size_t Count() const { return entities_.size(); }

 private:
  std::vector<Entity*> entities_;
  std::vector<Entity*> moving_;
  int frame_ = 0;
};

}  // namespace engine::bench
