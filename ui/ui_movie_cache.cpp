// The movie cache of the UI manager: definitions loaded once and shared by
// every view that shows them, released when the last instance is gone, the
// per-frame update of the views, and the font operations.
#include <algorithm>
#include <memory>

#include "engine/files.h"
#include "engine/log.h"
#include "script/values/script_promise.h"
#include "ui/ui_manager.h"
#include "ui/ui_movie_list.h"
#include "ui/ui_runtime_hooks.h"
#include "ui/ui_view.h"

namespace engine {

namespace {

// The fixed parts of an instance's creation record.
constexpr float CreationBlockA[4] = {0, 0, 1, 1};
constexpr float CreationBlockB[4] = {1, 1, 1, 1};
constexpr float CreationTimeScale = 1.0f;

// Either of the two low bits pauses the views: flags of 2 give 2 & 3 = 2, paused, while 4 gives 0,
// not paused.
bool Paused(const UiManager& manager) { return (manager.pauseFlags & 3u) != 0; }

// The focused view, then every other active visible view, each under its
// own lock and then the manager's: the order every holder of both keeps.
// The set is read under the manager's lock; each view is called only when,
// with both locks held, it still exists and is still shown (an earlier
// call, or another thread, may close, hide or destroy it meanwhile).
// Without a focused view nothing is called when `needsFocused`.
template <class F>
void ForEachShownView(UiManager& manager, bool needsFocused, F&& f) {
  std::vector<UiPickedView> picked;
  {
    MutexLock hold(manager.ViewLock());
    UiView* focused = manager.focusedView;
    if (focused == nullptr && needsFocused) return;
    if (focused != nullptr) picked.emplace_back(*focused);
    for (UiView* view : manager.ActiveViews()) {
      // The focused view is already first in the list, so it is left out here and no view is
      // called twice in a pass.
      if (view != focused && view->visible != 0) picked.emplace_back(*view);
    }
  }
  for (const UiPickedView& entry : picked) {
    UiViewManagerLock hold(entry.Lock());
    UiView* view = entry.Get();
    if (view == nullptr) continue;
    const std::vector<UiView*>& active = manager.ActiveViews();
    // Focus is read again here, so a view that an earlier call has focused passes too. The focused
    // view needs neither visibility nor a place among the active views; the others need both.
    if (view == manager.focusedView ||
        (view->visible != 0 && std::find(active.begin(), active.end(), view) != active.end())) {
      f(view);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Entries

UiMovieEntry::UiMovieEntry(UiRef<UiMovieDef> definition, std::string_view key, std::string_view path)
    : definition_(std::move(definition)), key_(key), path_(path) {}

UiMovieEntry::~UiMovieEntry() {
  if (UiManager* manager = GetUiManager()) {
    // An alias goes only if it still leads to this entry's key. When another movie has since
    // exported the same name, OnExport has pointed the alias at that movie, and it must survive
    // this destructor.
    for (const EngineString& name : exports_) {
      const EngineString* mapped = manager->MovieAliases().FindValue(name.View());
      if (mapped != nullptr && *mapped == key_) manager->MovieAliases().EraseKey(name.View());
    }
  }
  // The definition can outlive the entry when others hold references to it, so the listener has to
  // go before the reference is dropped. Otherwise the definition would keep a pointer to a
  // destroyed entry.
  if (definition_) definition_->RemoveListener(this);
  definition_.Reset();
  unloaded_.Resolve(UiValue::Null());
  WeakRefBlock::DetachTarget(&weak_);
}

// The cache map stores plain pointers, so ReleaseMovie and PurgeMovies call this by hand after
// erasing the key. The entry may be gone when it returns.
void UiMovieEntry::Release() {
  if (AtomicDecrement(&count_) <= 0) delete this;
}

// Moves the entry from Loading to Loaded at most once, so the promise is resolved and the listener
// added a single time. While the loader still reports the file as not loaded nothing changes, and
// the call can be repeated.
void UiMovieEntry::CheckLoaded() {
  UiManager* manager = GetUiManager();
  if (state_ != Loading || manager == nullptr || manager->Loader() == nullptr) return;
  if (!manager->Loader()->IsLoaded(path_.View())) return;
  state_ = Loaded;
  loaded_.Resolve(UiValue::Null());
  Watch();
}

void UiMovieEntry::WaitForLoad() {
  if (state_ != Loading || !definition_) return;
  definition_->WaitForLoad(0);
  CheckLoaded();
}

void UiMovieEntry::Watch() {
  if (definition_) definition_->AddListener(this, UiDefinitionListener::ExportMask);
}

void UiMovieEntry::OnExport(uint32_t typeCode, const char* name) {
  // Only codes whose bits above the low byte equal 0x84 count: 0x8412 >> 8 is 0x84 and passes,
  // 0x8512 >> 8 is 0x85 and is ignored.
  if (name == nullptr || (typeCode >> 8) != 0x84) return;
  const std::string_view text(name);
  // The names stay sorted and unique, so a repeated export adds nothing to the list. The alias
  // below is written each time, so the last movie to export a name owns it.
  auto it = std::lower_bound(exports_.begin(), exports_.end(), text,
                             [](const EngineString& a, std::string_view b) { return a.Less(b); });
  if (it == exports_.end() || !(*it == text)) exports_.insert(it, EngineString(text));
  if (UiManager* manager = GetUiManager()) manager->MovieAliases().InsertOrAssign(EngineString(text), key_);
}

void UiMovieEntry::OnReleased() {
  if (state_ != Loaded) return;
  // The state changes before the call because ReleaseMovie may delete this entry; no member may be
  // touched after it. A second notice finds the state no longer Loaded and does nothing.
  state_ = Released;
  if (UiManager* manager = GetUiManager()) manager->ReleaseMovie(key_.View());
}

// ---------------------------------------------------------------------------
// Names

EngineString UiManager::StripExtension(std::string_view name) {
  // The extension is the file name's: a '.' in a folder of the path ("./ui",
  // "run/ui.d") would give every movie there the same key.
  const size_t slash = name.rfind('/');
  // The search starts after the last '/' and stops at the first separator: in "run/ui.d/map.a.b"
  // the slash is at 8 and the dot found at 12, which gives "run/ui.d/map".
  const size_t dot = name.find(ExtensionSeparator, slash == std::string_view::npos ? 0 : slash + 1);
  return EngineString(dot == std::string_view::npos ? name : name.substr(0, dot));
}

EngineString UiManager::EnsureMovieSuffix(std::string_view name) {
  EngineString path(name);
  if (!path.EndsWith(MovieSuffix)) path.Append(MovieSuffix);
  return path;
}

// ---------------------------------------------------------------------------
// Cache

WeakRef UiManager::FindOrLoadMovie(std::string_view name, int32_t loadArgument, bool wait) {
  // CreateMovieInstance, RegisterScreen and others call this with viewLock_ already held, so the
  // lock has to allow the same thread to take it again.
  MutexLock hold(viewLock_);
  WeakRef result;
  const EngineString key = StripExtension(name);
  // A hit returns the entry as it is: the load argument and `wait` have no effect on it, and it
  // may still be Loading. CreateMovieInstance therefore checks the state itself.
  if (UiMovieEntry** cached = movies_.FindValue(key.View())) {
    result.Assign(*cached);
    return result;
  }
  if (loader_ == nullptr) return result;
  const EngineString path = EnsureMovieSuffix(name);
  UiRef<UiMovieDef> def =
      loader_->CreateMovie(path.View(), wait ? UiLoader::WaitForCompletion : UiLoader::NoWait, loadArgument);
  if (!def) {
    LogDirect(0, 5, "ui", "", "movie %.*s cannot be loaded", static_cast<int>(name.size()), name.data());
    return result;
  }
  auto* entry = new UiMovieEntry(std::move(def), key.View(), path.View());
  // From here the map's plain pointer stands for the entry's first reference. If the insert gives
  // no node, nobody else would drop that reference, so it is released at once.
  if (!movies_.InsertOrAssign(key, entry).it.node) {
    entry->Release();
    return result;
  }
  entry->CheckLoaded();
  result.Assign(entry);
  return result;
}

WeakRef UiManager::FindMovie(std::string_view name) {
  MutexLock hold(viewLock_);
  WeakRef result;
  if (UiMovieEntry** cached = movies_.FindValue(StripExtension(name).View())) result.Assign(*cached);
  return result;
}

// The url alone picks the movie; the name appears only in a log line. The lock is held throughout,
// so the plain entry pointer taken from the weak reference cannot be released by another thread's
// ReleaseMovie or PurgeMovies meanwhile.
UiRef<UiMovie> UiManager::CreateMovieInstance(std::string_view name, std::string_view url, int32_t loadArgument) {
  MutexLock hold(viewLock_);
  EnsureScreensSetUp();
  const EngineString key = StripExtension(url);
  WeakRef ref = FindOrLoadMovie(key.View(), loadArgument, true);
  auto* entry = ref.GetAs<UiMovieEntry>();
  if (entry == nullptr) {
    LogDirect(0, 5, "ui", "", "no cached movie %s", key.CStr());
    return nullptr;
  }
  if (entry->GetState() == UiMovieEntry::Loading) entry->WaitForLoad();
  UiInstanceRecord record;
  std::copy(CreationBlockA, CreationBlockA + 4, record.blockA);
  std::copy(CreationBlockB, CreationBlockB + 4, record.blockB);
  record.loadArgument = loadArgument;
  record.timeScale = CreationTimeScale;
  UiRef<UiMovie> movie = entry->Definition()->CreateInstance(record);
  if (!movie) {
    LogDirect(0, 5, "ui", "", "movie %.*s (%s) has no instance", static_cast<int>(name.size()), name.data(),
              key.CStr());
    return nullptr;
  }
  movie->SetFloatProperty(0, 0.0f);
  movie->SetIntProperty(0, 4);
  movie->Advance(0.0f, 0, true);
  return movie;
}

// Drops a movie once the entry holds the only reference to its definition. With a count of 3 the
// key is parked in releasedMovies_ instead, and the movie stays in the cache, where lookups still
// find it. Each Update tries again until the count is 1.
void UiManager::ReleaseMovie(std::string_view key) {
  MutexLock hold(viewLock_);
  UiMovieEntry** cached = movies_.FindValue(key);
  if (cached != nullptr) {
    UiMovieEntry* entry = *cached;
    if (entry->Definition() == nullptr || entry->Definition()->RefCount() == 1) {
      // The key may be a view of the entry's own text, as it is when OnReleased calls, so both
      // erasures must come before the release that can delete the entry.
      releasedMovies_.EraseKey(key);
      movies_.EraseKey(key);
      entry->Release();
    } else if (releasedMovies_.FindValue(key) == nullptr) {
      WeakRef weak;
      weak.Assign(entry);
      releasedMovies_.InsertOrAssign(EngineString(key), weak);
    }
  }
  RetryArenas();
}

void UiManager::FlushReleasedMovies() {
  MutexLock hold(viewLock_);
  // Keys are copied out first because ReleaseMovie erases from releasedMovies_, which would
  // disturb a walk still under way.
  std::vector<EngineString> alive, dead;
  for (auto it = releasedMovies_.Begin(); it != releasedMovies_.End(); it = releasedMovies_.Next(it)) {
    (it.node->value.IsAlive() ? alive : dead).push_back(it.node->key);
  }
  // A weak target that died elsewhere leaves nothing to retry.
  for (const EngineString& key : dead) releasedMovies_.EraseKey(key.View());
  for (const EngineString& key : alive) ReleaseMovie(key.View());
}

// Parked movies are retried even when paused or without a focused view. A pause does not skip the
// views: those with autoUpdate are still called, with the advance flag false.
void UiManager::Update(float dt) {
  FlushReleasedMovies();
  const bool advance = !Paused(*this);
  ForEachShownView(*this, true, [&](UiView* view) {
    if (view->autoUpdate != 0) view->Advance(dt, 0, advance);
  });
}

void UiManager::UpdateGlobal(float dt) {
  if (UiManager* manager = GetUiManager()) manager->Update(dt);
}

// Unlike Update and DrawViews, this pass ignores the pause flags and runs without a focused view.
void UiManager::UpdateViews(float dt) {
  ForEachShownView(*this, false, [&](UiView* view) {
    if (view->autoUpdate != 0) view->Update(dt);
  });
}

void UiManager::UpdateViewsOf(UiManager* manager, float dt) {
  if (manager != nullptr) manager->UpdateViews(dt);
}

void UiManager::DrawViews() {
  if (Paused(*this)) return;
  ForEachShownView(*this, true, [](UiView* view) { view->Draw(); });
}

void UiManager::DrawViewsOf(UiManager* manager) {
  if (manager != nullptr) manager->DrawViews();
}

void UiManager::PurgeMovies() {
  MutexLock hold(viewLock_);
  // Nothing here sets this back, so after a purge IsMovieLoadable answers true only for movies
  // that are in the cache.
  requireCached = 1;
  std::vector<EngineString> doomed;
  for (auto it = movies_.Begin(); it != movies_.End(); it = movies_.Next(it)) {
    UiMovieEntry* entry = it.node->value;
    // The marker may stand anywhere in the key. A marked movie whose definition is referenced
    // elsewhere is kept, and it is not parked for a later try.
    if (it.node->key.Find(PurgeMarker) >= 0 && (entry->Definition() == nullptr || entry->Definition()->RefCount() == 1)) {
      doomed.push_back(it.node->key);
    }
  }
  for (const EngineString& key : doomed) {
    // The pointer has to be read before the key is erased, since the map holds the only record of
    // it here.
    UiMovieEntry** cached = movies_.FindValue(key.View());
    UiMovieEntry* entry = cached != nullptr ? *cached : nullptr;
    movies_.EraseKey(key.View());
    releasedMovies_.EraseKey(key.View());
    if (entry != nullptr) entry->Release();
  }
}

bool UiManager::IsMovieLoadable(std::string_view name) {
  if (requireCached == 0) return true;
  MutexLock hold(viewLock_);
  return movies_.FindValue(StripExtension(name).View()) != nullptr;
}

// Paths are appended, so what the caller's list already holds stays in front.
void UiManager::ListMovies(std::vector<EngineString>* out) {
  if (out == nullptr) return;
  MutexLock hold(viewLock_);
  for (auto it = movies_.Begin(); it != movies_.End(); it = movies_.Next(it)) out->push_back(it.node->value->Path());
}

// The result is a plain pointer without a count of its own; it is good only as long as the cache
// keeps the entry.
UiMovieEntry* UiManager::LoadMovieRecord(std::string_view name) {
  MutexLock hold(viewLock_);
  auto* entry = FindOrLoadMovie(name, 0, true).GetAs<UiMovieEntry>();
  return entry != nullptr && entry->Definition() != nullptr ? entry : nullptr;
}

// A record goes from 0 to 1 here, with a new promise, and from 1 to 2 in ActivateMovie, which
// resolves it. Calls out of that order return false, so one promise is made and resolved once.
bool UiManager::StartMovieRecord(UiMovieEntry* record) {
  if (record == nullptr || record->recordState != 0) return false;
  record->recordState = 1;
  NewScriptPromise(&record->pendingActivation);
  return true;
}

bool UiManager::ActivateMovie(std::string_view name) {
  MutexLock hold(viewLock_);
  UiMovieEntry** cached = movies_.FindValue(StripExtension(name).View());
  if (cached == nullptr || (*cached)->recordState != 1) return false;
  UiMovieEntry* record = *cached;
  // The state moves on before the promise is resolved, so a nested call for the same movie is
  // refused.
  record->recordState = 2;
  ResolveScriptPromise(record->pendingActivation, ScriptValue::FromObject(nullptr));
  return true;
}

bool UiManager::SetMemoryFile(std::string_view name, const uint8_t* data, size_t size) {
  return fileOpener_ && fileOpener_->SetMemoryFile(name, data, size);
}

void UiManager::EraseMemoryFile(std::string_view name) {
  if (fileOpener_) fileOpener_->EraseMemoryFile(name);
}

bool UiManager::HasMemoryFile(std::string_view name) const { return fileOpener_ && fileOpener_->HasMemoryFile(name); }

void UiManager::PreloadMovies() {
  if (preloaded != 0) return;
  // Set before the checks below, so a headless run, an empty folder name or an unreadable folder
  // also uses up the single pass.
  preloaded = 1;
  if (headless != 0 || UiMoviePreloadFolder().Empty()) return;
  const UiMovieList list{UiMoviePreloadFolder()};
  // The game's UI layer reads the list while it is up (it makes its start
  // view from it); a copy of the handler, which may replace itself.
  const Callable<bool(const UiMovieList&)> handler = GetUiRuntimeHooks().movieListHandler;
  if (handler) {
    handler(list);
    return;
  }
  UiMovieListReader reader;
  if (!reader.Open(list)) {
    LogDirect(0, 4, "ui", "", "the movie folder %s cannot be read", list.folder.CStr());
    return;
  }
  UiMovieListEntry entry;
  while (reader.Next(&entry)) {
    RegisterScreen(entry.path.View());
    entry.Trim();
  }
}

void UiManager::PreloadFolder(std::string_view pattern) {
  for (const std::string& file : FindFiles(pattern)) RegisterScreen(file);
}

// True means the movie was newly cached. One that was already there and one that cannot be loaded
// both give false.
bool UiManager::RegisterScreen(std::string_view path) {
  MutexLock hold(viewLock_);
  if (FindMovie(StripExtension(path).View()).IsAlive()) return false;
  return FindOrLoadMovie(path, 0, true).IsAlive();
}

UiDependencyList UiManager::GetDependencies(std::string_view name) {
  MutexLock hold(viewLock_);
  const std::vector<EngineString>* list = dependencies_.FindValue(StripExtension(name).View());
  if (list == nullptr || list->empty()) return UiDependencyList{};
  return UiDependencyList{list->data(), static_cast<int32_t>(list->size())};
}

// ---------------------------------------------------------------------------
// Fonts

void UiManager::SetFontSourceMovie(std::string_view name) {
  if (!IsMovieLoadable(name)) return;
  MutexLock hold(viewLock_);
  // Naming the current source again only looks it up. If it has left the cache meanwhile, it is
  // not loaded again and the call ends with the log line.
  WeakRef ref = fontSourceMovie_ == name ? FindMovie(name) : FindOrLoadMovie(name, 0, true);
  auto* entry = ref.GetAs<UiMovieEntry>();
  if (entry == nullptr || loader_ == nullptr) {
    LogDirect(0, 5, "ui", "", "font source movie %.*s not found", static_cast<int>(name.size()), name.data());
    return;
  }
  UiRef<UiFontLibrary> library = UiRef<UiFontLibrary>::Adopt(new UiFontLibrary());
  library->AddFontsFrom(entry->Definition(), 1);
  loader_->SetState(20, library.Get());
  // State 20 holds the font library and state 23 the name map that MapFont and FindFontLocked
  // read. The new map starts without the earlier mappings, so MapFont calls belong after this one.
  loader_->SetState(23, UiRef<UiState>::Adopt(new UiFontMap()).Get());
  Update(0.0f);
  fontSourceMovie_ = name;
}

void UiManager::MapFont(std::string_view from, std::string_view to, uint32_t flags) {
  if (loader_ == nullptr) return;
  UiRef<UiState> state = loader_->GetState(23);
  if (auto* map = dynamic_cast<UiFontMap*>(state.Get())) map->Add(from, to, flags, FontMappingScale);
}

// Callers hold viewLock_, as FindFont and CanDisplayText do. A name starting with '$' is
// translated once through the map; without a mapping it goes to the library unchanged.
const UiFont* UiManager::FindFontLocked(const char* font) {
  if (loader_ == nullptr || font == nullptr) return nullptr;
  std::string_view name(font);
  // This reference must live until the library lookup, because `name` may then be a view of text
  // inside the map.
  UiRef<UiState> mapState = loader_->GetState(23);
  if (!name.empty() && name[0] == '$') {
    if (auto* map = dynamic_cast<UiFontMap*>(mapState.Get())) {
      if (const UiFontMap::Entry* entry = map->Find(name)) name = entry->to.View();
    }
  }
  UiRef<UiState> libraryState = loader_->GetState(20);
  auto* library = dynamic_cast<UiFontLibrary*>(libraryState.Get());
  if (library == nullptr) return nullptr;
  return library->Find(name, focusedView != nullptr ? focusedView->Movie() : nullptr);
}

const UiFont* UiManager::FindFont(const char* font) {
  MutexLock hold(viewLock_);
  return FindFontLocked(font);
}

// False means a font was found and lacks a glyph for some character. No font name, an unknown
// font, a font without glyphs and an empty text all give true.
bool UiManager::CanDisplayText(const char* font, std::u16string_view text) {
  if (font == nullptr || font[0] == '\0') return true;
  MutexLock hold(viewLock_);
  const UiFont* found = FindFontLocked(font);
  if (found == nullptr || found->glyphs.empty()) return true;
  for (char16_t c : text) {
    if (found->GlyphIndex(c) < 0) return false;
  }
  return true;
}

}  // namespace engine
