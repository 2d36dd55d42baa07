#pragma once
// The transform-link class (0x8c68a61d) for scripts: its registration
// (native part, the 43 members of its binding table) and its instance pool
// of 1000, both run by the handlers registered under the class hash.
#include <cstdint>

namespace engine {

class ScriptClass;
class ScriptEnvironment;
struct ScriptBindingTable;

ScriptBindingTable* BuildTransformLinkBindingTable();
// Keeps the class in the link class slot and installs the part callables,
// the hook and the table.
void TransformLinkClassHandler(ScriptClass* scriptClass);
// Attaches an instance pool of `count` to the registered class.
void CreateTransformLinkPool(int32_t count);
void DestroyTransformLinkPool();
// Registers the two handlers (class, then pool of 1000); the unregistration
// removes them and releases the class slot. Nothing without an environment.
void RegisterTransformLinkClass(ScriptEnvironment* environment);
void UnregisterTransformLinkClass(ScriptEnvironment* environment);

}  // namespace engine
