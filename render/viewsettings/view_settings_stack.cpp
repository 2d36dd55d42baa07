/*
 * Keeps a stack of pushed presets for each settings kind and turns pushes, pops, forcing and
 * loading into queued changes that are applied later in batches. A name is hashed to an id, the id
 * finds a record in presets_, and the record's kind selects the state, defaults and entry to work
 * with. QueueChange sorts changes into two rows; ProcessChanges empties a row and hands its apply
 * changes, merged with the defaults, to the entries. Methods holding lock_ call others that take
 * it again, so it must be recursive. Construction loads only the defaults; preset files are
 * scanned by the first Reload that runs.
 */
#include "render/viewsettings/view_settings_stack.h"

#include <algorithm>

#include "core/jobs/job_globals.h"
#include "engine/document/document_cache.h"
#include "engine/files.h"
#include "engine/hash.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/post_load.h"
#include "engine/script/script_environment.h"
#include "platform/os/files.h"
#include "render/viewsettings/view_settings_class.h"

namespace render {

namespace {

constexpr engine::LogSite kPush(2, "viewsettings", "push {} blend {} view {}");
constexpr engine::LogSite kPop(2, "viewsettings", "pop {} blend {} view {}");
constexpr engine::LogSite kLoaded(2, "viewsettings", "preset {} loaded");
constexpr engine::LogSite kForced(2, "viewsettings", "preset {} forced");
constexpr engine::LogSite kClearForced(2, "viewsettings", "forcing of {} cleared");
constexpr engine::LogSite kRowFull(4, "viewsettings", "row {} of a view settings stack is full: its oldest changes are dropped");
constexpr engine::LogSite kClearAllForced(2, "viewsettings", "all forcing cleared");
constexpr engine::LogSite kNoKindMember(2, "viewsettings", "preset {} names no kind");
constexpr engine::LogSite kUnknownKind(2, "viewsettings", "no settings kind is named {}");
constexpr engine::LogSite kNoRoot(2, "viewsettings", "{} holds no preset table");
constexpr engine::LogSite kPresetUnread(4, "viewsettings", "preset {} not loaded: {}");
constexpr engine::LogSite kPresetOutside(4, "viewsettings",
                                         "preset {} not loaded: '{}' is not a path inside the view settings folder");
constexpr engine::LogSite kScan(2, "viewsettings", "scanning presets in {}");
constexpr engine::LogSite kRescan(2, "viewsettings", "presets already scanned; resetting");
constexpr engine::LogSite kReloadStart(2, "viewsettings", "reload started");
constexpr engine::LogSite kReloadEnd(2, "viewsettings", "reload finished");

constexpr std::string_view kKindMember = "kind";
constexpr std::string_view kPresetRoot = "preset";
const char* const kJobName = "";

// The setting is read anew at each call, so a changed folder takes effect with the next load.
std::string Folder() { return std::string(engine::ViewSettingsFolder.Value().View()); }

std::string FloatText(float v) { return std::to_string(v); }

// Preset files below the folder, sub-folders included, in sorted order. The
// depth is bounded so that a folder link cycle ends.
constexpr int32_t kMaxPresetFolderDepth = 8;
// A folder's own files come before those of its sub-folders. The start folder has depth 0; a
// folder at depth 8 still gives its files, but its sub-folders are not entered. A listing that
// fails ends only that branch and keeps what was found so far.
void CollectPresetFiles(const std::string& folder, int32_t depth, std::vector<std::string>& out) {
  for (std::string& path : engine::FindFiles(folder, "*.preset")) out.push_back(std::move(path));
  if (depth >= kMaxPresetFolderDepth) return;
  std::vector<std::string> folders;
  if (!engine::platform::ListDirectory(folder, "", engine::platform::ListDirectories, &folders)) return;
  for (const std::string& name : folders) CollectPresetFiles(engine::JoinPath(folder, name), depth + 1, out);
}

}  // namespace

ViewSettingsStack* GlobalViewSettings = nullptr;

ViewSettingsStack::ViewSettingsStack() : engine::JobNode(&kJobName, 1, false) {
  CreateEntries();
}

ViewSettingsStack::~ViewSettingsStack() = default;

void ViewSettingsStack::Release() {
  // fetch_sub returns the count before the decrement: 2 gives 1 and the object stays, 1 gives 0
  // and it is deleted. The stack must therefore come from new, and a caller may not touch it after
  // giving up its reference.
  if (refCount_.fetch_sub(1) - 1 < 1) delete this;
}

void ViewSettingsStack::Run() { ProcessChanges(0); }

void ViewSettingsStack::CreateEntries() {
  // An entry must exist before its defaults load, because LoadDefaults takes the file name from
  // the entry. Kinds 0 to 50 all have a class, so no slot stays null and later code uses entries_
  // without a null check.
  for (int32_t k = 0; k < ViewSettingsKindCount; ++k) entries_[k] = CreateViewSettingsEntry(k);
  for (int32_t k = 0; k < ViewSettingsKindCount; ++k) LoadDefaults(k);
}

void ViewSettingsStack::LoadDefaults(int32_t kind) {
  if (kind < 0 || kind >= ViewSettingsKindCount) return;
  const std::string path = engine::JoinPath(Folder(), "defaults",
                                            std::string(entries_[kind]->GetName()) + std::string(PresetFileSuffix));
  // The file is read before the lock is taken, so other threads wait only for the assignment. The
  // slot carries the kind number as its preset id, and that is the id an entry receives when
  // defaults are applied.
  engine::DocumentTable table = engine::DocumentCache::LoadTable(path);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  defaults_[kind] = Defaults{kind, kind, table};
}

// Hashing the normalized name makes "Night\Rain" and "night/rain" the same preset. In activeId and
// forcedId the value 0 means that there is none.
int32_t ViewSettingsStack::PresetIdOfName(std::string_view name) {
  const std::string normalized = NormalizeViewSettingsName(name);
  return static_cast<int32_t>(engine::HashData(0, normalized.data(), normalized.size()));
}

// The pointer leads into presets_ and the lock is released on return. A caller that reads the
// record must hold lock_ itself around the call and the use, as the methods below do.
const ViewSettingsPreset* ViewSettingsStack::FindPresetById(int32_t id) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return presets_.FindValue(static_cast<uint32_t>(id));
}

