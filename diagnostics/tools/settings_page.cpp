/*
 * Carries stored settings into dialog controls and back for the dialog's object pages. A page may
 * register bindings of setting names to control ids while it handles InitDialog; the shared window
 * procedure loads them on the User message and stores them on OK, after the page's own OnMessage
 * and before its OnLoad or OnApply. The path pages also read and write the preset and in-use texts
 * directly. The display page passes its messages to an inner DisplayPage, and the graphics page
 * asks the display page for the current selection. On OK these two each load the stored record,
 * overlay their own controls and save it, so fields they do not show survive.
 */
#include "diagnostics/tools/settings_page.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>

#include "core/globals/command_registry.h"
#include "core/jobs/thread_pools.h"
#include "core/objects/script/console_service.h"
#include "diagnostics/tools/dialog_templates.h"
#include "diagnostics/tools/tool_variables.h"
#include "engine/log.h"

namespace engine {

namespace {

namespace Message = platform::DialogMessage;
namespace Item = PathPageItem;
using platform::Dialog;

constexpr LogSite kPathTooLong(5, "tools", "path text of {} characters refused: at most 259 fit");

// An empty path never exists. Files and folders both count, since only the success of stat is
// tested.
bool Exists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

// "/a" with "m" gives "/a/m" and "/" gives "/m"; an empty folder gives the bare name, which is
// then a relative path.
std::string Join(const std::string& folder, const char* name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// "/a/b" gives "/a", and "/b" gives "/" because the root slash is kept; a name without a slash
// gives the empty text.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

// A path text that fits, or a level-5 record and false.
bool Fits(const std::string& text) {
  if (text.size() <= PathTextLimit) return true;
  kPathTooLong.LogInt(static_cast<int64_t>(text.size()));
  return false;
}

// The three id runs are parallel: index i picks the edit, the in-use box and the browse button of
// one location, so each run needs LocationCount consecutive ids.
int32_t EditId(int32_t i) { return Item::FirstEdit + i; }
int32_t InUseId(int32_t i) { return Item::FirstInUse + i; }
int32_t BrowseId(int32_t i) { return Item::FirstBrowse + i; }

// Checks in-use box i for the first edit holding the location in use, and
// enables each edit and browse button with its box.
void MarkInUse(Dialog* page, bool enableEdits) {
  bool marked = false;
  const std::string inUse(PathInUseText.Value().View());
  for (int32_t i = 0; i < Item::LocationCount; ++i) {
    const std::string text = page->ItemText(EditId(i));
    // When two edits hold the same path only the first is marked, and an empty edit never matches,
    // even if the text in use is empty too.
    const bool use = !marked && !text.empty() && text == inUse;
    marked = marked || use;
    page->SetChecked(InUseId(i), use);
    page->EnableItem(EditId(i), enableEdits && use);
    page->EnableItem(BrowseId(i), enableEdits && use);
  }
}

void ShowPresetTexts(Dialog* page, int32_t preset) {
  // The index is not checked here, so callers must pass a valid preset.
  const StringListVariable* variable = &PathPresetTexts[preset];
  for (int32_t i = 0; i < Item::LocationCount; ++i) {
    // Edits beyond the preset's stored texts are blanked, so nothing of the previously shown
    // preset remains in them.
    page->SetItemText(EditId(i), i < variable->Count() ? variable->At(i).View() : std::string_view());
  }
}

void WriteInUse(Dialog* page) {
  for (int32_t i = 0; i < Item::LocationCount; ++i) {
    // With no box checked the stored text stays as it is; with several checked, the last one whose
    // text fits is what remains stored.
    if (!page->IsChecked(InUseId(i))) continue;
    const std::string text = page->ItemText(EditId(i));
    if (Fits(text)) WriteTextSetting(nullptr, PathInUseText.Name().View(), text);
  }
}

}  // namespace

// ---- the page base ------------------------------------------------------------------

SettingsPage::SettingsPage(int32_t templateId) : templateId_(templateId) {}

SettingsPage::~SettingsPage() {
  // Detaches the page before the window member is destroyed. A message sent during that
  // destruction would otherwise reach a page whose derived part is already gone.
  if (ownedWindow_ != nullptr) ownedWindow_->SetProcedure(nullptr, nullptr);
}

int32_t SettingsPage::OnMessage(uint32_t, uint64_t, int64_t) { return 0; }

// The page owns the window and the caller gets a plain pointer. Calling this again replaces the
// window and leaves the earlier pointer dangling.
Dialog* SettingsPage::Create(Dialog* parent) {
  ownedWindow_ = std::make_unique<Dialog>();
  AddTemplateItems(templateId_, ownedWindow_.get());
  ownedWindow_->SetParent(parent);
  // The user pointer stays null until InitDialog brings the page in lParam, so DialogProc answers
  // 0 to anything that arrives earlier.
  ownedWindow_->SetProcedure(&SettingsPage::DialogProc, nullptr);
  window_ = ownedWindow_.get();
  ownedWindow_->Send(Message::InitDialog, 0, reinterpret_cast<int64_t>(this));
  return window_;
}

int64_t SettingsPage::DialogProc(Dialog* dialog, uint32_t message, uint64_t wParam, int64_t lParam) {
  SettingsPage* page = nullptr;
  if (message == Message::InitDialog) {
    page = reinterpret_cast<SettingsPage*>(lParam);
    if (page == nullptr) return 0;
    dialog->SetProcedure(&SettingsPage::DialogProc, page);
    page->window_ = dialog;
  } else {
    page = static_cast<SettingsPage*>(dialog->User());
    if (page == nullptr) return 0;
  }
  // The page's own handler runs first for every message. PathPresetPage depends on this: it adds
  // its bindings during InitDialog, before anything loads or stores them.
  const int32_t result = page->OnMessage(message, wParam, lParam);
  if (message == Message::Destroy) {
    page->OnDestroy();
    return result;
  }
  if (message == Message::InitDialog) {
    const bool initialised = page->OnInitDialog();
    // The conditional covers the whole "or": either OnInitDialog or a non-zero OnMessage result
    // gives 1.
    return initialised || result != 0 ? 1 : 0;
  }
  if (message == Message::Command && platform::CommandId(wParam) == platform::DialogOkId) {
    // Bound controls are stored before OnApply, so an override already finds their new values in
    // the settings. Cancel on the main dialog arrives here as OK too, since
    // SettingsDialog::OnCommand sends this id for both buttons.
    page->StoreControls();
    page->OnApply();
  }
  if (message == Message::User) {
    page->LoadControls();
    page->OnLoad();
  }
  return result;
}

// The name joins both parts with a dot, so "tools" and "pathFile" give "tools.pathFile"; a null
// part counts as empty. The returned reference points into bindings_ and may not outlast the next
// addition, so callers fill it in at once.
ControlBinding& SettingsPage::AddBinding(const char* group, const char* name, int32_t controlId,
                                         ControlBindingKind kind) {
  ControlBinding binding;
  binding.settingName = std::string(group != nullptr ? group : "") + "." + (name != nullptr ? name : "");
  binding.controlId = controlId;
  binding.kind = kind;
  bindings_.push_back(std::move(binding));
  return bindings_.back();
}

void SettingsPage::BindCheckBox(const char* group, const char* name, int32_t controlId, int32_t invert, int32_t extra) {
  ControlBinding& binding = AddBinding(group, name, controlId, ControlBindingKind::CheckBox);
  binding.invert = invert;
  binding.extra = extra;
}

void SettingsPage::BindText(const char* group, const char* name, int32_t controlId, int32_t extra) {
  AddBinding(group, name, controlId, ControlBindingKind::Text).extra = extra;
}

void SettingsPage::BindFloat(const char* group, const char* name, int32_t controlId, int32_t rangeA, int32_t rangeB,
                             int32_t extra) {
  ControlBinding& binding = AddBinding(group, name, controlId, ControlBindingKind::Float);
  binding.rangeA = rangeA;
  binding.rangeB = rangeB;
  binding.extra = extra;
}

void SettingsPage::BindInt(const char* group, const char* name, int32_t controlId, int32_t rangeA, int32_t rangeC,
                           int32_t extra) {
  ControlBinding& binding = AddBinding(group, name, controlId, ControlBindingKind::Int);
  binding.rangeA = rangeA;
  binding.rangeC = rangeC;
  binding.extra = extra;
}

void SettingsPage::LoadControls() {
  if (window_ == nullptr) return;
  for (const ControlBinding& binding : bindings_) {
    switch (binding.kind) {
      case ControlBindingKind::CheckBox: {
        // Starts as false so that the box gets a defined state even if the read leaves the value
        // alone; the other kinds start at zero or empty for the same reason.
        bool value = false;
        ReadBoolSetting(nullptr, binding.settingName, value);
        // With invert set, a setting that is true shows as an unchecked box. StoreControls applies
        // the same inversion, so a load followed by a store keeps the value.
        window_->SetChecked(binding.controlId, binding.invert != 0 ? !value : value);
        break;
      }
      case ControlBindingKind::Float: {
        float value = 0.0f;
        ReadFloatSetting(nullptr, binding.settingName, value);
        SetDialogItemFloat(window_, binding.controlId, value);
        break;
      }
      case ControlBindingKind::Int: {
        int32_t value = 0;
        ReadIntSetting(nullptr, binding.settingName, value);
        window_->SetItemText(binding.controlId, std::to_string(value));
        break;
      }
      case ControlBindingKind::Text: {
        EngineString value;
        ReadTextSetting(nullptr, binding.settingName, value);
        window_->SetItemText(binding.controlId, value.View());
        break;
      }
    }
  }
}

void SettingsPage::StoreControls() {
  if (window_ == nullptr) return;
  for (const ControlBinding& binding : bindings_) {
    switch (binding.kind) {
      case ControlBindingKind::CheckBox:
        // The inequality undoes the inversion: an unchecked box with invert 1 compares false with
        // true and stores true.
        WriteBoolSetting(nullptr, binding.settingName, window_->IsChecked(binding.controlId) != (binding.invert != 0));
        break;
      case ControlBindingKind::Float:
        WriteFloatSetting(nullptr, binding.settingName, GetDialogItemFloat(window_, binding.controlId));
        break;
      case ControlBindingKind::Int: {
        // As the item's signed number query without a success flag: text
        // that is not a number stores 0.
        const std::string text = window_->ItemText(binding.controlId);
        // strtol stops at the first character that does not belong to the number, so "12 px"
        // stores 12.
        WriteIntSetting(nullptr, binding.settingName, static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)));
        break;
      }
      case ControlBindingKind::Text: {
        const std::string text = window_->ItemText(binding.controlId);
        // A text that is too long leaves the stored setting as it was.
        if (Fits(text)) WriteTextSetting(nullptr, binding.settingName, text);
        break;
      }
    }
  }
}

