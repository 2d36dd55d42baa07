/*
 * Builds and reads movie values, attaches named child objects, clips a segment to a rectangle,
 * makes string arrays and tests paths. The helpers are independent of each other. Their only
 * shared state is the child counter, a plain integer, so calls that create children must not run
 * concurrently.
 */
#include "ui/ui_shared.h"

#include <cmath>
#include <cstring>

#include "script/values/script_containers.h"
#include "ui/ui_manager.h"
#include "ui/ui_view.h"
#include "ui/world/ui_world_math.h"

namespace engine {

namespace {

uint32_t g_childCounter = 0;

}  // namespace

bool SetMemberNumber(const UiValue& object, const char* name, float value) {
  return object.SetMember(name, UiValue::Number(value));
}

bool SetMemberString(const UiValue& object, const char* name, const char* text) {
  UiValue value;
  value.type = UiString;
  // Only the pointer is stored, so the text must stay valid through SetMember.
  value.data.chars = text != nullptr ? text : "";
  return object.SetMember(name, value);
}

bool SetMemberBool(const UiValue& object, const char* name, bool value) {
  return object.SetMember(name, UiValue::Bool(value));
}

uint32_t ReadEventKind(const UiValue& event) {
  UiValue kind;
  return event.GetMember(UiEventKindMember, &kind) && kind.Code() == UiUInt ? kind.data.u : 0;
}

UiValue CreateChildDisplayObject(const EngineString& symbol, UiValue parent) {
  if (parent.Code() <= UiNull) {
    UiManager* manager = GetUiManager();
    if (manager != nullptr && manager->defaultView != nullptr) parent = manager->defaultView->RootValue();
  }
  // Taken before the parent is checked, so a failed attempt leaves a gap. With n = 7, the symbol
  // Icon gives child7_Icon and an empty symbol gives child7.
  const uint32_t n = g_childCounter++;
  UiNode* node = parent.Node();
  if (node == nullptr || node->movie == nullptr) return UiValue();
  const EngineString name = symbol.Empty() ? EngineString::Format("child%u", n)
                                           : EngineString::Format("child%u_%s", n, symbol.CStr());
  return node->movie->AttachSymbol(parent, symbol.View(), name.View());
}

Float2 IntersectRayWithRectEdges(Float2 point, const Float2& rectMin, const Float2& rectMax) {
  const Float2 centre = {0.5f, 0.5f};
  const Float2 edges[4][2] = {
      {{rectMin.x, rectMin.y}, {rectMin.x, rectMax.y}},
      {{rectMin.x, rectMin.y}, {rectMax.x, rectMin.y}},
      {{rectMax.x, rectMin.y}, {rectMax.x, rectMax.y}},
      {{rectMin.x, rectMax.y}, {rectMax.x, rectMax.y}},
  };
  // The first edge hit in list order wins, not the nearest. With the rectangle (0.1, 0.1) to (0.9,
  // 0.9) and point (1.3, 0.5), the third edge gives (0.9, 0.5).
  for (const auto& edge : edges) {
    Float2 hit;
    if (SegmentIntersect(centre, point, edge[0], edge[1], &hit)) return hit;
  }
  return RectEdgeFallback;
}

bool NewScriptStringArray(ScriptRef* out) {
  if (out == nullptr) return false;
  out->Reset();
  return NewScriptArray(out, ScriptType::String());
}

bool UiPathHasExtension(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.find_last_of('.');
  // In ui.v2/menu the last dot (2) precedes the slash (5), so the result is false.
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash) && dot + 1 < path.size();
}

}  // namespace engine
