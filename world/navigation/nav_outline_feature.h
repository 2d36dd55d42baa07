#pragma once
// The outline feature of the navigation module: its start-up (the four
// outline classes, their four global functions, the link graph's value
// serializer and the outline name hook) and shutdown, the two name hooks
// that mark named records with the module's query flags, and the name of
// the area volume a point lies in.
#include <cstdint>
#include <string_view>

#include "engine/math.h"
#include "engine/string.h"

namespace engine {

struct QueryFlagRecord;
namespace phx {
class QueryWorld;
}

// Records whose names match these get the flags below.
inline constexpr const char* NavOutlineMeshPattern = "*_navmesh";
inline constexpr const char* NavModuleMeshPattern = "*navmesh*";
// Area volumes are bodies named "area_<name>"; a point's area is <name>.
inline constexpr const char* NavAreaNamePattern = "area_*";
inline constexpr std::string_view NavAreaNamePrefix = "area_";
// The area cast goes straight up from the point this far.
inline constexpr float NavAreaCastLength = 1000.0f;

// The outline records' flag: one bit of the program's shared allocator,
// taken once by the first caller of any thread.
uint64_t GetNavOutlineFlag();
// The module's query flags (the ground probes' flag).
uint64_t GetNavModuleQueryFlags();

// Name hooks: OR the outline flag (or the module's flags) into a record
// whose name matches the outline mesh (or module mesh) pattern.
void NavOutlineNameHook(std::string_view name, QueryFlagRecord* record);
void NavModuleNameHook(std::string_view name, QueryFlagRecord* record);

// The outline feature's start-up and shutdown. Start-up registers with the
// current script environment (nothing without one) and always succeeds;
// shutdown unregisters the classes and functions, the serializer and the
// hook.
bool InitNavOutlines();
void ShutdownNavOutlines();
// What the start-up registered: class handlers and function binders.
int32_t NavOutlineHandlerCount();
int32_t NavOutlineBinderCount();

// The name of the area volume the point lies in: a ray cast up from the
// point that leaves a body through its back face (the point was inside its
// closed volume), when the body is named as an area. Empty in every other
// case, and without a world.
EngineString NavAreaNameAt(const phx::QueryWorld* world, const Float3& point);
// The name's area part: what follows the prefix when the name matches the
// area pattern, else empty.
std::string_view NavAreaNameOf(std::string_view bodyName);

}  // namespace engine