// ---- the path pages -----------------------------------------------------------------

bool StorePresetTexts(Dialog* page, int32_t preset) {
  if (PathPresetTable(preset) == nullptr) return false;
  uint32_t ids[Item::LocationCount];
  for (int32_t i = 0; i < Item::LocationCount; ++i) {
    // A path cut to what fits would name another place: refused whole.
    if (!Fits(page->ItemText(EditId(i)))) return false;
    ids[i] = static_cast<uint32_t>(EditId(i));
  }
  // The preset's slot of the tool windows' variable table is its variable.
  return StoreDialogItemTexts(page, preset, Item::LocationCount, ids);
}

void PathPresetPage::ShowPreset(int32_t preset) { ShowPresetTexts(window_, preset); }

// Asks the support library for a folder first: 1 means it returned one, -1 leads to the file
// dialog, and any other result leaves the edit alone.
void PathPresetPage::Browse(int32_t location) {
  Dialog* page = window_;
  const std::string text = page->ItemText(EditId(location));
  char out[DisplaySupportBufferSize] = {};
  const std::string base(PathInUseText.Value().View());
  const int32_t result = CallProgramLibrary(PathSupportLibraryName, PathSupportEntryName, base.c_str(), 0, out);
  if (result == 1) {
    // Ends the buffer by force, so the string below stays inside it even if the library filled
    // every byte.
    out[sizeof(out) - 1] = '\0';
    const std::string chosen(out);
    // A folder is accepted only if it holds the marker file; otherwise the user is told and the
    // edit keeps its text.
    if (Exists(Join(chosen, PathMarkerFileName))) {
      page->SetItemText(EditId(location), chosen);
    } else {
      platform::ShowMessageBox(page, PathMissingMarkerMessage, "", 0);
    }
    return;
  }
  if (result != -1) return;
  // No support library: ask for the marker file until the user picks one
  // or cancels.
  const std::string initial = Exists(text) ? text : std::string();
  std::string answer;
  // Cancelling leaves the edit unchanged. A folder without the marker, or one too long to store,
  // brings the message and then the dialog again.
  while (platform::AskOpenFileName(page, initial, PathMarkerFileName, &answer)) {
    const std::string folder = FolderOf(answer);
    if (Exists(Join(folder, PathMarkerFileName)) && Fits(folder)) {
      page->SetItemText(EditId(location), folder);
      return;
    }
    platform::ShowMessageBox(page, PathMissingMarkerMessage, "", 0);
  }
}

