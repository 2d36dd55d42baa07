#include "ui/hud/map_hud_module.h"

#include <atomic>
#include <new>

#include "core/entity/attachment_script.h"
#include "core/events/engine_hooks.h"
#include "core/jobs/frame_scheduler.h"
#include "core/startup/module_support.h"
#include "core/startup/named_handlers.h"
#include "engine/weak_ref.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "platform/render/texture_register.h"
#include "platform/scriptvm/class_layout.h"
#include "services/session/session_flow.h"
#include "ui/frame_output.h"
#include "ui/hud/hud_script_objects.h"
#include "ui/hud/map_constants.h"
#include "ui/hud/map_sources.h"
#include "ui/hud/movie_views.h"
#include "ui/hud/named_images.h"
#include "ui/hud/map_widget.h"
#include "ui/hud/marker_icon.h"
#include "ui/hud/sector_widget.h"
#include "ui/hud/text_translator.h"
#include "ui/hud/ui_load_request.h"
#include "ui/hud/video_element.h"
#include "ui/hud/view_textures.h"
#include "ui/hud/ui_frame_jobs.h"
#include "ui/ui_manager.h"
#include "ui/ui_runtime_hooks.h"
#include "ui/world/ui_attachment_target.h"
#include "ui/world/ui_render_camera.h"
#include "ui/world/ui_world_markers.h"
#include "views/camera_services.h"
#include "views/view_registry.h"

namespace engine {

namespace {

// Fatal messages: the module's own pairs and the steps'.
constexpr const char* ServicesTitle = "Map HUD";
constexpr const char* ServicesText = "The map HUD could not start its services.";
constexpr const char* TextFunctionsTitle = "Map HUD texts";
constexpr const char* TextFunctionsText = "The map HUD could not register its text functions.";
constexpr const char* ClassHandlersTitle = "Map HUD classes";
constexpr const char* ClassHandlersText = "The map HUD could not register its script classes.";
constexpr const char* ViewTexturesTitle = "Map HUD view textures";
constexpr const char* ViewTexturesText = "The map HUD could not set up its view textures.";
constexpr const char* NamedImagesTitle = "Map HUD images";
constexpr const char* NamedImagesText = "The map HUD could not set up its named images.";

std::atomic<MapHudRegistrationObserver> g_observer{nullptr};
std::atomic<int64_t> g_rootBegun{0}, g_rootEnded{0};

// The module's entry in the named-handler registry.
constexpr const char* ModuleName = MapHudModule::HandlerName;
class MapHudHandler : public NamedHandler {
 public:
  EngineString name;
};
int32_t g_namedImagesKey = -1;      // the frame callback, added once per process

// --- class binders ------------------------------------------------------------

// Each class registers through its own binder: native parts, instance
// hook, binding table and, for three classes, the class's finalization.
struct ClassEntry {
  uint32_t hash;
  void (*load)(ScriptClass*);
  void (*release)();
  ClassRef (*current)();
};

constexpr int32_t ClassCount = 15;

const ClassEntry Classes[ClassCount] = {
    {MapWidget::ClassHash, &LoadMapWidgetClass, &ReleaseMapWidgetClass, &MapWidgetClass},
    {MapMarker::ClassHash, &LoadMapMarkerClass, &ReleaseMapMarkerClass, &MapMarkerClass},
    {SectorWidget::ClassHash, &LoadSectorWidgetClass, &ReleaseSectorWidgetClass, &SectorWidgetClass},
    {MapSector::ClassHash, &LoadMapSectorClass, &ReleaseMapSectorClass, &MapSectorClass},
    {SectorBand::ClassHash, &LoadSectorBandClass, &ReleaseSectorBandClass, &SectorBandClass},
    {MarkerIcon::ClassHash, &LoadMarkerIconClass, &ReleaseMarkerIconClass, &MarkerIconClass},
    {MarkerIconWithArrow::ClassHash, &LoadMarkerIconWithArrowClass, &ReleaseMarkerIconWithArrowClass,
     &MarkerIconWithArrowClass},
    {HostedMovieView::ClassHash, &LoadHostedMovieViewClass, &ReleaseHostedMovieViewClass, &HostedMovieViewClass},
    {VideoElement::ClassHash, &LoadVideoElementClass, &ReleaseVideoElementClass, &VideoElementClass},
    {StringListObject::ClassHash, &LoadStringListClass, &ReleaseStringListClass, &StringListClass},
    {SceneObjectWrapper::ClassHash, &LoadSceneObjectWrapperClass, &ReleaseSceneObjectWrapperClass,
     &SceneObjectWrapperClass},
    {LinkWrapper::ClassHash, &LoadLinkWrapperClass, &ReleaseLinkWrapperClass, &LinkWrapperClass},
    {ViewOwnerWrapper::ClassHash, &LoadViewOwnerWrapperClass, &ReleaseViewOwnerWrapperClass, &ViewOwnerWrapperClass},
    {ViewTextureClient::ClassHash, &LoadViewTextureClientClass, &ReleaseViewTextureClientClass,
     &ViewTextureClientClass},
    {NamedImageSlot::ClassHash, &LoadNamedImageSlotClass, &ReleaseNamedImageSlotClass, &NamedImageSlotClass},
};

int32_t IndexOf(uint32_t hash) {
  for (int32_t i = 0; i < ClassCount; ++i) {
    if (Classes[i].hash == hash) return i;
  }
  return -1;
}

void Observe(bool registered, uint32_t hash) {
  if (MapHudRegistrationObserver observer = g_observer.load()) observer(registered, hash);
}

void RegisterClassBinder(uint32_t hash) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  const int32_t index = IndexOf(hash);
  if (environment == nullptr || index < 0) return;
  const ScriptEnvironmentHandler handler(Classes[index].load);
  environment->Register(hash, &handler);
  Observe(true, hash);
}

// Unregisters the binder, then releases the class reference; nothing at all
// without an environment.
void UnregisterClassBinder(uint32_t hash) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  const int32_t index = IndexOf(hash);
  if (environment == nullptr || index < 0) return;
  environment->Unregister(hash);
  Observe(false, hash);
  Classes[index].release();
}