const ViewSettingsPreset* ViewSettingsStack::FindPreset(std::string_view name) const {
  return FindPresetById(PresetIdOfName(name));
}

bool ViewSettingsStack::HasPreset(std::string_view name) const { return FindPreset(name) != nullptr; }

const ViewSettingsPreset* ViewSettingsStack::StorePreset(const ViewSettingsPreset& preset) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // A preset whose id is already present is replaced, which is how loading a name again updates
  // its table.
  auto result = presets_.InsertOrAssign(static_cast<uint32_t>(preset.id), preset);
  if (result.it.node == nullptr) return nullptr;
  // The map grows once it is more than half full, whichever bucket the
  // insert landed in.
  const uint32_t buckets = presets_.BucketCount();
  // With 11 buckets a sixth preset gives 12 > 11 and grows the map, while a fifth gives 10 and
  // does not. The count is widened to 64 bits so that doubling it cannot wrap.
  if (static_cast<uint64_t>(presets_.Count()) * 2 > buckets) {
    presets_.Rehash(engine::NextPrime(buckets < PresetMap::SmallBucketLimit ? 4 * buckets : 2 * buckets));
  }
  // Looked up again instead of using the insert's iterator, since a rehash may have happened in
  // between.
  return presets_.FindValue(static_cast<uint32_t>(preset.id));
}

