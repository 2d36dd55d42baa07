#pragma once
// The node plane component: a script component that, while active, is an
// item of the module's timed item job (the tree's object-list job), whose
// update writes the component's plane, colours and values into the bound
// model's plane record once per frame.
//
// Activation and deactivation are posted to the job and take effect at its
// next frame preparation. A component is freed only after the job applied
// its removal, so the job never runs a freed component: the last release
// posts a removal that carries the free.
#include <atomic>
#include <cstdint>

#include "core/jobs/object_list_job.h"
#include "effects/registration/effect_bindings.h"
#include "engine/script/values/script_object.h"

namespace engine {

// The per-item work of the tree's cost-balanced job, by the name the plane
// component's job goes by.
using TimedItemJob = ObjectListJob;

class NodePlaneComponent {
 public:
  static constexpr float DefaultNormal[3] = {0.0f, 1.0f, 0.0f};
  static constexpr float DefaultPoint[3] = {0.0f, 0.0f, 0.0f};
  static constexpr float One = 1.0f;
  static constexpr float Eps = 0.0001f;
  static constexpr float Limit = 1000000.0f;

  // Count 1, the normal and point references holding new vectors of the
  // defaults (when the vector class exists).
  NodePlaneComponent();
  ~NodePlaneComponent();
  static NodePlaneComponent* Create();
  void AddRef() { count.fetch_add(1, std::memory_order_relaxed); }
  // The last count deactivates the component and hands it to the job, which
  // frees it once the removal is applied (at once without a job).
  static void Release(NodePlaneComponent* component);

  bool IsActive() const { return active != 0; }
  // The same state twice posts nothing.
  void SetActive(bool on);
  void Bind(ScriptObject* object) { bound.Bind(object); }
  // The job's item function.
  static void Update(NodePlaneComponent* component);

  std::atomic<int32_t> count{1};
  uint8_t active = 0;
  uint8_t secondFlag = 0;
  int32_t integerSetting = 0;
  ScriptRef normal;  // boxed 3-float vectors and colours
  ScriptRef point;
  float distance = 0.0f;
  float falloff = 0.0f;
  ScriptRef colourVector;
  ScriptRef firstColour;
  float thirdFloat = 0.0f;
  float fourthFloat = 0.0f;
  ScriptRef secondColour;
  float fifthFloat = 0.0f;
  float sixthFloat = 0.0f;
  ScriptRef offset;
  float seventhFloat = 0.0f;
  BoundObject bound;
};

// The module: the process-wide job and the class handler.
struct NodePlaneModule {
  static bool Init();
  static void Shutdown();
};
// The module's job; null outside Init and Shutdown.
TimedItemJob* GetNodePlaneJob();
// Tests run their own job (null restores none); returns the previous one.
TimedItemJob* SetNodePlaneJob(TimedItemJob* job);

}  // namespace engine