// --- global functions ---------------------------------------------------------

// Each binder binds its function in the global scope it is given.
void RegisterFunctionBinder(uint32_t hash) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  const MapHudFunction* function = GetMapHudFunction(hash);
  if (environment == nullptr || function == nullptr) return;
  const ScriptEnvironmentHandler handler([function](ScriptClass* globalClass) {
    if (globalClass != nullptr) {
      ScriptVm::BindMethod(globalClass->Scope(), function->hash, function->thunk, function->checker, nullptr);
    }
  });
  environment->RegisterHash(hash, &handler);
  Observe(true, hash);
}

// --- hooks and callables ------------------------------------------------------

void RootChangeBegins() { g_rootBegun.fetch_add(1, std::memory_order_relaxed); }
void RootChangeEnds() { g_rootEnded.fetch_add(1, std::memory_order_relaxed); }

// A screen that takes the input: the input module's UI flag (through the
// slot the input module fills) and the session module's; the engine's UI
// activity.
void OnScreenActiveChanged(bool active) { SetEngineUiActive(active); }
void OnScreenActivityChanged(bool inactive, bool second) {
  if (void (*setInputFlag)(uint8_t) = GetUiRuntimeHooks().inputUiFlag) setInputFlag(inactive ? 1 : 0);
  SetServiceUiFlag(second ? 1 : 0);
}
bool MouseFilter() { return true; }
// The scene view (the world-marker manager) gets its own frame job while
// it exists; the UI update runs after it.
UiSceneViewJob* g_sceneViewJob = nullptr;
void OnSceneViewCreated(void*) {
  if (g_sceneViewJob != nullptr) return;
  g_sceneViewJob = new (std::nothrow) UiSceneViewJob();
  if (g_sceneViewJob == nullptr) return;
  // The job keeps its entry in the index table, and the frame scheduler
  // runs it from its next processing on; the scheduler's hand-over uses the
  // same registered bit, so it is given back first.
  __atomic_fetch_and(&g_sceneViewJob->queueWord, ~IndexedRegisteredBit, __ATOMIC_ACQ_REL);
  if (!GetFrameScheduler().AddIndexedNode(g_sceneViewJob)) {
    delete g_sceneViewJob;
    g_sceneViewJob = nullptr;
    return;
  }
  UiSceneViewJobNode = g_sceneViewJob;
}
void OnSceneViewDestroyed(void*) {
  // An older manager going while a later one is the singleton keeps the
  // job: the later one still needs its frame update.
  if (UiWorldMarkerManager::Get() != nullptr) return;
  UiSceneViewJob* job = g_sceneViewJob;
  g_sceneViewJob = nullptr;
  UiSceneViewJobNode = nullptr;
  delete job;
}
void OnAssetListNotified() {}
// The string-list object keeps the request it is handed (one count).
void* NewStringListRequest(const std::vector<EngineString>& names) { return NewLoadRequestFromNames(names); }
// The screens' preload of a listed texture: made (and let go again) so the
// texture register knows it.
void OnTextureNameNotified(std::string_view name) {
  const EngineString text(name);
  platform::Texture* texture =
      platform::GetTextureRegister()->CreateTexture(text.CStr(), map_hud::PreloadTextureUsage, 1, nullptr);
  if (texture != nullptr) {
    platform::GetTextureRegister()->ReleaseTexture(texture);
    LogDirect(0, 3, "ui", "OnTextureNameNotified", map_hud::TexturePreloadedText, text.CStr());
  } else {
    LogDirect(0, 4, "ui", "OnTextureNameNotified", map_hud::TextureNotPreloadedText, text.CStr());
  }
}

