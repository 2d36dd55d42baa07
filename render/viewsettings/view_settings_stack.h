#pragma once
// The view settings stack: per settings kind, which named preset is in
// force. Presets are pushed and popped with a blend time and a view, one can
// be forced per kind over the stack, and every decision becomes a change
// queued in one of two rows: row 0 is drained by the stack's job, row 1 by
// the frame renderer. Draining hands each change, merged over the kind's
// defaults, to the kind's entry.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/jobs/job_node.h"
#include "engine/document/document_node.h"
#include "engine/hash_map.h"
#include "render/viewsettings/view_settings_entry.h"

namespace engine {
class EngineString;
class ScriptObject;
}  // namespace engine

namespace render {

struct ViewSettingsChange {
  enum Kind : int32_t { ApplyKind = 0, ApplyAlternateKind = 1, NoticeKind = 2 };
  int32_t kind = ApplyKind;
  int32_t view = -1;  // 0, 1, or -1 for both views
  float blendTime = 0.0f;
  int32_t entryIndex = ViewSettingsKindCount;
  int32_t presetId = 0;
  engine::DocumentTable table;
};

struct ViewSettingsPreset {
  int32_t entryIndex = 0;
  int32_t id = 0;
  engine::DocumentTable table;
};

// Presets are read from <ViewSettingsFolder>/presets/*.preset (under the
// root key "preset"), defaults from <ViewSettingsFolder>/defaults/<kind
// name>.preset.
constexpr std::string_view PresetFileSuffix = ".preset";

class ViewSettingsStack : public engine::JobNode {
 public:
  ViewSettingsStack();
  ~ViewSettingsStack() override;
  ViewSettingsStack(const ViewSettingsStack&) = delete;
  ViewSettingsStack& operator=(const ViewSettingsStack&) = delete;

  void AddRef() { refCount_.fetch_add(1); }
  // Deletes the stack when the count drops below 1.
  void Release();
  // The same for a stack that may be null (the script holders' form).
  static void Release(ViewSettingsStack* stack) {
    if (stack != nullptr) stack->Release();
  }
  int32_t RefCount() const { return refCount_.load(); }

  // The job work: drains row 0.
  void Run() override;

  bool Push(std::string_view name, float blendTime, int32_t view);
  bool PushAlternate(std::string_view name, float blendTime, int32_t view);
  bool Pop(std::string_view name, float blendTime, int32_t view);
  // `path` names a preset file below the view settings folder; a path that
  // leaves the folder is refused (false).
  bool LoadPreset(std::string_view name, const std::string& path);
  bool ForcePreset(std::string_view name, const std::string& path);
  bool ClearForced(std::string_view kindName);
  bool ClearAllForced();
  bool PostChangeNotice();
  bool HasPreset(std::string_view name) const;
  static const char* GetLabel() { return "ViewSettingsStack"; }

  // Wraps an existing stack in a new script instance of the stack's class
  // (the instance takes a count of it): *out is the instance, one count for
  // the caller, or null while the class is not registered.
  static engine::ScriptObject** CreateScriptInstance(engine::ScriptObject** out, const engine::EngineString* name,
                                                     ViewSettingsStack* const& stack);

  void Reload();
  void ProcessChanges(int32_t row);
  void QueueChange(const ViewSettingsChange& change);
  // Null (logged) when the table names no kind.
  const ViewSettingsPreset* RegisterPreset(std::string_view name, const engine::DocumentTable& table);
  const ViewSettingsPreset* FindPreset(std::string_view name) const;
  const ViewSettingsPreset* FindPresetById(int32_t id) const;
  static int32_t EntryIndexByName(std::string_view text) { return ViewSettingsEntryIndexByName(text); }
  static int32_t PresetIdOfName(std::string_view name);
  void LoadDefaults(int32_t kind);
  void ResetAll();
  void ApplyChangeNow(const ViewSettingsChange& change);
  void ApplyAlternateChangeNow(const ViewSettingsChange& change);

  // Inspection.
  struct KindState {
    int32_t activeId = 0;
    int32_t forcedId = 0;
    int32_t depth = 0;
    std::vector<int32_t> stack;  // top first
  };
  KindState GetKindState(int32_t kind) const;
  std::vector<ViewSettingsChange> PendingChanges(int32_t row) const;
  uint32_t PresetBucketCount() const;
  ViewSettingsEntry* Entry(int32_t kind) const;

 private:
  struct Defaults {
    int32_t entryIndex = ViewSettingsKindCount;
    int32_t id = 0;
    engine::DocumentTable table;
  };
  using PresetMap = engine::HashMap<uint32_t, ViewSettingsPreset, engine::U32KeyHash>;

  using EntryOperation = void (ViewSettingsEntry::*)(const engine::DocumentTable&, int32_t, float, int32_t);
  // The change merged over its kind's defaults, for its view or both views.
  void HandToEntry(const ViewSettingsChange& change, EntryOperation operation);
  bool PushPreset(std::string_view name, float blendTime, int32_t view, int32_t changeKind);
  bool Activate(const ViewSettingsPreset& preset, float blendTime, int32_t view, int32_t changeKind);
  void QueueDefaults(int32_t kind, float blendTime, int32_t view);
  void QueuePreset(int32_t kind, const ViewSettingsPreset& preset);
  void LoadAll();
  void CreateEntries();
  const ViewSettingsPreset* StorePreset(const ViewSettingsPreset& preset);
  const ViewSettingsPreset* LoadPresetFile(std::string_view name, const std::string& path);

  std::atomic<int32_t> refCount_{1};
  std::array<Defaults, ViewSettingsKindCount> defaults_;
  std::array<std::unique_ptr<ViewSettingsEntry>, ViewSettingsKindCount> entries_;
  std::array<KindState, ViewSettingsKindCount> kinds_;
  // Scripts, engine objects and the job touch the same state from several
  // threads; the entries are called outside the lock.
  mutable std::recursive_mutex lock_;
  PresetMap presets_;
  std::array<std::vector<ViewSettingsChange>, 2> rows_;
  bool rowFullSaid_ = false;
  bool scanPending_ = true;
};

// Queued changes a row holds at most: only the module's stack has its
// second row drained (by the frame renderer), so a stack a script made
// would otherwise keep every change of those kinds it was ever given. A
// full row drops its oldest quarter; the later changes of a kind stand
// for the earlier ones.
inline constexpr size_t ViewSettingsRowCapacity = 4096;

// The module's stack; null outside InitViewSettings..ShutdownViewSettings.
extern ViewSettingsStack* GlobalViewSettings;
bool InitViewSettings();
void ShutdownViewSettings();
// The post-load callback: the global stack's Reload.
void ReloadGlobalViewSettings();
// The frame renderer's point in the frame: the global stack's row 1 (the
// kinds whose entries apply with the frame, colour grading and the settings
// record). Row 0 is the stack's own job.
void ProcessGlobalViewSettingsFrameRow();

}  // namespace render
