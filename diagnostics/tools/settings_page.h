#pragma once
// The pages of the settings dialog: SettingsPage, a page object that owns
// its page window and a list of ControlBinding records tying dialog items
// to dotted setting names, with the two transfer passes between items and
// settings; and the four page classes: the path preset page (template
// 118), the path list page (132), the display page (116, the display page
// of display_page.h behind a page object) and the graphics page (121),
// which edits the quality part of DisplaySettings.
//
// Runs on the thread that owns the dialog's windows.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/tools/display_page.h"
#include "diagnostics/tools/display_settings.h"
#include "engine/jobs/core_job.h"
#include "platform/os/dialog.h"

namespace engine {

enum class ControlBindingKind : int32_t { CheckBox = 0, Text = 1, Float = 2, Int = 3 };

struct ControlBinding {
  std::string settingName;  // "group.name"
  int32_t controlId = 0;
  ControlBindingKind kind = ControlBindingKind::CheckBox;
  int32_t invert = 0;  // check boxes: the box shows the negated setting
  int32_t rangeA = 0;
  int32_t rangeB = 0;
  int32_t rangeC = 0;
  int32_t extra = 0;
};

class SettingsPage {
 public:
  explicit SettingsPage(int32_t templateId);
  virtual ~SettingsPage();
  SettingsPage(const SettingsPage&) = delete;
  SettingsPage& operator=(const SettingsPage&) = delete;

  virtual bool OnInitDialog() { return false; }
  // After StoreControls, when the page receives the OK command.
  virtual void OnApply() {}
  virtual void OnDestroy() {}
  // After LoadControls, when the page receives WM_USER.
  virtual void OnLoad() {}
  // Sees every message first; its result is the page's result for every
  // message but WM_INITDIALOG.
  virtual int32_t OnMessage(uint32_t message, uint64_t wParam, int64_t lParam);

  // Makes the page window from the template, a child of `parent`, and
  // sends it WM_INITDIALOG with the page; returns the window.
  platform::Dialog* Create(platform::Dialog* parent);
  static int64_t DialogProc(platform::Dialog* dialog, uint32_t message, uint64_t wParam, int64_t lParam);

  void BindCheckBox(const char* group, const char* name, int32_t controlId, int32_t invert, int32_t extra);
  void BindText(const char* group, const char* name, int32_t controlId, int32_t extra);
  void BindFloat(const char* group, const char* name, int32_t controlId, int32_t rangeA, int32_t rangeB, int32_t extra);
  void BindInt(const char* group, const char* name, int32_t controlId, int32_t rangeA, int32_t rangeC, int32_t extra);
  // Settings to items and items to settings, in binding order. A missing
  // setting shows the default (unchecked, 0, 0.0, empty) and logs.
  void LoadControls();
  void StoreControls();

  platform::Dialog* Window() const { return window_; }
  int32_t TemplateId() const { return templateId_; }
  const std::vector<ControlBinding>& Bindings() const { return bindings_; }

 protected:
  ControlBinding& AddBinding(const char* group, const char* name, int32_t controlId, ControlBindingKind kind);

  platform::Dialog* window_ = nullptr;

 private:
  int32_t templateId_;
  std::unique_ptr<platform::Dialog> ownedWindow_;
  std::vector<ControlBinding> bindings_;
};

// A path text of the pages: at most this many characters; longer ones are
// refused with a level-5 record, never cut.
inline constexpr size_t PathTextLimit = 259;
// The file a location must hold, and the page's support library.
inline constexpr const char* PathMarkerFileName = "content.index";
inline constexpr const char* PathSupportLibraryName = "libpathsupport.so";
inline constexpr const char* PathSupportEntryName = "PathSupportCall";
inline constexpr const char* PathMissingMarkerMessage = "The chosen folder does not hold content.index.";

// Stores the eight location edits of `page` under preset `preset`'s text
// list; a text longer than PathTextLimit refuses the whole store (level 5).
bool StorePresetTexts(platform::Dialog* page, int32_t preset);

class PathPresetPage : public SettingsPage {
 public:
  PathPresetPage() : SettingsPage(118) {}
  int32_t OnMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;

 private:
  void ShowPreset(int32_t preset);
  void Browse(int32_t location);
};

class PathListPage : public SettingsPage {
 public:
  PathListPage() : SettingsPage(132) {}
  int32_t OnMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;
};

struct ResolutionEntry {
  int32_t first = 0;
  int32_t width = DisplayDialogSettings::DefaultWidth;
  int32_t height = DisplayDialogSettings::DefaultHeight;
  float fourth = 1.0f;
  int32_t fifth = 0;
};

class DisplaySettingsPage : public SettingsPage {
 public:
  DisplaySettingsPage() : SettingsPage(116) {}
  ~DisplaySettingsPage() override;

  bool OnInitDialog() override;
  int32_t OnMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;
  // Reads the page into a record and applies it.
  void OnApply() override;

  // The readers the graphics page uses; without a window they answer no
  // adapter, no mode and 1280 x 720.
  const platform::DisplayAdapter* GetSelectedAdapter() const;
  int32_t GetSelectedModeIndex() const;
  ResolutionEntry GetSelectedResolution() const;
  // An incomplete choice stores at most the adapter index and beeps.
  void ReadSelection(DisplaySettings* out) const;

  DisplayPage* Page() const { return page_.get(); }

 private:
  std::unique_ptr<DisplayPage> page_;
};

// A job that holds a copy of a display record and saves and applies it when
// it runs.
class ApplyDisplaySettingsJob : public CoreJobNode {
 public:
  explicit ApplyDisplaySettingsJob(const DisplaySettings& settings) : settings_(settings) {}
  void Run() override;
  // Runs the job on the main-thread queue and waits; at once without one.
  static void RunOnMainThread(const DisplaySettings& settings);

 private:
  DisplaySettings settings_;
};

// The graphics page's constants of the render scale.
inline constexpr float RenderScaleSliderFactor = 100000.0f;
inline constexpr float RenderScaleInverseFactor = 0.001f;
inline constexpr float RenderScaleStep = 0.01f;
inline constexpr float RenderScaleFallback = 1.0f;
inline constexpr float RenderScalePercent = 100.0f;
// The quality groups' items: the level 0, 1, 2 radios and the level-3 one.
inline constexpr int32_t GraphicsQualityItems[8][4] = {
    {1407, 1408, 1409, 1410}, {1480, 1481, 1482, 1485}, {1463, 1464, 1465, 1487}, {1469, 1470, 1471, 1488},
    {1460, 1461, 1462, 1486}, {1472, 1473, 1474, 1489}, {1475, 1476, 1477, 1490}, {1466, 1467, 1468, 1491}};
inline constexpr const char* GraphicsPresets[4] = {"low", "medium", "high", "ultra"};

class GraphicsPage : public SettingsPage {
 public:
  // Without a display page it works with 1280 x 720 and no adapter.
  explicit GraphicsPage(DisplaySettingsPage* displayPage) : SettingsPage(121), displayPage_(displayPage) {}
  int32_t OnMessage(uint32_t message, uint64_t wParam, int64_t lParam) override;

  static void FillControls(platform::Dialog* page, const platform::DisplayAdapter* adapter,
                           const DisplaySettings* settings);
  static void ReadControls(platform::Dialog* page, DisplaySettings* out);
  // The text of item 1378: the scale in percent and the scaled size.
  static std::string SizeText(float scale, int32_t width, int32_t height);

 private:
  ResolutionEntry SelectedResolution() const;
  DisplaySettingsPage* displayPage_;
};

}  // namespace engine
