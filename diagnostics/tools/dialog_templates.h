#pragma once
// The dialog templates of the settings dialog and its pages: the items
// each template puts into a new dialog, by template id.
#include <cstdint>

#include "platform/os/dialog.h"

namespace engine {

namespace DialogTemplate {
constexpr int32_t SettingsDialog = 113;
constexpr int32_t DisplayPage = 116;
constexpr int32_t PathPresetPage = 118;
constexpr int32_t GraphicsPage = 121;
constexpr int32_t TextureInspector = 126;
constexpr int32_t TextureList = 130;
constexpr int32_t ModelList = 131;
constexpr int32_t PathListPage = 132;
}  // namespace DialogTemplate

// Where the templates put their windows and items (client coordinates).
namespace TemplateLayout {
inline constexpr int32_t SettingsWidth = 460;
inline constexpr int32_t SettingsHeight = 420;
inline constexpr platform::DialogRect SettingsFrame{3, 26, 3, 3};  // caption and borders
inline constexpr platform::DialogRect SettingsTabs{7, 7, 447, 340};
inline constexpr platform::DialogRect InspectorTabs{4, 4, 430, 300};
inline constexpr platform::DialogRect InspectorPageArea{8, 30, 426, 296};
}  // namespace TemplateLayout

// Item ids of the path pages.
namespace PathPageItem {
// The fifteen preset radio buttons in preset order.
inline constexpr int32_t PresetRadios[15] = {1077, 1078, 1079, 1080, 1081, 1082, 1083, 1084,
                                             1085, 1086, 1087, 1088, 1089, 1090, 1091};
inline constexpr int32_t FirstEdit = 1100;     // eight edits
inline constexpr int32_t FirstInUse = 1110;    // eight check boxes
inline constexpr int32_t FirstBrowse = 1120;   // eight buttons
inline constexpr int32_t LocationCount = 8;
inline constexpr int32_t Option0 = 1095;
inline constexpr int32_t Option1 = 1092;
inline constexpr int32_t Option2 = 1450;
inline constexpr int32_t File = 1044;
inline constexpr int32_t FileBrowse = 1045;
}  // namespace PathPageItem

// Adds the template's items to an empty dialog; false for an unknown id.
bool AddTemplateItems(int32_t templateId, platform::Dialog* dialog);

}  // namespace engine
