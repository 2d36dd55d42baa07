#pragma once
// The script classes of the components that move entities with approach
// controllers: TransformMotion, FollowTarget and RailConstraint. Each
// instance's native part holds one count of its component; FollowTarget
// and RailConstraint keep a weak reference to their instance, on which they
// queue their arrival and end calls. The two derived classes also carry
// TransformMotion's members.
#include <cstdint>

namespace engine {

class ScriptClass;
class ScriptEnvironment;
class ScriptRef;
class ScriptValueComponent;
struct ClassHandle;

inline constexpr uint32_t TransformMotionClassHash = 0xe5fd0167u;
inline constexpr uint32_t FollowTargetClassHash = 0x601040aeu;
inline constexpr uint32_t RailConstraintClassHash = 0xca1b42b0u;
inline constexpr uint32_t SceneClassHashes[3] = {TransformMotionClassHash, FollowTargetClassHash,
                                                 RailConstraintClassHash};

// Registers the three classes' handlers in the order above; true. Release
// removes them in reverse order and releases the class handles.
bool RegisterFollowClasses(ScriptEnvironment* environment);
void ReleaseFollowClasses(ScriptEnvironment* environment);
ClassHandle* FollowClassHandle(uint32_t classHash);
bool DefineFollowClass(uint32_t classHash, ScriptClass* scriptClass);

// The component behind an instance of one of the motion component classes.
ScriptValueComponent* ResolveMotionComponent(const ScriptRef& object);

}  // namespace engine
