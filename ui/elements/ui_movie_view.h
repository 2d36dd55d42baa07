#pragma once
// UiMovieView: the script-facing object of one UI movie on screen. It owns
// the movie's display context (a UiView), the raised elements and four
// display settings that every Open applies again. Opened contexts are found
// again through the module's context-to-view map (elements reach their view
// that way). Counted; the script object holds one count, the view a weak
// reference back. UI thread only.
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/weak_ref.h"
#include "engine/string.h"
#include "platform/uimovie/ui_movie_runtime.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "ui/elements/ui_event_handler.h"
#include "ui/hud/async_result.h"
#include "ui/ui_view.h"

namespace engine {

class UiElement;
struct ScriptBindingTable;

// The movie-side names the view uses.
struct UiMovieViewNames {
  static constexpr const char* Overlay = "overlay";
  static constexpr const char* Backdrop = "setBackdrop";
  static constexpr const char* BackdropClear = "clearBackdrop";
  static constexpr const char* RootFlag = "setRootFlag";
  static constexpr const char* RootFlagQuery = "getRootFlag";
  static constexpr const char* LayerFlag = "layered";
  static constexpr const char* LayerMembers[3] = {"layerX", "layerY", "layerZ"};
  static constexpr const char* ChildCount = "childCount";
  static constexpr const char* PlaceChild = "placeChild";
  static constexpr const char* HitTest = "hitTest";
  static constexpr const char* ResourceSuffix = ".uimovie";
};

class UiMovieView : public UiFrameListener {
 public:
  static constexpr uint32_t ClassHash = 0x553641adu;
  static constexpr uint32_t NotificationMember = 0xf546c88cu;
  static constexpr uint32_t TextEditedMember = 0xc2542ea8u;
  static constexpr uint32_t TextCommittedMember = 0x28811ce0u;

  UiMovieView() = default;
  ~UiMovieView() override;
  UiMovieView(const UiMovieView&) = delete;
  UiMovieView& operator=(const UiMovieView&) = delete;

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  static void Release(UiMovieView* view);

  virtual void Open(const EngineString& moviePath, const EngineString& contentRootPath, bool flag);
  virtual void Close();
  // Child movies through the view's load requests (cached movies only):
  // the promise resolves with null once every movie loaded, or is rejected
  // with the first failure; null for no paths. The flag waits for the loads.
  virtual ScriptRef LoadResource(const EngineString& path, bool flag);
  virtual ScriptRef LoadResources(const std::vector<EngineString>& paths, bool flag);
  virtual void UnloadResource(const EngineString& path);
  // One promise for several loads (one path: LoadResource).
  ScriptRef StartBatch(const std::vector<EngineString>& paths, bool wait);

