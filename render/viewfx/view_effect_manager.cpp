/*
 * Stores the running effects by view and type, and the setting name last selected for each view.
 * Push and Remove write a slot of the manager, while Find and RunningCount go by its running flag,
 * not by the record's contents. Selection works apart from the slots and checks the name against
 * the view-settings entries before storing it.
 */
#include "render/viewfx/view_effect_manager.h"

#include <string>

#include "engine/log.h"
#include "render/viewsettings/view_settings_entry.h"

namespace engine {

namespace {

constinit LogSite g_unknownSetting(3, "render", "no view setting is named '{}'");

float g_parameters[2] = {};
std::string g_selected[ViewEffectManager::ViewCount];

bool ValidView(int32_t view) { return view >= 0 && view < ViewEffectManager::ViewCount; }

}  // namespace

void ViewEffectManager::Push(int32_t view, const ViewEffectRecord& record) {
  // The type doubles as the column in slots_, so a type of 9 or -1 is dropped here and isn't
  // counted.
  if (!ValidView(view) || record.type < 0 || record.type >= TypeCount) return;
  Slot& slot = slots_[view][record.type];
  slot.record = record;  // the copy takes its own count of the curve
  slot.running = true;
  ++pushes_;
}

void ViewEffectManager::Remove(int32_t view, int32_t type) {
  if (!ValidView(view) || type < 0 || type >= TypeCount) return;
  ++removals_;
  Slot& slot = slots_[view][type];
  slot.running = false;
  slot.record = ViewEffectRecord{};
}

const ViewEffectRecord* ViewEffectManager::Find(int32_t view, int32_t type) const {
  if (!ValidView(view) || type < 0 || type >= TypeCount) return nullptr;
  const Slot& slot = slots_[view][type];
  // The pointer leads into the slot itself: a later Push of this type replaces the record behind
  // it and Remove blanks it.
  return slot.running ? &slot.record : nullptr;
}

int32_t ViewEffectManager::RunningCount(int32_t view) const {
  if (!ValidView(view)) return 0;
  int32_t n = 0;
  for (const Slot& slot : slots_[view]) n += slot.running ? 1 : 0;
  return n;
}

void ViewEffectManager::Clear() {
  for (auto& view : slots_) {
    for (Slot& slot : view) slot = Slot{};
  }
  pushes_ = 0;
  removals_ = 0;
}

ViewEffectManager& GetViewEffectManager() {
  static ViewEffectManager manager;
  return manager;
}

void SetViewEffectParameter(int32_t index, float value) {
  if (index == 0 || index == 1) g_parameters[index] = value;
}
float GetViewEffectParameter(int32_t index) { return index == 0 || index == 1 ? g_parameters[index] : 0.0f; }

bool SelectViewSetting(std::string_view name, int32_t view) {
  if (render::ViewSettingsEntryIndexByName(name) < 0) {
    g_unknownSetting.Log({name});
    return false;
  }
  for (int32_t v = 0; v < ViewEffectManager::ViewCount; ++v) {
    // With view -1 both entries take the name, with 1 just g_selected[1]. The result reports
    // whether the name is known, not how many views matched.
    if (view == -1 || view == v) g_selected[v] = std::string(name);
  }
  return true;
}

// The result refers to the stored string, so it holds only until the next selection for this view.
std::string_view SelectedViewSetting(int32_t view) { return ValidView(view) ? std::string_view(g_selected[view]) : ""; }

}  // namespace engine
