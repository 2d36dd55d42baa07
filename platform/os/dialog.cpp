#include "platform/os/dialog.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

namespace engine::platform {

namespace {

struct ComboEntry {
  std::string text;
  uintptr_t data = 0;
};

struct Item {
  DialogItemKind kind = DialogItemKind::Static;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::vector<ComboEntry> entries;
  int32_t selection = ComboNone;
  int32_t minimum = 0;
  int32_t maximum = 100;
  int32_t tickFrequency = 1;
  int32_t position = 0;
};

std::atomic<uint32_t> gBeeps{0};

}  // namespace

struct Dialog::Impl {
  std::map<int32_t, Item> items;
  DialogProcedure procedure = nullptr;
  void* user = nullptr;

  Item* Find(int32_t id) {
    auto it = items.find(id);
    return it != items.end() ? &it->second : nullptr;
  }
  const Item* Find(int32_t id) const {
    auto it = items.find(id);
    return it != items.end() ? &it->second : nullptr;
  }
  Item* Of(int32_t id, DialogItemKind kind) {
    Item* item = Find(id);
    return item != nullptr && item->kind == kind ? item : nullptr;
  }
  const Item* Of(int32_t id, DialogItemKind kind) const {
    const Item* item = Find(id);
    return item != nullptr && item->kind == kind ? item : nullptr;
  }
  bool Checkable(const Item* item) const {
    return item != nullptr && (item->kind == DialogItemKind::CheckBox || item->kind == DialogItemKind::Button);
  }
};

Dialog::Dialog() : impl_(std::make_unique<Impl>()) {}
Dialog::~Dialog() = default;

bool Dialog::AddItem(int32_t id, DialogItemKind kind) {
  Item item;
  item.kind = kind;
  return impl_->items.emplace(id, std::move(item)).second;
}

bool Dialog::HasItem(int32_t id) const { return impl_->Find(id) != nullptr; }
int32_t Dialog::ItemCount() const { return static_cast<int32_t>(impl_->items.size()); }

bool Dialog::SetItemText(int32_t id, std::string_view text) {
  Item* item = impl_->Find(id);
  if (item == nullptr) return false;
  item->text.assign(text);
  return true;
}

std::string Dialog::ItemText(int32_t id) const {
  const Item* item = impl_->Find(id);
  return item != nullptr ? item->text : std::string();
}

bool Dialog::EnableItem(int32_t id, bool enabled) {
  Item* item = impl_->Find(id);
  if (item == nullptr) return false;
  item->enabled = enabled;
  return true;
}

bool Dialog::IsItemEnabled(int32_t id) const {
  const Item* item = impl_->Find(id);
  return item != nullptr && item->enabled;
}

bool Dialog::SetChecked(int32_t id, bool checked) {
  Item* item = impl_->Find(id);
  if (!impl_->Checkable(item)) return false;
  item->checked = checked;
  return true;
}

bool Dialog::IsChecked(int32_t id) const {
  const Item* item = impl_->Find(id);
  return impl_->Checkable(item) && item->checked;
}

int32_t Dialog::ComboAdd(int32_t id, std::string_view text, uintptr_t data) {
  Item* item = impl_->Of(id, DialogItemKind::ComboBox);
  if (item == nullptr) return ComboNone;
  item->entries.push_back(ComboEntry{std::string(text), data});
  return static_cast<int32_t>(item->entries.size()) - 1;
}

bool Dialog::ComboReset(int32_t id) {
  Item* item = impl_->Of(id, DialogItemKind::ComboBox);
  if (item == nullptr) return false;
  item->entries.clear();
  item->selection = ComboNone;
  return true;
}

int32_t Dialog::ComboCount(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::ComboBox);
  return item != nullptr ? static_cast<int32_t>(item->entries.size()) : 0;
}

std::string Dialog::ComboText(int32_t id, int32_t index) const {
  const Item* item = impl_->Of(id, DialogItemKind::ComboBox);
  if (item == nullptr || index < 0 || index >= static_cast<int32_t>(item->entries.size())) return std::string();
  return item->entries[static_cast<size_t>(index)].text;
}

uintptr_t Dialog::ComboData(int32_t id, int32_t index) const {
  const Item* item = impl_->Of(id, DialogItemKind::ComboBox);
  if (item == nullptr || index < 0 || index >= static_cast<int32_t>(item->entries.size())) return 0;
  return item->entries[static_cast<size_t>(index)].data;
}

int32_t Dialog::ComboSelect(int32_t id, int32_t index) {
  Item* item = impl_->Of(id, DialogItemKind::ComboBox);
  if (item == nullptr) return ComboNone;
  item->selection = index >= 0 && index < static_cast<int32_t>(item->entries.size()) ? index : ComboNone;
  return item->selection;
}

int32_t Dialog::ComboSelection(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::ComboBox);
  return item != nullptr ? item->selection : ComboNone;
}

bool Dialog::TrackbarSetRange(int32_t id, int32_t minimum, int32_t maximum) {
  Item* item = impl_->Of(id, DialogItemKind::Trackbar);
  if (item == nullptr) return false;
  item->minimum = std::min(minimum, maximum);
  item->maximum = std::max(minimum, maximum);
  item->position = std::clamp(item->position, item->minimum, item->maximum);
  return true;
}

bool Dialog::TrackbarSetTickFrequency(int32_t id, int32_t frequency) {
  Item* item = impl_->Of(id, DialogItemKind::Trackbar);
  if (item == nullptr) return false;
  item->tickFrequency = frequency;
  return true;
}

bool Dialog::TrackbarSetPosition(int32_t id, int32_t position) {
  Item* item = impl_->Of(id, DialogItemKind::Trackbar);
  if (item == nullptr) return false;
  item->position = std::clamp(position, item->minimum, item->maximum);
  return true;
}

int32_t Dialog::TrackbarPosition(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::Trackbar);
  return item != nullptr ? item->position : 0;
}

int32_t Dialog::TrackbarMin(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::Trackbar);
  return item != nullptr ? item->minimum : 0;
}

int32_t Dialog::TrackbarMax(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::Trackbar);
  return item != nullptr ? item->maximum : 0;
}

int32_t Dialog::TrackbarTickFrequency(int32_t id) const {
  const Item* item = impl_->Of(id, DialogItemKind::Trackbar);
  return item != nullptr ? item->tickFrequency : 0;
}

void Dialog::SetProcedure(DialogProcedure procedure, void* user) {
  impl_->procedure = procedure;
  impl_->user = user;
}

void* Dialog::User() const { return impl_->user; }

int64_t Dialog::Send(uint32_t message, uint64_t wParam, int64_t lParam) {
  return impl_->procedure != nullptr ? impl_->procedure(this, message, wParam, lParam) : 0;
}

void DialogBeep(uint32_t) { gBeeps.fetch_add(1, std::memory_order_relaxed); }
uint32_t DialogBeepCount() { return gBeeps.load(std::memory_order_relaxed); }

}  // namespace engine::platform