int32_t PathPresetPage::OnMessage(uint32_t message, uint64_t wParam, int64_t) {
  Dialog* page = window_;
  if (message == Message::InitDialog) {
    const int32_t preset = SelectedPathPreset();
    // All radio buttons are cleared first, so only the stored preset's button ends up checked.
    for (int32_t id : Item::PresetRadios) page->SetChecked(id, false);
    page->SetChecked(Item::PresetRadios[preset], true);
    ShowPreset(preset);
    // Must follow ShowPreset, because it compares the texts now in the edits with the location in
    // use.
    MarkInUse(page, true);
    // Only registers the controls; they get their values when the User message reaches
    // LoadControls.
    BindCheckBox("tools", "pathOption0", Item::Option0, 0, 0);
    BindCheckBox("tools", "pathOption1", Item::Option1, 0, 0);
    BindCheckBox("tools", "pathOption2", Item::Option2, 0, 0);
    BindText("tools", "pathFile", Item::File, 0);
    return 1;
  }
  if (message != Message::Command) return 0;
  const int32_t id = platform::CommandId(wParam);
  if (id == platform::DialogOkId) {
    for (int32_t i = 0; i < PathPresetCount; ++i) {
      if (!page->IsChecked(Item::PresetRadios[i])) continue;
      WriteIntSetting(nullptr, PathPresetIndex.Name().View(), i);
      StorePresetTexts(page, i);
    }
    // Uses the texts in the edits, not the stored preset, so the location in use is written even
    // when StorePresetTexts refused.
    WriteInUse(page);
    return 0;
  }
  if (platform::CommandNotification(wParam) != 0) return 0;  // an edit's notification
  if (id == Item::FileBrowse) {
    std::string answer;
    if (platform::AskOpenFileName(page, page->ItemText(Item::File), PathMarkerFileName, &answer) && Fits(answer)) {
      page->SetItemText(Item::File, answer);
    }
  } else if (id >= Item::FirstBrowse && id < Item::FirstBrowse + Item::LocationCount) {
    Browse(id - Item::FirstBrowse);
  } else {
    for (int32_t i = 0; i < PathPresetCount; ++i) {
      if (id != Item::PresetRadios[i]) continue;
      // Saves the edits under the preset being left, before ShowPreset overwrites them and before
      // the new index is stored. Going from preset 0 to 2 stores the edits in 0, shows the texts
      // of 2 and then records 2.
      StorePresetTexts(page, SelectedPathPreset());
      ShowPreset(i);
      WriteIntSetting(nullptr, PathPresetIndex.Name().View(), i);
      break;
    }
  }
  // Runs after every command that gets this far. A click on an in-use box matches none of the
  // branches above and takes effect only here, by enabling or disabling its edit and browse
  // button.
  for (int32_t j = 0; j < Item::LocationCount; ++j) {
    const bool use = page->IsChecked(InUseId(j));
    page->EnableItem(EditId(j), use);
    page->EnableItem(BrowseId(j), use);
  }
  return 0;
}

