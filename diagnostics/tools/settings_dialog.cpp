/*
 * Builds a tabbed settings window from page slots, runs it modally and commits what the user
 * chose. Open fills the slots from DialogPageFlags, checks the machine signature and makes the
 * window; RunModal then snapshots the restart settings, runs the loop and acts on the result bits;
 * Close or the destructor takes the windows down. Work on the windows goes through
 * RunOnDialogThread, so creation, loop and destruction share one thread while the pool exists. OK
 * and Cancel travel from DialogProc through OnCommand into resultFlags_, which ends the loop.
 * RunModal does nothing unless Open has made a window.
 */
#include "diagnostics/tools/settings_dialog.h"

#include <cstdio>
#include <functional>
#include <utility>

#include "core/events/engine_hooks.h"
#include "core/globals/command_registry.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/thread_pools.h"
#include "diagnostics/tools/dialog_templates.h"
#include "diagnostics/tools/tool_variables.h"
#include "platform/os/displays.h"
#include "platform/os/window.h"

namespace engine {

SettingsDialog* CurrentSettingsDialog = nullptr;
SettingsDialog::Hook SettingsDialog::dialogInitialised = nullptr;
SettingsDialog::Hook SettingsDialog::dialogClosed = nullptr;
uint32_t SettingsDialog::stateWord = 0;
bool SettingsDialog::displayChangePending = false;

namespace {

namespace Message = platform::DialogMessage;
namespace Item = SettingsDialogItem;
using platform::Dialog;

MessageHandler gMessageHandler = nullptr;

// Wraps a callable as a job node. RunOnDialogThread keeps it on the stack, which works because the
// caller waits until the job has run.
class FunctionJob : public CoreJobNode {
 public:
  explicit FunctionJob(std::function<void()> work) : work_(std::move(work)) {}
  void Run() override { work_(); }

