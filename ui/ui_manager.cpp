#include "ui/ui_manager.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/globals/config_variable.h"
#include "engine/document/member_document.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "ui/elements/ui_element.h"
#include "ui/host/ui_render_host.h"
#include "ui/ui_globals.h"
#include "ui/ui_screen_hooks.h"
#include "ui/ui_view.h"

namespace engine {

namespace {

StringVariable g_preloadFolder(InlineRegistered, "UiMovieFolder", "");

UiManager* g_manager = nullptr;

// The dependency document is outside input: its size and lists are bounded.
constexpr size_t MaxDependencyFileBytes = 1u << 20;
constexpr size_t MaxDependencyItems = 4096;
constexpr size_t MaxDependencyNameBytes = 1024;

// The handler entries of loader state 15, installed second, third, first.
constexpr UiRegistryEntry RegistryTable[3] = {{"imageLoader", 1}, {"textFormat", 2}, {"soundEvents", 3}};
constexpr UiLoaderSetting LoaderSetting = {1u, 1.0f, 4.0f};

struct CursorHooks {
  UiCursorHook hook, hookB;
  std::vector<UiCursorHook> listeners, listenersB;
};
CursorHooks& Hooks() {
  static CursorHooks* hooks = new CursorHooks();
  return *hooks;
}

// Two callables are the same when their stored bytes are.
bool SameCallable(const UiCursorHook& a, const UiCursorHook& b) { return std::memcmp(&a, &b, sizeof(UiCursorHook)) == 0; }

void ReplaceHook(UiCursorHook& stored, const UiCursorHook& hook) {
  if (SameCallable(stored, hook)) return;
  stored = hook;
}

}  // namespace

UiManager* GetUiManager() { return g_manager; }
void SetUiManager(UiManager* manager) { g_manager = manager; }
const EngineString& UiMovieDependenciesFile() { return uiMovieDependencySetting.Value(); }
void SetUiMovieDependenciesFile(std::string_view path) { uiMovieDependencySetting.SetValue(path); }
const EngineString& UiMoviePreloadFolder() { return g_preloadFolder.Value(); }
void SetUiMoviePreloadFolder(std::string_view folder) { g_preloadFolder.SetValue(folder); }

UiManager::UiManager() {
  // 1. Fields are empty; the log sink starts with its count of 1.
  logSink_ = new UiLogSink();

  // An object that cannot be had throws: what was made before it goes
  // again, as the destructor would take it, and the maker frees the
  // manager's memory.
  try {
    // 2. The dependency document.
    MutexLock hold(viewLock_);
    ReadDependencies();

    // 3. The runtime, with the heap description it expects.
    UiMovieRuntime::SetGlobalLogSink(logSink_);
    UiHeapDesc heap;
    const uint64_t fields[8] = {0, 16, 0x4000, 0x4000, 0x40000, 0, 1, 0};
    std::copy(fields, fields + 8, heap.fields);
    UiMovieRuntime::Initialize(&allocatorAdapter_, heap);

    // 4. The loader over its two first states.
    {
      UiRef<UiState> first = UiRef<UiState>::Adopt(new UiState(29));
      UiRef<UiState> opener = UiRef<UiState>::Adopt(new UiFileOpenerState());
      loader_ = new UiLoader(first.Get(), opener.Get());
    }

    // 5. File opener and clipboard.
    fileOpener_ = UiRef<UiFileOpener>::Adopt(new UiFileOpener());
    clipboard_ = UiRef<UiClipboard>::Adopt(new UiClipboard());

    // 6. Loader states, in this order.
    loader_->SetState(25, clipboard_.Get());
    loader_->SetState(12, fileOpener_.Get());
    // The runtime asks for images by URL through the image hook.
    SetUiImageHook(UiRef<UiImageHook>::Adopt(new UiImageHook()).Get());
    {
      UiRef<UiLogSink> sink = UiRef<UiLogSink>::Adopt(new UiLogSink());
      loader_->SetLogSink(sink.Get());
    }
    loader_->SetSetting(LoaderSetting);
    loader_->SetState(13, UiRef<UiState>::Adopt(new UiState(13)).Get());
    {
      UiRef<UiRegistryState> registry = UiRef<UiRegistryState>::Adopt(new UiRegistryState());
      registry->entries = {RegistryTable[1], RegistryTable[2], RegistryTable[0]};
      loader_->SetState(15, registry.Get());
    }
    loader_->SetState(41, UiRef<UiState>::Adopt(new UiState(41)).Get());
    loader_->SetState(20, UiRef<UiState>::Adopt(new UiFontLibrary()).Get());
    loader_->SetState(23, UiRef<UiState>::Adopt(new UiFontMap()).Get());

    // 7. The runtime's text-editing key handler.
    keyboardHandler_ = loader_->GetState(26);
  } catch (...) {
    Destroy();
    throw;
  }
}

UiManager::~UiManager() {
  if (loader_ != nullptr || logSink_ != nullptr) Destroy();
}

void UiManager::ReadDependencies() {
  const EngineString& file = UiMovieDependenciesFile();
  if (file.Empty()) return;
  std::vector<uint8_t> bytes;
  MemberDocument doc;
  const int64_t size = GetFileSize(file.View());
  const bool read = size >= 0 && static_cast<uint64_t>(size) <= MaxDependencyFileBytes &&
                    ReadWholeFile(file.View(), &bytes) &&
                    MemberDocument::ParseView(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), doc);
  if (!read || MemberDocument::GetType(&doc) != MemberType::Object) {
    LogDirect(0, 4, "ui", "", "movie dependency document %s not read", file.CStr());
    return;
  }
  for (size_t i = 0; i < MemberDocument::GetSize(&doc); ++i) {
    const MemberDocument* list = MemberDocument::GetMemberValue(&doc, i);
    std::vector<EngineString> items;
    const size_t count = std::min(MemberDocument::GetSize(list), MaxDependencyItems);
    if (MemberDocument::GetType(list) != MemberType::Array) continue;
    for (size_t k = 0; k < count; ++k) {
      const MemberDocument* item = MemberDocument::GetElement(list, k);
      if (MemberDocument::GetType(item) != MemberType::String) continue;
      const std::string_view text = MemberDocument::GetStringView(item);
      if (text.size() <= MaxDependencyNameBytes) items.emplace_back(text);
    }
    if (!items.empty()) dependencies_.InsertOrAssign(StripExtension(MemberDocument::GetMemberName(&doc, i)), items);
  }
}

