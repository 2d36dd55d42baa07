#pragma once
// The directory of installable slots: every hook, callback slot or outside
// target that a module fills at its start-up lists itself here, next to the
// slot, with the module that installs it and a test of whether it is filled
// now. The start-up test walks the directory to find the slots nothing
// filled. A slot whose provider is a platform stand-in names that stand-in:
// it stays empty by design.
//
//   ENGINE_HOOK_SLOT(UiCursorMode, "input bridge", g_listeners.count > 0);
//   ENGINE_STAND_IN_HOOK_SLOT(SecondaryAudio, "audio", "platform/audio", g_second != nullptr);
//   ENGINE_OPTIONAL_HOOK_SLOT(Recorder, "recorder", RecorderEnabled(), g_count > 0);
//
// An optional slot is only wanted while its owner has something to give: a
// setting switches the owner on, or a world is loaded.
//
// Entries register during static initialisation and are never removed;
// reading the directory is for the main thread.
#include <cstdint>

namespace engine {

struct HookSlot {
  const char* name;
  const char* owner;    // the module whose start-up installs the slot
  const char* standIn;  // null, or the stand-in folder that leaves it empty
  bool (*installed)();
  bool (*wanted)();  // null: always wanted
  const HookSlot* next;

  // Wanted now and not installed.
  bool Missing() const { return (wanted == nullptr || wanted()) && !installed(); }
};

// The list the entries join (constant-initialised, so registrations from
// any file's static initialisation find it ready). Defined here, so a file
// that lists a slot needs nothing else linked.
inline constinit const HookSlot* HookSlotListHead = nullptr;
inline constinit int32_t HookSlotListCount = 0;

class HookSlotRegistration {
 public:
  HookSlotRegistration(const char* name, const char* owner, const char* standIn, bool (*installed)(),
                       bool (*wanted)() = nullptr)
      : slot_{name, owner, standIn, installed, wanted, HookSlotListHead} {
    HookSlotListHead = &slot_;
    ++HookSlotListCount;
  }
  HookSlotRegistration(const HookSlotRegistration&) = delete;
  HookSlotRegistration& operator=(const HookSlotRegistration&) = delete;

 private:
  HookSlot slot_;
};

// The registered slots, the last registered first.
const HookSlot* FirstHookSlot();
int32_t HookSlotCount();
// The slot of that name, null when none registered under it.
const HookSlot* FindHookSlot(const char* name);

}  // namespace engine

#define ENGINE_HOOK_SLOT_ENTRY_(id, owner, standIn, installedExpr)                         \
  static ::engine::HookSlotRegistration g_hookSlotEntry_##id(#id, owner, standIn, +[]() -> bool { \
    return static_cast<bool>(installedExpr);                                                 \
  })
#define ENGINE_OPTIONAL_HOOK_SLOT(id, owner, wantedExpr, installedExpr)                                  \
  static ::engine::HookSlotRegistration g_hookSlotEntry_##id(                                           \
      #id, owner, nullptr, +[]() -> bool { return static_cast<bool>(installedExpr); },                  \
      +[]() -> bool { return static_cast<bool>(wantedExpr); })
#define ENGINE_HOOK_SLOT(id, owner, installedExpr) ENGINE_HOOK_SLOT_ENTRY_(id, owner, nullptr, installedExpr)
#define ENGINE_STAND_IN_HOOK_SLOT(id, owner, standIn, installedExpr) \
  ENGINE_HOOK_SLOT_ENTRY_(id, owner, standIn, installedExpr)