// Works on the texts of preset 0 with edits and browse buttons disabled, so the user can change
// which location is in use but not the paths. OK stores that choice alone.
int32_t PathListPage::OnMessage(uint32_t message, uint64_t wParam, int64_t) {
  Dialog* page = window_;
  if (message == Message::InitDialog) {
    ShowPresetTexts(page, 0);
    MarkInUse(page, false);
    return 1;
  }
  if (message == Message::Command && platform::CommandId(wParam) == platform::DialogOkId) WriteInUse(page);
  return 0;
}

// ---- the display page ---------------------------------------------------------------

DisplaySettingsPage::~DisplaySettingsPage() { page_.reset(); }

bool DisplaySettingsPage::OnInitDialog() {
  DisplaySettings record;
  // Prefers the record published by the settings dialog and loads a separate one only when none is
  // published.
  if (CurrentDisplaySettings != nullptr) record = *CurrentDisplaySettings;
  else record.Load();
  DisplayDialogSettings shown;
  shown.adapterIndex = record.adapterIndex;
  shown.outputIndex = record.modeIndex;
  shown.windowMode = record.windowMode;
  std::copy(std::begin(record.values), std::end(record.values), shown.values);
  shown.fullScreenWidth = record.fullScreenWidth;
  shown.fullScreenHeight = record.fullScreenHeight;
  shown.windowedWidth = record.windowedWidth;
  shown.windowedHeight = record.windowedHeight;
  page_ = std::make_unique<DisplayPage>(window_, shown);
  // The display page drives the same window; the page object keeps it.
  window_->SetProcedure(&SettingsPage::DialogProc, this);
  page_->SetUp();
  return true;
}

