#pragma once
// The script class of the character motor: its native part holds one count
// of the motor, whose weak self points back at the instance (landing and
// collision calls are queued on it).
#include <cstdint>

namespace engine {

class ScriptClass;
class ScriptEnvironment;
struct ClassHandle;

inline constexpr uint32_t CharacterMotorClassHash = 0x3a96b693u;

void RegisterMotorClass(ScriptEnvironment* environment);
void ReleaseMotorClass(ScriptEnvironment* environment);
ClassHandle& MotorClassHandle();
void DefineMotorClass(ScriptClass* scriptClass);

}  // namespace engine