// The render output as the UI module lays itself out by: the frame's own
// size, whichever device draws it.
void OnRenderOutputChanged() {
  FrameOutputSize size;
  if (GetFrameOutputSize(&size)) SetUiOutputDescription({size.width, size.height});
}

static_assert(UiTextTranslator::StateKind == MapHudModule::TranslatorStateKind, "the loader keeps it under its kind");

bool Step(bool ok, const char* title, const char* text) {
  if (!ok) LogFatal(title, text);
  return ok;
}

// Map widgets and view-owner wrappers read the views of camera objects:
// the view a camera object owns, its slot among the views (main 0, then the
// numbered ones) and its camera-to-world matrix.
const void* OwnerViewOf(ScriptObject* owner) { return CameraOfObject(owner); }
int32_t ViewSlotOf(const void* view) {
  if (view == nullptr) return -1;
  for (int32_t slot = 0; slot < ViewSlotCount; ++slot) {
    if (GetView(slot) == view) return slot;
  }
  return -1;
}
bool OwnerViewMatrixOf(ScriptObject* owner, Matrix4* out) {
  const View* view = CameraOfObject(owner);
  if (view == nullptr) return false;
  *out = view->world;
  return true;
}

}  // namespace

ViewTexturePool* GetViewTexturePool() { return CurrentViewTexturePool(); }

MapHudClassLoader MapHudClassBinder(uint32_t classHash) {
  const int32_t index = IndexOf(classHash);
  return index >= 0 ? Classes[index].load : nullptr;
}

ClassRef MapHudClass(uint32_t classHash) {
  const int32_t index = IndexOf(classHash);
  return index >= 0 ? Classes[index].current() : ClassRef();
}

void SetMapHudRegistrationObserver(MapHudRegistrationObserver observer) { g_observer.store(observer); }
int64_t MapHudRootChangesBegun() { return g_rootBegun.load(); }
int64_t MapHudRootChangesEnded() { return g_rootEnded.load(); }

namespace {

// The classes whose natives extend another's (by C++ derivation): the
// members bound on the base take their objects as self, so a script moves an
// icon or a map with the element's members and opens a hosted view with the
// movie view's.
void DeclareMapHudNativeBases() {
  platform::DeclareNativeBase(MarkerIcon::ClassHash, UiElement::ClassHash);
  platform::DeclareNativeBase(MarkerIconWithArrow::ClassHash, MarkerIcon::ClassHash);
  platform::DeclareNativeBase(MapWidget::ClassHash, UiElement::ClassHash);
  platform::DeclareNativeBase(SectorWidget::ClassHash, MapWidget::ClassHash);
  platform::DeclareNativeBase(VideoElement::ClassHash, UiElement::ClassHash);
  platform::DeclareNativeBase(HostedMovieView::ClassHash, UiMovieView::ClassHash);
}

}  // namespace

bool MapHudModule::RegisterClassHandlers() {
  DeclareMapHudNativeBases();
  for (uint32_t hash : FirstGroup) RegisterClassBinder(hash);
  return true;
}

bool MapHudModule::RegisterTextFunctions() {
  for (uint32_t hash : TextFunctions) RegisterFunctionBinder(hash);
  return true;
}

