#include "gameobjects/world/world_volume_sources.h"

#include <algorithm>
#include <new>

#include "core/objects/volumes/state_volumes.h"
#include "core/objects/volumes/switch_volume.h"
#include "core/objects/volumes/volume_grid.h"
#include "core/objects/volumes/volume_module.h"
#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "engine/document/member_document.h"
#include "gameobjects/object_type.h"

namespace engine {

namespace {

// The world's switches live as long as the module.
SwitchTarget* g_switches = nullptr;

DocumentNode& WorldVolumeDocument() {
  static DocumentNode document;
  return document;
}

}  // namespace

bool CurrentWorldBounds(VolumeBox* out) {
  const Scene* scene = GetGlobalScene();
  if (scene == nullptr || scene->worldPath.Empty()) return false;
  bool any = false;
  VolumeBox box;
  for (int32_t slot = 0; slot < Scene::SceneEntrySlots; ++slot) {
    const ModelInstance* model = scene->EntryAt(slot);
    if (model == nullptr) continue;
    Float3 lo, hi;
    model->GetWorldBox(&lo, &hi);
    if (!any) {
      box.min = lo;
      box.max = hi;
      any = true;
      continue;
    }
    box.min = {std::min(box.min.x, lo.x), std::min(box.min.y, lo.y), std::min(box.min.z, lo.z)};
    box.max = {std::max(box.max.x, hi.x), std::max(box.max.y, hi.y), std::max(box.max.z, hi.z)};
  }
  if (any) *out = box;
  return any;
}

void SetWorldVolumeStates(const MemberDocument* states) {
  if (states == nullptr || MemberDocument::GetType(states) != MemberType::Array) {
    WorldVolumeDocument() = DocumentNode();
    return;
  }
  DocumentTable table;
  table.SetChild(std::string_view(VolumeStateTableKey), MemberValueToNode(states));
  WorldVolumeDocument() = table.ToNode();
}

DocumentNode CurrentWorldVolumeDocument() { return WorldVolumeDocument(); }

void InstallWorldVolumeSources() {
  SetVolumeWorldBoundsSource(&CurrentWorldBounds);
  SetVolumeWorldDocumentSource(&CurrentWorldVolumeDocument);
  if (g_switches == nullptr) g_switches = new (std::nothrow) SwitchTarget();
  if (FindSceneSwitchTarget() == nullptr) SetSceneSwitchTarget(g_switches);
}

void RemoveWorldVolumeSources() {
  SetVolumeWorldBoundsSource(nullptr);
  SetVolumeWorldDocumentSource(nullptr);
  SetWorldVolumeStates(nullptr);
  if (FindSceneSwitchTarget() == g_switches) SetSceneSwitchTarget(nullptr);
  delete g_switches;
  g_switches = nullptr;
}

}  // namespace engine
