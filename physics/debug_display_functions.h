#pragma once
// The physics module's debug-display script functions: points, texts and
// triangles drawn through the physics engine's debug display.
#include <cstdint>

namespace engine {

class ScriptEnvironment;

inline constexpr uint32_t DebugDisplayFunctionHashes[7] = {0xb563ce3d, 0xb418f438, 0x0cec5c05, 0xc7e09517,
                                                           0x6dad6357, 0x13495215, 0xc90e900c};

// Registers the seven functions as global-function binders (nothing
// without an environment); true. The removal takes them out again.
bool RegisterDebugDisplayFunctions(ScriptEnvironment* environment);
void UnregisterDebugDisplayFunctions(ScriptEnvironment* environment);

}  // namespace engine