int32_t DisplaySettingsPage::OnMessage(uint32_t message, uint64_t wParam, int64_t) {
  // The inner page is made in OnInitDialog, which DialogProc calls after this handler, so
  // InitDialog is never passed on.
  if (page_ == nullptr || message == Message::InitDialog) return 0;
  return static_cast<int32_t>(page_->HandleMessage(message, wParam));
}

void DisplaySettingsPage::OnApply() {
  if (page_ == nullptr) return;
  DisplaySettings record;
  // Loading first keeps the stored values of fields this page does not show, such as the render
  // scale and quality levels, when the record is saved again.
  record.Load();
  ReadSelection(&record);
  record.Save();
  record.Apply();
}

const platform::DisplayAdapter* DisplaySettingsPage::GetSelectedAdapter() const {
  return page_ != nullptr ? page_->SelectedAdapter() : nullptr;
}

int32_t DisplaySettingsPage::GetSelectedModeIndex() const {
  return page_ != nullptr ? page_->SelectedOutput() : platform::ComboNone;
}

ResolutionEntry DisplaySettingsPage::GetSelectedResolution() const {
  ResolutionEntry entry;
  if (page_ == nullptr) return entry;
  const DisplayPage::RefreshEntry chosen = page_->SelectedResolution();
  entry.width = chosen.width;
  entry.height = chosen.height;
  entry.fifth = chosen.refreshRate;
  return entry;
}

