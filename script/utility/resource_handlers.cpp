/*
 * Registers the script library's nine named resource handlers and its error callback with the
 * host, and takes them away again in reverse order. The settings and registry calls must be set
 * before RegisterResourceHandlers, which reads them while it makes the handlers. Once registered,
 * a SourceFileHandler turns a matching file name into a source item queued in the script
 * environment. The rest opens resources, through a ResourceHandle that reopens its resource on
 * each Get or through OpenResourceByName and its hooks.
 */
#include "script/utility/resource_handlers.h"

#include <new>
#include <string>

#include "engine/paths.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "script/utility/source_handlers.h"

namespace engine {
// The audio module's second type id, under which the host keeps its
// settings record (defined by the audio module).
int32_t GetAudioTypeIdB();
}  // namespace engine

namespace script {

using namespace engine;

// The position of a name chooses its handler type in MakeHandler: 3, 4, 7 and 8 have their own
// types and the rest are plain. Reordering the names would attach them to the wrong handlers.
const char* const kResourceHandlerNames[kResourceHandlerCount] = {
    "ScriptLibraryResources", "ScriptClassResources", "ScriptModuleResources",
    "ScriptFilteredSources",  "ScriptRootedSources",  "ScriptDebugResources",
    "ScriptProfileResources", "ScriptSourceFiles",    "ScriptCompiler"};

namespace {

ResourceHandlerSettings g_settings;
// Each member that is null falls back to NamedHandlerRegistry, and the two are tested separately,
// so a host should supply both or neither.
HandlerRegistryCalls g_registry;
ResourceOpenHooks g_open;
// The id Add gave the error callback, kept so that UnregisterResourceHandlers can remove exactly
// that one. It is kInvalidCallableId while nothing is registered.
int32_t g_callableId = kInvalidCallableId;

// The key is the address of the interned text, so it relies on equal names interning to one
// address. It has no meaning outside the running process and must not be stored.
uint64_t ModuleKey(std::string_view name) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(InternedString::FromText(TextRef(name)).CStr()));
}

bool RegisterHandler(std::string_view name, NamedHandler* handler) {
  return g_registry.registerHandler != nullptr ? g_registry.registerHandler(name, handler)
                                               : NamedHandlerRegistry::Register(name, handler);
}

bool UnregisterHandler(std::string_view name) {
  return g_registry.unregisterHandler != nullptr ? g_registry.unregisterHandler(name)
                                                 : NamedHandlerRegistry::Unregister(name);
}

// Returns null instead of throwing when memory runs out. The raw pointer it returns is owned by
// whoever receives it.
template <class T, class... Args>
NamedHandler* Make(Args&&... args) {
  return new (std::nothrow) T(static_cast<Args&&>(args)...);
}

// The handler of kind `index` (0-based), filled as its kind says.
NamedHandler* MakeHandler(int32_t index, ScriptEnvironment* environment) {
  // The cases are 0-based positions in kResourceHandlerNames: index 4 is "ScriptRootedSources",
  // which takes its folders from the path settings.
  switch (index) {
    case 3:
      return Make<FilteredSourceHandler>(g_settings.sourceMode, g_settings.engineObject, environment);
    case 4: {
      const PathSettings& paths = GetPathSettings();
      return Make<RootedSourceHandler>(std::string_view(paths.dataFolder), std::string_view(paths.scriptFolder));
    }
    case 7:
      return Make<SourceFileHandler>(g_settings.sourceMode, environment);
    case 8:
      // The environment may be missing at this point; the handler is then made with a null VM.
      return Make<CompilingSourceHandler>(environment != nullptr ? environment->Vm() : nullptr,
                                          g_settings.engineObject);
    default:
      return Make<PlainResourceHandler>();
  }
}

// A linear search whose first matching entry wins. A null table and an absent id both give null,
// so callers need one test.
const void* EntryOf(const ServiceRegistry* table, int32_t typeId) {
  if (table == nullptr) return nullptr;
  for (int32_t i = 0; i < table->count; ++i) {
    if (table->entries[i].typeId == typeId) return table->entries[i].object;
  }
  return nullptr;
}

}  // namespace

// ---- the host service ---------------------------------------------------------------

int32_t HostCallableList::Add(const HostErrorCallback& callable) {
  // Ids only count up, so a removed one is not handed out again: with nextId at 3 this returns 3,
  // and the next call returns 4 even if 3 was removed.
  const int32_t id = nextId++;
  callables.push_back(callable);
  ids.push_back(id);
  return id;
}

