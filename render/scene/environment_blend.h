#pragma once
// Environment blend: the look of the world comes from named presets that
// world objects carry in their settings. Two channels move the current
// environment block towards a target over a duration, frame by frame, and
// both blocks are published to the environment service every frame.
// Everything runs on the main thread; readers elsewhere check the service's
// publish word.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/document/document_node.h"
#include "engine/string.h"
#include "platform/environment/environment_service.h"

namespace engine {

// The settings keys that make a world object a preset, and the default one.
inline constexpr std::string_view kEnvironmentPresetKey = "environmentPreset";
inline constexpr std::string_view kEnvironmentDefaultKey = "environmentDefault";
inline constexpr float kEnvironmentResetDuration = 1.5f;
inline constexpr int32_t kNoPreset = -1;
inline constexpr int32_t kPresetsRebuilding = -2;
inline constexpr size_t kEnvironmentObjectSlots = 15000;

struct EnvironmentPreset {
  EnvironmentBlock block;
  EnvironmentGlobals globals;
  DocumentTable settings;
  std::string name;
};

struct EnvironmentChannel {
  EnvironmentBlock base;
  int32_t currentPreset = kNoPreset;
  EnvironmentBlock current;
  EnvironmentBlock to;
  EnvironmentBlock from;
  float elapsed = 0.0f;
  float duration = 0.0f;
};

// A world object as the rebuild sees it.
struct EnvironmentWorldObject {
  EngineString name;
  DocumentTable settings;
};

class EnvironmentBlend {
 public:
  // Registers with the service (and leaves it again when destroyed).
  explicit EnvironmentBlend(EnvironmentService* service);
  ~EnvironmentBlend();
  EnvironmentBlend(const EnvironmentBlend&) = delete;
  EnvironmentBlend& operator=(const EnvironmentBlend&) = delete;

  // Applies the first preset of that name to channel 0 with the globals and
  // to channel 1 without; an unknown name is logged.
  void SelectPreset(std::string_view name);
  void SelectPresetForChannel(std::string_view name, int32_t channel);
  void ApplyPreset(int32_t index, int32_t channel, bool withGlobals);
  void BlendChannelTo(int32_t channel, const DocumentTable& settings, float duration);
  // The engine's extended state of the channel blends towards the lists the
  // document gives, from its present value; a document without three lists
  // of two entries changes nothing.
  void BlendEngineStateTo(int32_t channel, const DocumentTable& document, float duration);
  void SetGlobals(const DocumentTable& document);
  void ResetChannel(const EnvironmentBlock& block, int32_t channel);
  void ResetChannels(const EnvironmentBlock& block);
  void StartBlend(const EnvironmentBlock& block, int32_t channel, float duration);
  // The per-frame step: both channels advance by `delta` seconds, then the
  // blocks are published.
  void Update(float delta);
  // Collects the presets of the world's objects anew and applies the
  // default; nothing while a blend was requested or the globals set.
  void Rebuild(const std::vector<EnvironmentWorldObject>& objects);
  void Clear();
  // The engine's marked-node list becomes every node with a payload and the
  // marked flag: the node tree from `root` (children, then each sibling ring
  // once), then the object table's node lists (at most
  // kEnvironmentObjectSlots of them).
  void CollectMarkedNodes(EnvironmentNode* root, const std::vector<std::vector<EnvironmentNode*>>& objectTable);
  int32_t AddPreset(const DocumentTable& settings, std::string_view name);
  // Appends a fixed text and the current block of channel 0.
  void Describe(EngineString* text) const;

  // The environment document loaded at start-up.
  DocumentTable baseSettings;

  const EnvironmentChannel& Channel(int32_t channel) const { return channels_[channel & 1]; }
  const std::vector<EnvironmentPreset>& Presets() const { return presets_; }
  // The preset channel 0 shows since its last change (empty: the engine
  // default); a clear keeps it.
  const std::string& ShownPreset() const { return shownPreset_; }
  bool BlendRequested() const { return blendRequested_; }
  bool GlobalsOverridden() const { return globalsOverridden_; }

 private:
  static bool ValidChannel(int32_t channel) { return channel == 0 || channel == 1; }