void UiManager::ReleaseRuntimeObjects() {
  if (loader_ == nullptr) return;
  // Each view takes its own lock before the manager's: the list is read
  // under the manager's lock, the views are destroyed outside it (one may
  // take another with it, so each is looked up again).
  std::vector<std::shared_ptr<UiView*>> views;
  {
    MutexLock hold(viewLock_);
    for (UiView* view : allViews_) views.push_back(view->Anchor());
  }
  for (const std::shared_ptr<UiView*>& anchor : views) {
    if (UiView* view = *anchor) view->Destroy();
  }
  MutexLock hold(viewLock_);
  // Entries leave the maps before they go: their destructors edit the aliases.
  std::vector<UiMovieEntry*> entries;
  for (auto it = movies_.Begin(); it != movies_.End(); it = movies_.Next(it)) entries.push_back(it.node->value);
  movies_.Clear();
  releasedMovies_.Clear();
  for (UiMovieEntry* entry : entries) entry->Release();
  keyboardHandler_.Reset();
  clipboard_.Reset();
  fileOpener_.Reset();
  SetUiImageHook(nullptr);
  UiLoader* loader = loader_;
  loader_ = nullptr;
  delete loader;
}

void UiManager::Destroy() {
  // While every movie is still there: the elements' movie calls reach it.
  DetachElements(nullptr);
  ReleaseRuntimeObjects();
  if (logSink_ == nullptr) return;
  // The draw path's vertex formats are runtime objects too.
  ClearUiVertexFormats();
  UiMovieRuntime::Shutdown();
  UiMovieRuntime::SetGlobalLogSink(nullptr);
  logSink_->Release();
  logSink_ = nullptr;
  fontSourceMovie_.Clear();
  dependencies_.Clear();
  movieAliases_.Clear();
  allViews_.clear();
  activeViews_.clear();
  releasedMovies_.Clear();
  movies_.Clear();
  hook = nullptr;
  for (UiMemoryArena& entry : arenas_) {
    if (entry.arena == nullptr) continue;
    UiRuntimeHeap::UnregisterArena(entry.id);
    delete entry.arena;
    EngineFree(entry.block);
    entry = UiMemoryArena{};
  }
  arenas_.clear();
}

void UiManager::GetViewSize(int32_t (&out)[2]) const {
  out[0] = display_.viewWidth;
  out[1] = display_.viewHeight;
}
void UiManager::GetBufferSize(int32_t (&out)[2]) const {
  out[0] = display_.bufferWidth;
  out[1] = display_.bufferHeight;
}
void UiManager::GetReferenceSize(int32_t (&out)[2]) const {
  out[0] = display_.referenceWidth;
  out[1] = display_.referenceHeight;
}
void UiManager::GetViewRect(int32_t (&size)[2], int32_t (&origin)[2]) const {
  size[0] = display_.viewWidth;
  size[1] = display_.split != 0 ? display_.viewHeight / 2 : display_.viewHeight;
  origin[0] = display_.originX;
  origin[1] = display_.originY;
}

void UiManager::AddView(UiView* view) {
  MutexLock hold(viewLock_);
  allViews_.push_back(view);
}

void UiManager::RemoveView(UiView* view) {
  MutexLock hold(viewLock_);
  EraseFirstPointer(allViews_, view);
}

