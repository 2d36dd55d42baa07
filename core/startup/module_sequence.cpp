#include "core/startup/module_sequence.h"

#include <new>

#include "core/bootstrap/boot_module.h"
#include "core/components/component_module.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_model_module.h"
#include "core/objects/volumes/volume_module.h"
#include "core/scene/file_service.h"
#include "core/scene/resource_load_module.h"
#include "core/startup/hardware_quality.h"
#include "core/startup/module_entry_points.h"
#include "core/startup/module_support.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "engine/modules/engine_modules.h"

namespace engine {

namespace {

using InitFunction = bool (*)(ServiceRegistry*);
using ShutdownFunction = void (*)(ServiceRegistry*);
using WaitFunction = void (*)(ServiceRegistry*);

// Everything here runs on the main thread, one module after the other.
ModuleSequenceSeam* g_seam = nullptr;
int32_t g_currentPosition = 0;  // the position whose init is running
ModuleSequenceStats g_stats;
ModuleScriptRegistrations g_registrations[ModuleCount + 1];

constexpr LogSite kInitOutOfMemory(6, "startup", "the init of position {} ran out of memory");

// What the environment holds now, to tell what one init added.
struct EnvironmentCounts {
  int32_t classes = 0;
  int32_t loaders = 0;
  int32_t binders = 0;
};

EnvironmentCounts CountEnvironment() {
  EnvironmentCounts counts;
  if (const ScriptEnvironment* environment = GetScriptEnvironment()) {
    counts.classes = static_cast<int32_t>(environment->LoaderHashes().size());
    counts.loaders = environment->ClassLoaderCount();
    counts.binders = environment->BinderCount();
  }
  return counts;
}

bool InitAt(int32_t position, InitFunction init, ServiceRegistry* registry) {
  ModuleFault fault = ModuleFault::None;
  if (g_seam != nullptr) {
    fault = g_seam->faults[position];
    if (g_seam->onCall != nullptr) g_seam->onCall(g_seam->context, ModuleCall::Init, position);
  }
  bool started = false;
  if (fault != ModuleFault::InitFails) {
    const EnvironmentCounts before = CountEnvironment();
    g_currentPosition = position;
    // Containers over engine memory throw when it runs out: that init has
    // failed, and the start stops there like any failed init.
    try {
      started = init(registry);
    } catch (const std::bad_alloc&) {
      kInitOutOfMemory.LogInt(position);
      started = false;
    }
    g_currentPosition = 0;
    const EnvironmentCounts after = CountEnvironment();
    g_registrations[position] = ModuleScriptRegistrations{
        after.classes - before.classes, after.loaders - before.loaders, after.binders - before.binders};
  }
  if (!started) {
    const ModulePositionTexts* texts = GetModulePositionTexts(position);
    LogFatal(texts->shortText, texts->message);
    g_stats.failedPosition = position;
    return false;
  }
  ++g_stats.initsSucceeded;
  return true;
}

void ShutdownAt(int32_t position, ShutdownFunction shutdown, ServiceRegistry* registry) {
  if (g_seam != nullptr && g_seam->onCall != nullptr)
    g_seam->onCall(g_seam->context, ModuleCall::Shutdown, position);
  shutdown(registry);
  ++g_stats.shutdownsCalled;
}

void WaitAt(int32_t position, WaitFunction wait, ServiceRegistry* registry) {
  if (g_seam != nullptr && g_seam->onCall != nullptr) g_seam->onCall(g_seam->context, ModuleCall::Wait, position);
  wait(registry);
  ++g_stats.waitsCalled;
}

// The bootstrap module's init takes no registry.
bool InitBootModule(ServiceRegistry*) { return BootModule::InitChecked(); }

struct ModuleEntry {
  InitFunction init;
  ShutdownFunction shutdown;
  WaitFunction wait = nullptr;  // the step after start-up; none for most
};

// Position 38 brings up the audio module and then the video module, which
// has no position of its own, and takes them down in reverse.
bool InitAudioWithVideo(ServiceRegistry* registry) {
  if (!InitAudioModule(registry)) return false;
  return InitVideoModule(registry);
}
void ShutdownAudioWithVideo(ServiceRegistry* registry) {
  ShutdownVideoModule(registry);
  ShutdownAudioModule(registry);
}

// Position 6 starts the job system, whose frame graph runs the object
// model's start-up steps through its hook: the hook goes in first and comes
// out after the job system's shutdown. What the steps register waits for
// the script environment (position 11) when there is none yet.
bool InitJobServicesWithObjectModelHook(ServiceRegistry* registry) {
  InstallObjectModelStartupHook();
  return InitJobServicesModule(registry);
}
void ShutdownJobServicesWithObjectModelHook(ServiceRegistry* registry) {
  ShutdownJobServicesModule(registry);
  RemoveObjectModelStartupHook();
}

// Position 11 brings up the script environment, then the entity core,
// whose class handlers it takes, then the object model (before every module
// that makes objects) and the game objects on it, and takes them down in
// reverse.
// Whether the start-up made the file service it hands the loads (it then
// takes it out again at shutdown).
bool g_madeFileService = false;

bool InitScriptEnvironmentWithEntityCore(ServiceRegistry* registry) {
  if (!InitScriptEnvironmentModule(registry)) return false;
  if (!InitEntityCoreModule(registry)) return false;
  if (!ObjectModelInit()) return false;
  if (!InitModuleComponents()) return false;
  // The object model's own modules: trigger volumes, and loads by name
  // through the file service (made here when the start path has none).
  if (!InitVolumeModule()) return false;
  if (registry != nullptr && registry->Get<FileService>() == nullptr) {
    g_madeFileService = registry->Set(NewService<FileService>());
  }
  if (!ResourceLoadModule::Init(registry)) return false;
  return InitGameObjectModules(registry);
}
void ShutdownScriptEnvironmentWithEntityCore(ServiceRegistry* registry) {
  ShutdownGameObjectModules(registry);
  ResourceLoadModule::Shutdown(registry);
  if (g_madeFileService && registry != nullptr) registry->Set<FileService>(nullptr);
  g_madeFileService = false;
  ShutdownVolumeModule();
  ShutdownModuleComponents();
  ObjectModelShutdown();
  ShutdownEntityCoreModule(registry);
  ShutdownScriptEnvironmentModule(registry);
}

// The render device chooses the graphics quality defaults when it starts.
bool InitRenderDeviceWithQuality(ServiceRegistry* registry) {
  if (!RenderDeviceModule::Init(registry)) return false;
  HardwareQualityPolicy policy;
  ApplyGraphicsQualityAtStart(policy);
  return true;
}

// The program's modules by position (position 1 first): the engine-core
// modules, the program's own and the bootstrap module last.
constexpr ModuleEntry ProgramModules[] = {
    {&MemoryModule::Init, &MemoryModule::Shutdown},  // 1
    {&LoggingModule::Init, &LoggingModule::Shutdown},  // 2
    {&TimerModule::Init, &TimerModule::Shutdown},  // 3
    {&FileSystemModule::Init, &FileSystemModule::Shutdown},  // 4
    {&ThreadModule::Init, &ThreadModule::Shutdown},  // 5
    {&InitJobServicesWithObjectModelHook, &ShutdownJobServicesWithObjectModelHook},  // 6
    {&SettingsDocumentModule::Init, &SettingsDocumentModule::Shutdown},  // 7
    {&CommandInterpreterModule::Init, &CommandInterpreterModule::Shutdown},  // 8
    {&DocumentStoreModule::Init, &DocumentStoreModule::Shutdown},  // 9
    {&ResourceLoaderModule::Init, &ResourceLoaderModule::Shutdown},  // 10
    {&InitScriptEnvironmentWithEntityCore, &ShutdownScriptEnvironmentWithEntityCore},  // 11
    {&WindowModule::Init, &WindowModule::Shutdown},  // 12
    {&InitRenderDeviceWithQuality, &RenderDeviceModule::Shutdown},  // 13
    {&TextureManagerModule::Init, &TextureManagerModule::Shutdown},  // 14
    {&ShaderLibraryModule::Init, &ShaderLibraryModule::Shutdown},  // 15
    {&InitToolWindowModule, &ShutdownToolWindowModule, &WaitToolWindowModule},  // 16
    {&InitCrashReportModule, &ShutdownCrashReportModule},  // 17
    {&InitRequestManagerModule, &ShutdownRequestManagerModule},  // 18
    {&InitServiceClientModule, &ShutdownServiceClientModule},  // 19
    {&InitInputModule1, &ShutdownInputModule1},  // 20
    {&InitInputModule2, &ShutdownInputModule2},  // 21
    {&InputDeviceModule::Init, &InputDeviceModule::Shutdown},  // 22
    {&InitInputModule3, &ShutdownInputModule3},  // 23
    {&InitInputModule4, &ShutdownInputModule4},  // 24
    {&InitInputModule5, &ShutdownInputModule5},  // 25
    {&InitInputModule6, &ShutdownInputModule6},  // 26
    {&InitServiceDocumentModule, &ShutdownServiceDocumentModule},  // 27
    {&InitMessageSessionModule1, &ShutdownMessageSessionModule1},  // 28
    {&NetworkSocketModule::Init, &NetworkSocketModule::Shutdown},  // 29
    {&InitMessageSessionModule2, &ShutdownMessageSessionModule2},  // 30
    {&InitPhysicsModule, &ShutdownPhysicsModule},  // 31
    {&InitAnimationModule, &ShutdownAnimationModule},  // 32
    {&InitTransportModule, &ShutdownTransportModule},  // 33
    {&InitReplicationModule, &ShutdownReplicationModule},  // 34
    {&InitParticleEffectModule, &ShutdownParticleEffectModule},  // 35
    {&InitTransformStreamModule, &ShutdownTransformStreamModule},  // 36
    {&InitEffectTypesModule, &ShutdownEffectTypesModule},  // 37
    {&InitAudioWithVideo, &ShutdownAudioWithVideo},  // 38
    {&InitUiModule, &ShutdownUiModule},  // 39
    {&InitUiHostModule, &ShutdownUiHostModule},  // 40
    {&InitMapHudModule, &ShutdownMapHudModule},  // 41
    {&AudioDeviceModule::Init, &AudioDeviceModule::Shutdown},  // 42
    {&InitVoiceChatModule, &ShutdownVoiceChatModule},  // 43
    {&InitNavBuildModule1, &ShutdownNavBuildModule1},  // 44
    {&InitNavBuildModule2, &ShutdownNavBuildModule2},  // 45
    {&InitNavigationModule, &ShutdownNavigationModule},  // 46
    {&InitSnapshotTimelineModule, &ShutdownSnapshotTimelineModule},  // 47
    {&InitBootModule, &BootModule::Shutdown},  // 48
};
static_assert(sizeof(ProgramModules) / sizeof(ProgramModules[0]) == ModuleCount, "one entry per position");

}  // namespace

bool FinishCheckedInit(bool succeeded, const char* shortText, const char* message) {
  if (succeeded && g_seam != nullptr && g_currentPosition > 0 &&
      g_seam->faults[g_currentPosition] == ModuleFault::CheckedInitFails) {
    succeeded = false;
  }
  if (!succeeded) LogFatal(shortText, message);
  return succeeded;
}

bool StartModules(ServiceRegistry* registry) {
  g_stats.initsSucceeded = 0;
  g_stats.failedPosition = 0;
  g_stats.waitsCalled = 0;
  for (ModuleScriptRegistrations& registrations : g_registrations) registrations = ModuleScriptRegistrations{};
  for (int32_t position = 1; position <= ModuleCount; ++position) {
    if (!InitAt(position, ProgramModules[position - 1].init, registry)) return false;
  }
  return true;
}

void WaitForModules(ServiceRegistry* registry) {
  g_stats.waitsCalled = 0;
  for (int32_t position = 1; position <= ModuleCount; ++position) {
    if (WaitFunction wait = ProgramModules[position - 1].wait) WaitAt(position, wait, registry);
  }
}

void ShutdownModules(ServiceRegistry* registry) {
  g_stats.shutdownsCalled = 0;
  for (int32_t position = ModuleCount; position >= 1; --position)
    ShutdownAt(position, ProgramModules[position - 1].shutdown, registry);
}

ModuleSequenceStats GetModuleSequenceStats() { return g_stats; }

ModuleScriptRegistrations GetModuleScriptRegistrations(int32_t position) {
  if (position < 1 || position > ModuleCount) return ModuleScriptRegistrations{};
  return g_registrations[position];
}

void SetModuleSequenceSeam(ModuleSequenceSeam* seam) { g_seam = seam; }

}  // namespace engine