// The table itself must say which kind it belongs to. Without a kind member, or with a name no
// kind has, nothing is stored and null is returned, so records in presets_ hold a kind that can
// index the per-kind arrays.
const ViewSettingsPreset* ViewSettingsStack::RegisterPreset(std::string_view name, const engine::DocumentTable& table) {
  engine::DocumentNode member = table.GetChild(kKindMember);
  if (!member.HasValue()) {
    kNoKindMember.Log({name});
    return nullptr;
  }
  const engine::EngineString text = member.GetString();
  const int32_t kind = EntryIndexByName(text.View());
  if (kind < 0) {
    kUnknownKind.Log({text.View()});
    return nullptr;
  }
  return StorePreset(ViewSettingsPreset{kind, PresetIdOfName(name), table});
}

bool ViewSettingsStack::Push(std::string_view name, float blendTime, int32_t view) {
  return PushPreset(name, blendTime, view, ViewSettingsChange::ApplyKind);
}

bool ViewSettingsStack::PushAlternate(std::string_view name, float blendTime, int32_t view) {
  return PushPreset(name, blendTime, view, ViewSettingsChange::ApplyAlternateKind);
}

// A preset enters its kind's stack once, at the front. Pushing it again neither moves nor
// duplicates it, but still activates it with the new blend time and view. False means either an
// unknown name or a kind that is being forced.
bool ViewSettingsStack::PushPreset(std::string_view name, float blendTime, int32_t view, int32_t changeKind) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const ViewSettingsPreset* found = FindPreset(name);
  if (found == nullptr) return false;
  const ViewSettingsPreset preset = *found;
  KindState& state = kinds_[preset.entryIndex];
  if (std::find(state.stack.begin(), state.stack.end(), preset.id) == state.stack.end()) {
    kPush.Log({name, FloatText(blendTime), std::to_string(view)});
    ++state.depth;
    state.stack.insert(state.stack.begin(), preset.id);
  }
  return Activate(preset, blendTime, view, changeKind);
}

// The active id is recorded even while another preset is forced, so that clearing the force can
// return to it. In that case no apply change is queued and the result is false, which Push and Pop
// pass on to their callers.
bool ViewSettingsStack::Activate(const ViewSettingsPreset& preset, float blendTime, int32_t view, int32_t changeKind) {
  KindState& state = kinds_[preset.entryIndex];
  const int32_t previous = state.activeId;
  state.activeId = preset.id;
  bool result = false;
  if (state.forcedId == 0) {
    QueueChange(ViewSettingsChange{changeKind, view, blendTime, preset.entryIndex, preset.id, preset.table});
    result = true;
  }
  if (previous != preset.id) PostChangeNotice();
  return result;
}

bool ViewSettingsStack::PostChangeNotice() {
  QueueChange(ViewSettingsChange{ViewSettingsChange::NoticeKind, -1, 0.0f, ViewSettingsKindCount, 0, {}});
  return true;
}

// With C, B, A on the stack, C in front, popping C activates B, while popping A only removes it
// and queues nothing. Popping the last one returns the kind to its defaults, unless a preset is
// forced. A known preset that is not on the stack still gives true.
bool ViewSettingsStack::Pop(std::string_view name, float blendTime, int32_t view) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const ViewSettingsPreset* found = FindPreset(name);
  if (found == nullptr) return false;
  const ViewSettingsPreset preset = *found;
  kPop.Log({name, FloatText(blendTime), std::to_string(view)});
  KindState& state = kinds_[preset.entryIndex];
  if (state.stack.empty()) return true;
  if (state.stack.front() == preset.id) {
    state.stack.erase(state.stack.begin());
    --state.depth;
    if (!state.stack.empty()) {
      const ViewSettingsPreset* top = FindPresetById(state.stack.front());
      // The stack keeps ids only, not how each preset was pushed, so the uncovered one is applied
      // with ApplyKind even if it came from PushAlternate.
      if (top != nullptr) return Activate(*top, blendTime, view, ViewSettingsChange::ApplyKind);
      return true;
    }
    state.activeId = 0;
    if (state.forcedId == 0) QueueDefaults(preset.entryIndex, blendTime, view);
    PostChangeNotice();
    return true;
  }
  auto it = std::find(state.stack.begin(), state.stack.end(), preset.id);
  if (it != state.stack.end()) {
    state.stack.erase(it);
    --state.depth;
  }
  return true;
}

