#include "diagnostics/tools/display_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/os/library.h"
#include "platform/os/window.h"

namespace engine {

namespace {

namespace Item = DisplayPageItem;
using platform::Dialog;
using platform::DialogItemKind;

constexpr const char* kWindowModeTexts[3] = {"Windowed", "Full screen", "Full-screen window"};
constexpr uint32_t kSimpleBeep = 0xFFFFFFFFu;
constexpr float kInverse1 = 1.0f / DisplayValue1Factor;
constexpr float kInverse = 1.0f / DisplayValueFactor;

bool gAdapterLocked = false;

void ApplyToGameWindow(const DisplayModeRequest& request) {
  if (platform::Window* window = platform::GetGameWindow()) window->SetSize(request.width, request.height);
}

DisplayService gService = &ApplyToGameWindow;

// An entry of the dialog's control list: the two texts and the three numbers.
void AddDialogControlEntry(std::vector<std::string>* list, const char* group, const char* name, int32_t a, int32_t b,
                           int32_t c) {
  char text[128];
  std::snprintf(text, sizeof(text), "%s.%s %d %d %d", group, name, a, b, c);
  list->emplace_back(text);
}

int32_t Position(float value, float factor) { return static_cast<int32_t>(std::lround(value * factor)); }

}  // namespace

void CreateDisplayPageItems(Dialog* dialog) {
  for (int32_t id : {Item::Adapter, Item::Output, Item::WindowMode, Item::RefreshRate, Item::Resolution}) {
    dialog->AddItem(id, DialogItemKind::ComboBox);
  }
  dialog->AddItem(Item::Option, DialogItemKind::CheckBox);
  for (int32_t id : {Item::Value1, Item::Value2, Item::Value3}) dialog->AddItem(id, DialogItemKind::Trackbar);
  for (int32_t id : {Item::Value1Text, Item::Value2Text, Item::Value3Text}) dialog->AddItem(id, DialogItemKind::Static);
  dialog->AddItem(Item::Reset, DialogItemKind::Button);
  dialog->AddItem(platform::DialogOkId, DialogItemKind::Button);
}

void ConvertDisplaySettings(DisplayModeRequest* out, const DisplayDialogSettings& settings) {
  out->adapterIndex = settings.adapterIndex;
  out->outputIndex = settings.outputIndex;
  out->windowMode = settings.windowMode;
  const bool fullScreen = settings.windowMode != 0;
  out->width = fullScreen ? settings.fullScreenWidth : settings.windowedWidth;
  out->height = fullScreen ? settings.fullScreenHeight : settings.windowedHeight;
  out->refreshRate = settings.refreshRate;
  std::copy(std::begin(settings.values), std::end(settings.values), out->values);
}

DisplayService SetDisplayService(DisplayService service) {
  DisplayService before = gService;
  gService = service != nullptr ? service : &ApplyToGameWindow;
  return before;
}

void RunDisplayService(const DisplayModeRequest& request) { gService(request); }

void SetDisplayAdapterLocked(bool locked) { gAdapterLocked = locked; }
bool IsDisplayAdapterLocked() { return gAdapterLocked; }

void SetDialogItemFloat(Dialog* dialog, int32_t id, float value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(value));
  dialog->SetItemText(id, text);
}

float GetDialogItemFloat(const Dialog* dialog, int32_t id) {
  const std::string text = dialog->ItemText(id);
  char* end = nullptr;
  const float value = std::strtof(text.c_str(), &end);
  return end != text.c_str() && std::isfinite(value) ? value : 0.0f;
}

// ---- the page ---------------------------------------------------------------------

DisplayPage::DisplayPage(Dialog* dialog, const DisplayDialogSettings& settings) : dialog_(dialog), settings_(settings) {
  dialog_->SetProcedure(&DisplayPage::Procedure, this);
}

DisplayPage::~DisplayPage() {
  if (dialog_->User() == this) dialog_->SetProcedure(nullptr, nullptr);
}

int64_t DisplayPage::Procedure(Dialog* dialog, uint32_t message, uint64_t wParam, int64_t) {
  auto* page = static_cast<DisplayPage*>(dialog->User());
  return page != nullptr ? page->HandleMessage(message, wParam) : 0;
}

