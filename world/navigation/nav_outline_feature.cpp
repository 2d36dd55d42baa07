/*
 * Ties the outline feature to the script environment and the record flags, and answers which named
 * area encloses a point. Start-up registers handlers, binders, a serializer and a name hook, and
 * shutdown takes them back. The hook and the area lookup meet in one flag bit: the hook ORs it
 * into matching records, and the lookup puts it in its ray filter.
 */
#include "world/navigation/nav_outline_feature.h"

#include "core/scene/scene.h"
#include "engine/atomics.h"
#include "engine/query_flags.h"
#include "engine/script/script_environment.h"
#include "platform/physics/physics_engine.h"
#include "world/navigation/nav_containers.h"
#include "world/navigation/nav_link_stream.h"
#include "world/navigation/nav_script_classes.h"

namespace engine {

namespace {

int32_t g_handlers = 0;
int32_t g_binders = 0;

// The cast's collision group: the one the navigation's surface queries use.
constexpr int32_t kAreaCastGroup = 129;

}  // namespace

uint64_t GetNavOutlineFlag() {
  static const uint64_t flag = SharedFlagBits();
  return flag;
}

uint64_t GetNavModuleQueryFlags() { return GetNavFilterFlag(); }

void NavOutlineNameHook(std::string_view name, QueryFlagRecord* record) {
  static const NamePattern pattern(NavOutlineMeshPattern);
  // OR leaves the flags already in the record as they are, so running the hook twice on one record
  // changes nothing.
  if (record != nullptr && pattern.Matches(name)) record->flags |= GetNavOutlineFlag();
}

void NavModuleNameHook(std::string_view name, QueryFlagRecord* record) {
  static const NamePattern pattern(NavModuleMeshPattern);
  if (record != nullptr && pattern.Matches(name)) record->flags |= GetNavModuleQueryFlags();
}

bool InitNavOutlines() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  // 1. and 2.
  g_handlers = RegisterNavClassHandlersOf(environment, NavRegistrar::Outline);
  g_binders = RegisterNavGlobalFunctionBinders(environment, true);
  // 3. Link graphs travel as script values in their bit-stream form.
  RegisterNavLinkGraphSerializer();
  // 4.
  AddQueryFlagHook(&NavOutlineNameHook);
  return true;
}

void ShutdownNavOutlines() {
  // Without an environment only the script side is skipped; the counts, the serializer and the
  // hook are still cleared.
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    ReleaseNavClassHandlersOf(environment, NavRegistrar::Outline);
    UnregisterNavGlobalFunctionBinders(environment, true);
  }
  g_handlers = g_binders = 0;
  UnregisterNavLinkGraphSerializer();
  // The hook points into this module: it goes with it.
  RemoveQueryFlagHook(&NavOutlineNameHook);
}

int32_t NavOutlineHandlerCount() { return g_handlers; }
int32_t NavOutlineBinderCount() { return g_binders; }

std::string_view NavAreaNameOf(std::string_view bodyName) {
  static const NamePattern pattern(NavAreaNamePattern);
  // "area_yard" gives "yard", while "area_" alone gives an empty name, the same as no match. The
  // result is a view into bodyName's characters and must not outlive them.
  if (!pattern.Matches(bodyName) || bodyName.substr(0, NavAreaNamePrefix.size()) != NavAreaNamePrefix) return {};
  return bodyName.substr(NavAreaNamePrefix.size());
}

EngineString NavAreaNameAt(const phx::QueryWorld* world, const Float3& point) {
  if (world == nullptr) return EngineString();
  // 1.
  phx::QueryFilter filter;
  filter.Init(kAreaCastGroup, 0, static_cast<uint32_t>(GetNavOutlineFlag()), 0);
  phx::RayHit hit;
  // 2.
  const Float3 direction{0.0f, 1.0f, 0.0f};
  const Float3 end = point + direction * NavAreaCastLength;
  if (!world->CastRay(phx::ToVector4(point), phx::ToVector4(end), filter, &hit) || !hit.HasHit())
    return EngineString();
  // 3. A hit facing along the cast is a way out of a closed volume.
  const Vector4& normal = hit.normal;
  // With the cast going straight up this is the sign of normal.y. From inside a box the ray meets
  // the ceiling, normal (0,1,0), and the sum is 1; from below it meets the floor, normal (0,-1,0),
  // and the sum of -1 ends the lookup.
  if (normal.x * direction.x + normal.y * direction.y + normal.z * direction.z <= 0.0f) return EngineString();
  const phx::Body* body = hit.GetBody();
  return body != nullptr ? EngineString(NavAreaNameOf(body->name)) : EngineString();
}

}  // namespace engine
