#include "ui/widgets/ui_input_names.h"

#include "engine/math.h"
#include "engine/script/values/script_value.h"
#include "script/values/script_containers.h"
#include "ui/ui_view.h"

namespace engine {

// Filled in this order, a later row replacing an earlier one of the same
// name: the four pad directions first get 5 to 8, then 17 to 20.
const UiInputNameRow UiInputNameRows[UiInputNameCount] = {
    {"up", 1},          {"down", 2},         {"left", 3},         {"right", 4},         {"padUp", 5},
    {"padDown", 6},     {"padLeft", 7},      {"padRight", 8},     {"accept", 9},        {"cancel", 10},
    {"tabLeft", 11},    {"tabRight", 12},    {"menu", 13},        {"view", 14},         {"scrollUp", 15},
    {"scrollDown", 16}, {"padUp", 17},       {"padDown", 18},     {"padLeft", 19},      {"padRight", 20},
    {"leftStick", 21},  {"rightStick", 22},  {"leftTrigger", 23}, {"rightTrigger", 24}, {"home", 25},
    {"share", 26},
};

int32_t UiInputNameCode(std::string_view name) {
  // The last row of a name is the assignment that stands.
  for (int32_t i = UiInputNameCount - 1; i >= 0; --i) {
    if (name == UiInputNameRows[i].name) return UiInputNameRows[i].code;
  }
  return 0;
}

namespace {

bool Measure(const UiView* context, const UiValue& text, int32_t line, const char* method, float* out) {
  if (text.Code() <= UiNull || context == nullptr) return false;
  const UiValue args[2] = {text, UiValue::Int(line)};
  UiValue result;
  if (!context->RootValue().Invoke(method, &result, args, 2)) return false;
  // A measure no float holds is no measure: the caller answers the default,
  // so neither scripts nor the fit to a box see a non-finite size.
  const bool finite = NarrowToFiniteFloat(result.AsNumber(), out);
  result.Release();
  return finite;
}

}  // namespace

float GetTextWidth(const UiView* context, const UiValue& text, int32_t line) {
  float value = UiTextNames::TextMetricDefault;
  return Measure(context, text, line, UiTextNames::TextWidthMethodName, &value) ? value
                                                                                : UiTextNames::TextMetricDefault;
}

float GetTextHeight(const UiView* context, const UiValue& text, int32_t line) {
  float value = UiTextNames::TextMetricDefault;
  if (!Measure(context, text, line, UiTextNames::TextHeightMethodName, &value)) return UiTextNames::TextMetricDefault;
  if (line == -1 && value > UiTextNames::TextHeightAllowance) value -= UiTextNames::TextHeightAllowance;
  return value;
}

UiValue ValueListToMovieArray(UiMovie* movie, const ScriptRef& strings) {
  UiValue out;
  const ScriptArray* array = GetScriptArray(strings);
  if (movie == nullptr || array == nullptr || array->Count() == 0) return out;
  UiValue list = movie->CreateArray();
  list.SetArraySize(array->Count());
  for (int32_t i = 0; i < array->Count(); ++i) {
    const ScriptValue& value = array->At(i);
    const std::string_view text = value.Is(ScriptValueTag::String) ? value.AsString()->View() : std::string_view();
    list.SetElement(i, movie->CreateString(text));
  }
  out = movie->CreateObject(UiTextNames::StringListFactoryPath, &list, 1);
  return out;
}

}  // namespace engine
