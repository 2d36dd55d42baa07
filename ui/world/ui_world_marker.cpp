/*
 * Drives one marker's element through showing, hiding and border crossings, with its state held in
 * `flags`. Show, Hide and SetEnabled flip the shown bit and mark a refresh as due; Refresh
 * compares that wish with what the element displays and picks an animation. Show and hide
 * animations run as timed transitions: Tick counts them down and FinishTransition refreshes again,
 * so a wish that changed midway is picked up at the end. VisibilityStep turns the on-screen state
 * into Show or Hide calls, so `onScreen` must be current before it runs.
 */
#include <algorithm>
#include <bit>
#include <cmath>

#include "ui/elements/ui_element.h"
#include "ui/world/ui_world_constants.h"
#include "ui/world/ui_world_markers.h"
#include "ui/world/ui_world_objects.h"

namespace engine {

using namespace world_ui;

// --- element side -------------------------------------------------------------

bool UiElement::HasAnimation(const char* name) const {
  const UiNode* node = displayValue.Node();
  if (node == nullptr || name == nullptr) return false;
  for (const auto& label : node->labels) {
    if (label.first.View() == name) return true;
  }
  return false;
}

bool UiElement::PlayAnimation(const char* name) {
  UiNode* node = displayValue.Node();
  if (node == nullptr || name == nullptr) return false;
  for (const auto& label : node->labels) {
    // A label pairs a name with a frame number, so playing means going to that frame; the first
    // match decides the result.
    if (label.first.View() == name) return displayValue.ApplyFrameNumber(label.second, true);
  }
  return false;
}

// --- marker -------------------------------------------------------------------

namespace {

// Turns a single-bit id into a table index: 32 has five trailing zeros and gives entry 5. Zero,
// several bits at once or a bit above 128 give null.
const char* AnimationName(uint32_t bit) {
  if (bit == 0 || !std::has_single_bit(bit) || bit > 128u) return nullptr;
  return kMarkerAnimationNames[std::countr_zero(bit)];
}

}  // namespace

UiWorldMarker::~UiWorldMarker() {
  // Must come before `element` is reset, because the list holding this raw pointer is reached
  // through it.
  UnregisterFromElement();
  arrowElement.Reset();
  element.Reset();
  pointAt.Reset();
  target.Reset();
  weakSelf.Release();
}

UiElement* UiWorldMarker::Element() const { return UiElementOf(element.Get()); }

void UiWorldMarker::MarkManagerDirty() const {
  if (UiWorldMarkerManager* manager = UiWorldMarkerManager::Get()) manager->dirty = true;
}

void UiWorldMarker::Show() {
  if ((flags & ShownBit) != 0) return;
  flags |= ShownBit | NeedsRefreshBit;
  changed = true;
  MarkManagerDirty();
}

void UiWorldMarker::Hide() {
  if ((flags & ShownBit) == 0) return;
  changed = true;
  flags &= ~ShownBit;
  flags |= NeedsRefreshBit;
  // Hiding is refreshed at once, while Show leaves the bit for a later refresh. Without an element
  // Refresh returns early and the bit stays set.
  Refresh();
  MarkManagerDirty();
}

void UiWorldMarker::SetEnabled(bool enabled) {
  if (enabled) {
    flags &= ~DisabledBit;
    if ((flags & ShownBit) == 0) {
      flags |= ShownBit | NeedsRefreshBit;
      changed = true;
    }
  } else {
    flags |= DisabledBit;
    if ((flags & ShownBit) != 0) {
      flags &= ~ShownBit;
      flags |= NeedsRefreshBit;
      changed = true;
      Refresh();
    }
  }
  MarkManagerDirty();
}

void UiWorldMarker::SetElement(ScriptObject* object) {
  // Leaves the old element's list while `element` still refers to it.
  UnregisterFromElement();
  element = ScriptRef(object);
  supportedAnimations = 0;
  UiElement* e = Element();
  if (e == nullptr) return;
  e->SetVisible(false);
  currentAnimation = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    if (e->HasAnimation(kMarkerAnimationNames[i])) supportedAnimations |= 1u << i;
  }
}

bool UiWorldMarker::PlayAnimation(uint32_t bit) {
  UiElement* e = Element();
  if (e == nullptr || (supportedAnimations & bit) == 0) return false;
  // Asking for the current animation succeeds without restarting it.
  if (bit == currentAnimation) return true;
  currentAnimation = bit;
  e->PlayAnimation(AnimationName(bit));
  return true;
}

bool UiWorldMarker::RegisterWithElement() {
  UiElement* e = Element();
  if (e == nullptr) return false;
  std::vector<UiWorldMarker*>* list = e->GetMarkerList();
  if (list == nullptr) return false;
  if (std::find(list->begin(), list->end(), this) == list->end()) list->push_back(this);
  registeredWithElement = true;
  return true;
}

void UiWorldMarker::UnregisterFromElement() {
  if (!registeredWithElement) return;
  registeredWithElement = false;
  UiElement* e = Element();
  if (e == nullptr) return;
  std::vector<UiWorldMarker*>* list = e->GetMarkerList();
  if (list != nullptr) list->erase(std::remove(list->begin(), list->end(), this), list->end());
}

