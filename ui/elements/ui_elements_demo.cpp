/*
 * Plays a short scene on an open movie view and reports how it went. The start fills in missing
 * movie parts, tracks the first attached elements, requests a movie and tries a paste; the stop
 * counts the outcome, writes the report and undoes the tracking. Both share one global scene, so a
 * start has no effect while another is running and a stop without a start does nothing. The scene
 * borrows the view and the elements, which must stay alive until the stop.
 */
#include "ui/elements/ui_elements_demo.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/os/clipboard.h"
#include "platform/os/window.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/hud/async_result.h"
#include "ui/ui_manager.h"
#include "ui/ui_runtime_services.h"
#include "ui/ui_view.h"
#include "engine/run_report.h"

namespace engine {

namespace {

constexpr int32_t kTracked = 2;
constexpr uint32_t kControlKey = 0x11;
// The font the field reports lacks this one.
constexpr const char* kUnshownText = "snow \xe2\x98\x83";
constexpr const char* kFieldFont = "Main";

// Pointers to the view and the elements are borrowed, while the requests are owned and must be
// released.
struct ElementsScene {
  UiMovieView* view = nullptr;
  std::vector<UiElement*> tracked;
  std::vector<AsyncResult*> requests;  // one count each
  int32_t elements = 0;
  bool pasteRefused = false;
};
ElementsScene* g_scene = nullptr;

// The movie's overlay and text field stand-ins, when the movie has none.
void EnsureMovieParts(UiView& context) {
  UiMovie* movie = context.Movie();
  if (movie == nullptr) return;
  UiValue overlay;
  // An overlay the movie already has is left untouched; a node is made only when the lookup fails.
  if (!movie->GetVariable(&overlay, UiMovieViewNames::Overlay)) {
    UiRef<UiNode> node = UiRef<UiNode>::Adopt(new UiNode(UiDisplayObject));
    node->name = UiMovieViewNames::Overlay;
    // Set by hand because the movie did not create this node. MovieOf in the event handler code
    // falls back on this field.
    node->movie = movie;
    movie->Root()->AddChild(node);
  }
  if (!UiValue::IsDefined(context.BoundValue(0).value)) {
    UiValue field = movie->CreateObject("Object", nullptr, 0);
    field.Node()->SetMethod("getFocusedFont", [](UiMovie*, const UiValue*, UiValue* out, const UiValue*, uint32_t) {
      *out = UiValue::String(kFieldFont);
      return true;
    });
    context.BoundValue(0).value = field;
  }
}

// Returns true when the key press left the UI clipboard's text as it was.
bool PasteUnshownText(UiView& context) {
  UiManager* manager = GetUiManager();
  auto* clipboard = manager != nullptr ? dynamic_cast<UiClipboard*>(manager->Clipboard()) : nullptr;
  if (clipboard == nullptr) return false;
  const std::u16string before = clipboard->Text();
  std::string previous;
  // Whether there was text is kept apart from the text, so the end can choose between restoring
  // and clearing.
  const bool hadText = platform::GetClipboardText(&previous);
  platform::SetClipboardText(kUnshownText);
  platform::SetAsyncKeyDown(kControlKey, true);
  context.TranslateKey('V', true, true);
  context.TranslateKey('V', false, true);
  // Without this the control key would still count as held after the paste.
  platform::SetAsyncKeyDown(kControlKey, false);
  if (hadText) {
    platform::SetClipboardText(previous);
  } else {
    platform::ClearClipboard();
  }
  return clipboard->Text() == before;
}

// Tracked elements that hold the overlay's top places in list order.
int32_t TrackedOnTop(const ElementsScene& s) {
  UiValue overlay = s.view->GetLayerValue();
  UiNode* node = overlay.Node();
  if (node == nullptr) return 0;
  const auto& children = node->children;
  int32_t onTop = 0;
  const size_t n = s.tracked.size();
  for (size_t i = 0; i < n && i < children.size(); ++i) {
    if (children[children.size() - n + i].Get() == s.tracked[i]->displayValue.Node()) ++onTop;
  }
  return onTop;
}

}  // namespace

void StartElementsDemo(UiMovieView* view, UiElement* const* elements, int32_t count) {
  if (g_scene != nullptr || view == nullptr || !view->IsOpen()) return;
  auto* s = new ElementsScene();
  g_scene = s;
  s->view = view;
  EnsureMovieParts(view->context);
  for (int32_t i = 0; i < count; ++i) {
    if (elements[i] == nullptr || !elements[i]->IsAttached()) continue;
    // Counts attached elements beyond the tracked ones too: with four attached, this ends at 4 and
    // two are tracked.
    ++s->elements;
    if (static_cast<int32_t>(s->tracked.size()) < kTracked) {
      elements[i]->SetTracked(true);
      s->tracked.push_back(elements[i]);
    }
  }
  // A child movie from the cache: the shipped movie itself.
  s->requests.push_back(view->context.RequestMovie(view->context.Name(), false));
  s->pasteRefused = PasteUnshownText(view->context);
}

void StopElementsDemo() {
  ElementsScene* s = g_scene;
  if (s == nullptr) return;
  g_scene = nullptr;
  int32_t loaded = 0;
  for (AsyncResult* result : s->requests) {
    // The state is read before Release, which may end the result's life.
    if (result->GetState() == AsyncResult::HoldsPointer) ++loaded;
    result->Release();
  }
  // Must come before the tracking is switched off, since TrackedOnTop looks at the overlay's
  // current order.
  AddRunReportF("ui", "elements: %d, %d tracked on top, %d requests loaded, paste %s", s->elements,
              TrackedOnTop(*s), loaded, s->pasteRefused ? "refused" : "taken");
  for (UiElement* element : s->tracked) element->SetTracked(false);
  delete s;
}

}  // namespace engine