void DisplaySettingsPage::ReadSelection(DisplaySettings* out) const {
  if (page_ == nullptr) return;
  DisplayDialogSettings read;
  if (!page_->ReadDisplayDialog(&read)) {
    // An adapter without a mode stores the adapter alone.
    if (GetSelectedAdapter() != nullptr) out->adapterIndex = window_->ComboSelection(DisplayPageItem::Adapter);
    return;
  }
  out->adapterIndex = read.adapterIndex;
  out->modeIndex = read.outputIndex;
  out->windowMode = read.windowMode;
  std::copy(std::begin(read.values), std::end(read.values), out->values);
  // Only the size pair of the chosen window mode is written. The other pair keeps its value, so
  // switching modes does not lose the size used before.
  if (read.windowMode != 0) {
    out->fullScreenWidth = read.fullScreenWidth;
    out->fullScreenHeight = read.fullScreenHeight;
  } else {
    out->windowedWidth = read.windowedWidth;
    out->windowedHeight = read.windowedHeight;
  }
}

// ---- the graphics page --------------------------------------------------------------

void ApplyDisplaySettingsJob::Run() {
  settings_.Save();
  settings_.Apply();
}

// The pages run on the dialog's thread, so the change is handed to the main thread's queue, or run
// directly when there is no queue. The job may live on the stack because the call waits for it.
void ApplyDisplaySettingsJob::RunOnMainThread(const DisplaySettings& settings) {
  ApplyDisplaySettingsJob job(settings);
  if (MainThreadQueue != nullptr) {
    MainThreadQueue->RunAndWait(&job);
  } else {
    job.Run();
  }
}

namespace {

constexpr int32_t kScaleSlider = 1369;
constexpr int32_t kSizeText = 1378;
constexpr int32_t kFlagA = 1442;
constexpr int32_t kFlagB = 1449;
constexpr int32_t kDetect = 1349;
// Button i applies GraphicsPresets[i], so both arrays must keep the same order.
constexpr int32_t kPresetButtons[4] = {1478, 1479, 1483, 1484};

// The display's size rule: even sizes, at least 2.
int32_t SizeRule(int32_t value) { return std::max(2, value & ~1); }

float ScaleOfPosition(int32_t position) {
  // The position is rounded to a whole number of steps, so neighbouring positions give the same
  // scale. A position that rounds to zero steps takes the fallback instead of a scale of 0.
  const float scale = static_cast<float>(std::lround(static_cast<float>(position) * RenderScaleInverseFactor)) *
                      RenderScaleStep;
  return scale == 0.0f ? RenderScaleFallback : scale;
}

}  // namespace

// Each side is scaled, cut to a whole number and passed through SizeRule. For 1366 x 768 at scale
// 0.5 the width 683 becomes 682 and the height stays 384.
std::string GraphicsPage::SizeText(float scale, int32_t width, int32_t height) {
  char text[64];
  std::snprintf(text, sizeof(text), "%d%% (%d x %d)", static_cast<int32_t>(scale * RenderScalePercent),
                SizeRule(static_cast<int32_t>(static_cast<float>(width) * scale)),
                SizeRule(static_cast<int32_t>(static_cast<float>(height) * scale)));
  return text;
}

void GraphicsPage::FillControls(Dialog* page, const platform::DisplayAdapter*, const DisplaySettings* settings) {
  for (int32_t group = 0; group < DisplaySettings::QualityCount; ++group) {
    const int32_t level = settings->QualityLevel(group);
    // Sets all four buttons of the group, so exactly one is checked for levels 0 to 3 and none for
    // any other level.
    for (int32_t i = 0; i < 4; ++i) page->SetChecked(GraphicsQualityItems[group][i], i == level);
  }
  // The range spans 175000, so a tick every 5000 divides the slider into 35 intervals.
  page->TrackbarSetRange(kScaleSlider, 25000, 200000);
  page->TrackbarSetTickFrequency(kScaleSlider, 5000);
  page->TrackbarSetPosition(kScaleSlider, static_cast<int32_t>(settings->renderScale * RenderScaleSliderFactor));
  page->SetItemText(kSizeText, SizeText(settings->renderScale, settings->Width(), settings->Height()));
  page->SetChecked(kFlagA, settings->flagA);
  page->SetChecked(kFlagB, settings->flagB);
}