void ViewSettingsStack::QueueDefaults(int32_t kind, float blendTime, int32_t view) {
  const Defaults& slot = defaults_[kind];
  QueueChange(ViewSettingsChange{ViewSettingsChange::ApplyKind, view, blendTime, slot.entryIndex, slot.id, slot.table});
}

// View -1 and blend time 0 address both views without a blend, whatever the original push asked
// for.
void ViewSettingsStack::QueuePreset(int32_t kind, const ViewSettingsPreset& preset) {
  QueueChange(ViewSettingsChange{ViewSettingsChange::ApplyKind, -1, 0.0f, kind, preset.id, preset.table});
}

const ViewSettingsPreset* ViewSettingsStack::LoadPresetFile(std::string_view name, const std::string& path) {
  // The path comes from a script: it names a file below the view settings
  // folder, and one that would leave it (absolute, or climbing out with
  // "..") is refused, so a script reads no file outside the settings.
  if (!engine::IsContainedPath(path)) {
    kPresetOutside.Log({name, path});
    return nullptr;
  }
  std::string why;
  engine::DocumentTable table = engine::DocumentCache::LoadTableFromText(engine::JoinPath(Folder(), path), &why);
  if (table.IsNull()) {
    kPresetUnread.Log({name, why});
    return nullptr;
  }
  // The table is registered as it was read, so the kind member is expected at its top level. The
  // folder scan in LoadAll instead steps into the kPresetRoot table first.
  return RegisterPreset(name, table);
}

// Loading does not push. The new table is queued only if it matters now: a forced preset of the
// kind is queued again, looked up after the store so that it has the new table if it is the one
// just loaded; otherwise the loaded preset is queued if it is the active one.
bool ViewSettingsStack::LoadPreset(std::string_view name, const std::string& path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const ViewSettingsPreset* record = LoadPresetFile(name, path);
  if (record == nullptr) return false;
  const ViewSettingsPreset preset = *record;
  kLoaded.Log({name});
  const KindState& state = kinds_[preset.entryIndex];
  if (state.forcedId != 0) {
    const ViewSettingsPreset* forced = FindPresetById(state.forcedId);
    if (forced != nullptr) QueuePreset(preset.entryIndex, *forced);
  } else if (preset.id == state.activeId) {
    QueuePreset(preset.entryIndex, preset);
  }
  return true;
}

bool ViewSettingsStack::ForcePreset(std::string_view name, const std::string& path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const ViewSettingsPreset* record = LoadPresetFile(name, path);
  if (record == nullptr) return false;
  const ViewSettingsPreset preset = *record;
  kForced.Log({name});
  // Only forcedId changes; the stack and the active id stay, and pushes and pops go on updating
  // them underneath. Forcing a second preset of the same kind replaces the first.
  kinds_[preset.entryIndex].forcedId = preset.id;
  QueuePreset(preset.entryIndex, preset);
  return true;
}

// Goes back to whatever is active by now, which may differ from what was active when the force
// began, or to the defaults if nothing is. This is queued even when nothing was forced.
bool ViewSettingsStack::ClearForced(std::string_view kindName) {
  const int32_t kind = EntryIndexByName(kindName);
  if (kind < 0) return false;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  kClearForced.Log({kindName});
  KindState& state = kinds_[kind];
  state.forcedId = 0;
  if (state.activeId != 0) {
    const ViewSettingsPreset* active = FindPresetById(state.activeId);
    if (active != nullptr) QueuePreset(kind, *active);
  } else {
    QueueDefaults(kind, 0.0f, -1);
  }
  return true;
}

