#pragma once
// The engine core's registry variables: 42 settings declared by the inline
// form (flag word 4) in one start-up run, each added to the settings
// registry as it is declared. The settings object is created by whichever
// declaration of the program comes first; a variable that finds no settings
// object or a full table is left out of the registry (the registry logs it).
#include "core/globals/config_variable.h"
#include "core/globals/startup_globals.h"

namespace engine {

// The default text that the language list and the interface language share.
inline constexpr const char* DefaultLanguageText = "en";

extern StartupGlobal<BoolVariable> RegistryResourcesDescriptionsAsValues;  // 1
extern StartupGlobal<StringListVariable> RegistryResourcesSearchFolders;  // 2
extern StartupGlobal<StringListVariable> RegistryResourcesPackageFiles;  // 3
extern StartupGlobal<StringVariable> RegistryResourcesOverrideFolder;  // 4
extern StartupGlobal<StringVariable> RegistryResourcesCacheFolder;  // 5
extern StartupGlobal<StringListVariable> RegistryResourcesPreloadPackages;  // 6
extern StartupGlobal<StringListVariable> RegistryResourcesExcludedPackages;  // 7
extern StartupGlobal<StringListVariable> RegistryResourcesLanguages;  // 8
extern StartupGlobal<BoolVariable> RegistryEngineVerboseStartup;  // 9
extern StartupGlobal<BoolVariable> RegistryEngineBreakOnError;  // 10
extern StartupGlobal<BoolVariable> RegistryEngineLogToFile;  // 11
extern StartupGlobal<BoolVariable> RegistryEngineLogTimestamps;  // 12
extern StartupGlobal<BoolVariable> RegistryEngineCrashDialogs;  // 13
extern StartupGlobal<StringVariable> RegistryEngineLogFile;  // 14
// 15 and 22: the window style (hexadecimal text) that a resize of the output
// hands the game window while 22 is on (render/frame/device_changes.h).
extern StartupGlobal<StringVariable> RegistryRenderAdapterAffinityMask;  // 15
extern StartupGlobal<BoolVariable> RegistryRenderDebugLayer;  // 16
extern StartupGlobal<BoolVariable> RegistryRenderValidateShaders;  // 17
extern StartupGlobal<BoolVariable> RegistryRenderCaptureFrames;  // 18
extern StartupGlobal<StringVariable> RegistryRenderCaptureFolder;  // 19
extern StartupGlobal<BoolVariable> RegistryRenderVsyncOverride;  // 20
extern StartupGlobal<StringVariable> RegistryRenderShaderCacheFolder;  // 21
extern StartupGlobal<BoolVariable> RegistryRenderUseAffinityMask;  // 22
extern StartupGlobal<StringVariable> RegistryRenderForcedAdapter;  // 23
extern StartupGlobal<BoolVariable> RegistryInputRawMouse;  // 24
extern StartupGlobal<StringVariable> RegistryInputBindingsFile;  // 25
extern StartupGlobal<StringVariable> RegistryAudioOutputDevice;  // 26
extern StartupGlobal<StringVariable> RegistryNetBindAddress;  // 27
extern StartupGlobal<StringVariable> RegistryNetProxy;  // 28
extern StartupGlobal<StringVariable> RegistrySessionLabel;  // 29
extern StartupGlobal<DocumentVariable> RegistryEngineOverrides;  // 30
extern StartupGlobal<IntVariable> RegistryNetTimeoutMs;  // 31
extern StartupGlobal<StringListVariable> RegistryNetPeers;  // 32
extern StartupGlobal<BoolVariable> RegistryNetLogPackets;  // 33
extern StartupGlobal<StringVariable> RegistryUiTheme;  // 34
extern StartupGlobal<StringVariable> RegistryUiLanguage;  // 35
extern StartupGlobal<IntVariable> RegistryUiScalePercent;  // 36
extern StartupGlobal<BoolVariable> RegistryUiShowFps;  // 37
extern StartupGlobal<StringVariable> RegistryUiStartScreen;  // 38
extern StartupGlobal<BoolVariable> RegistryEnginePauseWhenUnfocused;  // 39
extern StartupGlobal<BoolVariable> RegistryEngineHeadlessAudio;  // 40
extern StartupGlobal<IntVariable> RegistryEngineSettingsVersion;  // 41
extern StartupGlobal<StringVariable> RegistryEngineProfile;  // 42

void BuildRegistryVariables(GlobalsRun& run);

}  // namespace engine
