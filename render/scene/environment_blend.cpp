/*
 * Keeps two channels of environment values, moves them towards a target over time and publishes
 * the result to the EnvironmentService. StartModuleEnvironmentBlend fills the hooks, creates the
 * one shared g_blend and registers the callbacks: scene start rebuilds the presets from the
 * world's objects, a per-frame function gathers marked nodes, another advances the blend, and
 * scene end clears it. Setting changes arrive through listeners and act on the same object. The
 * callbacks can outlive g_blend, so the free functions that use it test it for null first.
 */
#include "render/scene/environment_blend.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/globals/command_registry.h"
#include "core/globals/config_variable.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_scheduler.h"
#include "core/scene/scene_hooks.h"
#include "engine/document/document_cache.h"
#include "engine/hook_directory.h"
#include "engine/log.h"

namespace engine {

namespace {

constinit LogSite kPresetApplied(3, "environment", "environment preset {} on channel {}");
constinit LogSite kDefaultApplied(3, "environment", "environment default on channel {}");
constinit LogSite kUnknownPreset(3, "environment", "no environment preset named {}");
constinit LogSite kRebuildSkipped(3, "environment", "environment presets kept: a blend or the globals were set");
constinit LogSite kPresetFound(3, "environment", "environment preset from {}");
constinit LogSite kSecondDefault(5, "environment", "a second default environment in {} is ignored");
constinit LogSite kNoDefault(5, "environment", "several environment presets and none is the default");
constinit LogSite kNoDocument(5, "environment", "setting {}: no environment document {}");

const char* ChannelText(int32_t channel) { return channel == 0 ? "0" : "1"; }

}  // namespace

// At t of 1 or more the target is returned whole, free of rounding and with its flag. Below that
// the flag is still the one of `from`, since only the 15 values and `final` are mixed: 2 to 6 at t
// 0.25 gives 3. There is no lower clamp on t.
EnvironmentBlock LerpEnvironmentBlock(const EnvironmentBlock& from, const EnvironmentBlock& to, float t) {
  if (t >= 1.0f) return to;
  EnvironmentBlock out = from;
  for (int i = 0; i < 15; ++i) out.values[i] = from.values[i] + (to.values[i] - from.values[i]) * t;
  out.final = from.final + (to.final - from.final) * t;
  return out;
}

// The service counts the blends attached to it, and the destructor takes this one off again. A
// null service is allowed: the channels then work without publishing.
EnvironmentBlend::EnvironmentBlend(EnvironmentService* service) : service_(service) {
  if (service_ != nullptr) ++service_->registrations;
}

EnvironmentBlend::~EnvironmentBlend() {
  if (service_ != nullptr) --service_->registrations;
}

// Appends channel 0 to what the text already holds.
void EnvironmentBlend::Describe(EngineString* text) const {
  std::string out(text->View());
  out += "environment:";
  const EnvironmentBlock& b = channels_[0].current;
  char number[32];
  for (float v : b.values) {
    std::snprintf(number, sizeof(number), " %g", static_cast<double>(v));
    out += number;
  }
  // The mask keeps the flag to three digits, so the longest line, 16 characters plus at most 12
  // for the number, fits the 32-byte buffer with its terminator.
  std::snprintf(number, sizeof(number), " flag %u final %g", b.flag & 0xffu, static_cast<double>(b.final));
  out += number;
  *text = EngineString(out);
}

namespace {

// Owned here: created by InitializeEnvironmentBlend, deleted by ShutdownEnvironmentBlend, and null
// outside that span.
EnvironmentBlend* g_blend = nullptr;
EnvironmentBlendHooks g_blendHooks;
// The callbacks added so far, each with the add function of its list.
struct AddedCallback {
  bool (*add)(void (*)());
  void (*function)();
};
// Not emptied at shutdown, because the callbacks stay in their lists; a later start finds them
// here and does not add them a second time.
std::vector<AddedCallback> g_added;

// The world settings that steer the blend: a preset by name for both
// channels (in place of the world's default) or for the second channel
// alone; and environment documents, read through the document loader, that
// channel 0 blends to over the blend time, that both channels show at once,
// that the engine's extended state blends to, or that give the global
// parameters.
StringVariable EnvironmentPresetSetting(EnvironmentPresetSettingName, "", false,
                                        "the environment preset both channels show, in place of the world's default");
StringVariable EnvironmentSecondPresetSetting(EnvironmentSecondPresetSettingName, "", false,
                                              "the environment preset the second channel shows");
StringVariable EnvironmentBlendToSetting(EnvironmentBlendToSettingName, "", false,
                                         "an environment document the first channel blends to");
StringVariable EnvironmentShowSetting(EnvironmentShowSettingName, "", false,
                                      "an environment document both channels show at once");
StringVariable EnvironmentStateToSetting(EnvironmentStateToSettingName, "", false,
                                         "a document of extended environment lists the first channel blends to");
StringVariable EnvironmentGlobalsSetting(EnvironmentGlobalsSettingName, "", false,
                                         "a document the global environment parameters are taken from");
FloatVariable EnvironmentBlendSecondsSetting(EnvironmentBlendSecondsSettingName, 2.0f, false,
                                             "how long an environment blend a setting asks for takes, in seconds");

// What the settings hold now (a writer changes the settings document, a
// command the variable as well), asked quietly: unset is no fault.
EngineString SettingText(const StringVariable& variable, std::string_view name) {
  MemberDocument value;
  CommandRegistry* registry = GetSettings();
  // A stored value that is not a string is passed over, and the variable's value is used.
  if (registry != nullptr && GetSettingsValue(registry, value, name) &&
      MemberDocument::GetType(&value) == MemberType::String) {
    return MemberDocument::GetString(&value);
  }
  return variable.Value();
}
float BlendSeconds() {
  MemberDocument value;
  // The variable's value stands when the settings document holds none.
  float seconds = EnvironmentBlendSecondsSetting.Value();
  CommandRegistry* registry = GetSettings();
  if (registry != nullptr && GetSettingsValue(registry, value, EnvironmentBlendSecondsSettingName)) {
    MemberDocument::ReadFloat(&value, seconds);
  }
  return seconds;
}

// The order matters: the first setting puts its preset on both channels, then the second one
// replaces it on channel 1. An empty setting selects nothing and leaves the channels as they are.
void SelectPresetsFromSettings() {
  if (g_blend == nullptr) return;
  const EngineString both = SettingText(EnvironmentPresetSetting, EnvironmentPresetSettingName);
  if (!both.Empty()) g_blend->SelectPreset(both.View());
  const EngineString second = SettingText(EnvironmentSecondPresetSetting, EnvironmentSecondPresetSettingName);
  if (!second.Empty()) g_blend->SelectPresetForChannel(second.View(), 1);
}

bool LoadSettingDocument(std::string_view setting, std::string_view name, DocumentTable* out) {
  // An empty name means the setting is unset, so it is turned away without a record; a missing
  // loader, a failed load or a null table is logged.
  if (name.empty()) return false;
  if (g_blendHooks.loadDocument == nullptr || !g_blendHooks.loadDocument(name, out) || out->IsNull()) {
    kNoDocument.Log({setting, name});
    return false;
  }
  return true;
}

void OnEnvironmentSettingChanged(std::string_view name) {
  if (g_blend == nullptr) return;
  if (name == EnvironmentPresetSettingName || name == EnvironmentSecondPresetSettingName) {
    // Both settings are applied again even if one changed, because putting the shared preset on
    // both channels would otherwise wipe out the second channel's own.
    SelectPresetsFromSettings();
    return;
  }
  const float seconds = BlendSeconds();
  DocumentTable document;
  if (name == EnvironmentBlendToSettingName) {
    if (LoadSettingDocument(name, SettingText(EnvironmentBlendToSetting, name).View(), &document)) {
      g_blend->BlendChannelTo(0, document, seconds);
    }
  } else if (name == EnvironmentShowSettingName) {
    if (LoadSettingDocument(name, SettingText(EnvironmentShowSetting, name).View(), &document)) {
      // Unlike the two blend settings, this does not set blendRequested_, so the next Rebuild may
      // replace what is shown.
      g_blend->ResetChannels(EnvironmentService::ReadBlock(document));
    }
  } else if (name == EnvironmentStateToSettingName) {
    if (LoadSettingDocument(name, SettingText(EnvironmentStateToSetting, name).View(), &document)) {
      g_blend->BlendEngineStateTo(0, document, seconds);
    }
  } else if (name == EnvironmentGlobalsSettingName) {
    if (LoadSettingDocument(name, SettingText(EnvironmentGlobalsSetting, name).View(), &document)) {
      g_blend->SetGlobals(document);
    }
  }
}

// Keys of the listeners in the settings registry, needed to remove them. Being empty also means
// that none are registered.
std::vector<int32_t> g_settingListeners;

void RebuildFromWorld() {
  if (g_blend == nullptr) return;
  std::vector<EnvironmentWorldObject> objects;
  // Without a source the list stays empty and Rebuild falls back to the service's default
  // environment.
  if (g_blendHooks.worldObjects != nullptr) g_blendHooks.worldObjects(&objects);
  g_blend->Rebuild(objects);
  // A preset the settings name replaces the world's default.
  SelectPresetsFromSettings();
}

void CollectWorldMarkedNodes() {
  if (g_blend == nullptr) return;
  EnvironmentNode* root = nullptr;
  std::vector<std::vector<EnvironmentNode*>> table;
  if (g_blendHooks.worldNodes != nullptr) g_blendHooks.worldNodes(&root, &table);
  g_blend->CollectMarkedNodes(root, table);
}

void ClearBlend() {
  if (g_blend != nullptr) g_blend->Clear();
}

}  // namespace

bool InitializeEnvironmentBlend(EnvironmentService* service, const EnvironmentBlendHooks& hooks) {
  // The hooks are replaced on each call, but the service is taken only when the blend is created;
  // a second call with another service keeps the first.
  g_blendHooks = hooks;
  if (g_blend == nullptr) g_blend = new EnvironmentBlend(service);
  if (hooks.loadDocument != nullptr) hooks.loadDocument(kEnvironmentBaseDocument, &g_blend->baseSettings);
  // Once per list: a start-up through other lists adds to those as well.
  auto addOnce = [](bool (*add)(void (*)()), void (*function)()) {
    if (add == nullptr) return;
    for (const AddedCallback& a : g_added) {
      if (a.add == add && a.function == function) return;
    }
    // Recorded only if the list accepted the function, so a refused one is tried again at the next
    // start.
    if (add(function)) g_added.push_back({add, function});
  };
  addOnce(hooks.addCallbackB, &RebuildFromWorld);
  addOnce(hooks.addCallbackC, &CollectWorldMarkedNodes);
  addOnce(hooks.addCallback, &ClearBlend);
  return true;
}

void ShutdownEnvironmentBlend() {
  if (g_blend == nullptr) return;
  // The deletion below also lowers the service's registration count. Callbacks still in the scene
  // and frame lists find g_blend null afterwards and return.
  g_blend->baseSettings = DocumentTable();
  delete g_blend;
  g_blend = nullptr;
}

EnvironmentBlend* GetEnvironmentBlend() { return g_blend; }

namespace {

EnvironmentWorldObjectsSource g_worldObjects = nullptr;
EnvironmentWorldNodesSource g_worldNodes = nullptr;
ENGINE_HOOK_SLOT(EnvironmentWorldObjectsSource, "game objects", g_worldObjects != nullptr);

void ModuleWorldObjects(std::vector<EnvironmentWorldObject>* out) {
  if (g_worldObjects != nullptr) g_worldObjects(out);
}
void ModuleWorldNodes(EnvironmentNode** root, std::vector<std::vector<EnvironmentNode*>>* table) {
  if (g_worldNodes != nullptr) g_worldNodes(root, table);
}
bool LoadModuleDocument(std::string_view name, DocumentTable* out) {
  *out = DocumentCache::LoadTable(std::string(name));
  // True whatever was loaded; LoadSettingDocument recognises a missing document by testing the
  // table for null.
  return true;
}
bool AddOnSceneEnd(void (*function)()) { return AddSceneHook(SceneHookList::SceneEnd, function); }
bool AddOnSceneStart(void (*function)()) { return AddSceneHook(SceneHookList::SceneStart, function); }
bool AddEveryFrame(void (*function)()) { return AddPreGraphFunction(function); }
void UpdateModuleBlend() {
  if (g_blend != nullptr) g_blend->Update(FrameDeltaTime);
}

}  // namespace

// The sources are looked up at the time of each call, so they may be set before or after the
// start, and null takes one away.
void SetEnvironmentWorldSources(EnvironmentWorldObjectsSource objects, EnvironmentWorldNodesSource nodes) {
  g_worldObjects = objects;
  g_worldNodes = nodes;
}

bool StartModuleEnvironmentBlend() {
  EnvironmentBlendHooks hooks;
  hooks.loadDocument = &LoadModuleDocument;
  hooks.worldObjects = &ModuleWorldObjects;
  hooks.worldNodes = &ModuleWorldNodes;
  hooks.addCallback = &AddOnSceneEnd;
  hooks.addCallbackB = &AddOnSceneStart;
  hooks.addCallbackC = &AddEveryFrame;
  if (!InitializeEnvironmentBlend(&GetEnvironmentService(), hooks)) return false;
  // The empty test keeps a repeated start from adding a second set of listeners, which would
  // handle each change twice.
  if (CommandRegistry* settings = GetSettings(); settings != nullptr && g_settingListeners.empty()) {
    for (const char* name : EnvironmentSettingNames) {
      g_settingListeners.push_back(settings->AddListener(name, &OnEnvironmentSettingChanged));
    }
  }
  // Removed first so that a repeated start leaves one registration; two would advance the blend by
  // twice the frame time.
  RemovePreGraphFunction(&UpdateModuleBlend);
  return AddPreGraphFunction(&UpdateModuleBlend);
}

void StopModuleEnvironmentBlend() {
  // Without a registry the keys are simply forgotten. The listeners and the update function go
  // before the blend they act on.
  if (CommandRegistry* settings = GetSettings()) {
    for (int32_t key : g_settingListeners) settings->RemoveListener(key);
  }
  g_settingListeners.clear();
  RemovePreGraphFunction(&UpdateModuleBlend);
  ShutdownEnvironmentBlend();
}

void EnvironmentBlend::SelectPreset(std::string_view name) {
  // With duplicate names the first preset added wins.
  for (size_t i = 0; i < presets_.size(); ++i) {
    if (presets_[i].name != name) continue;
    // The globals are shared by both channels, so they are written with channel 0 and left alone
    // for channel 1.
    ApplyPreset(static_cast<int32_t>(i), 0, true);
    ApplyPreset(static_cast<int32_t>(i), 1, false);
    return;
  }
  kUnknownPreset.Log({name});
}

void EnvironmentBlend::SelectPresetForChannel(std::string_view name, int32_t channel) {
  if (!ValidChannel(channel)) return;
  for (size_t i = 0; i < presets_.size(); ++i) {
    if (presets_[i].name != name) continue;
    // A preset chosen for channel 1 alone leaves the global parameters untouched.
    ApplyPreset(static_cast<int32_t>(i), channel, channel == 0);
    return;
  }
  kUnknownPreset.Log({name});
}

// Switches a channel at once to a stored preset or, for an index outside the list, to the
// service's default. It jumps rather than blends, because it ends in ResetChannel.
void EnvironmentBlend::ApplyPreset(int32_t index, int32_t channel, bool withGlobals) {
  if (!ValidChannel(channel)) return;
  EnvironmentChannel& c = channels_[channel];
  const bool valid = index >= 0 && static_cast<size_t>(index) < presets_.size();
  // Choosing the preset already noted for the channel changes nothing, so a blend started on top
  // of it keeps running. The second half does the same for the default, whichever invalid index
  // asks for it.
  if (index == c.currentPreset || (!valid && c.currentPreset == kNoPreset)) return;
  EnvironmentBlock block;
  if (valid) {
    const EnvironmentPreset& preset = presets_[index];
    block = preset.block;
    if (service_ != nullptr) {
      // Written for either channel, so it holds the settings of the preset applied last, while
      // secondSettings changes only together with the globals.
      service_->currentSettings = preset.settings;
      if (withGlobals) {
        service_->globals = preset.globals;
        service_->secondSettings = preset.settings;
      }
    }
    kPresetApplied.Log({preset.name, ChannelText(channel)});
  } else {
    if (service_ != nullptr) {
      block = EnvironmentService::ReadBlock(service_->defaultSettings);
      if (withGlobals) service_->globals = service_->defaultGlobals;
    }
    kDefaultApplied.Log({ChannelText(channel)});
    // Any invalid index is stored as kNoPreset, so that the test above recognises the default next
    // time.
    index = kNoPreset;
  }
  c.currentPreset = index;
  // The shown name follows channel 0 and is empty for the default.
  if (channel == 0) shownPreset_ = valid ? presets_[index].name : std::string();
  if (withGlobals && service_ != nullptr) service_->dirtyWord = 0;
  ResetChannel(block, channel);
}

void EnvironmentBlend::BlendChannelTo(int32_t channel, const DocumentTable& settings, float duration) {
  if (!ValidChannel(channel)) return;
  StartBlend(EnvironmentService::ReadBlock(settings), channel, duration);
  // Holds back Rebuild until Clear, so a new scene start does not replace the requested blend.
  // StartBlend does not set it, which leaves the choice to its callers.
  blendRequested_ = true;
}

void EnvironmentBlend::BlendEngineStateTo(int32_t channel, const DocumentTable& document, float duration) {
  if (!ValidChannel(channel) || service_ == nullptr) return;
  EnvironmentExtendedState& x = service_->extended[channel];
  // Read into a local array first: a document that cannot be read leaves the extended state and
  // the running blend untouched.
  Vector4 lists[EnvironmentExtendedState::Lists][EnvironmentExtendedState::Entries];
  if (!EnvironmentService::ReadExtendedLists(document, lists)) return;
  for (int32_t l = 0; l < EnvironmentExtendedState::Lists; ++l)
    for (int32_t e = 0; e < EnvironmentExtendedState::Entries; ++e) {
      // Starting from the current entries lets a blend begun in the middle of another go on
      // without a jump.
      x.start[l][e] = x.current[l][e];
      x.target[l][e] = lists[l][e];
    }
  x.active = true;
  EnvironmentChannel& c = channels_[channel];
  // The extended lists share the channel's clock with the block blend, so starting one restarts
  // the timing of the other.
  c.elapsed = 0.0f;
  c.duration = duration;
  blendRequested_ = true;
}

void EnvironmentBlend::SetGlobals(const DocumentTable& document) {
  if (service_ != nullptr) {
    service_->globals = EnvironmentService::ReadGlobals(document);
    service_->dirtyWord = 0;
  }
  // Set even without a service; like blendRequested_, it holds back Rebuild until Clear.
  globalsOverridden_ = true;
}

void EnvironmentBlend::ResetChannel(const EnvironmentBlock& block, int32_t channel) {
  if (!ValidChannel(channel)) return;
  EnvironmentChannel& c = channels_[channel];
  // With both ends and the current block equal, later updates give the same values whatever the
  // clock says.
  c.base = c.current = c.to = c.from = block;
  c.elapsed = 0.0f;
  c.duration = kEnvironmentResetDuration;
}

void EnvironmentBlend::ResetChannels(const EnvironmentBlock& block) {
  ResetChannel(block, 0);
  ResetChannel(block, 1);
}

void EnvironmentBlend::StartBlend(const EnvironmentBlock& block, int32_t channel, float duration) {
  if (!ValidChannel(channel)) return;
  EnvironmentChannel& c = channels_[channel];
  // Starts from what is shown now, not from the old target: a value at 5 on its way from 0 to 10
  // goes on from 5.
  c.from = c.current;
  c.to = block;
  c.elapsed = 0.0f;
  c.duration = duration;
}

// Advances both clocks, computes either the block or the extended lists of each channel, then
// publishes both blocks. With 0.5 of 2 seconds elapsed t is 0.25; once done, the target is copied
// instead of computed, so it is reached exactly.
void EnvironmentBlend::Update(float delta) {
  for (int32_t channel = 0; channel < 2; ++channel) {
    EnvironmentChannel& c = channels_[channel];
    c.elapsed += delta;
    // A zero, negative or no-number duration lands on the target at once.
    const bool done = !(c.elapsed < c.duration);
    const float t = done ? 1.0f : c.elapsed / c.duration;
    EnvironmentExtendedState* x = service_ != nullptr ? &service_->extended[channel] : nullptr;
    if (x == nullptr || !x->active) {
      c.current = done ? c.to : LerpEnvironmentBlock(c.from, c.to, t);
      // While the extended state is active the channel's block stands still, and its last value is
      // what gets published below.
      continue;
    }
    for (int32_t l = 0; l < EnvironmentExtendedState::Lists; ++l)
      for (int32_t e = 0; e < EnvironmentExtendedState::Entries; ++e)
        x->current[l][e] = done ? x->target[l][e] : x->start[l][e] * (1.0f - t) + x->target[l][e] * t;
  }
  if (service_ == nullptr) return;
  service_->publishState.store(0, std::memory_order_relaxed);
  service_->published[0] = channels_[0].current;
  service_->publishState.store(1, std::memory_order_relaxed);
  service_->published[1] = channels_[1].current;
  // The release store comes after both copies, so a reader that acquires the 2 stored here finds
  // both blocks written.
  service_->publishState.store(2, std::memory_order_release);
}

int32_t EnvironmentBlend::AddPreset(const DocumentTable& settings, std::string_view name) {
  EnvironmentPreset preset;
  preset.settings = settings;
  // Block and globals are read once here, so ApplyPreset copies ready values. The returned index
  // is a position in presets_ and loses its meaning at the next Rebuild or Clear.
  preset.block = EnvironmentService::ReadBlock(settings);
  preset.globals = EnvironmentService::ReadGlobals(settings);
  preset.name = std::string(name);
  presets_.push_back(std::move(preset));
  return static_cast<int32_t>(presets_.size()) - 1;
}

void EnvironmentBlend::Rebuild(const std::vector<EnvironmentWorldObject>& objects) {
  // Neither a list index nor kNoPreset is left in place, so that an old index equal to the new one
  // does not make ApplyPreset return early although the list behind it has changed.
  channels_[0].currentPreset = channels_[1].currentPreset = kPresetsRebuilding;
  presets_.clear();
  if (blendRequested_ || globalsOverridden_) {
    kRebuildSkipped.Log();
    return;
  }
  if (service_ != nullptr) service_->Reset();
  int32_t defaultIndex = kNoPreset;
  for (const EnvironmentWorldObject& object : objects) {
    // The mere presence of the key marks a preset, whatever its value. The default key is looked
    // at only on objects that carry this one.
    if (!object.settings.GetChild(kEnvironmentPresetKey).HasValue()) continue;
    kPresetFound.Log({object.name.View()});
    const int32_t index = AddPreset(object.settings, object.name.View());
    if (!object.settings.GetChild(kEnvironmentDefaultKey).HasValue()) continue;
    // The first default in object order is kept; further ones stay selectable by name.
    if (defaultIndex == kNoPreset) {
      defaultIndex = index;
    } else {
      kSecondDefault.Log({object.name.View()});
    }
  }
  // Without a marked default the first preset is used: three unmarked presets give index 0 and a
  // record, a single one gives index 0 silently. An empty list leads to the service's default
  // settings.
  if (defaultIndex == kNoPreset) {
    if (presets_.size() > 1) kNoDefault.Log();
    defaultIndex = presets_.empty() ? kNoPreset : 0;
  }
  // Both channels were marked as rebuilding, so either branch applies.
  ApplyPreset(defaultIndex, 0, true);
  ApplyPreset(defaultIndex, 1, false);
}

void EnvironmentBlend::CollectMarkedNodes(EnvironmentNode* root,
                                          const std::vector<std::vector<EnvironmentNode*>>& objectTable) {
  if (service_ == nullptr) return;
  std::vector<EnvironmentNode*>& marked = service_->markedNodes;
  // Emptied before gathering, so no node pointer from the previous pass stays in the list.
  marked.clear();
  auto take = [&](EnvironmentNode* node) {
    // A node needs both a payload and the mark flag; children of a node that fails this are still
    // visited.
    if (node->payload != nullptr && (node->flags & kEnvironmentMarkedNodeFlag) != 0) marked.push_back(node);
  };
  // Depth first without recursion: each pending entry is the first node of
  // a sibling ring, walked once round.
  std::vector<EnvironmentNode*> rings;
  if (root != nullptr) {
    // The root is taken on its own and its siblings are not followed; the walk begins with its
    // children.
    take(root);
    if (root->firstChild != nullptr) rings.push_back(root->firstChild);
  }
  while (!rings.empty()) {
    EnvironmentNode* first = rings.back();
    rings.pop_back();
    EnvironmentNode* node = first;
    do {
      take(node);
      // Children are put aside while the ring is walked to its end, so depth costs list space and
      // not call stack. The walk stops at a null sibling as well as at the first node, so open
      // chains work too.
      if (node->firstChild != nullptr) rings.push_back(node->firstChild);
      node = node->nextSibling;
    } while (node != nullptr && node != first);
  }
  // Lists beyond kEnvironmentObjectSlots are ignored, and a shorter table is read only to its own
  // end.
  const size_t slots = std::min(objectTable.size(), kEnvironmentObjectSlots);
  for (size_t i = 0; i < slots; ++i)
    for (EnvironmentNode* node : objectTable[i])
      if (node != nullptr) take(node);
}

void EnvironmentBlend::Clear() {
  presets_.clear();
  if (service_ != nullptr) service_->Reset();
  // Lifting both flags lets the next scene start rebuild from its world again. The channels
  // themselves keep their values until then.
  blendRequested_ = false;
  globalsOverridden_ = false;
}

}  // namespace engine