bool ViewSettingsStack::ClearAllForced() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  kClearAllForced.Log();
  for (int32_t kind = 0; kind < ViewSettingsKindCount; ++kind) {
    KindState& state = kinds_[kind];
    // Unlike ClearForced, kinds without a forced preset are left alone and queue nothing.
    if (state.forcedId == 0) continue;
    state.forcedId = 0;
    if (state.activeId != 0) {
      const ViewSettingsPreset* active = FindPresetById(state.activeId);
      if (active == nullptr) continue;
      const int32_t previous = state.activeId;
      state.activeId = active->id;
      QueuePreset(kind, *active);
      if (active->id != previous) PostChangeNotice();
    } else {
      QueueDefaults(kind, 0.0f, -1);
    }
  }
  return true;
}

void ViewSettingsStack::QueueChange(const ViewSettingsChange& change) {
  int32_t row = 0;
  if (change.kind != ViewSettingsChange::NoticeKind && change.entryIndex >= 0 &&
      change.entryIndex < ViewSettingsKindCount) {
    // Row 1 is used only when the entry answers exactly 1; any other answer, and a notice, goes to
    // row 0. This keeps the index within the two rows.
    row = entries_[change.entryIndex]->GetRow(change) == 1 ? 1 : 0;
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<ViewSettingsChange>& queued = rows_[row];
  if (queued.size() >= ViewSettingsRowCapacity) {
    if (!rowFullSaid_) {
      kRowFull.LogInt(row);
      rowFullSaid_ = true;
    }
    // Dropping a quarter at once makes room for many pushes, so a full row does not shift its
    // contents each time. With a capacity of 400, the oldest 100 would go. The log line is written
    // once for both rows together.
    queued.erase(queued.begin(), queued.begin() + ViewSettingsRowCapacity / 4);
  }
  queued.push_back(change);
}

void ViewSettingsStack::ApplyChangeNow(const ViewSettingsChange& change) {
  if (change.table.IsNull()) return;
  HandToEntry(change, &ViewSettingsEntry::Apply);
}

void ViewSettingsStack::ApplyAlternateChangeNow(const ViewSettingsChange& change) {
  HandToEntry(change, &ViewSettingsEntry::ApplyAlternate);
}

void ViewSettingsStack::HandToEntry(const ViewSettingsChange& change, EntryOperation operation) {
  if (change.entryIndex < 0 || change.entryIndex >= ViewSettingsKindCount) return;
  engine::DocumentTable merged = change.table;
  // The table starts as the preset's and the defaults are merged in afterwards, with false so that
  // values the preset sets are kept.
  merged.CopyContentsFrom(defaults_[change.entryIndex].table, false);
  ViewSettingsEntry* entry = entries_[change.entryIndex].get();
  for (int32_t view = 0; view < 2; ++view) {
    // View -1 reaches views 0 and 1, view 1 only the second, and any other number reaches none.
    if (change.view == -1 || change.view == view) (entry->*operation)(merged, view, change.blendTime, change.presetId);
  }
}

void ViewSettingsStack::ProcessChanges(int32_t row) {
  if (row < 0 || row > 1) return;
  // Taken out under the lock, so that scripts and engine objects may keep
  // queueing while the entries run.
  std::vector<ViewSettingsChange> changes;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The swap leaves the row empty, so a change queued while the entries run waits for the next
    // call. The batch is applied in queue order, which lets a later change to the same kind and
    // view have the last word.
    changes.swap(rows_[row]);
  }
  for (const ViewSettingsChange& change : changes) {
    if (change.kind == ViewSettingsChange::ApplyKind) ApplyChangeNow(change);
    else if (change.kind == ViewSettingsChange::ApplyAlternateKind) ApplyAlternateChangeNow(change);
  }
}

void ViewSettingsStack::Reload() {
  if (engine::MinimalMode.Value()) return;
  kReloadStart.Log();
  LoadAll();
  kReloadEnd.Log();
}

