#pragma once
// The skeletal animation's entry points in the module start-up order.
//
// Init, in order: the runtime's memory (the memory table, the thread-arena
// context, the budgets from settings, the two arena-size global functions);
// the asset part (the record registry with the runtime's readers, the asset
// folders, the animation system and the animation manager); the component
// part (the handlers of the 17 component script classes, the global
// functions of the resting list, the frame's arena reset, the start of each
// frame's resting list). With the job
// system's reduced mode, the two resting-limit functions are left out. A
// failed step undoes the earlier ones, so Shutdown then finds nothing.
#include <cstdint>

namespace engine {

struct ServiceRegistry;
class ScriptEnvironment;

struct AnimationModule {
  static bool Init(ServiceRegistry* registry);
  // Undoes Init in reverse; returns at once when Init did not complete.
  static void Shutdown(ServiceRegistry* registry);
  static bool IsInitialized();
};

// The global script functions of the component part.
inline constexpr uint32_t RestingCountFunctionHash = 0xa946f360;
inline constexpr uint32_t RestingLimitFunctionHash = 0x4e192873;
inline constexpr uint32_t RestingLimitSecondFunctionHash = 0x572548d7;

// Components in the resting list (its counter + 1; 0 without the component
// part).
int32_t GetRestingComponentCount();
// The binders of those functions (the limits are left out in reduced mode);
// removing them takes whichever are there.
void RegisterRestingFunctions(ScriptEnvironment* environment, bool reduced);
void UnregisterRestingFunctions(ScriptEnvironment* environment);

}  // namespace engine
