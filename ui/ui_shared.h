#pragma once
// Small operations that the UI elements, views and widgets share: typed
// member writes, event kinds, child display objects with unique instance
// names, the clamp of a direction onto a rectangle's edges, string arrays
// for scripts and the extension test of paths.
#include <cstdint>
#include <string_view>

#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "platform/uimovie/ui_movie_runtime.h"

namespace engine {

bool SetMemberNumber(const UiValue& object, const char* name, float value);
bool SetMemberString(const UiValue& object, const char* name, const char* text);
bool SetMemberBool(const UiValue& object, const char* name, bool value);

// The event's kind member when it is an unsigned int, else 0.
inline constexpr const char* UiEventKindMember = "kind";
uint32_t ReadEventKind(const UiValue& event);

// A child of `parent` made from the library symbol (an empty display object
// for an empty symbol), named uniquely; an undefined or null parent means
// the root view's root value. Undefined when nothing was made.
UiValue CreateChildDisplayObject(const EngineString& symbol, UiValue parent);

// Where the segment from the centre (0.5, 0.5) to `point` first meets the
// rectangle's edges, tried x min, y min, x max, y max; the fallback point
// when it meets none.
inline constexpr Float2 RectEdgeFallback = {0.5f, 0.5f};
Float2 IntersectRayWithRectEdges(Float2 point, const Float2& rectMin, const Float2& rectMax);

// A new, empty script array of strings into *out; false (out empty) without
// a VM or memory.
bool NewScriptStringArray(ScriptRef* out);

// Whether the last component of a path has an extension (a dot in a folder
// name or a dot at the end gives none); the UI's loaders append their
// default extension to a name without one.
bool UiPathHasExtension(std::string_view path);

}  // namespace engine