void ViewSettingsStack::LoadAll() {
  // The folder is scanned once per stack. Later reloads only reset the kinds, so a preset file
  // added after the scan comes in through LoadPreset or ForcePreset.
  if (!scanPending_) {
    kRescan.Log();
    ResetAll();
    return;
  }
  const std::string folder = engine::JoinPath(Folder(), "presets");
  kScan.Log({folder});
  std::vector<std::string> files;
  CollectPresetFiles(folder, 0, files);
  for (const std::string& path : files) {
    engine::DocumentTable child = engine::DocumentCache::LoadTable(path).GetTable(kPresetRoot);
    if (child.IsNull()) {
      kNoRoot.Log({path});
      continue;
    }
    // The preset name is the path below the folder without the suffix: for folder "vs/presets",
    // the file "night/rain" plus suffix in it becomes "night/rain". The extra 1 skips the
    // separator.
    std::string relative = path.substr(std::min(path.size(), folder.size() + 1));
    relative.resize(relative.size() - PresetFileSuffix.size());
    RegisterPreset(relative, child);
  }
  scanPending_ = false;
  ResetAll();
}

void ViewSettingsStack::ResetAll() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (int32_t kind = 0; kind < ViewSettingsKindCount; ++kind) {
    if (kind == GenericViewSettingsKind) continue;
    // Pushed, active and forced ids are all forgotten, while the records in presets_ stay and can
    // be pushed again. The generic kind is passed over: it keeps its state and gets no defaults
    // queued.
    kinds_[kind] = KindState{};
    QueueDefaults(kind, 0.0f, -1);
  }
}

ViewSettingsStack::KindState ViewSettingsStack::GetKindState(int32_t kind) const {
  if (kind < 0 || kind >= ViewSettingsKindCount) return {};
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return kinds_[kind];
}

// Returns a copy and leaves the row queued, unlike ProcessChanges. A row other than 0 or 1 gives
// an empty list.
std::vector<ViewSettingsChange> ViewSettingsStack::PendingChanges(int32_t row) const {
  if (row < 0 || row > 1) return {};
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return rows_[row];
}

uint32_t ViewSettingsStack::PresetBucketCount() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return presets_.BucketCount();
}

// The stack keeps ownership, so the pointer is valid only as long as the stack lives.
ViewSettingsEntry* ViewSettingsStack::Entry(int32_t kind) const {
  return kind >= 0 && kind < ViewSettingsKindCount ? entries_[kind].get() : nullptr;
}

void ReloadGlobalViewSettings() {
  if (GlobalViewSettings != nullptr) GlobalViewSettings->Reload();
}

void ProcessGlobalViewSettingsFrameRow() {
  // Row 1 is drained here, row 0 by the job's Run.
  if (GlobalViewSettings != nullptr) GlobalViewSettings->ProcessChanges(1);
}

bool InitViewSettings() {
  ViewSettingsStack* previous = GlobalViewSettings;
  // The new stack is in place before the old one is released, so the global does not point at a
  // deleted stack in between.
  GlobalViewSettings = new ViewSettingsStack();
  if (previous != nullptr) previous->Release();
  engine::AddPostLoadCallback(&ReloadGlobalViewSettings);
  RegisterViewSettingsClass(engine::GetScriptEnvironment());
  return true;
}

void ShutdownViewSettings() {
  // The callback goes first and the global is cleared before the release, so a later reload or
  // frame call finds null and does nothing. The stack itself lives on if someone else still holds
  // a reference.
  engine::RemovePostLoadCallback(&ReloadGlobalViewSettings);
  ReleaseViewSettingsClass(engine::GetScriptEnvironment());
  ViewSettingsStack* stack = GlobalViewSettings;
  GlobalViewSettings = nullptr;
  if (stack != nullptr) stack->Release();
}

}  // namespace render