 private:
  std::function<void()> work_;
};

// The display-size flag of the restart snapshot: the record's first flag.
bool StoredDisplaySizeFlag() {
  // Loads a new record on each call instead of using display_, so what a page saved during the
  // modal loop shows up in the comparison.
  DisplaySettings record;
  record.Load();
  return record.flagA;
}

void RunHooks(const std::vector<SettingsDialog::Hook>& hooks) {
  for (SettingsDialog::Hook hook : hooks) {
    if (hook != nullptr) hook();
  }
}

}  // namespace

void ShowMessageText(const char* text) { platform::ShowMessageBox(nullptr, text != nullptr ? text : "", "", 0); }
void SetMessageHandler(MessageHandler handler) { gMessageHandler = handler; }
MessageHandler GetMessageHandler() { return gMessageHandler; }

// Takes the first line that begins with "model name" and keeps what follows its colon, less
// leading spaces and the line end: "model name : Example CPU" gives "Example CPU".
std::string GetProcessorText() {
  std::FILE* file = std::fopen("/proc/cpuinfo", "r");
  if (file == nullptr) return std::string();
  char line[512];
  std::string text;
  while (std::fgets(line, sizeof(line), file) != nullptr) {
    std::string_view view(line);
    // substr clips at the end of a short line, so lines under ten characters compare unequal and
    // are skipped.
    if (view.substr(0, 10) != "model name") continue;
    const size_t colon = view.find(':');
    if (colon == std::string_view::npos) continue;
    view.remove_prefix(colon + 1);
    while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
    while (!view.empty() && (view.back() == '\n' || view.back() == '\r')) view.remove_suffix(1);
    text.assign(view);
    break;
  }
  std::fclose(file);
  return text;
}

void WriteChoiceSetting(ChoiceConfigVariable* variable, const int32_t* choice) {
  if (variable == nullptr || choice == nullptr) return;
  variable->SetValue(*choice);
  variable->Write();
}

int32_t CheckMachineSignature() {
  DisplaySettings record;
  record.Load();
  const std::string processor = GetProcessorText();
  std::string adapters;
  for (const platform::DisplayAdapter& adapter : platform::GetDisplayAdapters()) adapters += adapter.name;
  const std::string machine = platform::GetComputerName() + MachineTextSuffix;
  // Whole texts: machines that differ only past a fixed buffer's end still
  // differ.
  const std::string_view stored2 = MachineSignatureText2.Value().View();
  // An empty stored machine text counts as a difference by itself, so settings that never recorded
  // a machine take the reset path even when the processor and adapter texts match.
  const bool differs = MachineSignatureText0.Value().View() != processor ||
                       MachineSignatureText1.Value().View() != adapters || stored2.empty() || stored2 != machine;
  // The override wins over every difference, a changed processor or adapter list included, and
  // leaves the three stored texts untouched.
  if (stored2 == MachineOverrideText || !differs) {
    record.CurrentModeList(5);
    return 1;
  }
  MachineSignatureText0.SetValue(processor);
  MachineSignatureText0.Write();
  MachineSignatureText1.SetValue(adapters);
  MachineSignatureText1.Write();
  MachineSignatureText2.SetValue(machine);
  MachineSignatureText2.Write();
  const platform::DisplayAdapter* list = record.CurrentModeList(5);
  // The mode is taken from the current list only while flagA is set; the record is saved either
  // way.
  if (record.flagA) record.TakeMode(list, record.modeIndex);
  record.Save();
  return 1;
}

// ---- the dialog -----------------------------------------------------------------------------

std::vector<SettingsDialog::Hook>& SettingsDialog::OpeningHooks() {
  // The list is built on the first call, so code that runs during static initialisation can
  // already add hooks to it.
  static std::vector<Hook> hooks;
  return hooks;
}

std::vector<SettingsDialog::Hook>& SettingsDialog::ChangedHooks() {
  static std::vector<Hook> hooks;
  return hooks;
}

// Returns only after the work has run. Callers rely on this: Open reads dialogWindow_ and RunModal
// reads resultFlags_ straight afterwards.
template <class F>
void SettingsDialog::RunOnDialogThread(F&& work) {
  if (SingleThreadPool == nullptr) {
    work();
    return;
  }
  FunctionJob job{std::function<void()>(std::forward<F>(work))};
  SingleThreadPool->RunAndWait(&job);
}

SettingsDialog::SettingsDialog() : display_(std::make_unique<DisplaySettings>()) {
  // The record is published before the pages exist; the display page copies CurrentDisplaySettings
  // when its window is initialised.
  CurrentDisplaySettings = display_.get();
  DialogDisplaySettings = display_.get();
  display_->Load();
  CurrentSettingsDialog = this;
}

SettingsDialog::~SettingsDialog() {
  // The windows go before the page objects, because a page window's messages are handled by its
  // SettingsPage.
  if (dialogWindow_ != nullptr) Close();
  for (SettingsPageSlot& slot : slots_) slot.pageObject.reset();
  CurrentDisplaySettings = nullptr;
  DialogDisplaySettings = nullptr;
  // A dialog clears the pointer only when it is still the current one, so destroying an older
  // dialog leaves a newer one registered.
  if (CurrentSettingsDialog == this) CurrentSettingsDialog = nullptr;
}

// A refused slot is destroyed on return together with any page object it holds. The count test
// also guarantees that the entry at pageCount_ exists for the shift below.
bool SettingsDialog::PlacePage(int32_t position, SettingsPageSlot slot) {
  if (!IsPageAllowed(slot.pageId) || pageCount_ >= MaxSettingsPages) return false;
  int32_t at = position < 0 || position > pageCount_ ? pageCount_ : position;
  // Shifts from the end downwards so that no slot is overwritten before it has moved. With three
  // pages and position 1, slot 2 moves to 3, slot 1 to 2, and the new page lands in 1.
  for (int32_t i = pageCount_; i > at; --i) slots_[i] = std::move(slots_[i - 1]);
  slots_[at] = std::move(slot);
  ++pageCount_;
  return true;
}

void SettingsDialog::InsertTemplatePage(int32_t position, int32_t pageId, int32_t templateId, const char* label,
                                        platform::DialogProcedure procedure) {
  SettingsPageSlot slot;
  slot.pageId = pageId;
  slot.templateId = templateId;
  slot.kind = 1;
  slot.dialogProc = procedure;
  slot.label = label;
  PlacePage(position, std::move(slot));
}

void SettingsDialog::InsertObjectPage(int32_t position, int32_t pageId, const char* label,
                                      std::unique_ptr<SettingsPage> page) {
  SettingsPageSlot slot;
  slot.pageId = pageId;
  // A null page still takes a slot, but CreatePageWindows gives it neither tab nor window.
  slot.templateId = page != nullptr ? page->TemplateId() : 0;
  slot.kind = 0;
  slot.pageObject = std::move(page);
  slot.label = label;
  PlacePage(position, std::move(slot));
}

// Returns the first match. Open gives both path pages id 0, so when both are present id 0 finds
// "Locations".
int32_t SettingsDialog::FindPage(int32_t pageId) const {
  for (int32_t i = 0; i < pageCount_; ++i) {
    if (slots_[i].pageId == pageId) return i;
  }
  return -1;
}

void SettingsDialog::SelectPage(int32_t pageId) {
  const int32_t index = FindPage(pageId);
  if (index >= 0) ShowPageAt(index);
}

// Hides every page but the chosen one and selects its tab too, so calls that do not come from a
// tab click keep both in step.
void SettingsDialog::ShowPageAt(int32_t index) {
  for (int32_t i = 0; i < pageCount_; ++i) {
    if (slots_[i].pageWindow != nullptr) slots_[i].pageWindow->Show(i == index);
  }
  if (dialogWindow_ != nullptr) dialogWindow_->TabSelect(Item::Tabs, index);
}

// The array order must match RestartSettingsUnchanged, which compares by the same indices.
void SettingsDialog::SnapshotRestartSettings() {
  restartSnapshot_[0] = RestartFlagB.Value();
  restartSnapshot_[1] = StoredDisplaySizeFlag();
  restartSnapshot_[2] = RestartFlagA.Value();
}

bool SettingsDialog::RestartSettingsUnchanged() const {
  return restartSnapshot_[0] == RestartFlagB.Value() && restartSnapshot_[1] == StoredDisplaySizeFlag() &&
         restartSnapshot_[2] == RestartFlagA.Value();
}

bool SettingsDialog::Open() {
  if (inspector_ == nullptr) inspector_ = std::make_unique<TextureInspector>(inspectorTextures_, inspectorScene_);
  DisplaySettingsPage* displayPage = nullptr;
  auto addObject = [&](int32_t pageId, const char* label, std::unique_ptr<SettingsPage> page) {
    // A page that is not allowed is dropped.
    if (!IsPageAllowed(pageId) || pageCount_ >= MaxSettingsPages) return false;
    InsertObjectPage(-1, pageId, label, std::move(page));
    return true;
  };
  if (DialogPageFlags[0].Value()) addObject(0, "Locations", std::make_unique<PathPresetPage>());
  if (DialogPageFlags[1].Value()) addObject(0, "Location", std::make_unique<PathListPage>());
  // Comes before the graphics page, which is handed the pointer. It is kept only if a slot took
  // the page; otherwise the page is already destroyed and displayPage stays null, which
  // GraphicsPage accepts.
  if (DialogPageFlags[4].Value()) {
    auto page = std::make_unique<DisplaySettingsPage>();
    DisplaySettingsPage* made = page.get();
    if (addObject(1, "Display", std::move(page))) displayPage = made;
  }
  if (DialogPageFlags[2].Value()) addObject(2, "Graphics", std::make_unique<GraphicsPage>(displayPage));
  if (DialogPageFlags[3].Value()) {
    InsertTemplatePage(-1, 3, DialogTemplate::TextureInspector, "Textures", &TextureInspector::DialogProc);
  }
  // Runs before any window exists, so a derived class can still insert pages here and have them
  // created with the rest.
  OnPagesBuilt();
  pagesBuilt_ = 1;
  SetMessageHandler(&ShowMessageText);
  CheckMachineSignature();

  RunOnDialogThread([this] {
    dialogWindow_ = std::make_unique<Dialog>();
    AddTemplateItems(DialogTemplate::SettingsDialog, dialogWindow_.get());
    // The procedure and its user pointer must be in place before InitDialog is sent, because that
    // message is what creates the page windows.
    dialogWindow_->SetProcedure(&SettingsDialog::DialogProc, this);
    dialogWindow_->Send(Message::InitDialog);
    // Makes the object pages fill their controls from the stored settings; their bindings were
    // registered during creation.
    SendToPages(Message::User, 0, 0);
  });
  if (dialogWindow_ == nullptr) {
    ShowMessageText(SettingsOpenErrorText);
    return false;
  }
  return true;
}

void SettingsDialog::CreatePageWindows(Dialog* dialog) {
  for (int32_t i = 0; i < pageCount_; ++i) {
    SettingsPageSlot& slot = slots_[i];
    const bool creator = slot.kind == 1 ? slot.dialogProc != nullptr : slot.pageObject != nullptr;
    if (!creator) continue;
    // The slot index serves as the tab index, because DialogProc passes the tab selection to
    // ShowPageAt as a slot index.
    dialog->TabInsert(Item::Tabs, i, slot.label);
    if (slot.kind == 0) {
      // The page object owns this window and pageWindow only refers to it; a template page's
      // window is owned by the slot instead.
      slot.pageWindow = slot.pageObject->Create(dialog);
    } else {
      slot.ownedWindow = std::make_unique<Dialog>();
      AddTemplateItems(slot.templateId, slot.ownedWindow.get());
      slot.ownedWindow->SetParent(dialog);
      slot.ownedWindow->SetProcedure(slot.dialogProc, nullptr);
      slot.pageWindow = slot.ownedWindow.get();
      slot.pageWindow->Send(Message::InitDialog);
    }
  }
}

void SettingsDialog::SendToPages(uint32_t message, uint64_t wParam, int64_t lParam) {
  for (int32_t i = 0; i < pageCount_; ++i) {
    if (slots_[i].pageWindow != nullptr) slots_[i].pageWindow->Send(message, wParam, lParam);
  }
}

void SettingsDialog::OnCommand(uint64_t wParam, int64_t lParam) {
  if (wParam != platform::DialogOkId && wParam != platform::DialogCancelId) return;
  const int32_t ids[3] = {Item::Choice0, Item::Choice1, Item::Choice2};
  // If no radio button is checked, the stored choice stays as it was.
  for (int32_t choice = 0; choice < 3; ++choice) {
    if (!dialogWindow_->IsChecked(ids[choice])) continue;
    WriteChoiceSetting(&DialogChoice, &choice);
    break;
  }
  // Both buttons commit the pages; only the result flags tell them apart.
  SendToPages(Message::Command, platform::DialogOkId, lParam);
  // The button's id is itself the result bit, so both ids must stay within the mask 3 that
  // ModalLoop tests, and OK must be bit 1.
  resultFlags_ |= static_cast<uint32_t>(wParam);
}

int64_t SettingsDialog::DialogProc(Dialog* dialog, uint32_t message, uint64_t wParam, int64_t lParam) {
  auto* self = static_cast<SettingsDialog*>(dialog->User());
  if (self == nullptr) return 0;
  if (message == Message::InitDialog) {
    self->CreatePageWindows(dialog);
    if (dialogInitialised != nullptr) dialogInitialised();
    const int32_t choice = DialogChoice.Value();
    // Any stored choice other than 1 or 2 falls back to Choice0.
    dialog->SetChecked(choice == 1 ? Item::Choice1 : choice == 2 ? Item::Choice2 : Item::Choice0, true);
    return 1;
  }
  if (message == Message::Command) {
    self->OnCommand(wParam, lParam);
  } else if (message == Message::Notify) {
    const auto* header = reinterpret_cast<const platform::DialogNotifyHeader*>(lParam);
    if (static_cast<int32_t>(wParam) == Item::Tabs && header != nullptr &&
        header->code == platform::NotifyTabSelectionChange) {
      self->ShowPageAt(dialog->TabSelection(Item::Tabs));
    }
  } else if (message == Message::Size) {
    self->PlacePages(dialog);
  }
  return 0;
}

void SettingsDialog::PlacePages(Dialog* dialog) {
  // Every page, shown or not, covers the tab control's display area, so a
  // tab change shows its page where the others were.
  platform::DialogRect area;
  if (!dialog->ItemWindowRect(Item::Tabs, &area) || !dialog->TabAdjustRect(Item::Tabs, false, &area)) return;
  // The rectangle is in screen coordinates, while pages are placed relative to the dialog, so the
  // corner is converted; the width and height need no change.
  const platform::DialogPoint topLeft = dialog->ScreenToClient(platform::DialogPoint{area.left, area.top});
  for (int32_t i = 0; i < pageCount_; ++i) {
    if (slots_[i].pageWindow == nullptr) continue;
    slots_[i].pageWindow->SetWindowPos(nullptr, topLeft.x, topLeft.y, area.Width(), area.Height(),
                                       platform::WindowPosNoZOrder);
  }
}

void SettingsDialog::ModalLoop(int32_t applyDisplayNow) {
  stateWord |= SettingsDialogModalBit;
  RunHooks(OpeningHooks());
  (void)applyDisplayNow;
  platform::Window::ShowCursor(true);
  // The dialog takes the pointer: whoever confined the cursor or holds the
  // devices lets them go (the game takes them again as it runs on).
  RunCursorReleaseHooks();
  dialogWindow_->Show(true);
  platform::Window* main = platform::GetGameWindow();
  if (main != nullptr) main->SetVisible(false);
  // Reloads the pages on each run, so edits left in the controls or settings changed since Open do
  // not linger.
  SendToPages(Message::User, 0, 0);
  if (pagesBuilt_ != 0) {
    ShowPageAt(0);
    pagesBuilt_ = 0;
  }
  // Clears the bits of an earlier run, which would otherwise end the loop at its first message.
  resultFlags_ &= ~3u;
  platform::DialogQueuedMessage message;
  while (platform::GetDialogMessage(&message)) {
    // Tested after the fetch, so the first message fetched after OK or Cancel ends the loop and is
    // not dispatched.
    if ((resultFlags_ & 3u) != 0) break;
    platform::DispatchDialogMessage(message);
  }
  // Runs for OK only. After Cancel the game window is still hidden, the cursor still shown and the
  // dialog up until Close.
  if ((resultFlags_ & 1u) != 0) {
    if (main != nullptr) main->SetVisible(true);
    dialogWindow_->Show(false);
    platform::Window::ShowCursor(false);
    if (dialogClosed != nullptr) dialogClosed();
  }
  stateWord &= ~SettingsDialogModalBit;
  if (main != nullptr) main->PostMessage(Message::User + 1, 0, 0);
}

int32_t SettingsDialog::RunModal(int32_t applyDisplayNow) {
  if (dialogWindow_ == nullptr) return 0;
  // Must precede the loop, in which the pages write their settings.
  SnapshotRestartSettings();
  RunOnDialogThread([this, applyDisplayNow] { ModalLoop(applyDisplayNow); });
  if ((resultFlags_ & 1u) != 0) {
    for (const char* command : SettingsApplyCommands) GetSettings()->Execute(TextRef(command), false);
    if (applyDisplayNow != 0) {
      display_->Load();
      display_->Apply();
    } else {
      displayChangePending = true;
    }
    // Compared after the apply commands have run. A difference makes the result 0 although the
    // user chose OK.
    if (!RestartSettingsUnchanged()) {
      RunHooks(ChangedHooks());
      platform::ShowMessageBox(nullptr, RestartMessageText, RestartMessageCaption, RestartMessageType);
      return 0;
    }
  }
  // Reached after Cancel as well, for which OnCommand has also committed the pages.
  RunHooks(ChangedHooks());
  return static_cast<int32_t>(resultFlags_ & 1u);
}

bool SettingsDialog::StartWithoutDialog() {
  SetMessageHandler(&ShowMessageText);
  if (RestartFlagB.Value()) {
    SetFlags(&EngineRunFlags, EngineRunDeferredActivation);
  } else {
    ClearFlags(&EngineRunFlags, EngineRunDeferredActivation);
  }
  return true;
}

// Does nothing when the window is already gone. Page slots and their objects stay; only windows
// and the inspector are dropped.
void SettingsDialog::Close() {
  RunOnDialogThread([this] {
    if (dialogWindow_ == nullptr) return;
    dialogWindow_->Show(false);
    for (int32_t i = 0; i < pageCount_; ++i) {
      if (slots_[i].pageWindow != nullptr) slots_[i].pageWindow->Destroy();
      // Cleared before the owned window is freed, so SendToPages and ShowPageAt skip the slot from
      // here on.
      slots_[i].pageWindow = nullptr;
      slots_[i].ownedWindow.reset();
    }
    dialogWindow_->Destroy();
    dialogWindow_.reset();
    inspector_.reset();
  });
}

}  // namespace engine
