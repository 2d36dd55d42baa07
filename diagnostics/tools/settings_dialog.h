#pragma once
// The tabbed settings dialog: up to twenty pages in a tab control, shown
// modally over the game's window. Five pages can be present, each enabled by
// one of DialogPageFlags: the path preset page, the path list page, the
// display page, the graphics page (page objects) and the texture inspector
// (a template page). Before it opens, a machine-signature check resets the
// display mode when the settings were written on another machine; after
// OK, six console commands re-apply the settings, and a message box says
// when one of three settings needs a restart.
//
// The dialog's windows are made, run and destroyed on the job system's
// single-thread pool when it exists (on the calling thread otherwise).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/tools/display_settings.h"
#include "diagnostics/tools/settings_page.h"
#include "diagnostics/tools/texture_browser.h"
#include "diagnostics/tools/tool_variables.h"
#include "platform/os/dialog.h"

namespace engine {

namespace SettingsDialogItem {
constexpr int32_t Tabs = 1028;
constexpr int32_t Choice0 = 1453;
constexpr int32_t Choice1 = 1451;
constexpr int32_t Choice2 = 1452;
}  // namespace SettingsDialogItem

inline constexpr int32_t MaxSettingsPages = 20;
// The commands run after OK, in order.
inline constexpr const char* SettingsApplyCommands[6] = {
    "tools.restartA", "tools.restartB", "tools.dialogChoice", "tools.pathPreset", "tools.pathInUse", "tools.dialogPage3"};
inline constexpr const char* RestartMessageText = "Some of the changed settings take effect after a restart.";
inline constexpr const char* RestartMessageCaption = "Settings";
inline constexpr uint32_t RestartMessageType = 0x50030;
inline constexpr const char* SettingsOpenErrorText = "The settings dialog could not be opened.";
// The machine text is the computer name followed by this suffix; a stored
// machine text equal to the override text never counts as another machine.
inline constexpr const char* MachineTextSuffix = "/settings";
inline constexpr const char* MachineOverrideText = "any machine";
// Bits of the dialog's state word: the modal loop runs.
inline constexpr uint32_t SettingsDialogModalBit = 0x20;

struct SettingsPageSlot {
  int32_t pageId = -1;
  int32_t templateId = 0;
  int32_t kind = 1;  // 1 template page, 0 page object
  platform::DialogProcedure dialogProc = nullptr;
  std::unique_ptr<SettingsPage> pageObject;
  const char* label = "";
  platform::Dialog* pageWindow = nullptr;
  std::unique_ptr<platform::Dialog> ownedWindow;  // template pages
};

// Shows a text to the user (a message box); the dialog installs it as the
// program's message handler.
void ShowMessageText(const char* text);
using MessageHandler = void (*)(const char* text);
void SetMessageHandler(MessageHandler handler);
MessageHandler GetMessageHandler();

// The processor's name (/proc/cpuinfo), empty when unknown.
std::string GetProcessorText();
// Writes choice 0, 1 or 2 as its text (the empty text for any other).
void WriteChoiceSetting(ChoiceConfigVariable* variable, const int32_t* choice);
// Compares the machine with the one the settings were written on (whole
// texts) and, on another machine, stores the new texts and resets the
// display mode. Always 1.
int32_t CheckMachineSignature();

class SettingsDialog {
 public:
  using Hook = void (*)();

  SettingsDialog();
  virtual ~SettingsDialog();
  SettingsDialog(const SettingsDialog&) = delete;
  SettingsDialog& operator=(const SettingsDialog&) = delete;

  virtual void OnPagesBuilt() {}
  virtual bool IsPageAllowed(int32_t) { return true; }

  // The texture inspector's sources (null: the render device's texture
  // manager and the global scene); before Open.
  void SetInspectorSources(platform::TextureRegister* manager, Scene* scene) {
    inspectorTextures_ = manager;
    inspectorScene_ = scene;
  }

  // Builds the enabled pages, checks the machine signature and makes the
  // dialog window; false (with the error text shown) when it has none.
  bool Open();
  // Runs the modal loop until OK or Cancel (or no message is left); 1 when
  // closed with OK and nothing needs a restart.
  int32_t RunModal(int32_t applyDisplayNow);
  // Hides and destroys the dialog and its pages' windows.
  void Close();
  // The start that shows no dialog: installs ShowMessageText as the message
  // handler and sets EngineRunDeferredActivation in EngineRunFlags when
  // RestartFlagB is set (clears it otherwise). True.
  bool StartWithoutDialog();

  // Insertions are ignored when the page is not allowed or 20 are used;
  // -1 or pageCount appends, a position inside shifts the later slots up.
  void InsertTemplatePage(int32_t position, int32_t pageId, int32_t templateId, const char* label,
                          platform::DialogProcedure procedure);
  void InsertObjectPage(int32_t position, int32_t pageId, const char* label, std::unique_ptr<SettingsPage> page);
  int32_t FindPage(int32_t pageId) const;
  void SelectPage(int32_t pageId);
  void ShowPageAt(int32_t index);
  void SnapshotRestartSettings();
  bool RestartSettingsUnchanged() const;

  static int64_t DialogProc(platform::Dialog* dialog, uint32_t message, uint64_t wParam, int64_t lParam);

  int32_t PageCount() const { return pageCount_; }
  const SettingsPageSlot& Slot(int32_t index) const { return slots_[index]; }
  platform::Dialog* Window() const { return dialogWindow_.get(); }
  uint32_t ResultFlags() const { return resultFlags_; }
  bool PagesBuilt() const { return pagesBuilt_ != 0; }
  DisplaySettings* Display() const { return display_.get(); }
  TextureInspector* Inspector() const { return inspector_.get(); }

  // The hooks the program may install (none by default).
  static Hook dialogInitialised;
  static Hook dialogClosed;
  static std::vector<Hook>& OpeningHooks();
  static std::vector<Hook>& ChangedHooks();
  // The dialog's state word (SettingsDialogModalBit while the loop runs)
  // and the display change left pending by RunModal(0).
  static uint32_t stateWord;
  static bool displayChangePending;

 private:
  bool PlacePage(int32_t position, SettingsPageSlot slot);
  void CreatePageWindows(platform::Dialog* dialog);
  // Moves every page window onto the tab control's display area (WM_SIZE).
  void PlacePages(platform::Dialog* dialog);
  void OnCommand(uint64_t wParam, int64_t lParam);
  void ModalLoop(int32_t applyDisplayNow);
  void SendToPages(uint32_t message, uint64_t wParam, int64_t lParam);
  // Runs `work` on the single-thread pool and waits (inline without it).
  template <class F>
  static void RunOnDialogThread(F&& work);

  int32_t pagesBuilt_ = 0;
  int32_t pageCount_ = 0;
  uint32_t resultFlags_ = 0;
  SettingsPageSlot slots_[MaxSettingsPages];
  std::unique_ptr<platform::Dialog> dialogWindow_;
  bool restartSnapshot_[3] = {};
  std::unique_ptr<DisplaySettings> display_;
  std::unique_ptr<TextureInspector> inspector_;
  platform::TextureRegister* inspectorTextures_ = nullptr;
  Scene* inspectorScene_ = nullptr;
};

// The one settings dialog while it exists.
extern SettingsDialog* CurrentSettingsDialog;

}  // namespace engine
