#pragma once
// UiElement: the native half of every script object of the UI module that
// stands for one display object of a UI movie. An element belongs to a
// display context (a UiView), may have a parent element and children, and
// is attached to at most one display object. Until it is attached every
// display setting is only cached; attaching pushes all of them at once, and
// from then on each assignment is mirrored at once (unless display updates
// are suppressed).
//
// Counted (AddRef / Release); the script object holds one count through its
// native part, the element a weak reference back (weakSelf). Everything runs
// on the UI thread.
#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

#include "engine/hash.h"
#include "engine/weak_ref.h"
#include "engine/string.h"
#include "platform/uimovie/ui_movie_runtime.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "ui/elements/ui_event_handler.h"
#include "ui/ui_view.h"

namespace engine {

class UiElement;
class UiMovieView;
class UiWorldCamera;
class UiWorldMarker;
struct ScriptBindingTable;

// The record an element attaches to its display object, so that the element
// is found again from the display object.
class UiElementBinding : public UiObject {
 public:
  UiElement* owner = nullptr;
};

// The movie-side names the element uses; the movies define them.
struct UiElementNames {
  static constexpr const char* Name = "name";
  static constexpr const char* SizeA = "height";
  static constexpr const char* SizeB = "width";
  static constexpr const char* FirstBool = "enabled";
  static constexpr const char* SecondBool = "selected";
  static constexpr const char* ThirdBool = "highlighted";
  static constexpr const char* Active = "active";
  static constexpr const char* ReadOnlyText = "text";
  static constexpr const char* ReadOnlyNumber = "index";
  static constexpr const char* AddChild = "addChild";
  static constexpr const char* ChildLookup = "getChildByName";
  static constexpr const char* PointClass = "Point";
  static constexpr const char* ConvertA = "toStage";
  static constexpr const char* ConvertB = "fromStage";
  static constexpr const char* Focus = "setFocus";
  static constexpr const char* FocusQuery = "getFocus";
  static constexpr const char* TextQuery = "describeObject";
  static constexpr const char* RemoveChild = "removeChild";
  static constexpr const char* FrameHandlerGetter = "getFrameHandler";
  static constexpr const char* FrameMethod = "onFrame";
  static constexpr const char* ListMember = "entries";
  static constexpr const char* CursorFlagA = "showCursor";
  static constexpr const char* CursorFlagB = "cursorHighlighted";
  static constexpr const char* PlayFromLabel = "playFromFrame";
  static constexpr const char* MeasureWidth = "measureTextWidth";
  static constexpr const char* MeasureHeight = "measureTextHeight";
  // Between the instance names of a full path.
  static constexpr const char* PathSeparator = ".";
};

class UiElement : public UiFrameListener {
 public:
  static constexpr uint32_t ClassHash = 0xacd79120u;
  // Script members of the class, in table order.
  static constexpr uint32_t AttachedMember = 0x1b1776b6u;
  static constexpr uint32_t IntEventMember = 0xbc885744u;
  static constexpr uint32_t TextRefreshedMember = 0xa3c72a10u;
  static constexpr uint32_t FocusInMember = 0x21b27447u;
  static constexpr uint32_t FocusOutMember = 0x11ba8d75u;
  // Called by name on each live child when its parent element goes.
  static constexpr uint32_t ParentGoneMember = NameHash("OnParentGone");
  // A display object turned about x or y by at least this many degrees
  // keeps its own position at attach.
  static constexpr double TurnedInDepthDegrees = 0.5;
  // The share of a colour channel byte in a colour transform.
  static constexpr float ColorScale = 1.0f / 255.0f;
  // The channel factors of a colour transform object without a first colour.
  static constexpr float DefaultColorMultiply[4] = {1, 1, 1, 1};
  // A display object within this of zero takes the cached position at attach.
  static constexpr double PositionEpsilon = 1e-4;

  UiElement();
  ~UiElement() override;
  UiElement(const UiElement&) = delete;
  UiElement& operator=(const UiElement&) = delete;

  // Elements live on the engine's secondary heap. The nothrow form is what
  // a script construction uses: without memory the object gets no native
  // (its thunks report a bad self) rather than an exception through the VM.
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;

  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  static void Release(UiElement* element);
  int32_t RefCount() const { return refs_.load(std::memory_order_relaxed); }

