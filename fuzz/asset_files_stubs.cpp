// Stand-ins of what the target's readers link against beside them: the
// render device's format sizes (the same table as
// platform/render/render_device.cpp, kept in step with it); the start-up
// global the descriptor classes register their keys under (built on first
// use, as in descriptor_records_stubs.cpp); and what only the code beside
// the readers reaches, which stops the process: the device, its textures
// and the scene that the texture inspector walks, and the editable mesh
// that a mesh document is written from.
#include <cstdlib>

#include "core/globals/bootstrap_globals.h"
#include "core/globals/registry_variables.h"
#include "core/globals/startup_globals.h"
#include "core/scene/model_instance.h"
#include "core/scene/model_node_walk.h"
#include "core/scene/scene.h"
#include "core/scene/scene_materials.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "script/utility/editable_mesh.h"
#include "script/values/script_vector.h"

namespace engine {

constinit StartupGlobal<TypeKey> ModuleTypeKey;

void EnsureStartupGlobals() {
  static GlobalsRun run("fuzz");
  run.Build(ModuleTypeKey);
  // The definition readers ask the registry's switch of their form.
  run.Build(RegistryResourcesDescriptionsAsValues, InlineRegistered, TextRef("resources.descriptionsAsValues"), false);
}
void GlobalsRun::AtExit(AtExitFunction, void*) {}
void ReportUnbuiltStartupGlobal(const void*, size_t) { std::abort(); }

// The asset service's documents reach a scene of the target's own: its
// object records and type entries only, no model.
Scene::Scene() : entries_(static_cast<size_t>(SceneEntrySlots), nullptr) {}
Scene::~Scene() = default;
NodeAttributeBlock::~NodeAttributeBlock() { std::abort(); }  // the scene has no node
Scene* GetGlobalScene() { std::abort(); }
ModelInstance* Scene::FindObject(std::string_view) const { std::abort(); }
ModelInstance* Scene::NextObject(int32_t*) const { std::abort(); }
const MaterialEntry* MaterialLibrary::Entry(uint32_t) { std::abort(); }
SceneNode* SceneNodeTree::FindNode(uint32_t, uint32_t) { std::abort(); }
void ModelNodeWalk::Next() { std::abort(); }
bool ReadScriptColour(const ScriptRef&, float (&)[4]) { std::abort(); }

}  // namespace engine

namespace script {

const MeshDescriptor* EditableMesh::Descriptor() const { std::abort(); }

}  // namespace script

namespace engine::platform {

RenderDevice* GetRenderDevice() { std::abort(); }
TextureRegister* GetTextureRegister() { std::abort(); }
Texture* TextureRegister::FindTexture(const char*) const { std::abort(); }
Texture* TextureRegister::TextureAt(int32_t) const { std::abort(); }

}  // namespace engine::platform
