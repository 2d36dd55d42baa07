/*
 * Keeps one constant row of texts for each module start-up position and hands out a pointer to it
 * by number. A row's place in the table is its position, and nothing in the row repeats the
 * number. Adding, removing or moving a module therefore means changing this table together with
 * the start-up order and ModuleCount. The rows live as long as the program, so callers may keep
 * the pointers and must not free them.
 */
#include "core/startup/startup_texts.h"

namespace engine {

namespace {

// The size is fixed by ModuleCount, so a row too many does not compile. A row too few does
// compile, and leaves the last row with null texts and a false flag. The fields are filled by
// place: module, short text, message, flag. Swapping two texts also compiles, and would show the
// message as the title. The flag has to follow the init function of the same position; it is true
// for positions 30, 35, 41, 46 and 48.
const ModulePositionTexts PositionTexts[ModuleCount] = {
    {"MemoryModule", "Memory", "The memory services could not be started.", false},
    {"LoggingModule", "Logging", "The logging services could not be started.", false},
    {"TimerModule", "Timer", "The timer could not be started.", false},
    {"FileSystemModule", "Files", "The file services could not be started.", false},
    {"ThreadModule", "Threads", "The thread services could not be started.", false},
    {"JobServicesModule", "Jobs", "The job services could not be started.", false},
    {"SettingsDocumentModule", "Settings", "The settings document could not be loaded.", false},
    {"CommandInterpreterModule", "Commands", "The command interpreter could not be started.", false},
    {"DocumentStoreModule", "Documents", "The document store could not be started.", false},
    {"ResourceLoaderModule", "Resources", "The resource loader could not be started.", false},
    {"ScriptEnvironmentModule", "Scripts", "The script environment could not be started.", false},
    {"WindowModule", "Window", "The main window could not be created.", false},
    {"RenderDeviceModule", "Renderer", "The render device could not be started.", false},
    {"TextureManagerModule", "Textures", "The texture manager could not be started.", false},
    {"ShaderLibraryModule", "Shaders", "The shader library could not be started.", false},
    {"ToolWindowModule", "Tool windows", "The tool windows could not be started.", false},
    {"CrashReportModule", "Crash reports", "Crash reporting could not be started.", false},
    {"RequestManagerModule", "Requests", "The request manager could not be started.", false},
    {"ServiceClientModule", "Service client", "The service client could not be started.", false},
    {"InputModule1", "Input 1", "The first input module could not be started.", false},
    {"InputModule2", "Input 2", "The second input module could not be started.", false},
    {"InputDeviceModule", "Input devices", "The input devices could not be started.", false},
    {"InputModule3", "Input 3", "The third input module could not be started.", false},
    {"InputModule4", "Input 4", "The fourth input module could not be started.", false},
    {"InputModule5", "Input 5", "The fifth input module could not be started.", false},
    {"InputModule6", "Input 6", "The sixth input module could not be started.", false},
    {"ServiceDocumentModule", "Service documents", "The service documents could not be started.", false},
    {"MessageSessionModule1", "Message session 1", "The first message session module could not be started.", false},
    {"NetworkSocketModule", "Sockets", "The network sockets could not be started.", false},
    {"MessageSessionModule2", "Message session 2", "The second message session module could not be started.", true},
    {"PhysicsModule", "Physics", "The physics could not be started.", false},
    {"AnimationModule", "Animation", "The animation could not be started.", false},
    {"TransportModule", "Transport", "The network transport could not be started.", false},
    {"ReplicationModule", "Replication", "The snapshot replication could not be started.", false},
    {"ParticleEffectModule", "Particle effects", "The particle effects could not be started.", true},
    {"TransformStreamModule", "Transform streams", "The transform streams could not be started.", false},
    {"EffectTypesModule", "Effect types", "The effect types could not be registered.", false},
    {"AudioModule", "Audio", "The audio could not be started.", false},
    {"UiModule", "UI", "The user interface could not be started.", false},
    {"UiHostModule", "UI host", "The user interface host could not be started.", false},
    {"MapHudModule", "Map HUD", "The map HUD could not be started.", true},
    {"AudioDeviceModule", "Audio device", "The audio device could not be opened.", false},
    {"VoiceChatModule", "Voice chat", "The voice chat could not be started.", false},
    {"NavBuildModule1", "Navigation build 1", "The first navigation build module could not be started.", false},
    {"NavBuildModule2", "Navigation build 2", "The second navigation build module could not be started.", false},
    {"NavigationModule", "Navigation", "The navigation could not be started.", true},
    {"SnapshotTimelineModule", "Timeline", "The snapshot timeline could not be started.", false},
    {"BootModule", "Bootstrap", "The bootstrap module could not be started.", true},
};

}  // namespace

const ModulePositionTexts* GetModulePositionTexts(int32_t position) {
  // Tested before the table is indexed, so 0, negative numbers and 49 or more give null, and a
  // caller with an unchecked position must test for it. BuildRegisteredScriptClasses uses 0 and
  // ModuleCount + 1 for classes registered outside the modules' start, and those two have no texts
  // here.
  if (position < 1 || position > ModuleCount) return nullptr;
  // Positions count from 1 and the array from 0: position 12 reads index 11, the window's row, and
  // position 48 reads the last one, index 47.
  return &PositionTexts[position - 1];
}

}  // namespace engine
