#pragma once
// Small widgets: UiOptionStepper (one entry of a string array by index),
// UiSlider (a value whose change reaches scripts at once) and
// UiDrawingSurface (vector drawing commands for a canvas child).
#include <cstdint>

#include "ui/elements/ui_element.h"

namespace engine {

struct UiSmallWidgetNames {
  static constexpr const char* WrapFlag = "wrapping";
  static constexpr const char* StepperChange = "indexChange";
  static constexpr const char* StepperSecond = "lastIndex";
  // The movie asks for the index a proposed step lands on.
  static constexpr const char* StepperFilter = "indexFilter";
  static constexpr const char* SliderValue = "value";
  static constexpr const char* SliderMembers[7] = {"minimum",      "snapping",  "liveDragging", "maximum",
                                                   "snapInterval", "largeStep", "smallStep"};
  static constexpr const char* SliderChange = "valueChange";
  static constexpr const char* Canvas = "canvas";
  static constexpr const char* CanvasFunctions[9] = {
      "beginGradientFill", "beginFill",   "endFill", "clear", "drawCircle",
      "drawRect",          "drawEllipse", "moveTo",  "lineTo"};
  static constexpr const char* GradientBoxClass = "Matrix";
  static constexpr const char* GradientBoxSetup = "createGradientBox";
};

class UiOptionStepper : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0x155101bbu;
  static constexpr uint32_t ChangeMember = 0x83f44fd4u;
  // The script function that may replace a proposed index: (current,
  // proposed, step) -> index.
  static constexpr uint32_t ChangeFilterFunction = NameHash("FilterIndexChange");

  void OnAttached() override;
  // Refreshes the inner text field's text (false while not live).
  bool RefreshText(int32_t argument) override;
  void SetItems(const ScriptRef& strings);
  // Stores the index clamped to the items; the movie receives the value given.
  void SetIndex(int32_t value);
  void SetWrap(bool value);
  void OnChange(const UiValue* args, uint32_t count);
  // Answers the movie's filter event with the index to land on (written to
  // `result` when given).
  int32_t OnFilter(const UiValue* args, uint32_t count, UiValue* result);

  int32_t index = 0;
  int32_t count = 0;
  bool wrapFlag = false;
};

class UiSlider : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0x503f9181u;
  static constexpr uint32_t ChangeMember = 0x8b48ee8eu;

  void OnAttached() override;
  bool RefreshText(int32_t argument) override;
  void OnChange(const UiValue* args, uint32_t count);
  // Stores the field and mirrors it as a number (index 0 is the value).
  void SetNumber(int32_t which, float v);
  void SetFlag(int32_t which, bool v);

  // value, numberA, numberB, numberC, limitA, limitB
  float numbers[6] = {0, 0, 0, 0, 10.0f, 1.0f};
  bool flags[2] = {false, false};
};

// Colours of drawing commands: a packed 0xRRGGBB and an alpha 0..1.
inline constexpr float UiAlphaFull = 255.0f;
inline constexpr float UiAlphaScale = 1.0f / 255.0f;
void UiColorToRgbAlpha(const float (&rgba)[4], int32_t* rgb, float* alpha);

class UiDrawingSurface : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0x1c38cbbcu;

  void OnAttached() override;
  // Calls canvas function `which` with the values; nothing without a canvas.
  bool Draw(int32_t which, const UiValue* args, uint32_t count) const;
  void Fill(ScriptObject* colour) const;
  // Colours and ratios are script arrays; the box five numbers.
  bool GradientFill(const EngineString& type, const ScriptRef& colours, const ScriptRef& ratios, const float* box,
                    const EngineString& spread, const EngineString& interpolation, float focus) const;

  UiValue canvas;
  void ReleaseMovieValues() override { canvas.Release(); }
};

ScriptBindingTable* GetUiOptionStepperTable();
ScriptBindingTable* GetUiSliderTable();
ScriptBindingTable* GetUiDrawingSurfaceTable();
void RegisterUiOptionStepperClass();
void LoadUiOptionStepperClass(ScriptClass* scriptClass);
void UnregisterUiOptionStepperClass();
UiOptionStepper* UiOptionStepperOf(ScriptObject* object);
void RegisterUiSliderClass();
void LoadUiSliderClass(ScriptClass* scriptClass);
void UnregisterUiSliderClass();
UiSlider* UiSliderOf(ScriptObject* object);
void RegisterUiDrawingSurfaceClass();
void LoadUiDrawingSurfaceClass(ScriptClass* scriptClass);
void UnregisterUiDrawingSurfaceClass();
UiDrawingSurface* UiDrawingSurfaceOf(ScriptObject* object);

// The current script classes (null before the environment made them).
ClassRef UiOptionStepperClass();
ClassRef UiSliderClass();

}  // namespace engine