  void MakeDefault();
  bool IsOpen() const { return context.Movie() != nullptr; }
  void SendKeyEvent(int32_t code, int32_t type);
  void Advance(float dt);
  void WindowToStage(float (&point)[2]) const { context.ScreenToMovie(point); }
  void StageToWindow(float (&point)[2]) const { context.MovieToScreen(point); }
  void GetVisibleOrigin(float (&out)[2]) const;
  void GetVisibleEnd(float (&out)[2]) const;
  void SetActiveOverride(bool inputSwitch, bool activeValue);
  void RefreshTexts();
  void SetPlaying(bool value);
  void Step();
  void SetBackdrop(ScriptObject* object);
  bool GetRootFlag() const;
  void SetRootFlag(bool value);
  bool GetLayerFlag() const;
  void SetLayerFlag(bool value);
  void SetLayerVector(ScriptObject* object);
  void SetPassTabKey(bool value);
  // Whether the UI manager updates and advances the view each frame
  // (otherwise its script calls Advance); cached, and applied by Open.
  void SetAutoUpdate(bool value);
  void AddRaised(UiElement* element);
  // Removing the last raised element drops the reorder listener.
  void RemoveRaised(UiElement* element);
  // Puts the raised elements on top of the overlay in list order (the last
  // highest), once the overlay holds at least as many children; makes the
  // reorder listener first. Runs after an advance that follows a change.
  void ReorderTracked();
  // The listener on the overlay whose reorder event asks for ReorderTracked
  // after the next advance.
  void EnsureReorderListener();
  void DropReorderListener();
  // Posts the text members (element, text) to the view's script object;
  // the text widgets call them for their movie's edit and commit events.
  bool PostTextChanged(UiElement* element, const EngineString& text);
  bool PostTextCommitted(UiElement* element, const EngineString& text);
  // Posts the element event 0xf546c88c to the screen's own script object,
  // without arguments; false when the object or its VM is gone.
  bool PostElementEvent();
  // Whether an element is under the window point; the list (cleared first)
  // gets the elements as ElementsAt does; without one the first match ends
  // the search.
  bool HitTest(float x, float y, std::vector<UiElement*>* list, bool chainOrder, bool checked) const;
  // ElementsAt as a script array of the elements' script objects.
  ScriptRef HitTestElements(float x, float y, bool chainOrder, bool checked) const;
  // Elements under a window point: parents first with chainOrder, else an
  // address-sorted set; checked honours the flag member.
  std::vector<UiElement*> ElementsAt(float x, float y, bool chainOrder, bool checked) const;

  // The view's script object; null when there is none or it is being
  // destroyed (not counted).
  ScriptObject* GetScriptObject() const;
  // The overlay display value of the open movie (undefined without one).
  UiValue GetLayerValue() const { return Overlay(); }

  // The view registered for a display context, null when none.
  static UiMovieView* FindForContext(const UiView* context);
  static UiMovieView* FindByView(const UiView* context) { return FindForContext(context); }
  static UiMovieView* FindForElement(const UiElement* element);

  void FramePre(float) override {}
  void FramePost(float dt) override;

  // The same operations under the names the UI runtime gives them.
  void SetFocused() { MakeDefault(); }
  void AddTracked(UiElement* element) { AddRaised(element); }
  void RemoveTracked(UiElement* element) { RemoveRaised(element); }
  void SetHighlightOverride(bool active, bool value) { SetActiveOverride(active, value); }
  void SetVectorMembers(ScriptObject* object) { SetLayerVector(object); }
  void SetFocusParameters(ScriptObject* object) { SetBackdrop(object); }
  bool GetFirstFlag() const { return GetRootFlag(); }
  void SetFirstFlag(bool value) { SetRootFlag(value); }
  bool GetSecondFlag() const { return GetLayerFlag(); }
  void SetSecondFlag(bool value) { SetLayerFlag(value); }
  void SendKey(uint32_t code, uint32_t kind) { SendKeyEvent(static_cast<int32_t>(code), static_cast<int32_t>(kind)); }

  WeakRef weakSelf;
  UiView context;
  ScriptRef backdrop;
  ScriptRef layerVector;
  uint8_t rootFlag = 1;
  uint8_t layerFlag = 1;
  uint8_t fitToUiSize = 0;
  uint8_t autoUpdate = 0;
  uint8_t passTabKey = 0;
  uint8_t playing = 1;
  uint8_t inputSwitch = 1;
  uint8_t activeValue = 1;
  std::vector<UiElement*> raisedElements;
  bool raisedDirty = false;
  // The reorder listener on the layer value (made by the first reordering,
  // dropped with the last raised element): its movie's call marks the
  // raised order for re-applying.
  UiEventHandlerList layerHandlers;

 private:
  UiValue Overlay() const;
  UiValue Root() const;

  std::atomic<int32_t> refs_{1};
};
// A UI screen: one movie view.
using UiScreen = UiMovieView;

ScriptBindingTable* GetUiMovieViewTable();
void RegisterUiMovieViewClass();
void LoadUiMovieViewClass(ScriptClass* scriptClass);
void UnregisterUiMovieViewClass();
UiMovieView* UiMovieViewOf(ScriptObject* object);

}  // namespace engine
