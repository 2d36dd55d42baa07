#pragma once
// The skeletal animation's entry points in the module start-up order.
//
// Init, in order: the runtime's memory (the memory table, the thread-arena
// context, the budgets from settings, the two arena-size global functions);
// the asset part (the record registry with the runtime's readers, the asset
// folders, the animation system and the animation manager); the component
// part (the handlers of the 17 component script classes, the global
// functions of the resting list, the frame's arena reset). With the job
// system's reduced mode, the two resting-limit functions are left out. A
// failed step undoes the earlier ones, so Shutdown then finds nothing.
#include <cstdint>

namespace engine {

struct ServiceRegistry;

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

// The script classes of the component part, in registration order, and
// whether each has an instance pool (two handlers).
struct AnimationClassEntry {
  uint32_t hash;
  bool pooled;
};
inline constexpr AnimationClassEntry AnimationComponentClasses[17] = {
    {0x20216041, false}, {0x93292f39, true},  {0x9fcd33f6, true},  {0x00d96ce6, true},  {0x78c0ae5c, true},
    {0x09628e07, true},  {0x2a1e9dfa, true},  {0xc73e11c5, false}, {0x35121500, false}, {0xe1c644dc, false},
    {0x2554ca8f, false}, {0x2cb96d73, false}, {0x0a854a53, false}, {0x7ed183b9, false}, {0x9e469b38, false},
    {0x652152f5, false}, {0x4334849f, false}};

// Components in this frame's resting list (counter + 1); 0 until the
// component frame runs.
int32_t GetRestingComponentCount();

}  // namespace engine
