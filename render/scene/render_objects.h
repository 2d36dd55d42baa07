#pragma once
// Render objects that effects place in the render scene, the scene's object
// service (create, update, visibility, deferred updates), the model updater
// and the point lights. The least the effects call: objects keep what was
// set on them so the frame (and tests) can read it.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/weak_ref.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

class ModelInstance;

class RenderObject : public CountedObject {
 public:
  // Bits 0 and 1: the two visibility bits.
  static constexpr uint32_t VisibilityBits = 3;

  EngineString modelName;
  EngineString label;
  const ModelInstance* model = nullptr;
  Float3 position;
  float parameters[2] = {};
  Vector4 color{1.0f, 1.0f, 1.0f, 1.0f};
  uint8_t layer = 0;
  uint32_t visibility = VisibilityBits;
  uint32_t parameterSlot = 0;
  float pointValue = 0.0f;
  // The sub-object hung on the model; only a point sub-object (kind
  // AttachedPointKind) takes a point and a code from its effect.
  static constexpr int32_t AttachedPointKind = 2;
  struct Attachment {
    int32_t kind = 0;  // 0: none
    Float3 point;
    int32_t code = 0;
  };
  Attachment attached;
  int32_t updates = 0;       // scene updates (create, update, frame)
  int32_t modelUpdates = 0;  // model-updater steps
};

class RenderObjectScene {
 public:
  // A new object (count 1) for the model; null when it cannot be made.
  RenderObject* Create(const ModelInstance* model, std::string_view label, std::string_view modelName);
  void Update(RenderObject* object, const ModelInstance* model, std::string_view label, std::string_view modelName);
  void UpdateFrame(RenderObject* object, float x, float y);
  // The visibility bits under `mask` := value.
  void SetVisibility(RenderObject* object, uint32_t value, uint32_t mask);
  // Queued for the scene's deferred update (once per frame).
  void AddDeferred(RenderObject* object);
  const std::vector<RenderObject*>& Deferred() const { return deferred_; }
  void ClearDeferred() { deferred_.clear(); }

  // Tests make creation fail with this.
  bool refuseCreation = false;

 private:
  std::vector<RenderObject*> deferred_;  // not counted; cleared every frame
};

RenderObjectScene& GetRenderObjectScene();

// Advances a model every frame whether or not anything else updates it.
class ModelUpdater {
 public:
  void UpdateModel(RenderObject* model, const void* frame, bool force);
};
ModelUpdater& GetModelUpdater();

struct LightDescription {
  int32_t type = 9;
  float factors[3] = {1.0f, 1.0f, 1.0f};
  float values[6] = {};
  Float3 position;
  Vector4 color;
  bool hasColor = false;
};

class LightManager {
 public:
  // A light's id (>= 0), or -1 when none can be made.
  int32_t Create(const LightDescription& light);
  bool Update(int32_t id, const LightDescription& light);
  void Release(int32_t id);
  int32_t LiveCount() const;
  const LightDescription* Find(int32_t id) const;
  int32_t UpdateCount(int32_t id) const;

 private:
  struct Slot {
    LightDescription light;
    int32_t updates = 0;
    bool live = false;
  };
  std::vector<Slot> slots_;
};
LightManager& GetLightManager();

}  // namespace engine