void DisplayPage::SetUp() {
  dialog_->ComboReset(Item::WindowMode);
  for (const char* text : kWindowModeTexts) dialog_->ComboAdd(Item::WindowMode, text);
  dialog_->ComboSelect(Item::WindowMode, std::clamp(settings_.windowMode, 0, 2));
  dialog_->EnableItem(Item::Option, false);
  AddDialogControlEntry(&controlEntries_, "display", "adapter", 0x400, 0, 1);
  dialog_->TrackbarSetRange(Item::Value1, 2, 52);
  dialog_->TrackbarSetTickFrequency(Item::Value1, 5);
  for (int32_t id : {Item::Value2, Item::Value3}) {
    dialog_->TrackbarSetRange(id, 0, 200);
    dialog_->TrackbarSetTickFrequency(id, 1);
  }
  // The item data points into the page's own copy, which stays as it is
  // while the page lives whatever the desktop's list does.
  adapters_ = platform::GetDisplayAdapters();
  dialog_->ComboReset(Item::Adapter);
  for (const platform::DisplayAdapter& adapter : adapters_) {
    dialog_->ComboAdd(Item::Adapter, adapter.name, reinterpret_cast<uintptr_t>(&adapter));
  }
  if (!adapters_.empty()) dialog_->ComboSelect(Item::Adapter, 0);
  RestoreChoice();
}

void DisplayPage::RestoreChoice() {
  if (gAdapterLocked) dialog_->EnableItem(Item::Adapter, false);
  dialog_->ComboSelect(Item::Adapter, std::max(settings_.adapterIndex, 0));
  AdapterStep();
}

const platform::DisplayAdapter* DisplayPage::SelectedAdapter() const {
  const int32_t selection = dialog_->ComboSelection(Item::Adapter);
  if (selection == platform::ComboNone) return nullptr;
  return reinterpret_cast<const platform::DisplayAdapter*>(dialog_->ComboData(Item::Adapter, selection));
}

int32_t DisplayPage::SelectedOutput() const { return dialog_->ComboSelection(Item::Output); }

DisplayPage::RefreshEntry DisplayPage::SelectedResolution() const {
  const int32_t group = dialog_->ComboSelection(Item::Resolution);
  const int32_t rate = dialog_->ComboSelection(Item::RefreshRate);
  if (group >= 0 && rate >= 0 && group < static_cast<int32_t>(resolutions_.size()) &&
      rate < static_cast<int32_t>(resolutions_[static_cast<size_t>(group)].rates.size())) {
    return resolutions_[static_cast<size_t>(group)].rates[static_cast<size_t>(rate)];
  }
  RefreshEntry fallback;
  fallback.width = DisplayDialogSettings::DefaultWidth;
  fallback.height = DisplayDialogSettings::DefaultHeight;
  return fallback;
}

void DisplayPage::AdapterStep() {
  dialog_->ComboReset(Item::Output);
  if (const platform::DisplayAdapter* adapter = SelectedAdapter()) {
    for (const platform::DisplayOutput& output : adapter->outputs) dialog_->ComboAdd(Item::Output, output.name);
    const int32_t count = static_cast<int32_t>(adapter->outputs.size());
    const int32_t stored = settings_.outputIndex;
    dialog_->ComboSelect(Item::Output, stored >= 0 && stored < count ? stored : 0);
  }
  OutputStep();
}

