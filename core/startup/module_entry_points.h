#pragma once
// What the start-up calls in the folders above the engine core. The start-up
// lives low (it includes nothing of the subsystems), so it only declares the
// functions it calls; each subsystem folder defines its own, in its
// module_entries.cpp, next to its modules. The engine's own modules
// (engine/modules) are called directly.
//
// Adding a module: declare its two entry points here, add them at the
// module's position in the table of module_sequence.cpp (with the
// position's texts in startup_texts.cpp), and define them in the module's
// folder (usually forwarding to the module's Init and Shutdown). A module
// that must wait for work its init started elsewhere also gives a wait
// entry point, the table's third entry.
#include <cstdint>

#include "engine/callable.h"
#include "engine/string.h"

namespace engine {

class Application;
struct CommandLine;
struct ServiceRegistry;

// ---------------------------------------------------------------------------
// Module entry points, in start-up order. Every init returns false when its
// module cannot start; every shutdown is safe when its init failed or never
// ran.

// core/jobs
bool InitJobServicesModule(ServiceRegistry* registry);  // 6
void ShutdownJobServicesModule(ServiceRegistry* registry);
// render: the script host, which brings up the libraries it hosts
bool InitScriptEnvironmentModule(ServiceRegistry* registry);  // 11
void ShutdownScriptEnvironmentModule(ServiceRegistry* registry);
// core/entity: the entity core, brought up with the script environment
// (after it) and taken down before it
bool InitEntityCoreModule(ServiceRegistry* registry);
void ShutdownEntityCoreModule(ServiceRegistry* registry);
// gameobjects: the game-object framework and its node timing half, brought
// up after the object model and taken down before it
bool InitGameObjectModules(ServiceRegistry* registry);
void ShutdownGameObjectModules(ServiceRegistry* registry);
// diagnostics: the view module, brought up by the script host after the
// scene module and taken down before it
bool InitViewModule(ServiceRegistry* registry);
void ShutdownViewModule(ServiceRegistry* registry);
// diagnostics
bool InitToolWindowModule(ServiceRegistry* registry);  // 16
void ShutdownToolWindowModule(ServiceRegistry* registry);
void WaitToolWindowModule(ServiceRegistry* registry);  // its wait step after start-up
bool InitCrashReportModule(ServiceRegistry* registry);  // 17
void ShutdownCrashReportModule(ServiceRegistry* registry);
bool InitRequestManagerModule(ServiceRegistry* registry);  // 18
void ShutdownRequestManagerModule(ServiceRegistry* registry);
// services
bool InitServiceClientModule(ServiceRegistry* registry);  // 19
void ShutdownServiceClientModule(ServiceRegistry* registry);
// input
bool InitInputModule1(ServiceRegistry* registry);  // 20
void ShutdownInputModule1(ServiceRegistry* registry);
bool InitInputModule2(ServiceRegistry* registry);  // 21
void ShutdownInputModule2(ServiceRegistry* registry);
bool InitInputModule3(ServiceRegistry* registry);  // 23
void ShutdownInputModule3(ServiceRegistry* registry);
bool InitInputModule4(ServiceRegistry* registry);  // 24
void ShutdownInputModule4(ServiceRegistry* registry);
bool InitInputModule5(ServiceRegistry* registry);  // 25
void ShutdownInputModule5(ServiceRegistry* registry);
bool InitInputModule6(ServiceRegistry* registry);  // 26
void ShutdownInputModule6(ServiceRegistry* registry);
// services
bool InitServiceDocumentModule(ServiceRegistry* registry);  // 27
void ShutdownServiceDocumentModule(ServiceRegistry* registry);
bool InitMessageSessionModule1(ServiceRegistry* registry);  // 28
void ShutdownMessageSessionModule1(ServiceRegistry* registry);
bool InitMessageSessionModule2(ServiceRegistry* registry);  // 30
void ShutdownMessageSessionModule2(ServiceRegistry* registry);
// physics
bool InitPhysicsModule(ServiceRegistry* registry);  // 31
void ShutdownPhysicsModule(ServiceRegistry* registry);
// anim
bool InitAnimationModule(ServiceRegistry* registry);  // 32
void ShutdownAnimationModule(ServiceRegistry* registry);
// net
bool InitTransportModule(ServiceRegistry* registry);  // 33
void ShutdownTransportModule(ServiceRegistry* registry);
bool InitReplicationModule(ServiceRegistry* registry);  // 34
void ShutdownReplicationModule(ServiceRegistry* registry);
// effects
bool InitParticleEffectModule(ServiceRegistry* registry);  // 35
void ShutdownParticleEffectModule(ServiceRegistry* registry);
// net
bool InitTransformStreamModule(ServiceRegistry* registry);  // 36
void ShutdownTransformStreamModule(ServiceRegistry* registry);
// effects
bool InitEffectTypesModule(ServiceRegistry* registry);  // 37
void ShutdownEffectTypesModule(ServiceRegistry* registry);
// audio
bool InitAudioModule(ServiceRegistry* registry);  // 38
void ShutdownAudioModule(ServiceRegistry* registry);
// media: the video module has no position of its own; it starts after the
// audio module (its init never fails) and stops before it.
bool InitVideoModule(ServiceRegistry* registry);
void ShutdownVideoModule(ServiceRegistry* registry);
// ui
bool InitUiModule(ServiceRegistry* registry);  // 39
void ShutdownUiModule(ServiceRegistry* registry);
bool InitUiHostModule(ServiceRegistry* registry);  // 40
void ShutdownUiHostModule(ServiceRegistry* registry);
bool InitMapHudModule(ServiceRegistry* registry);  // 41
void ShutdownMapHudModule(ServiceRegistry* registry);
// audio
bool InitVoiceChatModule(ServiceRegistry* registry);  // 43
void ShutdownVoiceChatModule(ServiceRegistry* registry);
// world
bool InitNavBuildModule1(ServiceRegistry* registry);  // 44
void ShutdownNavBuildModule1(ServiceRegistry* registry);
bool InitNavBuildModule2(ServiceRegistry* registry);  // 45
void ShutdownNavBuildModule2(ServiceRegistry* registry);
bool InitNavigationModule(ServiceRegistry* registry);  // 46
void ShutdownNavigationModule(ServiceRegistry* registry);
bool InitSnapshotTimelineModule(ServiceRegistry* registry);  // 47
void ShutdownSnapshotTimelineModule(ServiceRegistry* registry);

// Defines a module's two entry points as its own Init and Shutdown; used in
// namespace engine by the module's folder (module_entries.cpp).
#define ENGINE_MODULE_ENTRY_POINTS(Module)                                          \
  bool Init##Module(ServiceRegistry* registry) { return Module::Init(registry); } \
  void Shutdown##Module(ServiceRegistry* registry) { Module::Shutdown(registry); }

// ---------------------------------------------------------------------------
// The pieces of the start-up hooks (startup_hooks.h) and of the program
// entry that belong to a subsystem.

// world: replaces `text` with the data folder joined with the snapshot
// timeline's folder setting; returns `text`.
EngineString* FormatTimelineFolderText(EngineString* text);

// input: adds the two handlers of the input module's keyed handler lists
// (the first enables input, the second disables it; counted requests; each
// also tells a loaded plug-in, true and false).
void AddInputEnableHandlers();

// diagnostics: installs the crash handler when crash reporting is enabled;
// copies the crash folder setting into `out` when it is not empty, else
// `fallback` (null counts as empty), and returns `out`.
void InstallCrashHandler();
EngineString* GetCrashFolderText(EngineString* out, const EngineString* fallback);

// services: creates the service documents' state and sets it as the
// DocumentState service (it also becomes the current document state), adds
// RefreshDocumentState to the tool-window module's function list, and sets
// the connection to the online services.
void StartServiceDocuments(ServiceRegistry* registry);
// services: creates the process-wide entry store and sets it in the registry
// under GetEntryStoreTypeId, before the module inits look it up.
void InstallUserStorage(ServiceRegistry* registry);

// input: the small input scene of the program's headless run
// (input/input_demo.h).
bool InstallInputDemo(Application& app);
// The input script classes' part of that run (input/input_scripts_demo.cpp).
bool InstallInputScriptsDemo(Application& app);
// The application services' run (input/app/app_demo.cpp).
bool InstallAppServicesDemo(Application& app);

// input: runs the program's application callable and returns its result
// as the exit code.
using ApplicationCallable = Callable<int32_t(CommandLine*)>;
int32_t RunApplication(ApplicationCallable* app, CommandLine* commandLine);

// audio: add the headless run's sound scene and voice scene to the
// application's hooks.
bool InstallAudioDemo(Application& app);
bool InstallVoiceDemo(Application& app);
// gameobjects: the start world, loaded before the first frame and left
// after the last (gameobjects/world/start_world.h).
bool InstallStartWorld(Application& app);
// anim: the sample animation scene of the program's run (animation_demo.h).
bool InstallAnimationDemo(Application& app);
// ui: the movie view of the program's run (ui/ui_demo.cpp).
bool InstallUiDemo(Application& app);
// media: the headless run's video scene.
bool InstallVideoDemo(Application& app);
// diagnostics: the orbit camera of the headless run, the main view over the
// entity scene (views/view_demo.cpp).
bool InstallViewDemo(Application& app);
// The headless run's animated model, effect list and view preset
// (render/viewsettings/view_settings_demo.cpp).
bool InstallViewSettingsDemo(Application& app);
// The headless run's scene queries (script/utility/query_demo.cpp).
bool InstallQueryDemo(Application& app);
// The script library's surface, printed once after the modules' shutdown.
bool InstallScriptSurfaceReport(Application& app);
// The headless run's editable mesh: a box split once, drawn once.
bool InstallMeshDemo(Application& app);
// The headless run's proximity and view-cone sensors (render/scene/sensor_demo.cpp).
bool InstallSensorDemo(Application& app);
// The headless run's texture request (render/scene/texture_request_demo.cpp).
bool InstallTextureRequestDemo(Application& app);
// The headless run's scene hooks: an overlap over the scene index, a mesh
// drawn every frame and measured query targets (render/scene/scene_hooks_demo.cpp).
bool InstallSceneHooksDemo(Application& app);

}  // namespace engine