bool HostCallableList::RemoveById(int32_t id) {
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] != id) continue;
    // callables and ids are parallel lists, so the same position must leave both; otherwise later
    // ids would name the wrong callbacks.
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(i));
    callables.erase(callables.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

HostCallableList* LibraryHostService::Find(std::string_view moduleName) {
  return lists.FindValue(ModuleKey(moduleName));
}

void SetResourceHandlerSettings(const ResourceHandlerSettings& settings) { g_settings = settings; }

// Null restores the built-in registry for both calls.
void SetHandlerRegistryCalls(const HandlerRegistryCalls* calls) {
  g_registry = calls != nullptr ? *calls : HandlerRegistryCalls{};
}

int32_t ResourceCallableId() { return g_callableId; }

bool RegisterResourceHandlers(void* service) {
  if (auto* host = static_cast<LibraryHostService*>(service)) {
    // The module's list is created on first use. A null service skips this step, and the handlers
    // are registered all the same.
    auto it = host->lists.FindOrInsert(ModuleKey(kResourceModuleName));
    if (it.node != nullptr) g_callableId = it.node->value.Add(HostErrorCallback(&ReportScriptError));
  }
  ScriptEnvironment* environment = GetScriptEnvironment();
  for (int32_t i = 0; i < kResourceHandlerCount; ++i) {
    // A name still held from an earlier start gives its handler up first.
    if (g_registry.registerHandler == nullptr) delete NamedHandlerRegistry::Find(kResourceHandlerNames[i]);
    RegisterHandler(kResourceHandlerNames[i], MakeHandler(i, environment));
  }
  return true;
}

void UnregisterResourceHandlers(void* service) {
  if (auto* host = static_cast<LibraryHostService*>(service)) {
    // Find does not create a list, so a module that never registered is left alone.
    if (HostCallableList* list = host->Find(kResourceModuleName)) list->RemoveById(g_callableId);
  }
  g_callableId = kInvalidCallableId;
  for (int32_t i = kResourceHandlerCount - 1; i >= 0; --i) {
    // The handler is deleted here just when the built-in registry is in use; with a host's own
    // call, the host is left to deal with it.
    if (g_registry.unregisterHandler == nullptr) delete NamedHandlerRegistry::Find(kResourceHandlerNames[i]);
    UnregisterHandler(kResourceHandlerNames[i]);
  }
}

// ---- source items ---------------------------------------------------------------------

int32_t SourceItemListTypeId() {
  // Both statics live across calls, so the type id is settled once and later calls give the same
  // one.
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

int32_t SourceFileHandler::Handle(const EngineString& fileName, void* ignored, const ServiceRegistry* table) {
  (void)ignored;
  // Every path returns 0, so the result does not tell a skipped file from a queued one.
  if (ScriptLoadingSwitch == 0 || environment_ == nullptr || !environment_->LoadsSources()) return 0;
  const char* suffix = SourceExtensionOfMode(mode_);
  // A mode without an extension accepts any file name; otherwise the ending is compared without
  // regard to case.
  if (suffix != nullptr && !EndsWithIgnoringCase(fileName.View(), suffix)) return 0;
  HostSettingsRecord settings;
  // Without a settings record in the table the defaults stand, and the item is queued all the
  // same.
  if (const auto* found = static_cast<const HostSettingsRecord*>(EntryOf(table, GetAudioTypeIdB()))) settings = *found;
  auto* item = new SourceItem(fileName, settings.shared);
  if (item == nullptr) return 0;
  // Ready at once when the VM is there and the global functions are bound.
  const uint8_t immediate = environment_->Vm() != nullptr && environment_->GlobalFunctionsBound() ? 1 : 0;
  environment_->AddSourceItem(item, immediate);
  // Flag 3 asks for the item to be listed in the table's SourceItemList as well, which happens
  // only if the table has one.
  if (settings.flags[3] != 0) {
    if (auto* list = static_cast<SourceItemList*>(const_cast<void*>(EntryOf(table, SourceItemListTypeId())))) {
      list->items.emplace_back(item);
    }
  }
  // Gives up the creator's reference last, once the environment and the list have been handed the
  // item; it must not be used after this.
  CountedObject::Release(item);
  return 0;
}

// ---- resource handles -------------------------------------------------------------------

ResourceHandle::ResourceHandle(std::string_view name, CountedRef provider)
    : name_(name), provider_(static_cast<CountedRef&&>(provider)) {
  // Opens at once, so a new handle already knows whether its resource could be opened.
  Reopen();
}

ResourceHandle::~ResourceHandle() {
  if (auto* open = static_cast<NamedResource*>(resource_.Get())) open->Notify(NamedResource::Detach);
}

void ResourceHandle::Reopen() {
  // The old resource is told of the detach before resource_ is replaced, since afterwards this
  // handle may no longer hold it.
  if (auto* open = static_cast<NamedResource*>(resource_.Get())) open->Notify(NamedResource::Detach);
  if (auto* provider = static_cast<ResourceProvider*>(provider_.Get())) {
    resource_ = provider->OpenByName(name_.View(), 0);
    if (resource_.Get() != nullptr) {
      openFailed_ = false;
      // Counts successful opens, not handles: constructing one and calling Get twice, all with
      // success, adds three.
      ++attachments_;
      return;
    }
  }
  openFailed_ = true;
}

ResourceHandle::Value ResourceHandle::Get() {
  // The resource is opened afresh on each call, and the one behind an earlier Value is detached,
  // so a Value should not be kept past the next Get.
  Reopen();
  if (openFailed_) return {};
  return {this, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Resource()))};
}

// ---- opening by name ----------------------------------------------------------------------

void SetResourceOpenHooks(const ResourceOpenHooks* hooks) { g_open = hooks != nullptr ? *hooks : ResourceOpenHooks{}; }

void OpenResourceByName(CountedRef* out, const char* text) {
  if (out == nullptr) return;
  // Cleared before anything can fail, so an empty path, a missing hook or a failed open cannot
  // leave the caller with its previous resource.
  out->Reset();
  const std::string path = ResolveFilePath(text != nullptr ? std::string_view(text) : std::string_view());
  if (path.empty()) return;
  // directOpen alone picks the route: when it is set without an openDirect call, the result stays
  // empty and the file system is not tried.
  if (g_open.directOpen) {
    if (g_open.openDirect != nullptr) *out = g_open.openDirect(path);
  } else if (g_open.fileSystem != nullptr) {
    *out = g_open.fileSystem->Open(path, 1);
  }
}

}  // namespace script
