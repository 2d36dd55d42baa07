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
  // Promises settled at once: resolved with null when every movie loaded,
  // rejected with -1 and the path otherwise; null for no paths.
  virtual ScriptRef LoadResource(const EngineString& path, bool flag);
  virtual ScriptRef LoadResources(const std::vector<EngineString>& paths, bool flag);
  virtual void UnloadResource(const EngineString& path);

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
  void AddRaised(UiElement* element);
  void RemoveRaised(UiElement* element);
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
  static UiMovieView* FindForElement(const UiElement* element);
  // Posts the view's edit or commit member with the text widget's script
  // object and the text.
  void NotifyTextEdited(UiElement* element, const EngineString& text);
  void NotifyTextCommitted(UiElement* element, const EngineString& text);

  void FramePre(float dt) override;
  void FramePost(float) override {}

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
  // The handlers on the layer value: its movie's call marks the raised
  // order for re-applying.
  UiEventHandlerList layerHandlers;

 private:
  UiValue Overlay() const;
  UiValue Root() const;
  // Starts the context's load of one resource; `settle` runs when it ends.
  void StartLoad(const EngineString& path, bool flag, AsyncResult::Continuation settle);

  std::atomic<int32_t> refs_{1};
};

ScriptBindingTable* GetUiMovieViewTable();
void RegisterUiMovieViewClass();
void LoadUiMovieViewClass(ScriptClass* scriptClass);
void UnregisterUiMovieViewClass();
UiMovieView* UiMovieViewOf(ScriptObject* object);

}  // namespace engine
