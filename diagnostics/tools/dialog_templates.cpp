#include "diagnostics/tools/dialog_templates.h"

#include <initializer_list>

#include "diagnostics/tools/display_page.h"

namespace engine {

namespace {

using platform::Dialog;
using Kind = platform::DialogItemKind;

void Add(Dialog* dialog, Kind kind, std::initializer_list<int32_t> ids) {
  for (int32_t id : ids) dialog->AddItem(id, kind);
}

void AddRange(Dialog* dialog, Kind kind, int32_t first, int32_t last) {
  for (int32_t id = first; id <= last; ++id) dialog->AddItem(id, kind);
}

void AddPathItems(Dialog* dialog, bool presets) {
  namespace Item = PathPageItem;
  AddRange(dialog, Kind::Edit, Item::FirstEdit, Item::FirstEdit + Item::LocationCount - 1);
  AddRange(dialog, Kind::CheckBox, Item::FirstInUse, Item::FirstInUse + Item::LocationCount - 1);
  AddRange(dialog, Kind::Button, Item::FirstBrowse, Item::FirstBrowse + Item::LocationCount - 1);
  if (!presets) return;
  for (int32_t id : Item::PresetRadios) dialog->AddItem(id, Kind::Radio);
  Add(dialog, Kind::CheckBox, {Item::Option0, Item::Option1, Item::Option2});
  Add(dialog, Kind::Edit, {Item::File});
  Add(dialog, Kind::Button, {Item::FileBrowse});
}

void AddListPageItems(Dialog* dialog) {
  Add(dialog, Kind::ListView, {1195});
  Add(dialog, Kind::ListBox, {1296});
  Add(dialog, Kind::CheckBox, {1286, 1287, 1297, 1308});
  Add(dialog, Kind::Button, {1294, 1299, 1310});
}

}  // namespace

bool AddTemplateItems(int32_t templateId, Dialog* dialog) {
  switch (templateId) {
    case DialogTemplate::SettingsDialog:
      Add(dialog, Kind::TabControl, {1028});
      Add(dialog, Kind::Radio, {1451, 1452, 1453});
      Add(dialog, Kind::Button, {platform::DialogOkId, platform::DialogCancelId});
      dialog->SetFrame(TemplateLayout::SettingsFrame);
      dialog->SetWindowPos(nullptr, 0, 0, TemplateLayout::SettingsWidth, TemplateLayout::SettingsHeight,
                           platform::WindowPosNoMove | platform::WindowPosNoZOrder);
      dialog->SetItemRect(1028, TemplateLayout::SettingsTabs);
      return true;
    case DialogTemplate::DisplayPage:
      CreateDisplayPageItems(dialog);
      return true;
    case DialogTemplate::PathPresetPage:
      AddPathItems(dialog, true);
      return true;
    case DialogTemplate::PathListPage:
      AddPathItems(dialog, false);
      return true;
    case DialogTemplate::GraphicsPage:
      Add(dialog, Kind::Radio,
          {1407, 1408, 1409, 1410, 1480, 1481, 1482, 1485, 1463, 1464, 1465, 1487, 1469, 1470, 1471, 1488,
           1460, 1461, 1462, 1486, 1472, 1473, 1474, 1489, 1475, 1476, 1477, 1490, 1466, 1467, 1468, 1491});
      Add(dialog, Kind::Trackbar, {1369});
      Add(dialog, Kind::Static, {1378});
      Add(dialog, Kind::CheckBox, {1442, 1449});
      Add(dialog, Kind::Button, {1349, 1478, 1479, 1483, 1484});
      return true;
    case DialogTemplate::TextureInspector:
      Add(dialog, Kind::TabControl, {1282});
      Add(dialog, Kind::Static, {1304});
      dialog->SetItemRect(1282, TemplateLayout::InspectorTabs);
      dialog->SetItemRect(1304, TemplateLayout::InspectorPageArea);
      Add(dialog, Kind::Radio, {1412, 1415, 1417, 1418, 1419});
      Add(dialog, Kind::Button, {1255});
      return true;
    case DialogTemplate::TextureList:
      AddListPageItems(dialog);
      Add(dialog, Kind::CheckBox, {1293, 1300, 1301, 1302, 1303, 1304, 1305, 1307, 1309});
      Add(dialog, Kind::Button, {1288, 1289, 1290, 1291, 1292, 1298, 1426, 1427, 1428, 1429, 1430});
      Add(dialog, Kind::Static, {1425});
      return true;
    case DialogTemplate::ModelList:
      AddListPageItems(dialog);
      Add(dialog, Kind::CheckBox, {1288});
      Add(dialog, Kind::Button, {1306});
      return true;
    default:
      return false;
  }
}

}  // namespace engine
