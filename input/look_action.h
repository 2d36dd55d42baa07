#pragma once
// LookAction: the two-axis action that turns stick or mouse input into a
// per-frame look delta. On a stick device: a radial inner dead zone, a
// per-axis range with an elliptical length limit, a response curve,
// sensitivities times the frame time, time-based acceleration and a
// momentum that keeps the second axis moving after a release. On other
// devices: a running-average smoothing per axis and the mouse sensitivity,
// without the frame time.
#include <cstdint>
#include <vector>

#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "input/input_action.h"

namespace engine {

class InputSystem;
class LookBindings;
class LookSettings;

// Each output is the mean of the new input and the previous outputs kept
// (newest first); a change of sign against the carried residual empties it.
class SmoothingFilter {
 public:
  float Step(float x);
  // Reserves room for n values (no allocation in Step afterwards); a window
  // smaller than the history drops the oldest values at the next step.
  void SetWindow(int32_t n);
  int32_t Window() const { return window_; }
  int32_t Count() const { return count_; }
  void Clear() {
    count_ = 0;
    residual_ = 0.0f;
  }

 private:
  friend class LookAction;
  // Step's body, inlined into the look update, which steps two filters a
  // frame for every look action.
  [[gnu::always_inline]] inline float StepInline(float x);
  // The step on a ring of `capacity` values at `ring`: the inline one, or
  // the grown one.
  template <bool InlineRing>
  [[gnu::always_inline]] inline float StepRing(float x, float* ring, int32_t capacity);

  // Windows up to this size keep their history inside the filter: every
  // look action steps two filters each frame, and a separate block per
  // filter would be one more cache miss each.
  static constexpr int32_t InlineValues = 8;

  // The history as a ring, newest first from `newest_`.
  float* Ring() { return heap_.empty() ? inline_ : heap_.data(); }
  const float* Ring() const { return heap_.empty() ? inline_ : heap_.data(); }
  int32_t Capacity() const { return heap_.empty() ? InlineValues : static_cast<int32_t>(heap_.size()); }

  float inline_[InlineValues] = {};
  std::vector<float> heap_;  // empty while the window fits inline_
  int32_t newest_ = 0;
  int32_t count_ = 0;
  float residual_ = 0.0f;
  int32_t window_ = 0;
};

class LookAction : public Axis2DAction {
 public:
  LookAction();
  ~LookAction() override;

  void Update(float dt) override;
  // Binds the four channels from the descriptor and keeps a count on it;
  // the settings are chosen again at the next Process. Null unbinds.
  void SetBindings(const LookBindings* bindings);
  // From look bindings; another descriptor unbinds.
  void BindFrom(RecordDescriptor* descriptor) override;
  // Writes both outputs and returns the first.
  float Process(float dt, float* first, float* second);
  void SelectSettings();
  // The dead zone and range steps of Process on their own.
  void ApplyDeadZone(float* second, float* first, float* length) const;
  void ClampToRange(float* second, float* first, float* length) const;
  void UpdateAcceleration(float first, float second, float length, float dt);
  // The release-curve part of the momentum; the value that moves the
  // second axis.
  float StepRelease(float dt);
  void SetAccelerationEnabled(bool e);
  // Has no effect (kept for scripts).
  void SetBoolOption(bool) {}

  const LookSettings* Settings() const { return settings_; }
  const LookBindings* Bindings() const;

  float mouseScale = 1.0f;
  uint8_t useChannels = 1;
  SmoothingFilter secondAxisFilter;
  SmoothingFilter firstAxisFilter;
  uint8_t accelerationEnabled = 1;
  float overTime = 0.0f;
  float secondAxisTime = 0.0f;
  float firstAxisTime = 0.0f;
  float underTime = 0.0f;
  float releaseTimer = 0.0f;
  float multiplierSecond;
  float multiplierFirst;
  float peak = 0.0f;
  float lastSecond = 0.0f;
  int32_t accelerationMode = -1;

 private:
  // Process's body, inlined into Update.
  [[gnu::always_inline]] inline float ProcessInline(float dt, float* first, float* second);
  // Inlined into Process: the choice stands in almost every update.
  [[gnu::always_inline]] inline void SelectSettingsFor(InternedString current);
  // Process on a stick device, out of line.
  [[gnu::noinline]] float ProcessStick(InputSystem* system, float dt, float* first, float* second);
  // The steps both paths share: the release tracking of the shaped values
  // and, after the sensitivities, the momentum and the player's scale.
  [[gnu::always_inline]] inline void TrackMotion(float first, float second);
  // `zeroLength` answers whether the length counts as zero.
  template <typename ZeroLength>
  [[gnu::always_inline]] inline float FinishProcess(const InputSystem* system, float dt, ZeroLength zeroLength,
                                                    float first, float second, float* outFirst, float* outSecond);
  void ChooseSettings(InternedString current);

  const LookSettings* settings_ = nullptr;
  CountedRef settingsHold_;  // the chosen settings (the default is shared)
  // The device the settings were chosen for: the choice stands until the
  // device in use changes or the bindings do.
  InternedString chosenFor_;
  ScriptRef responseCurve_;
};

}  // namespace engine