void GraphicsPage::ReadControls(Dialog* page, DisplaySettings* out) {
  for (int32_t group = 0; group < DisplaySettings::QualityCount; ++group) {
    // Only the first three buttons are asked. Level 3 stands for the fourth button and also for a
    // group with none checked.
    int32_t level = 3;
    for (int32_t i = 0; i < 3; ++i) {
      if (page->IsChecked(GraphicsQualityItems[group][i])) {
        level = i;
        break;
      }
    }
    out->SetQualityLevel(group, level);
  }
  // Rounds the position to a whole number of steps as ScaleOfPosition does, but without its
  // fallback for zero.
  out->renderScale = static_cast<float>(std::lround(static_cast<float>(page->TrackbarPosition(kScaleSlider)) *
                                                    RenderScaleInverseFactor)) *
                     RenderScaleStep;
  // Once saved, this flag is what the settings dialog compares after OK, so changing it here can
  // bring up the restart message.
  out->flagA = page->IsChecked(kFlagA);
  out->flagB = page->IsChecked(kFlagB);
}

ResolutionEntry GraphicsPage::SelectedResolution() const {
  return displayPage_ != nullptr ? displayPage_->GetSelectedResolution() : ResolutionEntry();
}

int32_t GraphicsPage::OnMessage(uint32_t message, uint64_t wParam, int64_t) {
  Dialog* page = window_;
  // Asked anew for each message, because the user may have changed the selection on the display
  // tab since. Without a display page the adapter is null and the mode is ComboNone.
  const platform::DisplayAdapter* adapter = displayPage_ != nullptr ? displayPage_->GetSelectedAdapter() : nullptr;
  const int32_t modeIndex = displayPage_ != nullptr ? displayPage_->GetSelectedModeIndex() : platform::ComboNone;
  if (message == Message::User) {
    DisplaySettings record;
    // Refills the page from the stored record, which discards edits that were not committed.
    record.Load();
    FillControls(page, adapter, &record);
    return 1;
  }
  if (message == Message::InitDialog) return 1;
  if (message == Message::Notify) {
    if (static_cast<int32_t>(wParam) == kScaleSlider) {
      // Shows the size for the resolution selected on the display tab, even if not yet saved.
      // Moving the slider changes only this text; the scale is stored on OK.
      const ResolutionEntry size = SelectedResolution();
      page->SetItemText(kSizeText, SizeText(ScaleOfPosition(page->TrackbarPosition(kScaleSlider)), size.width, size.height));
    }
    return 1;
  }
  if (message != Message::Command) return 0;
  const int32_t id = platform::CommandId(wParam);
  if (id == platform::DialogOkId) {
    DisplaySettings record;
    // Pages get OK in slot order and Open adds the display page first, so this load already
    // contains what that page has just saved.
    record.Load();
    ReadControls(page, &record);
    ApplyDisplaySettingsJob::RunOnMainThread(record);
    return 0;
  }
  // Builds a record from the current controls instead of the stored settings and only shows the
  // result; nothing is saved until OK. TakeMode comes after ReadControls so that the controls
  // cannot overwrite what it sets.
  if (id == kDetect) {
    DisplaySettings record;
    if (displayPage_ != nullptr) displayPage_->ReadSelection(&record);
    ReadControls(page, &record);
    record.TakeMode(adapter, modeIndex);
    FillControls(page, adapter, &record);
    return 0;
  }
  for (int32_t i = 0; i < 4; ++i) {
    if (id != kPresetButtons[i]) continue;
    DisplaySettings record;
    ReadControls(page, &record);
    // Applied over the values read from the controls, so the preset wins where it sets a field and
    // the rest stays as the user left it. The result is shown, not saved.
    record.ApplyPreset(GraphicsPresets[i], adapter, modeIndex);
    FillControls(page, adapter, &record);
    return 0;
  }
  return 0;
}

}  // namespace engine
