// Stand-ins of what the peer value readers call but the target does not
// test: the script classes of the request event and the id value (the
// same native parts as the gameplay and session classes give them, kept in
// step with effects/gameplay/gameplay_script_classes.cpp and
// services/session/session_classes.cpp, without the rest of their
// modules), the effect definitions (none: every name is unknown, and the
// default is none), the scene's live objects (none: every object index
// names nothing, and there is no scene to find a world node in) and the
// library's class registration, which only the
// time functions' environment set-up reaches (stops the process).
#include "peer_messages_stubs.h"

#include <cstdlib>

#include "core/objects/models/object_creation.h"
#include "core/scene/scene.h"
#include "effects/gameplay/effect_request_queue.h"
#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/gameplay_script_classes.h"
#include "effects/gameplay/gameplay_signatures.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/library_classes.h"
#include "services/session/session_classes.h"

namespace engine {

namespace {

using RequestEventStandIn = NativeScriptClass<ValueClassTraits<gameplay::EffectRequestEvent, gameplay::RequestEventClassHash>>;
struct IdValueTraits : ValueClassTraits<SessionTextPair, IdValueClassHash> {
  static ScriptBindingTable* Table() { return IdValueBindingTable(); }
};
using IdValueStandIn = NativeScriptClass<IdValueTraits>;

}  // namespace

void fuzzing::DefineValueClasses(ScriptClass* requestEvent, ScriptClass* idValue) {
  RequestEventStandIn::Register(requestEvent);
  IdValueStandIn::Register(idValue);
}

namespace gameplay {

void NewRequestEventObject(const EffectRequestEvent& event, ScriptRef* out) {
  if (out != nullptr) RequestEventStandIn::Box(out, event);
}
EffectRequestEvent* RequestEventOf(const ScriptRef& object) {
  return ValueNativeHolder<EffectRequestEvent>::Of(object.Get());
}
RecordDescriptor* FindDefinition(std::string_view, bool) { return nullptr; }
std::string_view GetDefinitionName(const EffectRequestEvent&) { return {}; }
const RecordDescriptor* DefaultEventDefinition() { return nullptr; }

}  // namespace gameplay

bool NewStringPairValue(ScriptRef* out, const SessionTextPair& pair) { return IdValueStandIn::Box(out, pair); }
SessionTextPair* StringPairOf(const ScriptRef& object) { return ValueNativeHolder<SessionTextPair>::Of(object.Get()); }

int32_t LiveObjectCount() { return 0; }
CompositeObject* LiveObjectAt(int32_t) { return nullptr; }
ModelInstance* CompositeObject::GetModelInstance() const { std::abort(); }
Scene* GetGlobalScene() { return nullptr; }

}  // namespace engine

namespace script {

void RegisterLibraryClass(engine::ScriptEnvironment*, int32_t) { std::abort(); }
void UnregisterLibraryClassFrom(engine::ScriptEnvironment*, int32_t) { std::abort(); }

}  // namespace script
