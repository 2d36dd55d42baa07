#pragma once
// UiAnchoredWidget (an input element that keeps its position at an edge of
// the viewport by its display context's letterbox margins),
// UiContentLoader (loads named content into its display object and
// answers with a promise) and UiElementTools (methods on an element
// argument).
#include <cstdint>
#include <string_view>

#include "engine/script/values/script_value.h"
#include "ui/elements/ui_input_element.h"

namespace engine {

struct UiMiscWidgetNames {
  static constexpr const char* LoadMethod = "loadContent";
  static constexpr const char* UnloadMethod = "unloadContent";
  static constexpr const char* DefaultExtension = ".uimovie";
  static constexpr const char* CancelText = "loading '%s' was cancelled";
  // The path, then the error text the failure event passes.
  static constexpr const char* FailureText = "'%s' could not be loaded: %s";
  // A loader without a display-object name makes its own empty one: the
  // movie's function at this path, added to the container.
  static constexpr const char* CreateFunction = "createContentHolder";
  static constexpr const char* AddChildMethod = "addChild";
  static constexpr const char* Loaded = "contentLoaded";
  static constexpr const char* Failed = "contentFailed";
  static constexpr const char* ToolMethods[2] = {"invalidateSize", "invalidateData"};
  static constexpr const char* LinkMembers[2] = {"owner", "parent"};
};

// The mark of the widget fields that BindMarkedFields fills (its argument
// text, when given, is the path to look up).
inline constexpr const char* UiWidgetBindAttribute = "UiFind";

class UiAnchoredWidget : public UiInputElement, public UiViewportListener {
 public:
  static constexpr uint32_t ClassHash = 0x8b0fb1f4u;

  ~UiAnchoredWidget() override;
  void OnAttached() override;
  // Offsets apply on top of the position scripts give.
  void SetX(float x) override;
  void SetY(float y) override;
  float GetX() const override { return position[0] - appliedX; }
  float GetY() const override { return position[1] - appliedY; }
  void OnViewportChanged() override;
  void OnViewportViewGone(UiView* view) override;

  void SetAnchors(int32_t horizontal, int32_t vertical, bool reposition, bool force);
  void SetHorizontalAnchor(int32_t mode);
  void SetVerticalAnchor(int32_t mode);
  bool IsAnchored() const { return anchoredView_ != nullptr; }
  // Writes into each string or object field of the script object marked
  // with UiWidgetBindAttribute what ResolvePath finds for the attribute's
  // text (or the field's name): a text into a string field, an object of
  // the field's class (or one derived from it) into an object field.
  void BindMarkedFields();
  // Walks a dotted path from the widget's script object: each part is a
  // child element of that name, else a script field of that name. Empty
  // when a part is not found.
  ScriptValue ResolvePath(std::string_view path);
  // The first of the listed children whose tag (the element's name
  // property) is the text; null when none is.
  UiElement* FindChildByTag(std::string_view tag) const;

  ScriptRef anchorChildren;
  int32_t horizontalAnchor = 0;
  int32_t verticalAnchor = 0;
  float appliedY = 0, appliedX = 0;

 private:
  UiView* anchoredView_ = nullptr;  // the context whose list holds the widget
};

class UiContentLoader : public UiElement {
 public:
  static constexpr uint32_t ClassHash = 0xe9f84a8au;
  enum : int32_t { Idle = 0, Cancelled = 1, Loaded = 2, Failed = 3 };

  // A load still pending is cancelled: its promise is rejected rather than
  // left pending for ever.
  ~UiContentLoader() override;
  void OnAttached() override;
  // With a name, the element's own; without one, an empty display object
  // made by the movie and added to the container.
  void CreateDisplayObject(UiValue* out, const EngineString& source, const UiValue& parent) override;
  // Load of the script class (the element's own Load makes display objects).
  ScriptRef LoadContent(const EngineString& name);
  void Cancel();
  void OnLoaded();
  // The error text is the one the movie's failure event carries.
  void OnFailed(const EngineString& error);
  // What the promise runs when it is cancelled from outside.
  void CancelFromPromise();

  EngineString contentName;
  ScriptRef pendingLoad;
  int32_t loadState = Idle;
};

// The tools' methods, on an element's display object.
struct UiElementTools {
  static constexpr uint32_t ClassHash = 0x0abe83cau;
  static void InvokeTool(UiElement* element, int32_t which);
  static void InvokeFirstAction(UiElement* element) { InvokeTool(element, 0); }
  static void InvokeSecondAction(UiElement* element) { InvokeTool(element, 1); }
  // The element bound to the first link member's object (not counted).
  static ScriptObject* LinkedElement(UiElement* element);
  // The first element along the second link member, never the start.
  static ScriptObject* OwningElement(UiElement* element);
};

ScriptBindingTable* GetUiAnchoredWidgetTable();
ScriptBindingTable* GetUiContentLoaderTable();
ScriptBindingTable* GetUiElementToolsTable();
void RegisterUiAnchoredWidgetClass();
void LoadUiAnchoredWidgetClass(ScriptClass* scriptClass);
void UnregisterUiAnchoredWidgetClass();
UiAnchoredWidget* UiAnchoredWidgetOf(ScriptObject* object);
void RegisterUiContentLoaderClass();
void LoadUiContentLoaderClass(ScriptClass* scriptClass);
void UnregisterUiContentLoaderClass();
UiContentLoader* UiContentLoaderOf(ScriptObject* object);
void RegisterUiElementToolsClass();
void LoadUiElementToolsClass(ScriptClass* scriptClass);
void UnregisterUiElementToolsClass();

// The current script classes (null before the environment made them).
ClassRef UiAnchoredWidgetClass();
ClassRef UiContentLoaderClass();

}  // namespace engine