void DisplayPage::OutputStep() {
  dialog_->ComboReset(Item::RefreshRate);
  dialog_->ComboReset(Item::Resolution);
  resolutions_.clear();
  const platform::DisplayAdapter* adapter = SelectedAdapter();
  const int32_t output = SelectedOutput();
  const bool known = adapter != nullptr && output >= 0 && output < static_cast<int32_t>(adapter->outputs.size());
  // The size the page starts from: the stored one of the window mode shown
  // (a change of mode runs this step again), or the fallback when the
  // adapter has no such output.
  const int32_t mode = dialog_->ComboSelection(Item::WindowMode);
  const bool fullScreen = (mode != platform::ComboNone ? mode : settings_.windowMode) != 0;
  const int32_t width = !known ? settings_.fallbackWidth : fullScreen ? settings_.fullScreenWidth : settings_.windowedWidth;
  const int32_t height =
      !known ? settings_.fallbackHeight : fullScreen ? settings_.fullScreenHeight : settings_.windowedHeight;

  if (known) {
    for (const platform::DisplayMode& mode : adapter->outputs[static_cast<size_t>(output)].modes) {
      auto group = std::find_if(resolutions_.begin(), resolutions_.end(), [&](const ResolutionGroup& g) {
        return g.rates.front().width == mode.width && g.rates.front().height == mode.height;
      });
      if (group == resolutions_.end()) {
        char name[48];
        std::snprintf(name, sizeof(name), "%d x %d", mode.width, mode.height);
        resolutions_.push_back(ResolutionGroup{name, {}});
        group = resolutions_.end() - 1;
      }
      const bool repeated = std::any_of(group->rates.begin(), group->rates.end(),
                                        [&](const RefreshEntry& e) { return e.refreshRate == mode.refreshRate; });
      if (repeated) continue;
      char text[32];
      std::snprintf(text, sizeof(text), "%d Hz", mode.refreshRate);
      group->rates.push_back(RefreshEntry{text, mode.width, mode.height, mode.refreshRate});
    }
  }
  if (resolutions_.empty()) {
    // Nothing to choose from: the one size the page starts from.
    char name[48];
    std::snprintf(name, sizeof(name), "%d x %d", width, height);
    char text[32];
    std::snprintf(text, sizeof(text), "%d Hz", settings_.refreshRate);
    resolutions_.push_back(ResolutionGroup{name, {RefreshEntry{text, width, height, settings_.refreshRate}}});
  }
  int32_t chosen = -1;
  for (size_t i = 0; i < resolutions_.size(); ++i) {
    dialog_->ComboAdd(Item::Resolution, resolutions_[i].name);
    const RefreshEntry& first = resolutions_[i].rates.front();
    if (chosen < 0 && first.width == width && first.height == height) chosen = static_cast<int32_t>(i);
  }
  if (chosen < 0) chosen = 0;
  dialog_->ComboSelect(Item::Resolution, chosen);
  const std::vector<RefreshEntry>& rates = resolutions_[static_cast<size_t>(chosen)].rates;
  int32_t rate = 0;
  for (size_t i = 0; i < rates.size(); ++i) {
    if (rates[i].refreshRate == settings_.refreshRate) {
      rate = static_cast<int32_t>(i);
      break;
    }
  }
  FillRates(chosen, rate);
  OkButtonStep();
}

void DisplayPage::FillRates(int32_t group, int32_t rate) {
  dialog_->ComboReset(Item::RefreshRate);
  if (group < 0 || group >= static_cast<int32_t>(resolutions_.size())) return;
  for (const RefreshEntry& entry : resolutions_[static_cast<size_t>(group)].rates) {
    dialog_->ComboAdd(Item::RefreshRate, entry.text);
  }
  dialog_->ComboSelect(Item::RefreshRate, rate);
}

void DisplayPage::ResolutionStep() {
  FillRates(dialog_->ComboSelection(Item::Resolution), 0);
  OkButtonStep();
}

void DisplayPage::OkButtonStep() {
  const bool complete = SelectedAdapter() != nullptr && dialog_->ComboSelection(Item::RefreshRate) != platform::ComboNone &&
                        dialog_->ComboSelection(Item::Resolution) != platform::ComboNone;
  dialog_->EnableItem(platform::DialogOkId, complete);
}

void DisplayPage::ShowValues() {
  dialog_->TrackbarSetPosition(Item::Value1, Position(settings_.values[0], DisplayValue1Factor));
  dialog_->TrackbarSetPosition(Item::Value2, Position(settings_.values[1], DisplayValueFactor));
  dialog_->TrackbarSetPosition(Item::Value3, Position(settings_.values[2] + DisplayValue3Offset, DisplayValueFactor));
  SetDialogItemFloat(dialog_, Item::Value1Text, settings_.values[0]);
  SetDialogItemFloat(dialog_, Item::Value2Text, settings_.values[1]);
  SetDialogItemFloat(dialog_, Item::Value3Text, settings_.values[2]);
}

