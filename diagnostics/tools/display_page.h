#pragma once
// The display page of the tool windows' settings dialog: the display
// adapter, its output, the resolution and refresh rate, the window mode and
// three display values set with trackbars. The page fills its combo boxes
// from the desktop's display adapters, keeps them consistent as the user
// chooses, enables OK only for a complete choice, and on apply hands the
// choice to the display service.
//
// Runs on the thread that owns the dialog's window.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/dialog.h"
#include "platform/os/displays.h"

namespace engine {

// Item ids of the page's dialog template.
namespace DisplayPageItem {
constexpr int32_t Adapter = 1002;     // combo box; item data: the adapter record
constexpr int32_t Output = 1003;      // combo box
constexpr int32_t WindowMode = 1007;  // combo box, three entries
constexpr int32_t Option = 1008;      // check box, disabled
constexpr int32_t RefreshRate = 1012; // combo box
constexpr int32_t Resolution = 1013;  // combo box
constexpr int32_t Value1 = 1368;      // trackbars
constexpr int32_t Value2 = 1371;
constexpr int32_t Value3 = 1372;
constexpr int32_t Value1Text = 1036;  // statics
constexpr int32_t Value2Text = 1376;
constexpr int32_t Value3Text = 1377;
constexpr int32_t Reset = 1450;       // button
}  // namespace DisplayPageItem

// Adds the items of the page's template to an empty dialog.
void CreateDisplayPageItems(platform::Dialog* dialog);

// The settings record the page edits.
struct DisplayDialogSettings {
  static constexpr int32_t DefaultWidth = 1280;
  static constexpr int32_t DefaultHeight = 720;

  int32_t adapterIndex = 0;
  int32_t outputIndex = 0;
  int32_t windowMode = 0;  // 0 windowed, 1 full screen, 2 full-screen window
  // The three display values as the page shows them (defaults 1, 1, 0).
  float values[3] = {1.0f, 1.0f, 0.0f};
  // The size is kept per kind of window; the refresh rate with it.
  int32_t fullScreenWidth = DefaultWidth;
  int32_t fullScreenHeight = DefaultHeight;
  int32_t windowedWidth = DefaultWidth;
  int32_t windowedHeight = DefaultHeight;
  int32_t refreshRate = 0;
  // The size shown when the adapter has no such output.
  int32_t fallbackWidth = DefaultWidth;
  int32_t fallbackHeight = DefaultHeight;
};

// What the display service applies.
struct DisplayModeRequest {
  int32_t adapterIndex = 0;
  int32_t outputIndex = 0;
  int32_t windowMode = 0;
  int32_t width = DisplayDialogSettings::DefaultWidth;
  int32_t height = DisplayDialogSettings::DefaultHeight;
  int32_t refreshRate = 0;
  float values[3] = {1.0f, 1.0f, 0.0f};
};

// The dialog record converted: the size of its window mode's pair.
void ConvertDisplaySettings(DisplayModeRequest* out, const DisplayDialogSettings& settings);

// The display service: the default one gives the game window the size
// (nothing without a game window). Returns the one installed before; null
// installs the default.
using DisplayService = void (*)(const DisplayModeRequest& request);
DisplayService SetDisplayService(DisplayService service);
// Hands the request to the installed display service.
void RunDisplayService(const DisplayModeRequest& request);

// The tool-window module's lock: while set, the adapter cannot be changed.
void SetDisplayAdapterLocked(bool locked);
bool IsDisplayAdapterLocked();

// Trackbar positions per shown value, and the shift of the third value.
inline constexpr float DisplayValue1Factor = 10.0f;
inline constexpr float DisplayValueFactor = 100.0f;
inline constexpr float DisplayValue3Offset = 1.0f;

// Shows a number in a dialog item, and reads one back (0 when the text is
// not a number).
void SetDialogItemFloat(platform::Dialog* dialog, int32_t id, float value);
float GetDialogItemFloat(const platform::Dialog* dialog, int32_t id);

class DisplayPage {
 public:
  // One resolution of the chosen output with its refresh rates.
  struct RefreshEntry {
    std::string text;
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
  };
  struct ResolutionGroup {
    std::string name;
    std::vector<RefreshEntry> rates;
  };

  // The page drives `dialog` (its procedure is installed); the settings are
  // what the page shows first.
  DisplayPage(platform::Dialog* dialog, const DisplayDialogSettings& settings);
  ~DisplayPage();
  DisplayPage(const DisplayPage&) = delete;
  DisplayPage& operator=(const DisplayPage&) = delete;

  // Fills the window modes, the trackbar ranges and the adapters (from the
  // desktop's list, copied), then restores the stored choice.
  void SetUp();
  void RestoreChoice();
  // The page's message handling.
  int64_t HandleMessage(uint32_t message, uint64_t wParam);

  // The chosen adapter (null when none), output (-1), and resolution: the
  // default size 1280 x 720 when no resolution or rate is chosen.
  const platform::DisplayAdapter* SelectedAdapter() const;
  int32_t SelectedOutput() const;
  RefreshEntry SelectedResolution() const;
  // Reads the choice into `out`; with no adapter or no output chosen nothing
  // is stored, the user hears the beep and the result is false.
  bool ReadDisplayDialog(DisplayDialogSettings* out) const;
  // Reads the choice and hands it to the display service; false (nothing
  // applied) when the choice is incomplete.
  bool Apply();

  const std::vector<std::string>& ControlEntries() const { return controlEntries_; }
  const std::vector<ResolutionGroup>& Resolutions() const { return resolutions_; }
  const DisplayDialogSettings& Settings() const { return settings_; }

 private:
  static int64_t Procedure(platform::Dialog* dialog, uint32_t message, uint64_t wParam, int64_t lParam);
  void AdapterStep();
  void OutputStep();
  void ResolutionStep();
  void OkButtonStep();
  void FillRates(int32_t group, int32_t rate);
  void ShowValues();

  platform::Dialog* dialog_;
  DisplayDialogSettings settings_;
  std::vector<platform::DisplayAdapter> adapters_;  // item data of the adapter box points here
  std::vector<ResolutionGroup> resolutions_;
  std::vector<std::string> controlEntries_;
};

// Calls the display support library: a library of the program's own folder
// (never one found elsewhere) and its entry point, with the two arguments,
// the capacity of `out` (DisplaySupportBufferSize bytes) and `out`; returns
// the entry point's byte, or -1 when the library or the entry point is
// missing.
inline constexpr const char* DisplaySupportLibraryName = "libdisplaysupport.so";
inline constexpr const char* DisplaySupportEntryName = "DisplaySupportCall";
inline constexpr uint32_t DisplaySupportBufferSize = 260;
int32_t CallDisplaySupport(const char* first, int32_t second, char* out);
// The same call of any library file of the program's folder and entry point.
int32_t CallProgramLibrary(const char* library, const char* entry, const char* first, int32_t second, char* out);

}  // namespace engine
