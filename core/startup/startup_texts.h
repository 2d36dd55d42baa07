#pragma once
// The fixed texts of the start-up, all in one place so that they stay
// stable: the start switch, the texts of the services and of the start-up
// descriptor, the folder format, and the two texts of every position of the
// module start-up order.
#include <cstdint>

namespace engine {

// Anywhere in the command line, in any letter case (also inside a longer
// word), this selects the alternative start.
inline constexpr const char* AlternativeStartSwitch = "-reporter";

// Both texts of the StartupDescriptor, and its number.
inline constexpr const char* StartupDescriptorText = "Game";
inline constexpr int32_t StartupDescriptorNumber = 102;

// The texts of ApplicationInfo: name (text0 and text3), version (text1) and
// the data folder (text2, before FolderHook formats it).
inline constexpr const char* ApplicationNameText = "Game";
inline constexpr const char* ApplicationVersionText = "1.0";
inline constexpr const char* DataFolderText = "GameData";

// The five texts of LaunchTexts.
inline constexpr const char* LaunchTextValues[5] = {"main", "content", "scripts", "settings", "logs"};

// FolderHook's folder: the data folder, then the snapshot timeline's folder
// setting.
inline constexpr const char* FolderTextFormat = "%s/%s";

// The name of the connection to the online services.
inline constexpr const char* ServiceConnectionName = "online-services";

// Number of positions of the module start-up order.
inline constexpr int32_t ModuleCount = 48;

// The texts of one position: `shortText` and `message` go to LogFatal as its
// title and text when that position's init fails. `logsOwnMessage` marks the
// inits that log a fatal message of their own before they return false.
struct ModulePositionTexts {
  const char* module;
  const char* shortText;
  const char* message;
  bool logsOwnMessage;
};

// Positions 1 to ModuleCount; null for any other.
const ModulePositionTexts* GetModulePositionTexts(int32_t position);

}  // namespace engine