void UiWorldMarker::Refresh() {
  UiElement* e = Element();
  if (e == nullptr) return;
  const bool wantShown = (flags & ShownBit) != 0;
  const bool visibleNow = e->IsVisible();
  flags &= ~NeedsRefreshBit;
  const bool inTransition = (flags & InTransitionBit) != 0;
  if (!inTransition && (visibleNow != wantShown || forceScale)) {
    if (!registeredWithElement) RegisterWithElement();
    const bool pinned = pinWhenOffscreen && !onScreen;
    if (wantShown) {
      e->SetVisible(true);
      // Bits 1 and 4 show, 2 and 8 hide. A marker pinned to the border prefers 4 and 8, and each
      // pair falls back on its other bit when the element lacks the first.
      if (pinned ? PlayFirst(4, 1) : PlayFirst(1, 4)) StartTransition();
    } else if (pinned ? PlayFirst(8, 2) : PlayFirst(2, 8)) {
      // The element stays visible while its hide animation runs; FinishTransition hides it.
      StartTransition();
    } else {
      e->SetVisible(false);
      currentAnimation = 0;
    }
  }
  if (!pinWhenOffscreen || (flags & DisabledBit) != 0) return;
  // `visibleNow` was read before SetVisible above, so a marker that has only just appeared skips
  // this. Otherwise a border crossing cuts a running transition short and plays 32 on entering, 16
  // on leaving.
  if (visibleNow && wantShown && onScreen != wasOnScreen && !forceScale) {
    FinishTransition(false);
    if (PlayAnimation(onScreen ? 32u : 16u)) return;
  }
  if ((onScreen == wasOnScreen && !forceScale) || !wantShown || (flags & InTransitionBit) != 0) return;
  if (onScreen) {
    PlayFirst(64, 128);
  } else {
    PlayFirst(128, 64);
  }
}

bool UiWorldMarker::VisibilityStep(UiWorldMarkerManager* manager, bool far) {
  (void)manager;
  UiWorldTarget* t = UiWorldTargetOf(target.Get());
  const Float3 p = t != nullptr ? t->Position() : lastPosition;
  const bool shown = (flags & ShownBit) != 0;
  // Measured before any Hide below, so a marker that moved and is hidden in this step still
  // returns true. Without a target the position equals `lastPosition` and nothing has moved.
  const bool moved = shown && LengthSquared(p - lastPosition) > kMoveEpsilonSq;
  const bool forcedHidden = far && hideWhenFar;
  if (forcedHidden && shown) Hide();
  if ((flags & DisabledBit) != 0) {
    if ((flags & InTransitionBit) != 0) return true;
    if ((flags & NeedsRefreshBit) != 0) Refresh();
    return false;
  }
  const bool nowShown = (flags & ShownBit) != 0;
  if (onScreen) {
    if (!nowShown && showOnScreen && !forcedHidden) Show();
    else if (nowShown && !showOnScreen) Hide();
  } else {
    if (nowShown && !pinWhenOffscreen) Hide();
    else if (!nowShown && pinWhenOffscreen && !forcedHidden) Show();
  }
  if ((flags & NeedsRefreshBit) != 0) Refresh();
  return (flags & (ShownBit | InTransitionBit)) != 0 || moved;
}

void UiWorldMarker::Tick(float deltaSeconds) {
  if ((flags & InTransitionBit) == 0) return;
  transitionTime -= deltaSeconds;
  if (transitionTime <= 0.0f) FinishTransition(true);
}

void UiWorldMarker::StartTransition() {
  flags |= InTransitionBit;
  transitionTime = kTransitionSeconds;
}

void UiWorldMarker::FinishTransition(bool resetAnimation) {
  // Tested before the bit and `currentAnimation` are cleared, since both tell whether a hide
  // animation was running.
  if ((flags & InTransitionBit) != 0 && (currentAnimation == 2 || currentAnimation == 8)) {
    if (UiElement* e = Element()) e->SetVisible(false);
  }
  flags &= ~InTransitionBit;
  if (resetAnimation) {
    currentAnimation = 0;
    Refresh();
  }
}

bool UiWorldMarker::IsTargetValid() const {
  UiWorldTarget* t = UiWorldTargetOf(target.Get());
  return t != nullptr && t->IsValid();
}

float UiWorldMarker::LimitRotation(float a) {
  // Steps the short way round: with `lastAngle` 350, a = 10 and a step of 5, d becomes -10 and the
  // result is -5, so angles may leave the 0 to 360 range. An angle nearer than one step is taken
  // as it is.
  if (!forceScale && rotationStep >= kEpsilon) {
    float d = lastAngle;
    if (d - a > kFullTurn * 0.5f) d -= kFullTurn;
    if (a - d > kFullTurn * 0.5f) d += kFullTurn;
    const float c = a > d ? d + rotationStep : a < d ? d - rotationStep : d;
    const bool between = (a > d && a < c) || (a < d && a > c);
    if (!between) a = c;
  }
  lastAngle = a;
  if (orbit) {
    const float w = std::fmod(a + kRotationBase, kFullTurn) * kDegToRad;
    offsetX = orbitRadius * std::sin(w);
    offsetY = -orbitRadius * std::cos(w);
  }
  return a;
}

}  // namespace engine
