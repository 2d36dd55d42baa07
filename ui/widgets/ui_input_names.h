#pragma once
// Small services element and widget code calls: the numeric code of an
// input name a movie event delivers, text widths and heights measured by the
// movie, and a script array of strings made into a movie list value.
#include <cstdint>
#include <string_view>

#include "engine/script/values/script_object.h"
#include "platform/uimovie/ui_movie_runtime.h"

namespace engine {

class UiView;

// The code of an input name, 0 for a name the table does not hold. The four
// names first given 5 to 8 are given 17 to 20 again, so 5 to 8 never come
// back.
int32_t UiInputNameCode(std::string_view name);
// Every name of the table with its code, in fill order (for the tests and
// the tools).
struct UiInputNameRow {
  const char* name;
  int32_t code;
};
inline constexpr int32_t UiInputNameCount = 26;
extern const UiInputNameRow UiInputNameRows[UiInputNameCount];

struct UiTextNames {
  static constexpr const char* TextWidthMethodName = "getTextWidth";
  static constexpr const char* TextHeightMethodName = "getTextHeight";
  static constexpr const char* StringListFactoryPath = "StringList";
  static constexpr float TextMetricDefault = 0.0f;
  // What the movie adds below the last line of a whole text.
  static constexpr float TextHeightAllowance = 4.0f;
};

// The movie's answer for the text object (line -1: the whole text);
// TextMetricDefault without a text object, a context or after a failed call.
float GetTextWidth(const UiView* context, const UiValue& text, int32_t line);
float GetTextHeight(const UiView* context, const UiValue& text, int32_t line);

// A movie list value made from a script array of strings; undefined (and
// no movie call) for an empty, destroyed or missing array.
UiValue ValueListToMovieArray(UiMovie* movie, const ScriptRef& strings);

}  // namespace engine