  // --- virtual operations --------------------------------------------------
  virtual void PreAdvance(double dt);
  virtual void PostAdvance(double dt);
  virtual void Load(const EngineString& source);
  // The last Load named a symbol the movie of its view does not have.
  bool SymbolMissing() const { return symbolMissing_; }
  virtual void SetX(float x);
  virtual float GetX() const { return position[0]; }
  virtual void SetY(float y);
  virtual float GetY() const { return position[1]; }
  virtual void SetZ(float z);
  virtual float GetZ() const { return position[2]; }
  virtual void SetXY(float x, float y);
  virtual void SetPosition(float x, float y, float z);
  virtual void SetSizeA(float value);
  virtual void SetSizeB(float value);
  virtual void SetScaleX(float value);
  virtual void SetScaleY(float value);
  virtual void SetVisible(bool visible) { SetDisplayFlag(visible); }
  virtual bool IsVisible() const { return visibleFlag != 0; }
  virtual void SetThirdBoolMember(bool value);
  virtual bool OfferKeyEvent(const UiKeyEvent& event, const UiValue& eventValue);
  virtual bool RefreshText(int32_t argument);
  virtual const UiValue* GetParentDisplayValue();
  virtual void OnAttached();
  virtual bool AcceptSource(const EngineString& source);
  virtual void CreateDisplayObject(UiValue* out, const EngineString& source, const UiValue& parent);
  virtual bool OnActiveFlagChanged(bool value, bool second);
  virtual bool AcceptFocusEvent(int32_t a, int32_t b, int32_t c);
  // Lets go of the movie values a kind of element keeps beside the
  // display value (called by DetachFromMovie).
  virtual void ReleaseMovieValues() {}

  // --- native operations ---------------------------------------------------
  // The view while the view object lives, else the manager's root view for a
  // root element and its scene view otherwise.
  UiView* GetDisplayContext() const;
  void Attach(const UiValue& display);
  bool IsAttached() const { return displayValue.Code() >= UiBool; }
  // Only while unattached.
  void SetView(ScriptObject* viewObject);
  void ConvertPoint(const char* method, const float (&point)[2], bool hasPoint, float (&out)[2]);
  void SetRotations(float xRotation, float yRotation, float rotationValue);
  void SetRotation(float value);
  void SetRotationX(float value);
  void SetRotationY(float value);
  void SetScaleZ(float value);
  void SetScale(float x, float y, float z);
  void SetAlpha(float value);
  void SetDisplayFlag(bool visible);
  void SetBoolMember(bool value);
  void SetSecondBoolMember(bool value);
  void SetColor(int32_t value);
  void SetColorTransform(ScriptObject* object);
  EngineString QueryMovieText() const;
  EngineString GetDisplayName() const;
  void SetDisplayName(const EngineString& name);
  float GetSizeA() const;
  float GetSizeB() const;
  EngineString GetReadOnlyText() const;
  int32_t GetReadOnlyNumber() const;
  // `parent` is the parent's script object (null: no parent).
  void SetParent(ScriptObject* parent);
  bool IsDescendantOf(const UiElement* other) const;
  ScriptObject* FindChild(const EngineString& name) const;  // not counted
  void SetLocalActiveTree(bool value, bool skipHidden);
  void SetLocalActive(bool value) { SetFlagBit(LocalActiveBit, value, value, false); }
  void SetFollowsContext(bool value) { SetFlagBit(FollowsContextBit, value, value, false); }
  bool IsActive() const;
  void SetActive(bool value);
  void ApplyActive();
  void SetRaised(bool raise);
  void SetFocused(bool focused);
  bool IsFocused() const;
  void SetSuppressDisplayUpdates(bool value) { suppressDisplayUpdates = value ? 1 : 0; }
  // The movie of the display object, or the manager, is going while the
  // element lives on: leaves every list that names the element, lets go of
  // its event handlers and of every movie value it holds and ends
  // unattached (the cached settings stay, for a later attach). With
  // `releaseBinding` the binding goes too (the manager's allocator made
  // it); a later attach makes a new one.
  void DetachFromMovie(bool releaseBinding);
  // World UI: whether the display object offers an animation (a frame label
  // of that name), playing it, the markers placed with this element (the
  // list goes with the element) and a perspective stage from a camera.
  bool HasAnimation(const char* name) const;
  bool PlayAnimation(const char* name);
  std::vector<UiWorldMarker*>* GetMarkerList() { return &worldMarkers; }
  void SetPanel3D(UiWorldCamera* camera, float scaleValue);
  void SetAlphaMode(int32_t mode) { alphaMode = mode; }