int64_t DisplayPage::HandleMessage(uint32_t message, uint64_t wParam) {
  namespace Message = platform::DialogMessage;
  if (message == Message::ShowWindow) {
    ShowValues();
    return 0;
  }
  if (message == Message::Notify) {
    const int32_t id = static_cast<int32_t>(wParam);
    const float position = static_cast<float>(dialog_->TrackbarPosition(id));
    if (id == Item::Value1) {
      SetDialogItemFloat(dialog_, Item::Value1Text, position * kInverse1);
    } else if (id == Item::Value2) {
      SetDialogItemFloat(dialog_, Item::Value2Text, position * kInverse);
    } else if (id == Item::Value3) {
      SetDialogItemFloat(dialog_, Item::Value3Text, position * kInverse - DisplayValue3Offset);
    } else {
      return 0;
    }
    return 1;
  }
  if (message != Message::Command) return 0;
  const int32_t id = platform::CommandId(wParam);
  if (id == Item::Reset) {
    SetDialogItemFloat(dialog_, Item::Value1Text, DisplayValue3Offset);
    SetDialogItemFloat(dialog_, Item::Value2Text, DisplayValue3Offset);
    SetDialogItemFloat(dialog_, Item::Value3Text, 0.0f);
    dialog_->TrackbarSetPosition(Item::Value1, 10);
    dialog_->TrackbarSetPosition(Item::Value2, 100);
    dialog_->TrackbarSetPosition(Item::Value3, 100);
    return 0;
  }
  if (platform::CommandNotification(wParam) != platform::ComboSelectionEnd) return 0;
  switch (id) {
    case Item::Adapter:
    case Item::WindowMode:
      AdapterStep();
      return 1;
    case Item::Output:
      OutputStep();
      return 1;
    case Item::RefreshRate:
      OkButtonStep();
      return 1;
    case Item::Resolution:
      ResolutionStep();
      return 1;
    default:
      return 0;
  }
}

bool DisplayPage::ReadDisplayDialog(DisplayDialogSettings* out) const {
  const int32_t adapterEntry = dialog_->ComboSelection(Item::Adapter);
  const int32_t output = SelectedOutput();
  if (SelectedAdapter() == nullptr || output == platform::ComboNone) {
    platform::DialogBeep(kSimpleBeep);
    return false;
  }
  out->adapterIndex = adapterEntry;
  out->outputIndex = output;
  out->windowMode = std::clamp(dialog_->ComboSelection(Item::WindowMode), 0, 2);
  out->values[0] = static_cast<float>(dialog_->TrackbarPosition(Item::Value1)) * kInverse1;
  out->values[1] = static_cast<float>(dialog_->TrackbarPosition(Item::Value2)) * kInverse;
  out->values[2] = static_cast<float>(dialog_->TrackbarPosition(Item::Value3)) * kInverse - DisplayValue3Offset;
  const RefreshEntry chosen = SelectedResolution();
  if (out->windowMode != 0) {
    out->fullScreenWidth = chosen.width;
    out->fullScreenHeight = chosen.height;
  } else {
    out->windowedWidth = chosen.width;
    out->windowedHeight = chosen.height;
  }
  out->refreshRate = chosen.refreshRate;
  return true;
}

bool DisplayPage::Apply() {
  DisplayDialogSettings chosen = settings_;
  if (!ReadDisplayDialog(&chosen)) return false;
  DisplayModeRequest request;
  ConvertDisplaySettings(&request, chosen);
  gService(request);
  return true;
}

// ---- the support library -----------------------------------------------------------

int32_t CallProgramLibrary(const char* library, const char* entry, const char* first, int32_t second, char* out) {
  // By file name in the program's own folder only: a library planted in the
  // working folder or on the search path is never picked up.
  platform::DynamicLibrary* handle = platform::OpenProgramLibrary(library != nullptr ? library : "");
  if (handle == nullptr) return -1;
  using Entry = uint8_t (*)(const char*, uint8_t, uint32_t, char*);
  auto function = reinterpret_cast<Entry>(platform::FindLibrarySymbol(handle, entry != nullptr ? entry : ""));
  const int32_t result =
      function != nullptr ? function(first, static_cast<uint8_t>(second), DisplaySupportBufferSize, out) : -1;
  platform::CloseDynamicLibrary(handle);
  return result;
}

int32_t CallDisplaySupport(const char* first, int32_t second, char* out) {
  return CallProgramLibrary(DisplaySupportLibraryName, DisplaySupportEntryName, first, second, out);
}

}  // namespace engine