bool MapHudModule::InitViewTexturePool() {
  RegisterClassBinder(ViewTextureClientClass);
  if (hudViewTexturesEnabled.Value() && CurrentViewTexturePool() == nullptr) {
    SetViewTexturePool(new (std::nothrow) ViewTexturePool(platform::GetTextureRegister()));
  }
  AppendHookFunction(ViewTextureAttachHooks(), &PoolAttachHook);
  AppendHookFunction(ViewTextureAssignHooks(), &PoolAssignHook);
  AppendHookFunction(ViewTextureRenderHooks(), &PoolRenderHook);
  AppendHookFunction(ViewTextureResetHooks(), &PoolResetHook);
  return true;
}

bool MapHudModule::InitNamedImages() {
  RegisterClassBinder(NamedImageSlotClass);
  if (g_namedImagesKey < 0) g_namedImagesKey = GetFrameScheduler().postScriptCallables.Add(&ProcessNamedImages);
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  AppendHookFunction(hooks.imageCreatedHooks, &OnUiImageCreated);
  AppendHookFunction(hooks.imageReleasedHooks, &OnUiImageReleased);
  return true;
}

bool MapHudModule::InitServices() {
  // A handler that cannot be made is registered as null; one left by an
  // earlier start goes.
  delete NamedHandlerRegistry::Find(ModuleName);
  NamedHandlerRegistry::Register(ModuleName, new (std::nothrow) MapHudHandler());
  if (!Step(RegisterClassHandlers(), ClassHandlersTitle, ClassHandlersText)) return false;
  for (uint32_t hash : SecondGroup) RegisterClassBinder(hash);
  // Markers follow transform-link objects through the links' attachments.
  SetLinkAttachmentFunction(&TransformLinkAttachmentOf);
  SetOwnerViewFunctions(&OwnerViewOf, &ViewSlotOf);
  SetOwnerViewMatrixFunction(&OwnerViewMatrixOf);
  UiElement::RootUpdateBeginHook = &RootChangeBegins;
  UiElement::RootUpdateEndHook = &RootChangeEnds;
  for (uint32_t hash : ServiceFunctions) RegisterFunctionBinder(hash);
  if (!Step(InitViewTexturePool(), ViewTexturesTitle, ViewTexturesText)) return false;
  if (!Step(InitNamedImages(), NamedImagesTitle, NamedImagesText)) return false;

  AppendHookFunction(KeyHooks(), &UiKeyHandler);
  AppendHookFunction(CharacterHooks(), &UiCharacterHandler);
  AppendHookFunction(WheelHooks(), &UiWheelHandler);
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  hooks.screenActiveHook = &OnScreenActiveChanged;
  AppendHookFunction(ActivationHooks(), &UiActivationHandler);
  hooks.screenActivityList.emplace_back(&OnScreenActivityChanged);
  hooks.mouseFilter = &MouseFilter;

  hooks.sceneViewCreated = &OnSceneViewCreated;
  hooks.sceneViewDestroyed = &OnSceneViewDestroyed;
  // World markers and panels project with the views' camera objects.
  SetUiWorldCameraResolver(&UiViewCameraOf);
  // They follow entities and their nodes too.
  SetUiWorldTargetResolver(&UiAttachmentTargetOf);

  // The loader keeps its own count of the translator.
  if (UiManager* manager = GetUiManager()) {
    UiRef<UiState> translator = UiRef<UiState>::Adopt(new UiTextTranslator());
    manager->Loader()->SetState(TranslatorStateKind, translator.Get());
  }
  hooks.displayObjectAdded = &OnUiDisplayObjectAdded;
  hooks.displayObjectRemoved = &OnUiDisplayObjectRemoved;
  hooks.assetListNotification = &OnAssetListNotified;
  hooks.movieObjectMaker = &NewLoadRequestFromName;
  hooks.movieObjectWait = &WaitForLoadRequestOf;
  hooks.stringListMaker = &NewStringListRequest;
  hooks.movieListHandler = &PreloadUiMovies;

  // The UI module hears the current output at once, and every change after.
  OnRenderOutputChanged();
  AppendPlainFunction(OutputChangedFunctions(), &OnRenderOutputChanged);
  hooks.screensNameCallable = &OnTextureNameNotified;
  hooks.assetListDisabled = UiAssetListDisabledSetting() ? 1 : 0;
  return true;
}