void UiManager::TrackElement(UiElement* element) {
  if (element == nullptr || element->trackSlot_ >= 0) return;
  element->trackSlot_ = static_cast<int32_t>(trackedElements_.size());
  trackedElements_.push_back(element);
}

void UiManager::UntrackElement(UiElement* element) {
  if (element == nullptr) return;
  const int32_t slot = element->trackSlot_;
  if (slot < 0 || slot >= TrackedElementCount() || trackedElements_[slot] != element) return;
  UiElement* last = trackedElements_.back();
  trackedElements_[slot] = last;
  last->trackSlot_ = slot;
  trackedElements_.pop_back();
  element->trackSlot_ = -1;
}

void UiManager::DetachElements(const UiMovie* movie) {
  // From the end, the count read again each step: an element detached may
  // let go of the last count of another, which then leaves the list.
  for (int32_t i = TrackedElementCount() - 1; i >= 0; --i) {
    if (i >= TrackedElementCount()) continue;
    UiElement* element = trackedElements_[i];
    if (movie == nullptr) {
      UntrackElement(element);
      element->DetachFromMovie(true);
    } else if (element->IsAttached() && element->displayValue.owner == movie) {
      element->DetachFromMovie(false);
    }
  }
}

void UiManager::ActivateView(UiView* view) {
  if (view == nullptr) return;
  MutexLock hold(viewLock_);
  if (std::find(activeViews_.begin(), activeViews_.end(), view) == activeViews_.end()) activeViews_.push_back(view);
}

void UiManager::DeactivateView(UiView* view) {
  if (view == nullptr) return;
  MutexLock hold(viewLock_);
  EraseFirstPointer(activeViews_, view);
}

void UiManager::ApplyToActiveMovies(uint32_t value) {
  MutexLock hold(viewLock_);
  for (UiView* view : activeViews_) {
    if (UiMovie* movie = view->Movie()) movie->SetControlValue(value);
  }
}

void UiManager::CreateArena(int32_t id, uint32_t size) {
  if (id < 1) return;
  if (arenas_.size() < static_cast<size_t>(id)) arenas_.resize(static_cast<size_t>(id));
  UiMemoryArena& entry = arenas_[static_cast<size_t>(id) - 1];
  if (entry.arena != nullptr) return;
  void* block = EngineAllocSecondary(size, 16);
  if (block == nullptr) return;
  entry.id = id;
  entry.block = block;
  entry.arena = new UiRuntimeArena(block, size);
  UiRuntimeHeap::RegisterArena(id, entry.arena);
}

void UiManager::DestroyArena(int32_t id) {
  if (id < 1 || static_cast<size_t>(id) > arenas_.size()) return;
  UiMemoryArena& entry = arenas_[static_cast<size_t>(id) - 1];
  if (entry.arena == nullptr || !UiRuntimeHeap::IsArenaReleasable(entry.id)) return;
  UiRuntimeHeap::UnregisterArena(entry.id);
  delete entry.arena;
  EngineFree(entry.block);
  entry = UiMemoryArena{};
}

void UiManager::RetryArenas() {
  for (size_t i = 0; i < arenas_.size(); ++i) DestroyArena(static_cast<int32_t>(i) + 1);
}

void UiManager::EnsureScreensSetUp() {
  if (screensSetUp != 0 || headless != 0) return;
  screensSetUp = 1;
  SetUpUiScreensOnce();
}

void UiManager::SetCursorHook(const UiCursorHook& hook) { ReplaceHook(Hooks().hook, hook); }
void UiManager::SetCursorHookB(const UiCursorHook& hook) { ReplaceHook(Hooks().hookB, hook); }
void UiManager::AddCursorListener(const UiCursorHook& listener) { Hooks().listeners.push_back(listener); }
void UiManager::AddCursorListenerB(const UiCursorHook& listener) { Hooks().listenersB.push_back(listener); }
void UiManager::InvokeCursorHook(int32_t kind, float x, float y) {
  if (const UiCursorHook& hook = Hooks().hook) hook(kind, x, y);
}
void UiManager::InvokeCursorHookB(int32_t kind, float x, float y) {
  if (const UiCursorHook& hook = Hooks().hookB) hook(kind, x, y);
}
const UiCursorHook& UiManager::CursorHook() { return Hooks().hook; }
const UiCursorHook& UiManager::CursorHookB() { return Hooks().hookB; }
const std::vector<UiCursorHook>& UiManager::CursorListeners() { return Hooks().listeners; }
const std::vector<UiCursorHook>& UiManager::CursorListenersB() { return Hooks().listenersB; }
void UiManager::ClearCursorHooks() {
  CursorHooks& hooks = Hooks();
  hooks.hook = nullptr;
  hooks.hookB = nullptr;
  hooks.listeners.clear();
  hooks.listenersB.clear();
}

}  // namespace engine
