/*
 * Ties groups of script classes to the script environment and fills script members with component
 * objects. The register and release functions come in pairs, and each call fetches the environment
 * afresh. Filling members takes two steps: FindInjectableMembers decides from the class alone
 * which member takes which candidate index, then InjectMembers applies those pairs to an object.
 * The pairs hold indexes, not objects, so both steps must be given candidates in the same order.
 */
#include "core/motion/motion_module.h"

#include <algorithm>

#include "engine/hash.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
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
  // The handler count guards only the class; the filters below are registered on every call, with
  // or without an environment.
  if (environment != nullptr && environment->HandlerCount(CharacterMotorClassHash) == 0) RegisterMotorClass(environment);
  RegisterMotorQueryFilters();
  return true;
}

void UnregisterMotorFactories() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) ReleaseMotorClass(environment);
}

// The normal must have unit length, because d serves both as the measured distance and as the
// length of the move. With origin 0, normal (0, 1, 0), min 1 and max 3, a point at y = 5 has d = 5
// and moves back by 2 to y = 3.
Float3 ClampToSlab(const Float3& origin, const Float3& normal, float min, float max, const Float3& point) {
  const float d = Dot(normal, point - origin);
  if (d < min) return point + normal * (min - d);
  if (d > max) return point - normal * (d - max);
  return point;
}

namespace {

// Flagged: the attribute's first value is a non-zero int.
bool IsFlagged(const ScriptAttribute& attribute) {
  if (attribute.values.empty()) return false;
  const ScriptValue& first = attribute.values.front();
  return first.Tag() == ScriptValueTag::Int && first.AsInt() != 0;
}

}  // namespace

void FindInjectableMembers(std::vector<InjectionPair>& out, const ScriptClass* scriptClass,
                           ScriptObject* const* candidates, int32_t candidateCount, bool skipFlagged) {
  const ClassLayout* layout = platform::FindLayout(scriptClass);
  if (layout == nullptr || scriptClass->Vm() == nullptr || candidates == nullptr || candidateCount <= 0) return;
  platform::ScriptVm* vm = scriptClass->Vm();
  // The class bound under the engine's hash, else one a script declared
  // under its readable name.
  const ScriptClass* componentClass = platform::FindClassByHash(vm, EngineComponentClassHash);
  if (componentClass == nullptr) componentClass = platform::FindClassByHash(vm, NameHash(EngineComponentClassName));
  if (componentClass == nullptr) return;
  static const EngineString attributeName(InjectAttributeName);
  for (int32_t m = 0; m < layout->MemberCount(); ++m) {
    const MemberInfo* member = layout->Member(static_cast<uint32_t>(m));
    if (member == nullptr || !member->IsData()) continue;
    const ScriptAttribute* attribute = member->Attribute(attributeName.View());
    if (attribute == nullptr || (skipFlagged && IsFlagged(*attribute))) continue;
    const ScriptClass* memberClass = platform::ClassOfType(vm, member->GetType());
    if (memberClass == nullptr || !platform::SelfFitsClass(memberClass, componentClass)) continue;
    // The search needs `out` sorted by member on entry, and inserting at the found place keeps it
    // so. With members 1 and 4 present, member 3 goes in before 4. This lets a later pass add to
    // an earlier pass's pairs.
    auto at = std::lower_bound(out.begin(), out.end(), m,
                               [](const InjectionPair& pair, int32_t index) { return pair.member < index; });
    if (at != out.end() && at->member == m) continue;
    for (int32_t c = 0; c < candidateCount; ++c) {
      ScriptObject* candidate = candidates[c];
      if (candidate == nullptr || candidate->IsDestroyed()) continue;
      // Candidate order decides between several that fit. A chosen candidate is not used up, so it
      // can fill further members too.
      if (!platform::SelfFitsClass(platform::ScriptVm::ClassOfObject(candidate), memberClass)) continue;
      out.insert(at, InjectionPair{m, c});
      break;
    }
  }
}

void InjectMembers(const std::vector<InjectionPair>& pairs, ScriptObject* object, ScriptObject* const* candidates,
                   int32_t candidateCount) {
  if (object == nullptr || candidates == nullptr) return;
  for (const InjectionPair& pair : pairs) {
    // The pairs may have been built against a longer candidate list, so the index is checked again
    // before it is used.
    if (pair.candidate < 0 || pair.candidate >= candidateCount || pair.member < 0) continue;
    ScriptValue value = ScriptValue::FromObject(candidates[pair.candidate]);
    platform::SetField(object, static_cast<uint32_t>(pair.member), value);
  }
}

}  // namespace engine
