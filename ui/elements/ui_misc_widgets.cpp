/*
 * Gives scripts an anchored widget, a content loader and a stateless tools object, and binds them
 * to their script classes. The widget adds the context's margin to the position scripts set, and
 * listens to the view so that the margin is applied again when the viewport changes. The loader
 * starts a load in its display object and settles one promise from the movie's events, from Cancel
 * or from the promise's own canceller; loadState lets the first outcome win. The tools act on an
 * element passed as an argument. The tables near the end map member hashes to thunks, which reach
 * the native methods only once the arguments were read without failure.
 */
#include "ui/elements/ui_misc_widgets.h"

#include <atomic>
#include <cstdio>

#include "core/objects/script/part_script.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/values/script_containers.h"
#include "script/values/script_promise.h"
#include "ui/elements/ui_thunks.h"
#include "ui/elements/ui_widget_support.h"
#include "ui/ui_shared.h"

namespace engine {

namespace {

using N = UiMiscWidgetNames;

// An anchor offset of the context: mode 1 and 2 are the two edges.
float AnchorOffset(const UiView* context, int32_t mode, bool horizontal) {
  // A null context, or a mode other than 1 and 2, gives 0, so an axis without an anchor stays
  // where scripts put it.
  if (context == nullptr || (mode != 1 && mode != 2)) return 0.0f;
  return horizontal ? context->GetMarginX(mode) : context->GetMarginY(mode);
}

// The format must hold exactly one text conversion. snprintf stops at the buffer's size, so a long
// name is cut at 511 bytes and the terminator still fits.
EngineString Formatted(const char* format, const EngineString& name) {
  char text[512];
  std::snprintf(text, sizeof(text), format, EngineString(name).View().data());
  return EngineString(text);
}
// The format takes the name first and the detail second; swapping them in the text constant would
// swap them in the message. The result is cut at 767 bytes.
EngineString Formatted(const char* format, const EngineString& name, const EngineString& detail) {
  char text[768];
  std::snprintf(text, sizeof(text), format, EngineString(name).View().data(), EngineString(detail).View().data());
  return EngineString(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// UiAnchoredWidget

UiAnchoredWidget::~UiAnchoredWidget() {
  // The view's listener list still names this widget, so it takes itself out before it ends. After
  // OnViewportViewGone the pointer is null and the view is not touched.
  if (anchoredView_ != nullptr) anchoredView_->RemoveViewportListener(this);
}

// position[0] holds the place with the offset, and GetX takes the offset off again. With a margin
// of 30, SetX(100) places the element at 130 and keeps 30 in appliedX, so GetX answers 100.
void UiAnchoredWidget::SetX(float x) {
  const float offset =
      displayValue.IsLive() && horizontalAnchor != 0 ? AnchorOffset(GetDisplayContext(), horizontalAnchor, true) : 0.0f;
  // Replaced, not added to: x comes in without an offset, so repeated calls do not pile up
  // margins.
  appliedX = offset;
  UiElement::SetPosition(x + offset, position[1], position[2]);
}

// position[0] already contains its own offset and is passed on as it is. Passing GetX() here
// instead would lose the horizontal margin.
void UiAnchoredWidget::SetY(float y) {
  const float offset =
      displayValue.IsLive() && verticalAnchor != 0 ? AnchorOffset(GetDisplayContext(), verticalAnchor, false) : 0.0f;
  appliedY = offset;
  UiElement::SetPosition(position[0], y + offset, position[2]);
}

// Reading the script position and setting it again swaps the old margin for the new one. If the
// margin grows from 30 to 50 at a script x of 100, GetX gives 130 - 30 = 100 and SetX places the
// element at 150.
void UiAnchoredWidget::OnViewportChanged() {
  SetX(GetX());
  SetY(GetY());
}

void UiAnchoredWidget::OnViewportViewGone(UiView* view) {
  // The view and its list are going: the widget's end must not reach them.
  if (anchoredView_ == view) anchoredView_ = nullptr;
}

// Stores the modes, then joins or leaves the viewport listeners only when the widget goes from
// free to anchored or back. With force the old state counts as free, whatever the stored modes
// say.
void UiAnchoredWidget::SetAnchors(int32_t horizontal, int32_t vertical, bool reposition, bool force) {
  const bool wasAnchored = (horizontalAnchor != 0 || verticalAnchor != 0) && !force;
  const bool nowAnchored = horizontal != 0 || vertical != 0;
  const bool modeChanged = horizontal != horizontalAnchor || vertical != verticalAnchor;
  horizontalAnchor = horizontal;
  verticalAnchor = vertical;
  // Going from (1, 0) to (0, 1) lands here, since the widget is anchored before and after: SetX
  // then takes an offset of 0 and SetY the new margin. With force this branch is reached only when
  // both new modes are 0, and then nothing is moved.
  if (wasAnchored == nowAnchored) {
    // Still anchored, to another margin: the widget moves to it now rather
    // than at the next viewport change.
    if (reposition && modeChanged && nowAnchored) {
      SetX(GetX());
      SetY(GetY());
    }
    return;
  }
  if (nowAnchored) {
    UiView* context = GetDisplayContext();
    // A widget that is already in a view's list is not added again, so one removal later is
    // enough.
    if (context != nullptr && anchoredView_ == nullptr) {
      context->AddViewportListener(this);
      anchoredView_ = context;
    }
  } else if (anchoredView_ != nullptr) {
    // The widget leaves the view it joined, which is why that pointer is stored instead of asking
    // for the display context again.
    anchoredView_->RemoveViewportListener(this);
    anchoredView_ = nullptr;
  }
  if (reposition) {
    // Through the overrides, so the new offsets apply.
    SetX(GetX());
    SetY(GetY());
  }
}

// Without a live display value the mode is only stored, and OnAttached applies it later. After
// that a real change goes through SetAnchors, and setting the same mode again does nothing.
void UiAnchoredWidget::SetHorizontalAnchor(int32_t mode) {
  if (!displayValue.IsLive()) {
    horizontalAnchor = mode;
  } else if (mode != horizontalAnchor) {
    SetAnchors(mode, verticalAnchor, true, false);
  }
}

// Works in the same two stages as the horizontal setter and passes that axis on with its mode
// unchanged.
void UiAnchoredWidget::SetVerticalAnchor(int32_t mode) {
  if (!displayValue.IsLive()) {
    verticalAnchor = mode;
  } else if (mode != verticalAnchor) {
    SetAnchors(horizontalAnchor, mode, true, false);
  }
}

// The listed children get this widget's script object as their parent before the marked fields are
// looked up, so the lookup runs on a tree that is already joined. List entries that are no
// elements are skipped.
void UiAnchoredWidget::OnAttached() {
  UiInputElement::OnAttached();
  if (const ScriptArray* children = GetScriptArray(anchorChildren)) {
    for (int32_t i = 0; i < children->Count(); ++i) {
      if (UiElement* child = UiAnyElementOf(children->At(i).AsObject())) child->SetParent(GetScriptObject());
    }
  }
  BindMarkedFields();
  // Force is needed because the modes may have been stored before the attach. Without it they
  // would compare as unchanged, and the widget would neither join the listeners nor take its
  // margin.
  SetAnchors(horizontalAnchor, verticalAnchor, true, true);
}

// Looks only at the listed children, not below them, and in list order, so the earlier of two
// equal tags wins. Entries that yield no element are passed over without ending the search.
UiElement* UiAnchoredWidget::FindChildByTag(std::string_view tag) const {
  const ScriptArray* children = GetScriptArray(anchorChildren);
  if (children == nullptr) return nullptr;
  for (int32_t i = 0; i < children->Count(); ++i) {
    UiElement* child = UiAnyElementOf(children->At(i).AsObject());
    if (child != nullptr && child->userText.View() == tag) return child;
  }
  return nullptr;
}

// Takes one part per pass, with current as the object reached so far. For "a.b" the first pass
// finds a from the widget's own object, and the second finds b from a.
ScriptValue UiAnchoredWidget::ResolvePath(std::string_view path) {
  const std::string_view separator(UiElementNames::PathSeparator);
  ScriptValue current = ScriptValue::FromObject(GetScriptObject());
  if (path.empty()) return ScriptValue();
  while (true) {
    const size_t end = path.find(separator);
    // For the last part end is npos, and substr then takes the whole rest, so that part needs no
    // case of its own.
    const EngineString name(path.substr(0, end));
    ScriptObject* object = current.AsObject();
    // Two separators in a row make an empty name and end the lookup. So does a part that led to
    // something other than a live object while more parts follow.
    if (name.Empty() || object == nullptr || object->IsDestroyed()) return ScriptValue();
    ScriptValue next;
    UiElement* element = UiAnyElementOf(object);
    ScriptObject* child = element != nullptr ? element->FindChild(name) : nullptr;
    // A child element hides a script field of the same name, because the fields are asked only
    // when no child was found.
    if (child != nullptr) {
      next = ScriptValue::FromObject(child);
    } else {
      const ClassLayout* layout = platform::FindLayout(ScriptVm::ClassOfObject(object));
      const int32_t index = layout != nullptr ? layout->FindMember(name.View()) : -1;
      const MemberInfo* member = index >= 0 ? layout->Member(static_cast<uint32_t>(index)) : nullptr;
      // A result other than 0 from GetField counts as a failed read. A field that holds nothing
      // gives the same empty answer as one that does not exist.
      if (member == nullptr || !member->IsData() || platform::GetField(object, static_cast<uint32_t>(index), &next) != 0 ||
          next.Tag() == ScriptValueTag::Empty) {
        return ScriptValue();
      }
    }
    if (end == std::string_view::npos) return next;
    current = next;
    // end is a real position here, so the cut stays inside the path. A path that ends in a
    // separator leaves an empty rest, which fails at the name check of the next pass.
    path.remove_prefix(end + separator.size());
  }
}

// Looks up each marked data field by itself. When a lookup finds nothing or the wrong kind of
// value, the field keeps what it held and no error is raised.
void UiAnchoredWidget::BindMarkedFields() {
  ScriptObject* self = GetScriptObject();
  if (self == nullptr || self->IsDestroyed()) return;
  ScriptClass* ownClass = ScriptVm::ClassOfObject(self);
  const ClassLayout* layout = platform::FindLayout(ownClass);
  if (layout == nullptr) return;
  for (int32_t i = 0; i < layout->MemberCount(); ++i) {
    const MemberInfo* member = layout->Member(static_cast<uint32_t>(i));
    if (member == nullptr || !member->IsData()) continue;
    const ScriptTypeKind kind = member->GetType().Kind();
    if (kind != ScriptTypeKind::String && kind != ScriptTypeKind::Object) continue;
    const ScriptAttribute* attribute = member->Attribute(UiWidgetBindAttribute);
    if (attribute == nullptr) continue;
    // The field's own name is the path until a text argument replaces it. If the attribute carries
    // several texts, the last one counts.
    EngineString path = member->name;
    for (const ScriptValue& value : attribute->values) {
      if (const EngineString* text = value.AsString()) path = *text;
    }
    const ScriptValue found = ResolvePath(path.View());
    if (kind == ScriptTypeKind::String) {
      if (found.AsString() != nullptr) platform::SetField(self, static_cast<uint32_t>(i), found);
      continue;
    }
    ScriptObject* object = found.AsObject();
    ScriptClass* fieldClass = platform::ClassOfType(ownClass->Vm(), member->GetType());
    // A destroyed object or one of an unrelated class is passed over with continue, so one bad
    // match does not keep the later fields from being filled.
    if (object == nullptr || object->IsDestroyed() || fieldClass == nullptr ||
        !platform::ClassIsA(ScriptVm::ClassOfObject(object), fieldClass)) {
      continue;
    }
    platform::SetField(self, static_cast<uint32_t>(i), found);
  }
}

// ---------------------------------------------------------------------------
// UiContentLoader

UiContentLoader::~UiContentLoader() { Cancel(); }

// Returns an empty reference when there is no live display object, so callers have to test for it.
// Otherwise the returned promise is the one in pendingLoad, which the events settle.
ScriptRef UiContentLoader::LoadContent(const EngineString& name) {
  if (!displayValue.IsLive()) return ScriptRef();
  // This comes before contentName changes, because the rejection text of the dropped load has to
  // name the old content.
  Cancel();
  ScriptRef promise;
  NewScriptPromise(&promise);
  // The promise and the Idle state are set before the movie is asked, so an event raised during
  // that call finds a load to settle.
  pendingLoad = promise;
  loadState = Idle;
  contentName = name;
  // The completed name is what the movie gets, what the messages quote and what scripts read back:
  // "menu" becomes "menu.uimovie".
  if (!UiPathHasExtension(contentName.View())) contentName.Append(N::DefaultExtension);
  const UiValue argument = UiValue::String(contentName.View());
  InvokeDisplay(displayValue, N::LoadMethod, &argument, 1);
  // The promise holds the loader weakly: a cancel after the loader went
  // does nothing.
  WeakRef loader = weakSelf;
  SetScriptPromiseCanceller(promise, ScriptPromiseCanceller([loader]() {
                              if (UiContentLoader* self = UiContentLoaderOf(loader.GetAs<ScriptObject>())) {
                                self->CancelFromPromise();
                              }
                              return false;
                            }));
  return promise;
}

// Asks the movie to unload, also after a finished load, and then looks at the promise. A pending
// promise is rejected but stays in pendingLoad along with the name; a settled one is dropped and
// the loader returns to Idle. A first Cancel during a load therefore rejects, and a second one
// clears.
void UiContentLoader::Cancel() {
  if (!displayValue.IsLive() || pendingLoad.Get() == nullptr || pendingLoad.Get()->IsDestroyed()) return;
  InvokeDisplay(displayValue, N::UnloadMethod, nullptr, 0);
  if (GetScriptPromiseState(pendingLoad) != ScriptPromiseState::Pending) {
    loadState = Idle;
    pendingLoad.Reset();
    contentName = EngineString();
    return;
  }
  // Leaving Idle before the rejection makes OnLoaded and OnFailed ignore an event that arrives
  // late.
  loadState = Cancelled;
  RejectScriptPromise(pendingLoad, -1, Formatted(N::CancelText, contentName).View());
}

// Unlike Cancel, this sends no unload to the movie and leaves a settled promise as it is. An event
// that comes later finds the state Cancelled and is dropped.
void UiContentLoader::CancelFromPromise() {
  if (pendingLoad.Get() == nullptr || pendingLoad.Get()->IsDestroyed() ||
      GetScriptPromiseState(pendingLoad) != ScriptPromiseState::Pending) {
    return;
  }
  loadState = Cancelled;
  RejectScriptPromise(pendingLoad, -1, Formatted(N::CancelText, contentName).View());
}

void UiContentLoader::OnLoaded() {
  // Idle means that the load still has no outcome. The first outcome changes the state, so a
  // second event returns here.
  if (pendingLoad.Get() == nullptr || pendingLoad.Get()->IsDestroyed() || loadState != Idle) return;
  loadState = Loaded;
  // Resolved with a null object, as the UI's other completions are.
  ResolveScriptPromise(pendingLoad, ScriptValue::FromObject(nullptr));
}

// Rejects with code -1, as a cancel does; the text and loadState tell the two apart.
void UiContentLoader::OnFailed(const EngineString& error) {
  if (pendingLoad.Get() == nullptr || pendingLoad.Get()->IsDestroyed() || loadState != Idle) return;
  loadState = Failed;
  RejectScriptPromise(pendingLoad, -1, Formatted(N::FailureText, contentName, error).View());
}

// Without a context or a movie, out keeps what it held. After the movie's function was called, out
// is written even if the result is not live, so the caller has to test it.
void UiContentLoader::CreateDisplayObject(UiValue* out, const EngineString& source, const UiValue& parent) {
  if (out == nullptr) return;
  if (!source.Empty()) {
    UiElement::CreateDisplayObject(out, source, parent);
    return;
  }
  UiView* context = GetDisplayContext();
  if (context == nullptr || context->Movie() == nullptr) return;
  UiValue made;
  context->Movie()->Invoke(&made, N::CreateFunction, nullptr, 0);
  if (made.IsLive()) {
    // A parent that is not live gives way to the context's root, so the new holder does not stay
    // without a container.
    const UiValue container = parent.IsLive() ? parent : context->RootValue();
    UiValue ignored;
    container.Invoke(N::AddChildMethod, &ignored, &made, 1);
  }
  *out = made;
}

void UiContentLoader::OnAttached() {
  UiElement::OnAttached();
  // The handlers capture nothing and get the element back as an argument. The cast down to the
  // loader holds because this object is the one registered.
  AddElementEventHandler(handlers, this, N::Loaded, UiHandlerRegistration::Method,
                         [](UiElement* t, const UiValue*, uint32_t) { static_cast<UiContentLoader*>(t)->OnLoaded(); });
  AddElementEventHandler(handlers, this, N::Failed, UiHandlerRegistration::Method,
                         [](UiElement* t, const UiValue* args, uint32_t count) {
                           static_cast<UiContentLoader*>(t)->OnFailed(ReadEventText(args, count, UiEventNames::TextMember));
                         });
}

// ---------------------------------------------------------------------------
// UiElementTools

void UiElementTools::InvokeTool(UiElement* element, int32_t which) {
  // which has to be 0 or 1, the two entries of ToolMethods. The script thunks pass it as a
  // template argument.
  if (element != nullptr) InvokeDisplay(element->displayValue, N::ToolMethods[which], nullptr, 0);
}

// Follows a single link. A missing member and an object with no element bound to it both give
// null.
ScriptObject* UiElementTools::LinkedElement(UiElement* element) {
  UiValue link;
  if (element == nullptr || !element->displayValue.GetMember(N::LinkMembers[0], &link)) return nullptr;
  UiElement* bound = UiElement::FromDisplayValue(link);
  return bound != nullptr ? bound->GetScriptObject() : nullptr;
}

// Climbs from object to object along the second link member, stepping over those that have no
// element bound to them.
ScriptObject* UiElementTools::OwningElement(UiElement* element) {
  if (element == nullptr) return nullptr;
  UiValue at = element->displayValue;
  // Bounded by the movie's depth limit: a cycle of links ends too.
  for (int32_t depth = 0; depth < UiMovieLimits::MaxDepth * 4; ++depth) {
    UiValue next;
    // A missing link or one without a node is the top of the chain: no owner was found.
    if (!at.GetMember(N::LinkMembers[1], &next) || next.Node() == nullptr) return nullptr;
    if (UiElement* bound = UiElement::FromDisplayValue(next)) {
      // A cycle can lead back to the start, which does not count as its own owner; the climb goes
      // on past it until the depth limit.
      if (bound != element) return bound->GetScriptObject();
    }
    at = next;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Script classes

namespace {

// The tools object has no state; it only needs a native part.
struct UiElementToolsNative {
  // The count begins at 1 for the creator, so an object from CreateDefault needs one Release to go
  // away.
  std::atomic<int32_t> refs{1};
  void AddRef() { refs.fetch_add(1, std::memory_order_relaxed); }
  static void Release(UiElementToolsNative* n) {
    // fetch_sub returns the count before the drop, so 1 means that this was the last reference.
    // Acquire-release order makes the other owners' writes visible before the delete; taking a
    // reference needs no such order.
    if (n != nullptr && n->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete n;
  }
};
struct ToolsTraits {
  using Native = UiElementToolsNative;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = UiElementTools::ClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return GetUiElementToolsTable(); }
  static UiElementToolsNative* CreateDefault() { return new UiElementToolsNative(); }
};

using AnchoredScript = NativeScriptClass<
    UiCountedClassTraits<UiAnchoredWidget, UiAnchoredWidget::ClassHash, &GetUiAnchoredWidgetTable, false>>;
using LoaderScript = NativeScriptClass<
    UiCountedClassTraits<UiContentLoader, UiContentLoader::ClassHash, &GetUiContentLoaderTable, false>>;
using ToolsScript = NativeScriptClass<ToolsTraits>;

constexpr uint32_t Native = ScriptPropertyNativeAccessors;
// Each checker names the return type first and the parameters after it. It has to agree with what
// the thunk beside it in the tables reads and returns.
constexpr ScriptSignatureChecker CheckObjectString = &CheckSignatureOf<expect::AnyObject, expect::String>;
constexpr ScriptSignatureChecker CheckVoid = &CheckSignatureOf<expect::Void>;
constexpr ScriptSignatureChecker CheckVoidObject = &CheckSignatureOf<expect::Void, expect::AnyObject>;
constexpr ScriptSignatureChecker CheckObjectObject = &CheckSignatureOf<expect::AnyObject, expect::AnyObject>;

bool LoadThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiContentLoader, 1>(vm, self, argc, argv, [result](UiContentLoader* n, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    // Failed is asked only after the argument was read, so a bad argument starts no load and does
    // not cancel the current one.
    if (!a.Failed()) ReturnObject(result, n->LoadContent(name));
  });
}
bool CancelThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiContentLoader, 0>(vm, self, argc, argv, [](UiContentLoader* n, ScriptArguments&) { n->Cancel(); });
}
// Only the success event makes this true; idle, cancelled and failed loads read as false.
bool LoadedGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiContentLoader>(vm, self, argc, value, [](UiContentLoader* n, ScriptValue* v) {
    ReturnBool(v, n->loadState == UiContentLoader::Loaded);
  });
}
// The table rows hold plain function pointers with no room for extra data, so the choice of the
// method is a template argument and each value makes its own function.
template <int32_t Which>
bool ToolThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiElementToolsNative, 1>(vm, self, argc, argv, [](UiElementToolsNative*, ScriptArguments& a) {
    ScriptObject* element = a.Object(0);
    if (!a.Failed()) UiElementTools::InvokeTool(UiAnyElementOf(element), Which);
  });
}
template <ScriptObject* (*Find)(UiElement*)>
bool LinkThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiElementToolsNative, 1>(vm, self, argc, argv, [result](UiElementToolsNative*, ScriptArguments& a) {
    ScriptObject* element = a.Object(0);
    if (!a.Failed()) ReturnObject(result, Find(UiAnyElementOf(element)));
  });
}

// Both anchors are written through setters, so a script's change moves the widget and updates its
// listener. The children list is a plain field: a new list gets its parent link only when
// OnAttached runs.
void BuildAnchoredTable(ScriptBindingTableOf<3>& t) {
  AddUiRows(t, {}, {},
            {
                {0x98b01110u, &UiObjectFieldGet<&UiAnchoredWidget::anchorChildren>,
                 &UiObjectFieldSet<&UiAnchoredWidget::anchorChildren>, ScriptPropertyPlainField},
                {0xe53b40c9u, &UiIntFieldGet<&UiAnchoredWidget::horizontalAnchor>,
                 &UiIntSet<&UiAnchoredWidget::SetHorizontalAnchor>, Native},
                {0x789bb522u, &UiIntFieldGet<&UiAnchoredWidget::verticalAnchor>,
                 &UiIntSet<&UiAnchoredWidget::SetVerticalAnchor>, Native},
            });
}

// The size in the table type counts methods and properties together, here two and two. The
// accessor function further down has to name the same size.
void BuildLoaderTable(ScriptBindingTableOf<4>& t) {
  AddUiRows(
      t, {}, {{0x4da73f0fu, &LoadThunk, CheckObjectString}, {0x076fb732u, &CancelThunk, CheckVoid}},
      {
          {0xbd663ee3u, &LoadedGet, &RejectPropertyWrite, ScriptPropertyReadOnly},
          {0xac808e33u, &UiStringFieldGet<&UiContentLoader::contentName>, &RejectPropertyWrite, ScriptPropertyReadOnly},
      });
}

// ToolThunk<0> calls "invalidateSize" and ToolThunk<1> calls "invalidateData", by their order in
// ToolMethods.
void BuildToolsTable(ScriptBindingTableOf<4>& t) {
  AddUiRows(t, {},
            {
                {0x44d3dbf3u, &ToolThunk<0>, CheckVoidObject},
                {0x2bac19aeu, &ToolThunk<1>, CheckVoidObject},
                {0xf00b30fdu, &LinkThunk<&UiElementTools::LinkedElement>, CheckObjectObject},
                {0xfef22179u, &LinkThunk<&UiElementTools::OwningElement>, CheckObjectObject},
            },
            {});
}

}  // namespace

// The static table is set up at the first call, and C++ makes other threads wait until that is
// done. Later calls return the same address.
ScriptBindingTable* GetUiAnchoredWidgetTable() {
  static ScriptBindingTableOf<3> table(&BuildAnchoredTable);
  return &table;
}
ScriptBindingTable* GetUiContentLoaderTable() {
  static ScriptBindingTableOf<4> table(&BuildLoaderTable);
  return &table;
}
ScriptBindingTable* GetUiElementToolsTable() {
  static ScriptBindingTableOf<4> table(&BuildToolsTable);
  return &table;
}
void RegisterUiAnchoredWidgetClass() { AnchoredScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiAnchoredWidgetClass(ScriptClass* scriptClass) { AnchoredScript::Register(scriptClass); }
void UnregisterUiAnchoredWidgetClass() { AnchoredScript::Release(); }
UiAnchoredWidget* UiAnchoredWidgetOf(ScriptObject* object) { return CountedNativeOf<UiAnchoredWidget>(object); }
void RegisterUiContentLoaderClass() { LoaderScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiContentLoaderClass(ScriptClass* scriptClass) { LoaderScript::Register(scriptClass); }
void UnregisterUiContentLoaderClass() { LoaderScript::Release(); }
// The loader's promise canceller relies on this lookup and takes a null answer to mean that there
// is no loader left to cancel.
UiContentLoader* UiContentLoaderOf(ScriptObject* object) { return CountedNativeOf<UiContentLoader>(object); }
void RegisterUiElementToolsClass() { ToolsScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiElementToolsClass(ScriptClass* scriptClass) { ToolsScript::Register(scriptClass); }
void UnregisterUiElementToolsClass() { ToolsScript::Release(); }

ClassRef UiAnchoredWidgetClass() { return AnchoredScript::Handle().Get(); }
ClassRef UiContentLoaderClass() { return LoaderScript::Handle().Get(); }

}  // namespace engine
