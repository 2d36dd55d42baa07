/*
 * Climbs from a display object through its display parents and gathers the elements bound along
 * the way. The simple walk writes straight into the caller's address-sorted list. The full walk
 * gathers into a shared scratch list first, so a chain that fails a visibility or flag check
 * further up leaves the caller's list untouched.
 */
#include "ui/elements/ui_hit_collection.h"

#include <algorithm>

#include "ui/elements/ui_element.h"

namespace engine {

namespace {

// The walk never climbs further than a movie tree can be deep.
constexpr int32_t MaxChain = UiMovieLimits::MaxDepth * 4;

// Allocated once and never deleted, so no destructor runs for it at program exit.
UiElementList& Scratch() {
  static UiElementList* scratch = [] {
    auto* list = new UiElementList();
    list->reserve(128);
    return list;
  }();
  return *scratch;
}

void InsertSorted(UiElementList& list, UiElement* element) {
  auto it = std::lower_bound(list.begin(), list.end(), element);
  if (it == list.end() || *it != element) list.insert(it, element);
}

bool Parent(UiValue& current) {
  UiValue parent;
  current.GetParent(&parent);
  current = parent;
  return current.Code() >= UiBool;
}

}  // namespace

bool CollectElementChainSimple(const UiValue& start, UiElementList* list) {
  UiValue current = start;
  for (int32_t steps = 0; current.Code() >= UiBool && steps < MaxChain; ++steps) {
    if (UiElement* owner = UiElement::FromDisplayValue(current)) {
      if (list == nullptr) return true;
      InsertSorted(*list, owner);
    }
    if (!Parent(current)) break;
  }
  return list != nullptr && !list->empty();
}

bool CollectElementChain(const UiValue& start, UiElementList* list, bool chainOrder, bool checkFlagMember) {
  UiElementList& scratch = Scratch();
  if (list != nullptr) scratch.clear();
  bool result = false;
  UiValue current = start;
  for (int32_t steps = 0; current.Code() >= UiBool && steps < MaxChain; ++steps) {
    if (current.IsDisplayObject()) {
      UiDisplayInfo info;
      if (current.GetDisplayInfo(&info) && !info.visible) return false;
      if (checkFlagMember) {
        UiValue flag;
        // The bool flag nearest the start decides: a missing or non-bool flag leaves the check on
        // for the parent.
        if (current.GetMember(UiHitFlagMember, &flag) && flag.Code() == UiBool) {
          if (!flag.data.b) return false;
          checkFlagMember = false;
        }
      }
    }
    if (UiElement* owner = UiElement::FromDisplayValue(current)) {
      result = true;
      if (list != nullptr) {
        // With root and panel already listed, the chain button, panel, root stops at panel and
        // adds just button.
        if (chainOrder && std::find(list->begin(), list->end(), owner) != list->end()) break;
        scratch.push_back(owner);
      }
    }
    if (!Parent(current)) break;
  }
  if (list == nullptr) return result;
  // Scratch runs from the start upward, so reading it backwards puts parents first.
  for (auto it = scratch.rbegin(); it != scratch.rend(); ++it) {
    if (chainOrder) {
      list->push_back(*it);
    } else {
      InsertSorted(*list, *it);
    }
  }
  return !list->empty();
}

}  // namespace engine
