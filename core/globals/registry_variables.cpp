/*
 * Defines 42 configuration variables and builds them in one run, in the order of their
 * definitions. Each one starts as an empty, constant-initialised holder; BuildRegistryVariables
 * then constructs the variable inside it from its setting name and, for many, a default value. The
 * holder's template argument fixes the kind of variable, and with it the kind of default that
 * fits. Code that reads one of these variables depends on the run having reached its line first.
 */
#include "core/globals/registry_variables.h"

#include <initializer_list>
#include <string_view>

namespace engine {

namespace {
// One constant feeds both resources.languages and ui.language, so the two defaults cannot drift
// apart. It points to text that outlives the run, so views made from it stay valid.
constexpr const char* kDefaultLanguage = DefaultLanguageText;
}  // namespace

// constinit makes the compiler reject any holder that would need code to run before main, so these
// definitions do not depend on the initialisation order of other source files. A new variable
// needs a definition here and a Build line below; without the latter it compiles but stays
// unbuilt.
constinit StartupGlobal<BoolVariable> RegistryResourcesDescriptionsAsValues;
constinit StartupGlobal<StringListVariable> RegistryResourcesSearchFolders;
constinit StartupGlobal<StringListVariable> RegistryResourcesPackageFiles;
constinit StartupGlobal<StringVariable> RegistryResourcesOverrideFolder;
constinit StartupGlobal<StringVariable> RegistryResourcesCacheFolder;
constinit StartupGlobal<StringListVariable> RegistryResourcesPreloadPackages;
constinit StartupGlobal<StringListVariable> RegistryResourcesExcludedPackages;
constinit StartupGlobal<StringListVariable> RegistryResourcesLanguages;
constinit StartupGlobal<BoolVariable> RegistryEngineVerboseStartup;
constinit StartupGlobal<BoolVariable> RegistryEngineBreakOnError;
constinit StartupGlobal<BoolVariable> RegistryEngineLogToFile;
constinit StartupGlobal<BoolVariable> RegistryEngineLogTimestamps;
constinit StartupGlobal<BoolVariable> RegistryEngineCrashDialogs;
constinit StartupGlobal<StringVariable> RegistryEngineLogFile;
constinit StartupGlobal<StringVariable> RegistryRenderAdapterAffinityMask;
constinit StartupGlobal<BoolVariable> RegistryRenderDebugLayer;
constinit StartupGlobal<BoolVariable> RegistryRenderValidateShaders;
constinit StartupGlobal<BoolVariable> RegistryRenderCaptureFrames;
constinit StartupGlobal<StringVariable> RegistryRenderCaptureFolder;
constinit StartupGlobal<BoolVariable> RegistryRenderVsyncOverride;
constinit StartupGlobal<StringVariable> RegistryRenderShaderCacheFolder;
constinit StartupGlobal<BoolVariable> RegistryRenderUseAffinityMask;
constinit StartupGlobal<StringVariable> RegistryRenderForcedAdapter;
constinit StartupGlobal<BoolVariable> RegistryInputRawMouse;
constinit StartupGlobal<StringVariable> RegistryInputBindingsFile;
constinit StartupGlobal<StringVariable> RegistryAudioOutputDevice;
constinit StartupGlobal<StringVariable> RegistryNetBindAddress;
constinit StartupGlobal<StringVariable> RegistryNetProxy;
constinit StartupGlobal<StringVariable> RegistrySessionLabel;
constinit StartupGlobal<DocumentVariable> RegistryEngineOverrides;
constinit StartupGlobal<IntVariable> RegistryNetTimeoutMs;
constinit StartupGlobal<StringListVariable> RegistryNetPeers;
constinit StartupGlobal<BoolVariable> RegistryNetLogPackets;
constinit StartupGlobal<StringVariable> RegistryUiTheme;
constinit StartupGlobal<StringVariable> RegistryUiLanguage;
constinit StartupGlobal<IntVariable> RegistryUiScalePercent;
constinit StartupGlobal<BoolVariable> RegistryUiShowFps;
constinit StartupGlobal<StringVariable> RegistryUiStartScreen;
constinit StartupGlobal<BoolVariable> RegistryEnginePauseWhenUnfocused;
constinit StartupGlobal<BoolVariable> RegistryEngineHeadlessAudio;
constinit StartupGlobal<IntVariable> RegistryEngineSettingsVersion;
constinit StartupGlobal<StringVariable> RegistryEngineProfile;

// Each line passes the holder, the InlineRegistered tag, the setting name and the default, if
// there is one. The setting name is separate text from the C++ identifier, so renaming one does
// not change the other. Of the 16 switches, 15 start as false.
void BuildRegistryVariables(GlobalsRun& run) {
  run.Build(RegistryResourcesDescriptionsAsValues, InlineRegistered, TextRef("resources.descriptionsAsValues"), false);
  run.Build(RegistryResourcesSearchFolders, InlineRegistered, TextRef("resources.searchFolders"));
  run.Build(RegistryResourcesPackageFiles, InlineRegistered, TextRef("resources.packageFiles"));
  // No default is given here, nor for eight other text variables below, so these begin with
  // whatever the variable's own constructor supplies.
  run.Build(RegistryResourcesOverrideFolder, InlineRegistered, TextRef("resources.overrideFolder"));
  run.Build(RegistryResourcesCacheFolder, InlineRegistered, TextRef("resources.cacheFolder"));
  run.Build(RegistryResourcesPreloadPackages, InlineRegistered, TextRef("resources.preloadPackages"));
  run.Build(RegistryResourcesExcludedPackages, InlineRegistered, TextRef("resources.excludedPackages"));
  // The list type is spelled out because a template parameter cannot deduce a type from a bare
  // braced list. The array behind the list lasts only until the end of this statement, so it must
  // not be referred to later; the characters themselves have static lifetime. The default holds
  // exactly one language.
  run.Build(RegistryResourcesLanguages, InlineRegistered, TextRef("resources.languages"), std::initializer_list<std::string_view>{std::string_view(kDefaultLanguage)});
  run.Build(RegistryEngineVerboseStartup, InlineRegistered, TextRef("engine.verboseStartup"), false);
  run.Build(RegistryEngineBreakOnError, InlineRegistered, TextRef("engine.breakOnError"), false);
  run.Build(RegistryEngineLogToFile, InlineRegistered, TextRef("engine.logToFile"), false);
  run.Build(RegistryEngineLogTimestamps, InlineRegistered, TextRef("engine.logTimestamps"), false);
  run.Build(RegistryEngineCrashDialogs, InlineRegistered, TextRef("engine.crashDialogs"), false);
  run.Build(RegistryEngineLogFile, InlineRegistered, TextRef("engine.logFile"));
  // The mask is a text variable, not an integer, so numeric use needs a conversion first. The
  // switch render.useAffinityMask is a separate variable that starts as false, and setting the
  // mask does not change it here.
  run.Build(RegistryRenderAdapterAffinityMask, InlineRegistered, TextRef("render.adapterAffinityMask"));
  run.Build(RegistryRenderDebugLayer, InlineRegistered, TextRef("render.debugLayer"), false);
  run.Build(RegistryRenderValidateShaders, InlineRegistered, TextRef("render.validateShaders"), false);
  run.Build(RegistryRenderCaptureFrames, InlineRegistered, TextRef("render.captureFrames"), false);
  run.Build(RegistryRenderCaptureFolder, InlineRegistered, TextRef("render.captureFolder"));
  run.Build(RegistryRenderVsyncOverride, InlineRegistered, TextRef("render.vsyncOverride"), false);
  // A relative folder name without a leading path; what it is relative to is decided where the
  // value is used. The same holds for the file name given to input.bindingsFile.
  run.Build(RegistryRenderShaderCacheFolder, InlineRegistered, TextRef("render.shaderCacheFolder"), TextRef("shadercache"));
  run.Build(RegistryRenderUseAffinityMask, InlineRegistered, TextRef("render.useAffinityMask"), false);
  run.Build(RegistryRenderForcedAdapter, InlineRegistered, TextRef("render.forcedAdapter"));
  run.Build(RegistryInputRawMouse, InlineRegistered, TextRef("input.rawMouse"), false);
  run.Build(RegistryInputBindingsFile, InlineRegistered, TextRef("input.bindingsFile"), TextRef("bindings.txt"));
  run.Build(RegistryAudioOutputDevice, InlineRegistered, TextRef("audio.outputDevice"), TextRef("default"));
  // The default is the IPv4 wildcard, which for a listening socket stands for all local interfaces
  // rather than a single one. It is held as text and is not parsed here.
  run.Build(RegistryNetBindAddress, InlineRegistered, TextRef("net.bindAddress"), TextRef("0.0.0.0"));
  run.Build(RegistryNetProxy, InlineRegistered, TextRef("net.proxy"));
  run.Build(RegistrySessionLabel, InlineRegistered, TextRef("session.label"));
  run.Build(RegistryEngineOverrides, InlineRegistered, TextRef("engine.overrides"));
  // In milliseconds, as the setting name says, the default is one second.
  run.Build(RegistryNetTimeoutMs, InlineRegistered, TextRef("net.timeoutMs"), 1000);
  run.Build(RegistryNetPeers, InlineRegistered, TextRef("net.peers"), std::initializer_list<std::string_view>{std::string_view("")});
  run.Build(RegistryNetLogPackets, InlineRegistered, TextRef("net.logPackets"), false);
  run.Build(RegistryUiTheme, InlineRegistered, TextRef("ui.theme"), TextRef("standard"));
  // Wrapped in TextRef like the literal defaults, while resources.languages takes the same
  // constant as a list element. This variable holds one language and that one a list, so a change
  // to either at run time does not reach the other through this code.
  run.Build(RegistryUiLanguage, InlineRegistered, TextRef("ui.language"), TextRef(kDefaultLanguage));
  // The default is 0, not 100. Used directly as a percentage it gives nothing: a size of 20
  // becomes 20 x 0 / 100 = 0, so a reader has to treat 0 as a case of its own.
  run.Build(RegistryUiScalePercent, InlineRegistered, TextRef("ui.scalePercent"), 0);
  run.Build(RegistryUiShowFps, InlineRegistered, TextRef("ui.showFps"), false);
  run.Build(RegistryUiStartScreen, InlineRegistered, TextRef("ui.startScreen"));
  // The one switch in this run that starts as true; code that tests it sees the behaviour enabled
  // unless a setting turns it off.
  run.Build(RegistryEnginePauseWhenUnfocused, InlineRegistered, TextRef("engine.pauseWhenUnfocused"), true);
  run.Build(RegistryEngineHeadlessAudio, InlineRegistered, TextRef("engine.headlessAudio"), false);
  // An integer default of 1, so a value of 1 may be either the default or an explicit setting; the
  // number alone does not tell them apart.
  run.Build(RegistryEngineSettingsVersion, InlineRegistered, TextRef("engine.settingsVersion"), 1);
  run.Build(RegistryEngineProfile, InlineRegistered, TextRef("engine.profile"), TextRef("release"));
}

}  // namespace engine
