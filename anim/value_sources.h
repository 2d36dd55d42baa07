#pragma once
// The value sources the animation module provides for its drivers: the
// ramp class, whose objects move from one value to another over a time and
// then stay there. The module registers the class with the script
// environment at start-up and removes it at shutdown; a driver whose source
// is one of its objects feeds the ramp into its parameter each frame.
#include <cstdint>

#include "anim/animation_updaters.h"
#include "engine/hash.h"

namespace engine {

class ScriptClass;
class ScriptEnvironment;

inline constexpr uint32_t RampSourceClassHash = NameHash("AnimationRampSource");
// Its stored float properties.
inline constexpr uint32_t RampFromProperty = NameHash("from");
inline constexpr uint32_t RampToProperty = NameHash("to");
inline constexpr uint32_t RampDurationProperty = NameHash("duration");

// From `from` to `to` over `duration` seconds of advance. A duration of
// zero or less is finished at once and reads `to`; a negative step is
// taken as none, so time never runs back.
class RampValueSource final : public AnimationValueSource {
 public:
  float from = 0.0f;
  float to = 1.0f;
  float duration = 1.0f;
  float elapsed = 0.0f;

  bool IsFinished() override;
  void Advance(float dt) override;
  float Value() override;
};

// The handler of the ramp class (its native part, its properties and the
// module's class handle) and its removal; both accept a null environment.
void RegisterValueSourceClasses(ScriptEnvironment* environment);
void UnregisterValueSourceClasses(ScriptEnvironment* environment);
// The class once the environment built it, else null.
ScriptClass* GetRampSourceClass();

}  // namespace engine