  // Per-frame updates: the element joins its view's frame list and, before
  // each advance, hands the frame time to its display object's frame
  // handler (fetched at the start; the frame method by name while that is
  // null).
  void StartFrameUpdates();
  void StopFrameUpdates();
  void CallFrameHandler(float dt);
  // The instance names from the top element down, by the path separator.
  EngineString GetFullPath() const;
  // Calls the parent-gone member on the element's own script object,
  // without arguments: whether the call was made (false without the member
  // or a VM); true when the script object is gone.
  bool CallParentGoneMember();
  // Frame gotos; `play` plays on from the frame instead of stopping there.
  // A root element's goto runs between the root update hooks; the quiet
  // one never does.
  bool GotoFrameLabel(const char* label, bool play);
  bool GotoFrameNumber(int32_t frame, bool play);
  bool GotoFrameLabelQuiet(const char* label);
  // Whether an entry of the display object's list member has this name
  // (compared case-blind, outer blanks ignored).
  bool HasListEntry(const EngineString& name) const;
  // Text measures through the view's text measuring functions; -1: the
  // whole text.
  float TextMetricA(int32_t line = -1) const;
  float TextMetricB(int32_t line = -1) const;
  // The third bool member, showing the cursor flags first when set while
  // the element is highlighted.
  void SetFlagCWithCursor(bool value);
  // Offers a key down to the elements from `start` up the display tree;
  // true when one took it.
  static bool BubbleKey(const UiValue& start, const UiKeyEvent& event);

  // The same operations under the names the UI runtime gives them.
  void BindOwner(ScriptObject* owner) { SetView(owner); }
  void ApplyState(const UiValue& display) { Attach(display); }
  void Attach(const EngineString& name) { Load(name); }
  const UiValue* GetContainerValue() { return GetParentDisplayValue(); }
  bool AcceptsTreeUpdates() const { return IsVisible(); }
  void SetTransformLocked(bool value) { SetSuppressDisplayUpdates(value); }
  void SetTintColor(int32_t value) { SetColor(value); }
  void SetFlagA(bool value) { SetBoolMember(value); }
  void SetFlagB(bool value) { SetSecondBoolMember(value); }
  void SetFlagC(bool value) { SetThirdBoolMember(value); }
  void SetPosition3(float x, float y, float z) { SetPosition(x, y, z); }
  void SetPosition2(float x, float y) { SetXY(x, y); }
  void SetHighlightLocked(bool value) { SetLocalActive(value); }
  void SetHighlightRequested(bool value) { SetFollowsContext(value); }
  void SetHighlightLockedTree(bool value, bool onlyAccepting) { SetLocalActiveTree(value, onlyAccepting); }
  void SetHighlightValue(bool value) { SetActive(value); }
  void RefreshHighlight() { ApplyActive(); }
  bool GetEffectiveHighlight() const { return IsActive(); }
  void SetTracked(bool value) { SetRaised(value); }
  EngineString CallMovieStringFunction() const { return QueryMovieText(); }
  EngineString GetInstanceName() const { return GetDisplayName(); }
  void SetInstanceName(const EngineString& name) { SetDisplayName(name); }
  int32_t GetIntMember() const { return GetReadOnlyNumber(); }
  EngineString GetLabel() const { return GetReadOnlyText(); }
  // The movie view (screen) of the element's view, null when none.
  UiMovieView* GetScreen() const;

  // The element a display object is bound to, null when none.
  static UiElement* FromDisplayValue(const UiValue& value);
  // The element's script object; null when there is none or it is being
  // destroyed (not counted).
  ScriptObject* GetScriptObject() const;
  // A counted reference to the script object, destroyed or not.
  ScriptRef GetScriptRef() const;

  // UiFrameListener: a root element hears its main context's advances.
  void FramePre(float dt) override { PreAdvance(dt); }
  void FramePost(float dt) override { PostAdvance(dt); }

  // --- data ----------------------------------------------------------------
  static constexpr uint8_t LocalActiveBit = 1, FollowsContextBit = 2, RaisedBit = 4;

