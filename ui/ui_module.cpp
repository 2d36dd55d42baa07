#include "ui/ui_module.h"

#include <new>

#include "engine/weak_ref.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "ui/elements/ui_cursor.h"
#include "ui/elements/ui_small_elements.h"
#include "ui/ui_global_functions.h"
#include "ui/ui_manager.h"
#include "ui/ui_runtime_hooks.h"
#include "ui/ui_screen_hooks.h"
#include "ui/ui_template_registry.h"
#include "engine/hook_directory.h"
#include "platform/os/window.h"

namespace engine {

namespace {

constexpr const char* ManagerFatalTitle = "UI manager";
constexpr const char* ManagerFatalText = "The UI module could not create its manager.";
constexpr const char* ScreensFatalTitle = "UI screens";
constexpr const char* ScreensFatalText = "The UI screens could not start.";

// The class the core loader ran with, held weakly until shutdown.
WeakRefBlock* g_coreClassBlock = nullptr;

// While a custom cursor image is applied the UI cursor shows and hides the
// system cursor, which carries the image.
void ShowSystemCursor(bool shown) { platform::Window::ShowCursor(shown); }
bool g_systemCursorHookInstalled = false;
ENGINE_HOOK_SLOT(UiSystemCursorHook, "UI module", g_systemCursorHookInstalled);

void RememberClass(WeakRefBlock*& slot, ScriptClass* scriptClass) {
  if (slot != nullptr || scriptClass == nullptr) return;
  slot = WeakRefBlock::Create(GetSmallBlockPool(), scriptClass);
}

void ForgetClass(WeakRefBlock*& slot) {
  WeakRefBlock* block = slot;
  slot = nullptr;
  WeakRefBlock::Release(block);
}

// The core class is the text query class: remembered, and given its
// construction, hook and binding table so its methods reach scripts.
void LoadCoreClass(ScriptClass* scriptClass) {
  RememberClass(g_coreClassBlock, scriptClass);
  if (scriptClass != nullptr) LoadUiTextQueryClass(scriptClass);
}

constexpr void (*ScreenHandlerBinders[5])(ScriptClass*) = {
    &BindScreenPlaceholderOf<UiModule::ScreenHandlerHashes[0]>, &BindScreenPlaceholderOf<UiModule::ScreenHandlerHashes[1]>,
    &BindScreenPlaceholderOf<UiModule::ScreenHandlerHashes[2]>, &BindScreenPlaceholderOf<UiModule::ScreenHandlerHashes[3]>,
    &BindScreenPlaceholderOf<UiModule::ScreenHandlerHashes[4]>};

void RegisterHandler(uint32_t hash, bool classLoader, void (*function)(ScriptClass*)) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler handler(function);
  if (classLoader) {
    environment->Register(hash, &handler);
  } else {
    environment->RegisterHash(hash, &handler);
  }
}

void Unregister(uint32_t hash) {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) environment->Unregister(hash);
}

}  // namespace

bool UiModule::CreateManager() {
  if (GetUiManager() != nullptr) return true;
  LogDirect(0, 3, "ui", "", "creating the UI manager");
  void* memory = EngineAlloc(sizeof(UiManager), alignof(UiManager));
  if (memory == nullptr) {
    LogFatal(ManagerFatalTitle, ManagerFatalText);
    return false;
  }
  UiManager* manager = nullptr;
  try {
    manager = ::new (memory) UiManager();
  } catch (...) {
    EngineFree(memory);
    throw;
  }
  SetUiManager(manager);
  LogDirect(0, 3, "ui", "", "UI manager created");
  void (*const binders[4])(ScriptClass*) = {&BindSetFontSourceMovieFunction, &BindIsMovieLoadableFunction,
                                            &BindMapFontFunction, &BindKeyInputFunction};
  for (int i = 0; i < 4; ++i) RegisterHandler(ManagerFunctionHashes[i], false, binders[i]);
  return true;
}

bool UiModule::InitCore() {
  if (!CreateManager()) return false;
  InstallUiTemplates();
  RegisterUiScreenFunctions();
  RegisterHandler(CoreHandlerHash, true, &LoadCoreClass);
  return true;
}

bool UiModule::InitHandlers() {
  // The cursor class.
  RegisterHandler(SecondHandlerHash, true, &LoadUiCursorClass);
  RegisterHandler(ScreenFunctionHash, false, &BindPrimaryCursorFunction);
  SetSystemCursorHook(&ShowSystemCursor);
  g_systemCursorHookInstalled = true;
  // The runtime tells the UI's display-object callables and the cursor asks
  // its mouse filter (the map HUD's).
  InstallUiRuntimeCallables(true);
  return true;
}

void UiModule::RegisterScreenHandlers() {
  // The UI functions' registration at init binds them already: one
  // registration per hash, so a script's call runs one thunk.
  for (int i = 0; i < 5; ++i) {
    Unregister(ScreenHandlerHashes[i]);
    RegisterHandler(ScreenHandlerHashes[i], false, ScreenHandlerBinders[i]);
  }
}

bool UiModule::Init(ServiceRegistry*) {
  if (!InitCore() || !InitHandlers()) return false;
  if (!InitUiScreens()) {
    LogFatal(ScreensFatalTitle, ScreensFatalText);
    return false;
  }
  return true;
}

void UiModule::ShutdownHandlers() {
  ShutdownUiScreens();
  InstallUiRuntimeCallables(false);
  if (g_systemCursorHookInstalled) {
    SetSystemCursorHook(nullptr);
    g_systemCursorHookInstalled = false;
  }
  // The cursor class's handler and its class reference.
  UnregisterUiCursorClass();
}

void UiModule::ShutdownCore() {
  RemoveUiTemplates();
  UnregisterUiScreenFunctions();
  Unregister(CoreHandlerHash);
  // The block goes even without an environment: it holds no class count.
  ForgetClass(g_coreClassBlock);
  // The query class's own reference (its handler went above).
  UnregisterUiTextQueryClass();
  // Binders this module added must not outlive it (a second start would
  // register them twice).
  if (GetScriptEnvironment() != nullptr) {
    Unregister(ScreenFunctionHash);
    for (uint32_t hash : ManagerFunctionHashes) Unregister(hash);
    for (uint32_t hash : ScreenHandlerHashes) Unregister(hash);
  }
}

void UiModule::DestroyManager() {
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return;
  manager->Destroy();
  SetUiManager(nullptr);
  manager->~UiManager();
  EngineFree(manager);
}

void UiModule::Shutdown(ServiceRegistry*) {
  ShutdownHandlers();
  ShutdownCore();
  DestroyManager();
}

}  // namespace engine
