#pragma once
// The engine's view-effect stack, a stand-in of our own: per camera view
// (0 and 1) it keeps the full-view effects that are running, one record per
// effect type, as typed records pushed by the effect module. A push copies
// the record (taking its own count of the record's curve) and replaces a
// running effect of the same type; a removal stops the type on that view.
// It draws nothing: the frame reads the records back.
//
// Also here: the two global floats the view set-up reads, and the
// selection of a named view setting for one view or both.
//
// Everything runs on the script or frame thread, without locks.
#include <cstdint>
#include <string_view>

#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

// Record types and their fields (bytes not listed stay zero):
//   3 flash: flags[0], flags[1]; colour; curve (intensity over time);
//     duration; name
//   5: values[0] base, values[1] first, values[2] second; no curve;
//     flags[0] flag; extra
//   6, 7: values[0..2] a, b, c
//   8: flags[0] flag; values[0..4]
//   0: the timed view effect's own type
struct ViewEffectRecord {
  int32_t type = 0;
  uint8_t flags[2] = {};
  float colour[4] = {};
  CountedRef curve;
  float duration = 0.0f;
  InternedString name;
  float values[5] = {};
  uint8_t extra = 0;
};

class ViewEffectManager {
 public:
  static constexpr int32_t ViewCount = 2;

  // Views outside 0..1 are ignored.
  void Push(int32_t view, const ViewEffectRecord& record);
  void Remove(int32_t view, int32_t type);
  // The running record of a type on a view, or null.
  const ViewEffectRecord* Find(int32_t view, int32_t type) const;
  int32_t RunningCount(int32_t view) const;
  // Pushes and removals seen since the start (removals of nothing count).
  int32_t PushCount() const { return pushes_; }
  int32_t RemoveCount() const { return removals_; }
  void Clear();

 private:
  static constexpr int32_t TypeCount = 9;  // 0..8
  struct Slot {
    bool running = false;
    ViewEffectRecord record;
  };
  Slot slots_[ViewCount][TypeCount];
  int32_t pushes_ = 0;
  int32_t removals_ = 0;
};

ViewEffectManager& GetViewEffectManager();

// The two floats of the view set-up (index 0 or 1; others ignored, 0 read).
void SetViewEffectParameter(int32_t index, float value);
float GetViewEffectParameter(int32_t index);

// Applies the view setting of that name to a view (0 or 1) or, with view
// -1, to both; an unknown name logs at level 3 with the name and changes
// nothing. The names are those of the view-settings kinds.
bool SelectViewSetting(std::string_view name, int32_t view);
// The setting last applied to a view (empty before any).
std::string_view SelectedViewSetting(int32_t view);

}  // namespace engine
