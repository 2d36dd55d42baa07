// What the transform receiver reaches only through an entity, a script VM or
// a script object, none of which the fuzz target makes: empty stand-ins.
#include "core/entity/entity.h"
#include "core/entity/entity_component.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/values/script_vector.h"
#include "net/support/script/net_binding_tables.h"

namespace engine {

float FrameDeltaTime = 0.0f;

EntityComponent::~EntityComponent() = default;
void EntityComponent::OnTransformChanged(const TransformChange*) {}
void EntityComponent::OnMoved(const Matrix4*, uint8_t, const Matrix4*) {}
void EntityComponent::OnNotify(void*) {}
void EntityComponent::OnSuspend() {}
void EntityComponent::OnResume() {}
bool EntityComponent::Update() { return false; }
bool EntityComponent::NeedsUpdate() { return false; }
void EntityComponent::OnWorldChanged(EntityWorld*) {}
void EntityComponent::OnActiveChanged(bool) {}
void EntityComponent::OnAttach(Entity*) {}
void EntityComponent::OnDetach(Entity*) {}
void EntityComponent::Detach() { entity_ = nullptr; }

void Entity::SetWorldMatrix(const Matrix4&) {}
void Entity::MoveTo(const Matrix4&, uint8_t) {}

bool ReadScriptVector3(const ScriptRef&, Float3*) { return false; }
bool WriteScriptVector3(const ScriptRef&, const Float3&) { return false; }
bool PostScriptEvent(ScriptEventQueue*, const WeakRef&, uint32_t) { return false; }
void ScriptObject::Destroy(ScriptObject*) {}
// No class loads here: no table, so the teleport member has no handle.
ScriptBindingTable* NetBindingTable(uint32_t) { return nullptr; }

namespace platform {
ScriptVm* GetScriptVm() { return nullptr; }
}  // namespace platform

}  // namespace engine
