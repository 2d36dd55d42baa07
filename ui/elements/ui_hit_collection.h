#pragma once
// Turning display objects under a point into the elements that made them:
// from a start display object up its display parents, each object bound to
// an element adds that element to the caller's list.
//   - The simple form keeps the list an address-sorted set.
//   - The full form stops a chain at an invisible display object or at a
//     false flag member (a true one switches the check off above it), and
//     with chainOrder keeps the list parents-first: a chain that meets an
//     element already listed adds only the elements below it.
// Both only add to the list; both return whether the list is non-empty (or,
// without a list, whether the chain found an element and passed its checks).
// One scratch list serves the full form: two collections must not run at
// the same time (UI thread only).
#include <vector>

#include "platform/uimovie/ui_movie_runtime.h"

namespace engine {

class UiElement;
using UiElementList = std::vector<UiElement*>;

// The display member the full form checks (the element's first bool member).
inline constexpr const char* UiHitFlagMember = "enabled";

bool CollectElementChainSimple(const UiValue& start, UiElementList* list);
bool CollectElementChain(const UiValue& start, UiElementList* list, bool chainOrder, bool checkFlagMember);

}  // namespace engine
