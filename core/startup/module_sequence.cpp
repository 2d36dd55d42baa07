#include "core/startup/module_sequence.h"

#include "anim/animation_module.h"
#include "audio/audio_module.h"
#include "audio/voice/voice_chat_module.h"
#include "core/bootstrap/boot_module.h"
#include "core/startup/module_support.h"
#include "diagnostics/crash/crash_report_module.h"
#include "diagnostics/requests/request_manager_module.h"
#include "diagnostics/tools/tool_window_module.h"
#include "effects/gameplay/particle_effect_module.h"
#include "effects/modules/effect_types_module.h"
#include "engine/log.h"
#include "engine/modules/engine_modules.h"
#include "input/input_module1.h"
#include "input/input_module2.h"
#include "input/input_module3.h"
#include "input/input_module4.h"
#include "input/input_module5.h"
#include "input/input_module6.h"
#include "net/replication/replication_module.h"
#include "net/replication/transform_stream_module.h"
#include "net/transport/transport_module.h"
#include "physics/physics_module.h"
#include "services/documents/service_document_module.h"
#include "services/service_client_module.h"
#include "services/session/message_session_module1.h"
#include "services/session/message_session_module2.h"
#include "ui/host/ui_host_module.h"
#include "ui/hud/map_hud_module.h"
#include "ui/ui_module.h"
#include "world/navbuild/nav_build_module1.h"
#include "world/navbuild/nav_build_module2.h"
#include "world/navigation/navigation_module.h"
#include "world/timeline/snapshot_timeline_module.h"

