#pragma once
// The bootstrap module's script classes: ProxyClusterer, whose instances
// own a proxy clustering job that scripts steer, and ProxyBehaviour, the
// script base class whose activation and release members the job calls.
#include <cstdint>

namespace engine {

class ProxyClusterJob;
class ScriptClass;
class ScriptEnvironment;
class ScriptRef;
struct ClassHandle;

inline constexpr uint32_t ProxyBehaviourClassHash = 0x19930056u;
inline constexpr uint32_t ProxyClustererClassHash = 0x26dc885eu;

// The registration routines (what the environment runs when it builds the
// class): with and without pointing the class handle at the class.
void RegisterProxyBehaviourClass(ScriptClass* scriptClass);
void RegisterProxyClustererClass(ScriptClass* scriptClass);
void DefineProxyBehaviourClass(ScriptClass* scriptClass);
void DefineProxyClustererClass(ScriptClass* scriptClass);
ClassHandle& ProxyBehaviourClassHandle();
ClassHandle& ProxyClustererClassHandle();

// The handlers under the class hashes (behaviour first, then the proxy
// component type, then the clusterer), and their release in the same
// order; without an environment only the component type is registered and
// nothing is released.
void RegisterBootstrapClasses(ScriptEnvironment* environment);
void ReleaseBootstrapClasses(ScriptEnvironment* environment);

// The job behind a ProxyClusterer object; null for any other object.
ProxyClusterJob* ResolveProxyClusterer(const ScriptRef& object);

}  // namespace engine
