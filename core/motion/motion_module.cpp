#include "core/motion/motion_module.h"

#include "engine/script/script_environment.h"
#include "script/jobbindings/approach_classes.h"
#include "script/jobbindings/follow_classes.h"
#include "script/jobbindings/motor_class.h"
#include "core/motion/character_motor.h"

namespace engine {

bool RegisterConstraintHandlers() { return RegisterApproachClasses(GetScriptEnvironment()); }

void UnregisterConstraintHandlers() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) ReleaseApproachClasses(environment);
}

bool RegisterSceneHandlers() { return RegisterFollowClasses(GetScriptEnvironment()); }

void UnregisterSceneHandlers() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) ReleaseFollowClasses(environment);
}

bool RegisterMotorFactories() {
  // Two modules start with this registration (the tool-window module and
  // the view module); a second loader under the hash would define the class
  // twice when a script declares it.
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment != nullptr && environment->HandlerCount(CharacterMotorClassHash) == 0) RegisterMotorClass(environment);
  RegisterMotorQueryFilters();
  return true;
}

void UnregisterMotorFactories() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) ReleaseMotorClass(environment);
}

Float3 ClampToSlab(const Float3& origin, const Float3& normal, float min, float max, const Float3& point) {
  const float d = Dot(normal, point - origin);
  if (d < min) return point + normal * (min - d);
  if (d > max) return point - normal * (d - max);
  return point;
}

}  // namespace engine
