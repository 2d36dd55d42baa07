// Stand-ins for what the table readers' files reach beyond the tables:
// the scene's object list and the script VM (no objects, no scripts here;
// a reader that called them would stop the target).
#include <cstdlib>

#include "core/objects/object_attachments.h"
#include "core/objects/script/part_script.h"
#include "engine/script/values/script_object.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

void UnregisterSceneObject(CompositeObject*) {}
ScriptBindingTable* GetPartBaseBindingTable() { return nullptr; }
ScriptRef* CreateWeakRefScriptObject(ScriptRef*, const ClassRef*, void*, WeakRefBlock**) { std::abort(); }
void ScriptObject::Destroy(ScriptObject*) { std::abort(); }

namespace platform {
ScriptVm* GetScriptVm() { return nullptr; }
bool ScriptVm::InvokeMemberOnRef(const ScriptRef*, uint32_t, int32_t, ScriptValue*) { std::abort(); }
}  // namespace platform

}  // namespace engine