  EnvironmentService* service_;
  std::vector<EnvironmentPreset> presets_;
  EnvironmentChannel channels_[2];
  bool blendRequested_ = false;
  bool globalsOverridden_ = false;
  std::string shownPreset_;
};

// What the blend's start-up reaches outside the module; null entries: none.
struct EnvironmentBlendHooks {
  // The engine's document loader.
  bool (*loadDocument)(std::string_view name, DocumentTable* out) = nullptr;
  // The world's objects, for the rebuild.
  void (*worldObjects)(std::vector<EnvironmentWorldObject>* out) = nullptr;
  // The world's node tree and object table, for the marked-node walk.
  void (*worldNodes)(EnvironmentNode** root, std::vector<std::vector<EnvironmentNode*>>* table) = nullptr;
  // The job system's three callback arrays: the first, the second and the
  // third (plain functions).
  bool (*addCallback)(void (*function)()) = nullptr;
  bool (*addCallbackB)(void (*function)()) = nullptr;
  bool (*addCallbackC)(void (*function)()) = nullptr;
};
inline constexpr std::string_view kEnvironmentBaseDocument = "environment/base";

// The settings the module's blend follows while it runs (each change is
// applied at once; the two preset names also after every rebuild from the
// world): the preset for both channels, the preset for channel 1, and
// environment documents to blend channel 0 to (over the blend time, in
// seconds), to show at once on both channels, to blend the engine's
// extended state of channel 0 to, and to take the global parameters from.
inline constexpr const char* EnvironmentPresetSettingName = "environment.preset";
inline constexpr const char* EnvironmentSecondPresetSettingName = "environment.secondPreset";
inline constexpr const char* EnvironmentBlendToSettingName = "environment.blendTo";
inline constexpr const char* EnvironmentShowSettingName = "environment.show";
inline constexpr const char* EnvironmentStateToSettingName = "environment.stateTo";
inline constexpr const char* EnvironmentGlobalsSettingName = "environment.globals";
inline constexpr const char* EnvironmentBlendSecondsSettingName = "environment.blendSeconds";
inline constexpr const char* EnvironmentSettingNames[] = {
    EnvironmentPresetSettingName, EnvironmentSecondPresetSettingName, EnvironmentBlendToSettingName,
    EnvironmentShowSettingName,   EnvironmentStateToSettingName,      EnvironmentGlobalsSettingName};

// The module's state: made with the base document loaded into its base
// settings; the rebuild goes to the second callback array, the marked-node
// walk to the third and the clearing to the first (registered once per
// list and process; they do nothing while there is no state). True.
bool InitializeEnvironmentBlend(EnvironmentService* service, const EnvironmentBlendHooks& hooks);
// Empties the base settings and destroys the state.
void ShutdownEnvironmentBlend();
EnvironmentBlend* GetEnvironmentBlend();

// The world the scene module's blend reads at each rebuild and node walk,
// given by the world's owner (null: an empty world). The game-object
// module gives the objects (gameobjects/world/world_environment_objects.h);
// no module gives nodes yet.
using EnvironmentWorldObjectsSource = void (*)(std::vector<EnvironmentWorldObject>* out);
using EnvironmentWorldNodesSource = void (*)(EnvironmentNode** root,
                                             std::vector<std::vector<EnvironmentNode*>>* table);
void SetEnvironmentWorldSources(EnvironmentWorldObjectsSource objects, EnvironmentWorldNodesSource nodes);
// The scene module's blend over the engine's environment service: the base
// document from the document cache, the presets collected when a scene
// starts and cleared when it ends (they live for the scene, not one frame),
// the marked nodes walked and both channels advanced once per frame before
// the frame graph. StopModuleEnvironmentBlend undoes it.
bool StartModuleEnvironmentBlend();
void StopModuleEnvironmentBlend();

// A blend between two blocks: the fifteen floats and the final value move
// linearly; the flag is the start's until t reaches 1, then the target's.
EnvironmentBlock LerpEnvironmentBlock(const EnvironmentBlock& from, const EnvironmentBlock& to, float t);

}  // namespace engine
