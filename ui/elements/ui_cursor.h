#pragma once
// UiCursor: the UI element that owns the mouse. Once a frame it polls the
// two buttons and the cursor position, maps the position into UI space and
// turns what changed into movie mouse events, button-listener calls and
// script events; it keeps the wheel delta, can show a named cursor image,
// hides itself outside the viewport and can limit its input to areas. The
// first cursor made is the primary cursor. UI thread only.
#include <cstdint>
#include <vector>

#include "engine/callable.h"
#include "ui/elements/ui_element.h"

namespace engine {

class UiCursor : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0x9a343605u;
  static constexpr uint32_t PrimaryDownMember = 0x0329fca1u;
  static constexpr uint32_t PrimaryUpMember = 0xe99305e1u;
  static constexpr uint32_t SecondaryDownMember = 0x9bb6d847u;
  static constexpr uint32_t SecondaryUpMember = 0x59a1ce9bu;
  static constexpr float MovementEpsilon = 1e-4f;
  // Movie mouse event kinds.
  static constexpr uint32_t MoveEvent = 1, ButtonDownEvent = 2, ButtonUpEvent = 3, WheelEvent = 4;

  // The module's hooks of the cursor: the input filter (false skips an
  // update and disarms), the system cursor hook, the enable listeners and
  // the button listeners (button, down, x, y, dx, dy).
  using InputFilter = Callable<bool()>;
  using SystemCursorHook = Callable<void(bool)>;
  using EnableListener = Callable<void(bool, bool)>;
  using ButtonListener = Callable<void(uint32_t, bool, float, float, float, float)>;
  static InputFilter inputFilter;
  static SystemCursorHook systemCursorHook;
  static std::vector<EnableListener> enableListeners;
  static std::vector<ButtonListener> buttonListeners;
  // Calls every listener in order with the down flag reduced to a byte;
  // empty callables are skipped.
  static void NotifyMouseButtonListeners(uint32_t button, bool down, float x, float y, float dx, float dy);

  UiCursor();
  ~UiCursor() override;

  static UiCursor* Primary() { return primary_; }

  void SetEnabled(bool enable);
  void Suspend(bool suspend);
  // The element's visible switch is the cursor's enable: scripts (and the
  // attach, with the cached flag) turn the cursor on and off through it.
  void SetVisible(bool visible) override { SetEnabled(visible); }
  // The element's per-frame step is the cursor's poll: a root cursor hears
  // its main context's advances, any other one once it joins its view's
  // frame list.
  void PreAdvance(double dt) override {
    UiElement::PreAdvance(dt);
    Tick();
  }
  void Tick() {
    Update();
    wheelDelta = 0;
  }
  void Update();
  // Hands the movie a wheel event at the last position when the wheel
  // moved: the line count times the accumulated turn.
  void DispatchWheel();
  void SetCursorImage(const EngineString& name);
  void RestoreSystemCursor();
  void ReleaseCursorImage();
  bool IsCustomCursorActive() const { return customCursorActive; }
  bool IsInInputArea(float x, float y) const;
  bool IsButtonDown(int32_t button) const;
  void SetWheelLines(int32_t lines) { wheelLines = lines < 2 ? 1 : lines; }
  float CursorX() const;
  float CursorY() const;
  // Move the system cursor (only once armed): v in [0, cursor extent] maps
  // onto the viewport.
  void MoveX(float v);
  void MoveY(float v);
  // The element's coordinates are the mouse's: assigning one moves the
  // system cursor, reading one answers the cursor's position.
  void SetX(float v) override { MoveX(v); }
  void SetY(float v) override { MoveY(v); }
  float GetX() const override { return CursorX(); }
  float GetY() const override { return CursorY(); }
  // The element's graphic member and the movie variable the cursor reads.
  void BindGraphic();
  float GetGraphicX() const;
  float GetGraphicY() const;
  const UiValue* GetMovieVariable();
  void AddWheel(float delta) { wheelDelta += delta; }

  bool hideOutside = false;
  int32_t wheelLines = 3;
  ScriptRef areas;
  bool savedEnabled = false;
  bool suspended = false;
  bool enabled = false;
  bool prevPrimaryDown = false;
  bool prevSecondaryDown = false;
  float prevPosition[2] = {0, 0};
  float wheelDelta = 0;
  bool buttonsSwapped = false;
  bool customCursorActive = false;
  EngineString cursorImageName;
  uint64_t loadedImage = 0;
  uint64_t previousCursor = 0;
  EngineString loadedImageName;
  EngineString appliedImageName;
  bool outside = false;
  bool armed = false;
  float windowPosition[2] = {0, 0};
  UiValue graphicValue;
  UiValue movieVariable;
  void ReleaseMovieValues() override {
    graphicValue.Release();
    movieVariable.Release();
  }

  static constexpr const char* GraphicMember = "graphic";
  static constexpr const char* GraphicXMember = "x";
  static constexpr const char* GraphicYMember = "y";
  static constexpr const char* MovieVariablePath = "cursor";

 private:
  void MoveAxis(int axis, float v);
  float CursorAxis(int axis) const;
  void Post(uint32_t member);
  void SendMouse(uint32_t kind, float x, float y, float value, int32_t button);
  void WindowToUi(float (&point)[2]) const;
  void UiToWindow(float (&point)[2]) const;

  static inline UiCursor* primary_ = nullptr;
};

ScriptBindingTable* GetUiCursorTable();
void RegisterUiCursorClass();
void LoadUiCursorClass(ScriptClass* scriptClass);
void UnregisterUiCursorClass();
UiCursor* UiCursorOf(ScriptObject* object);

// The module's cursor services for other modules: installing the cursor's
// listeners and hooks (a null callable removes a filter or hook), and the
// input layer's wheel and suspend steps, which reach the primary cursor.
void AddCursorEnableListener(UiCursor::EnableListener listener);
void AddMouseButtonListener(UiCursor::ButtonListener listener);
void SetCursorInputFilter(UiCursor::InputFilter filter);
void SetSystemCursorHook(UiCursor::SystemCursorHook hook);
// A wheel step of `delta` units adds delta / UiWheelUnitsPerLine to the
// primary cursor's wheel delta; the new total, 0 without a primary cursor.
inline constexpr float UiWheelUnitsPerLine = 120.0f;
float UiCursorWheelInput(int32_t delta);
void UiCursorSuspendInput(bool suspend);

// The setting that limits mouse input to times the game window is in front.
bool UiRequireForegroundWindow();
void SetUiRequireForegroundWindow(bool require);

}  // namespace engine
