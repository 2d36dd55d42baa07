#pragma once
// The script classes of the approach controllers: the scalar and position
// bases and the seven controllers built on them. Every instance's native
// part holds one count of its controller, and the controller's weakSelf
// points back at the instance.
//
// The script VM has no class inheritance of native members, so each
// controller class also carries the members of its base (current, target,
// epsilon or object, targetObject, epsilon, and IsDone and Step).
#include <cstdint>

namespace engine {

class ApproachController;
class ScriptClass;
class ScriptEnvironment;
class ScriptRef;
struct ScriptBindingTable;
struct ClassHandle;

inline constexpr uint32_t ScalarApproachClassHash = 0xb19cbfd7u;
inline constexpr uint32_t LinearApproachClassHash = 0x724d1037u;
inline constexpr uint32_t ProportionalApproachClassHash = 0xd4b84f84u;
inline constexpr uint32_t CurveApproachClassHash = 0x63dc1149u;
inline constexpr uint32_t PositionApproachBaseClassHash = 0x2f7da3cau;
inline constexpr uint32_t PositionApproachClassHash = 0x7c05d89au;
inline constexpr uint32_t ProportionalPositionApproachClassHash = 0xc2417ed5u;
inline constexpr uint32_t RotationApproachClassHash = 0x23499a82u;
inline constexpr uint32_t CurvePositionApproachClassHash = 0xc7bb3625u;

// The nine class hashes in registration order.
inline constexpr uint32_t ApproachClassHashes[9] = {
    ScalarApproachClassHash,       LinearApproachClassHash,   ProportionalApproachClassHash,
    CurveApproachClassHash,        PositionApproachBaseClassHash, PositionApproachClassHash,
    ProportionalPositionApproachClassHash, RotationApproachClassHash, CurvePositionApproachClassHash};

// Registers the nine classes' registration handlers, in the order above.
// Nothing happens without an environment. True.
bool RegisterApproachClasses(ScriptEnvironment* environment);
// Removes the nine handlers in reverse order and releases the class
// handles.
void ReleaseApproachClasses(ScriptEnvironment* environment);

// The class handle of one of the nine classes; null for another hash.
ClassHandle* ApproachClassHandle(uint32_t classHash);
// Runs a class's registration routine on `scriptClass` (as the environment
// does when it builds the class); false for a hash not among the nine.
bool DefineApproachClass(uint32_t classHash, ScriptClass* scriptClass);

// The controller behind a script object of one of the nine classes; null
// for a null, destroyed or foreign object.
ApproachController* ResolveApproachController(const ScriptRef& object);

}  // namespace engine