  WeakRef weakSelf;  // the element's own script object
  EngineString sourceText;
  EngineString displayName;
  uint8_t userFlag = 1;
  uint8_t isRoot = 0;
  uint8_t keepPosition = 0;
  uint8_t isLoaded = 0;
  UiValue displayValue;
  const UiValue* parentDisplay = nullptr;  // cached parent display value
  WeakRef viewObject;
  WeakRef parentElement;
  float position[3] = {0, 0, 0};
  float scale[3] = {100, 100, 100};
  float alpha = 100;
  float rotation = 0, xRotation = 0, yRotation = 0;
  float naturalSizeB = 0, naturalSizeA = 0;
  uint8_t suppressDisplayUpdates = 0;
  int32_t alphaMode = 0;
  EngineString userText;
  uint8_t firstBool = 1, secondBool = 1, visibleFlag = 1, focusedFlag = 0, thirdBool = 1, ownActive = 1;
  uint8_t flagBits = 0;
  uint8_t destroying = 0;
  int32_t colorValue = -1;
  ScriptRef colorTransform;
  std::vector<ScriptRef> children;
  // The event handlers given to the movie (one count each); detached and
  // released at teardown, in order.
  UiEventHandlerList handlers;
  std::vector<UiWorldMarker*> worldMarkers;
  // The display object's frame handler and whether the element is in its
  // view's frame list for it.
  UiValue frameHandler;
  uint8_t frameUpdates = 0;

  // Resolves a movie view script object to its display context; set by the
  // movie view class, null until it exists.
  static UiView* (*ViewContextOf)(ScriptObject* viewObject);
  // Called around display changes of root elements when installed.
  static void (*RootUpdateBeginHook)();
  static void (*RootUpdateEndHook)();

 private:
  friend class UiManager;  // keeps trackSlot_
  void LeaveViewLists();
  void Push(uint16_t mask);
  // A new binding, kept by the manager's element list when there is one.
  void MakeBinding();
  void SetFlagBit(uint8_t bit, bool value, bool changedArgument, bool second);
  void SetBoolMemberNamed(const char* member, bool value);
  float ReadNumberMember(const char* member) const;
  void ApplyColor();
  void ApplyColorTransform();
  void InvokeScriptMember(uint32_t member);
  void ReparentDisplay(ScriptObject* parent);
  const UiValue* ContentRoot() const;

  std::atomic<int32_t> refs_{1};
  UiRef<UiElementBinding> binding_;
  uint8_t registeredWithContext_ = 0;
  UiView* frameView_ = nullptr;  // the view whose frame list holds the element
  // The parent element's native half and the children's, of whatever
  // element kind: the script objects' lookup does not know every kind, and a
  // child's cached parentDisplay points into its parent, so each side clears
  // the other's pointer when it goes.
  UiElement* parentLink_ = nullptr;
  std::vector<UiElement*> childLinks_;
  void LinkParent(UiElement* parent);
  int32_t trackSlot_ = -1;       // in the manager's element list, -1: not there
  bool symbolMissing_ = false;
};

// Walks the display tree below `root`: for every object-kind child, the
// element callback with its element, or the value callback with the value
// when it has none; a callback answering true ends the walk below that
// child, a missing one counts as false. Both null: nothing is visited.
using UiTreeValueCallback = bool (*)(const UiValue& child, void* argument);
using UiTreeElementCallback = bool (*)(UiElement* element, void* argument);
void VisitElementTree(const UiValue& root, UiTreeValueCallback onValue, UiTreeElementCallback onElement,
                      void* argument);

// A text field's measures through the view's first bound value (its
// measuring functions with the field and the line, -1 the whole text); a
// field that is not live, or a view without the value, measures 0.
float TextMetricWidth(UiView* view, const UiValue& textField, int32_t line);
float TextMetricHeight(UiView* view, const UiValue& textField, int32_t line);

// Display changes of a root element run between the root update hooks
// (when installed) for the scope's life.
struct UiRootUpdateScope {
  explicit UiRootUpdateScope(bool root) : root(root) {
    if (root && UiElement::RootUpdateBeginHook != nullptr) UiElement::RootUpdateBeginHook();
  }
  ~UiRootUpdateScope() {
    if (root && UiElement::RootUpdateEndHook != nullptr) UiElement::RootUpdateEndHook();
  }
  UiRootUpdateScope(const UiRootUpdateScope&) = delete;
  UiRootUpdateScope& operator=(const UiRootUpdateScope&) = delete;
  bool root;
};

// The script class 0xacd79120: its binding table and registration.
ScriptBindingTable* GetUiElementTable();
void RegisterUiElementClass();
// What the environment runs when it makes the class.
void LoadUiElementClass(ScriptClass* scriptClass);
void UnregisterUiElementClass();
// The element behind a script object of the class, null when none.
UiElement* UiElementOf(ScriptObject* object);
// The class's current ScriptClass (null before the environment made it).
ClassRef UiElementClass();

}  // namespace engine
