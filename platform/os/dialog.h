#pragma once
// A headless model of the desktop's dialog boxes as the tool windows use
// them: items addressed by their numeric ids (static texts, buttons, check
// boxes, edit fields, combo boxes, trackbars), each with a text and an
// enabled state; combo boxes with their entries, item data and selection;
// trackbars with a range, a tick frequency and a position kept inside the
// range. A message sent to a dialog goes to its procedure at once. Nothing
// appears on screen: a test does what a user would (choose an entry, drag a
// trackbar) and sends the message the desktop would send then.
//
// One dialog is used by one thread at a time (the thread that owns its
// window); the beep counter is process-wide.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace engine::platform {

namespace DialogMessage {
constexpr uint32_t Destroy = 0x0002;
constexpr uint32_t ShowWindow = 0x0018;
constexpr uint32_t Notify = 0x004E;  // wParam: the id of the item that notifies
constexpr uint32_t InitDialog = 0x0110;
constexpr uint32_t Command = 0x0111;  // wParam: CommandParam(id, notification)
constexpr uint32_t User = 0x0400;
}  // namespace DialogMessage

// The OK button's id and the combo box notification of a confirmed choice.
constexpr int32_t DialogOkId = 1;
constexpr uint32_t ComboSelectionEnd = 9;
// "No entry" of the combo box calls.
constexpr int32_t ComboNone = -1;

// The wParam of a command: the item id in the low 16 bits, the notification
// in the next 16.
constexpr uint64_t CommandParam(int32_t id, uint32_t notification) {
  return (static_cast<uint64_t>(notification & 0xffffu) << 16) | (static_cast<uint32_t>(id) & 0xffffu);
}
constexpr int32_t CommandId(uint64_t wParam) { return static_cast<int32_t>(wParam & 0xffffu); }
constexpr uint32_t CommandNotification(uint64_t wParam) { return static_cast<uint32_t>((wParam >> 16) & 0xffffu); }

enum class DialogItemKind : uint8_t { Static, Button, CheckBox, Edit, ComboBox, Trackbar };

class Dialog;
// (dialog, message, wParam, lParam) -> the message's result.
using DialogProcedure = int64_t (*)(Dialog* dialog, uint32_t message, uint64_t wParam, int64_t lParam);

class Dialog {
 public:
  Dialog();
  ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Items are made by the dialog's template. False when the id is taken.
  bool AddItem(int32_t id, DialogItemKind kind);
  bool HasItem(int32_t id) const;
  int32_t ItemCount() const;

  // Every item. Calls on an unknown id do nothing and return false (or
  // the empty text).
  bool SetItemText(int32_t id, std::string_view text);
  std::string ItemText(int32_t id) const;
  bool EnableItem(int32_t id, bool enabled);
  bool IsItemEnabled(int32_t id) const;

  // Check boxes and buttons.
  bool SetChecked(int32_t id, bool checked);
  bool IsChecked(int32_t id) const;

  // Combo boxes; other items and unknown ids answer ComboNone, 0 or false.
  // Adding gives the new entry's index.
  int32_t ComboAdd(int32_t id, std::string_view text, uintptr_t data = 0);
  bool ComboReset(int32_t id);
  int32_t ComboCount(int32_t id) const;
  std::string ComboText(int32_t id, int32_t index) const;
  uintptr_t ComboData(int32_t id, int32_t index) const;
  // Selects an entry; ComboNone, or an index outside the list, clears the
  // selection and returns ComboNone.
  int32_t ComboSelect(int32_t id, int32_t index);
  int32_t ComboSelection(int32_t id) const;

  // Trackbars. A range whose ends are swapped is put in order; the position
  // is kept inside the range.
  bool TrackbarSetRange(int32_t id, int32_t minimum, int32_t maximum);
  bool TrackbarSetTickFrequency(int32_t id, int32_t frequency);
  bool TrackbarSetPosition(int32_t id, int32_t position);
  int32_t TrackbarPosition(int32_t id) const;
  int32_t TrackbarMin(int32_t id) const;
  int32_t TrackbarMax(int32_t id) const;
  int32_t TrackbarTickFrequency(int32_t id) const;

  // The procedure and the word the dialog keeps for its owner object.
  void SetProcedure(DialogProcedure procedure, void* user);
  void* User() const;
  // Runs the procedure with the message; 0 without one.
  int64_t Send(uint32_t message, uint64_t wParam = 0, int64_t lParam = 0);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The desktop's default beep (type 0xFFFFFFFF: the simple beep); counted.
void DialogBeep(uint32_t type);
uint32_t DialogBeepCount();

}  // namespace engine::platform
