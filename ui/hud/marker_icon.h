#pragma once
// Marker icons: the UI elements that draw the markers of a map widget. An
// icon is shown only while the widget placed it inside the disc, scripts do
// not hide it, it is in range and it is switched on. The icon with an arrow
// adds an edge arrow (another icon) that takes over while the marker is off
// the disc, points towards the marker and, by its mode, takes over the
// range test and the label.
#include <cstdint>
#include <string_view>

#include "engine/math.h"
#include "engine/string.h"
#include "engine/script/values/script_object.h"
#include "ui/elements/ui_element.h"

namespace engine {

class MarkerIcon : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0x2d53e521u;
  static constexpr uint32_t HiddenProperty = 0x0b8e0624u;
  static constexpr uint32_t RangeProperty = 0x7e6a57a0u;

  MarkerIcon();

  // Recomputes the displayed flag; with `force` the flag is written even
  // when it did not change.
  virtual void Refresh(bool force);
  virtual void SetPlacement(const Float2& placement, bool placed);
  virtual void UpdateRange(float distance, bool heightFar);
  virtual void SetHidden(bool hidden);
  virtual bool UsesRange() const;
  virtual bool DistanceTest(float distance) const;
  virtual void SetLabel(std::string_view text);
  // Writes the displayed flag, changed or not.
  void SetShown(bool on);
  // placed, not hidden by script, in range and switched on.
  bool ShouldDisplay() const;

  // A label kept while the icon had no display object is shown once it has.
  void OnAttached() override;

  float range = 0.0f;
  EngineString label;
  uint8_t placed = 0;
  uint8_t hiddenByScript = 0;
  uint8_t outOfRange = 0;
  uint8_t shown = 1;

 protected:
  // The own test, shared by the arrow's modes.
  bool OwnUsesRange() const;
  bool OwnDistanceTest(float distance) const;
  void WriteLabel(std::string_view text);
};

class MarkerIconWithArrow : public MarkerIcon {
 public:
  static constexpr uint32_t ClassHash = 0xc848a812u;
  enum ArrowMode : int32_t { IconDecides = 0, ArrowRange = 1, NeverOutOfRange = 2 };
  // The longest chain of arrows followed when an arrow is checked.
  static constexpr int32_t MaxArrowChain = 16;

  void SetPlacement(const Float2& placement, bool placed) override;
  void SetHidden(bool hidden) override;
  bool UsesRange() const override;
  bool DistanceTest(float distance) const override;
  void SetLabel(std::string_view text) override;

  // Takes the arrow object: any object (null clears it). An icon that is
  // this one or whose arrows lead back to it is refused (false, the arrow
  // is kept as it was).
  bool SetArrow(ScriptObject* object);
  // The live arrow icon; null when there is none, the object is no icon, or
  // its chain of arrows leads back here (checked again at every use: scripts
  // may change the other icons).
  MarkerIcon* Arrow() const;

  void SetArrowMode(int32_t mode);

  ScriptRef arrow;
  int32_t arrowMode = IconDecides;

 private:
  bool LeadsBackHere(MarkerIcon* candidate) const;
};

// The icon behind an object of either icon class; null for every other
// object (and for null, destroyed or unconstructed ones).
MarkerIcon* MarkerIconOf(ScriptObject* object);
// The UI element behind an object of a UI element class of the map HUD or
// the UI module; null for every other object.
UiElement* MapElementOf(ScriptObject* object);

// The two icon classes' registration (least binders: native parts and the
// instance hook) and release.
void LoadMarkerIconClass(ScriptClass* scriptClass);
void LoadMarkerIconWithArrowClass(ScriptClass* scriptClass);
void ReleaseMarkerIconClass();
void ReleaseMarkerIconWithArrowClass();
void ReleaseMarkerIconClasses();
ClassRef MarkerIconClass();
ClassRef MarkerIconWithArrowClass();
struct ScriptBindingTable;
ScriptBindingTable* GetMarkerIconTable();
ScriptBindingTable* GetMarkerIconWithArrowTable();

}  // namespace engine