bool MapHudModule::Init(ServiceRegistry*) {
  // The start-up sequence adds the position's own message to this one.
  if (!FinishCheckedInit(InitServices(), ServicesTitle, ServicesText)) return false;
  if (!RegisterTextFunctions()) {
    LogFatal(TextFunctionsTitle, TextFunctionsText);
    return false;
  }
  return true;
}

void MapHudModule::ShutdownViewTexturePool() {
  RemoveFirstHookFunction(ViewTextureAttachHooks(), &PoolAttachHook);
  RemoveFirstHookFunction(ViewTextureAssignHooks(), &PoolAssignHook);
  RemoveFirstHookFunction(ViewTextureRenderHooks(), &PoolRenderHook);
  RemoveFirstHookFunction(ViewTextureResetHooks(), &PoolResetHook);
  ViewTexturePool* pool = CurrentViewTexturePool();
  SetViewTexturePool(nullptr);
  delete pool;
  UnregisterClassBinder(ViewTextureClientClass);
}

void MapHudModule::ShutdownNamedImages() {
  // A later start appends the hooks again: left in place they would hear each
  // image twice, and queue each release twice.
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  RemoveFirstHookFunction(hooks.imageCreatedHooks, &OnUiImageCreated);
  RemoveFirstHookFunction(hooks.imageReleasedHooks, &OnUiImageReleased);
  UnregisterClassBinder(NamedImageSlotClass);
  ResetNamedImages();
}

void MapHudModule::UnregisterClassHandlers() {
  for (uint32_t hash : FirstGroupShutdown) UnregisterClassBinder(hash);
}

void MapHudModule::ShutdownServices() {
  RemoveUiWorldCameraResolver(&UiViewCameraOf);
  SetUiWorldTargetResolver(nullptr);
  ReleaseUiAttachmentTargets();
  SetLinkAttachmentFunction(nullptr);
  SetOwnerViewFunctions(nullptr, nullptr);
  SetOwnerViewMatrixFunction(nullptr);
  // The callables the start-up handed the UI module and the input hooks go
  // with the module.
  UiRuntimeHooks& hooks = GetUiRuntimeHooks();
  hooks.screenActiveHook = nullptr;
  hooks.screenActivityList.clear();
  hooks.mouseFilter = nullptr;
  hooks.sceneViewCreated = nullptr;
  hooks.sceneViewDestroyed = nullptr;
  hooks.displayObjectAdded = nullptr;
  hooks.displayObjectRemoved = nullptr;
  hooks.assetListNotification = nullptr;
  hooks.movieObjectMaker = nullptr;
  hooks.movieObjectWait = nullptr;
  hooks.stringListMaker = nullptr;
  hooks.movieListHandler = nullptr;
  hooks.screensNameCallable = nullptr;
  // The start view the movie list made goes before the UI host lets go of
  // the views.
  StopUiFrameViews();
  RemoveFirstPlainFunction(OutputChangedFunctions(), &OnRenderOutputChanged);
  RemoveFirstHookFunction(KeyHooks(), &UiKeyHandler);
  RemoveFirstHookFunction(CharacterHooks(), &UiCharacterHandler);
  RemoveFirstHookFunction(WheelHooks(), &UiWheelHandler);
  if (UiElement::RootUpdateBeginHook == &RootChangeBegins) UiElement::RootUpdateBeginHook = nullptr;
  if (UiElement::RootUpdateEndHook == &RootChangeEnds) UiElement::RootUpdateEndHook = nullptr;
  RemoveFirstHookFunction(ActivationHooks(), &UiActivationHandler);
  ShutdownViewTexturePool();
  ShutdownNamedImages();
  for (int32_t i = 5; i >= 0; --i) UnregisterClassBinder(SecondGroup[i]);
  UnregisterClassHandlers();
  // The global functions go too: a later start registers them again, and a
  // handler left behind would bind each function twice.
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    for (uint32_t hash : ServiceFunctions) environment->Unregister(hash);
    for (uint32_t hash : TextFunctions) environment->Unregister(hash);
  }
  delete NamedHandlerRegistry::Find(ModuleName);
  NamedHandlerRegistry::Unregister(ModuleName);
}

void MapHudModule::Shutdown(ServiceRegistry*) {
  ShutdownServices();
  // Requests still loading are cancelled: their results settle with -1.
  ReleaseKeptLoadRequests(true);
}

}  // namespace engine