namespace engine {

namespace {

using InitFunction = bool (*)(ServiceRegistry*);
using ShutdownFunction = void (*)(ServiceRegistry*);

// Everything here runs on the main thread, one module after the other.
ModuleSequenceSeam* g_seam = nullptr;
int32_t g_currentPosition = 0;  // the position whose init is running
ModuleSequenceStats g_stats;

bool InitAt(int32_t position, InitFunction init, ServiceRegistry* registry) {
  ModuleFault fault = ModuleFault::None;
  if (g_seam != nullptr) {
    fault = g_seam->faults[position];
    if (g_seam->onCall != nullptr) g_seam->onCall(g_seam->context, ModuleCall::Init, position);
  }
  bool started = false;
  if (fault != ModuleFault::InitFails) {
    g_currentPosition = position;
    started = init(registry);
    g_currentPosition = 0;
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

// The bootstrap module's init takes no registry.
bool InitBootModule(ServiceRegistry*) { return BootModule::InitChecked(); }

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
  ServiceRegistry* r = registry;
  return InitAt(1, &MemoryModule::Init, r) &&
         InitAt(2, &LoggingModule::Init, r) &&
         InitAt(3, &TimerModule::Init, r) &&
         InitAt(4, &FileSystemModule::Init, r) &&
         InitAt(5, &ThreadModule::Init, r) &&
         InitAt(6, &JobServicesModule::Init, r) &&
         InitAt(7, &SettingsDocumentModule::Init, r) &&
         InitAt(8, &CommandInterpreterModule::Init, r) &&
         InitAt(9, &DocumentStoreModule::Init, r) &&
         InitAt(10, &ResourceLoaderModule::Init, r) &&
         InitAt(11, &ScriptEnvironmentModule::Init, r) &&
         InitAt(12, &WindowModule::Init, r) &&
         InitAt(13, &RenderDeviceModule::Init, r) &&
         InitAt(14, &TextureManagerModule::Init, r) &&
         InitAt(15, &ShaderLibraryModule::Init, r) &&
         InitAt(16, &ToolWindowModule::Init, r) &&
         InitAt(17, &CrashReportModule::Init, r) &&
         InitAt(18, &RequestManagerModule::Init, r) &&
         InitAt(19, &ServiceClientModule::Init, r) &&
         InitAt(20, &InputModule1::Init, r) &&
         InitAt(21, &InputModule2::Init, r) &&
         InitAt(22, &InputDeviceModule::Init, r) &&
         InitAt(23, &InputModule3::Init, r) &&
         InitAt(24, &InputModule4::Init, r) &&
         InitAt(25, &InputModule5::Init, r) &&
         InitAt(26, &InputModule6::Init, r) &&
         InitAt(27, &ServiceDocumentModule::Init, r) &&
         InitAt(28, &MessageSessionModule1::Init, r) &&
         InitAt(29, &NetworkSocketModule::Init, r) &&
         InitAt(30, &MessageSessionModule2::Init, r) &&
         InitAt(31, &PhysicsModule::Init, r) &&
         InitAt(32, &AnimationModule::Init, r) &&
         InitAt(33, &TransportModule::Init, r) &&
         InitAt(34, &ReplicationModule::Init, r) &&
         InitAt(35, &ParticleEffectModule::Init, r) &&
         InitAt(36, &TransformStreamModule::Init, r) &&
         InitAt(37, &EffectTypesModule::Init, r) &&
         InitAt(38, &AudioModule::Init, r) &&
         InitAt(39, &UiModule::Init, r) &&
         InitAt(40, &UiHostModule::Init, r) &&
         InitAt(41, &MapHudModule::Init, r) &&
         InitAt(42, &AudioDeviceModule::Init, r) &&
         InitAt(43, &VoiceChatModule::Init, r) &&
         InitAt(44, &NavBuildModule1::Init, r) &&
         InitAt(45, &NavBuildModule2::Init, r) &&
         InitAt(46, &NavigationModule::Init, r) &&
         InitAt(47, &SnapshotTimelineModule::Init, r) &&
         InitAt(48, &InitBootModule, r);
}

void ShutdownModules(ServiceRegistry* registry) {
  g_stats.shutdownsCalled = 0;
  ServiceRegistry* r = registry;
  ShutdownAt(48, &BootModule::Shutdown, r);
  ShutdownAt(47, &SnapshotTimelineModule::Shutdown, r);
  ShutdownAt(46, &NavigationModule::Shutdown, r);
  ShutdownAt(45, &NavBuildModule2::Shutdown, r);
  ShutdownAt(44, &NavBuildModule1::Shutdown, r);
  ShutdownAt(43, &VoiceChatModule::Shutdown, r);
  ShutdownAt(42, &AudioDeviceModule::Shutdown, r);
  ShutdownAt(41, &MapHudModule::Shutdown, r);
  ShutdownAt(40, &UiHostModule::Shutdown, r);
  ShutdownAt(39, &UiModule::Shutdown, r);
  ShutdownAt(38, &AudioModule::Shutdown, r);
  ShutdownAt(37, &EffectTypesModule::Shutdown, r);
  ShutdownAt(36, &TransformStreamModule::Shutdown, r);
  ShutdownAt(35, &ParticleEffectModule::Shutdown, r);
  ShutdownAt(34, &ReplicationModule::Shutdown, r);
  ShutdownAt(33, &TransportModule::Shutdown, r);
  ShutdownAt(32, &AnimationModule::Shutdown, r);
  ShutdownAt(31, &PhysicsModule::Shutdown, r);
  ShutdownAt(30, &MessageSessionModule2::Shutdown, r);
  ShutdownAt(29, &NetworkSocketModule::Shutdown, r);
  ShutdownAt(28, &MessageSessionModule1::Shutdown, r);
  ShutdownAt(27, &ServiceDocumentModule::Shutdown, r);
  ShutdownAt(26, &InputModule6::Shutdown, r);
  ShutdownAt(25, &InputModule5::Shutdown, r);
  ShutdownAt(24, &InputModule4::Shutdown, r);
  ShutdownAt(23, &InputModule3::Shutdown, r);
  ShutdownAt(22, &InputDeviceModule::Shutdown, r);
  ShutdownAt(21, &InputModule2::Shutdown, r);
  ShutdownAt(20, &InputModule1::Shutdown, r);
  ShutdownAt(19, &ServiceClientModule::Shutdown, r);
  ShutdownAt(18, &RequestManagerModule::Shutdown, r);
  ShutdownAt(17, &CrashReportModule::Shutdown, r);
  ShutdownAt(16, &ToolWindowModule::Shutdown, r);
  ShutdownAt(15, &ShaderLibraryModule::Shutdown, r);
  ShutdownAt(14, &TextureManagerModule::Shutdown, r);
  ShutdownAt(13, &RenderDeviceModule::Shutdown, r);
  ShutdownAt(12, &WindowModule::Shutdown, r);
  ShutdownAt(11, &ScriptEnvironmentModule::Shutdown, r);
  ShutdownAt(10, &ResourceLoaderModule::Shutdown, r);
  ShutdownAt(9, &DocumentStoreModule::Shutdown, r);
  ShutdownAt(8, &CommandInterpreterModule::Shutdown, r);
  ShutdownAt(7, &SettingsDocumentModule::Shutdown, r);
  ShutdownAt(6, &JobServicesModule::Shutdown, r);
  ShutdownAt(5, &ThreadModule::Shutdown, r);
  ShutdownAt(4, &FileSystemModule::Shutdown, r);
  ShutdownAt(3, &TimerModule::Shutdown, r);
  ShutdownAt(2, &LoggingModule::Shutdown, r);
  ShutdownAt(1, &MemoryModule::Shutdown, r);
}

ModuleSequenceStats GetModuleSequenceStats() { return g_stats; }

void SetModuleSequenceSeam(ModuleSequenceSeam* seam) { g_seam = seam; }

}  // namespace engine
