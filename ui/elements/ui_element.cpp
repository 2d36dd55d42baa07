/*
 * Keeps native UI elements in step with the display objects of a movie. Most setters store a value
 * in the element and send it on only while a display object is attached; Attach replays much of
 * that stored state. Load has the movie create a symbol and passes it to Attach, which also
 * installs the native binding that leads from a movie value back to its element. Parenthood is
 * held in script references, in native links and in the movie's own tree, and SetParent and the
 * destructor have to update them in a fixed order.
 */
#include "ui/elements/ui_element.h"

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <string>

#include "engine/log.h"
#include "engine/memory.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/binding_table.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_vector.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/script/ui_value_records.h"
#include "ui/ui_manager.h"

namespace engine {

// Turns a view's script object into its UiView. While this is null, an element with a live view
// object has no display context.
UiView* (*UiElement::ViewContextOf)(ScriptObject* viewObject) = nullptr;
void (*UiElement::RootUpdateBeginHook)() = nullptr;
void (*UiElement::RootUpdateEndHook)() = nullptr;

namespace {

using RootUpdate = UiRootUpdateScope;

// A missing member and a member that is no bool both read as false.
bool ReadBoolMember(const UiValue& value, const char* member) {
  UiValue out;
  return value.GetMember(member, &out) && out.Code() == UiBool && out.data.b;
}

ScriptObject* TargetObject(const WeakRef& ref) { return ref.GetAs<ScriptObject>(); }

// The input switch and active value of an element's context: those of its
// movie view, both on without one.
bool ContextInputSwitch(const UiElement* element) {
  const UiMovieView* view = UiMovieView::FindForElement(element);
  return view == nullptr || view->inputSwitch != 0;
}
bool ContextActiveValue(const UiElement* element) {
  const UiMovieView* view = UiMovieView::FindForElement(element);
  return view == nullptr || view->activeValue != 0;
}

}  // namespace

UiElement::UiElement() { MakeBinding(); }

// The binding is a separate counted record that points back at the element. Setting its owner to
// null is enough to make FromDisplayValue stop finding the element, even if the record itself is
// still held.
void UiElement::MakeBinding() {
  binding_ = UiRef<UiElementBinding>::Adopt(new UiElementBinding());
  if (UiManager* manager = GetUiManager()) manager->TrackElement(this);
}

// The view's frame and raised lists and the display object's binding: left
// by a detach and by the destructor alike.
void UiElement::LeaveViewLists() {
  // The flag is cleared even when the manager or its default view is already gone, so a second
  // call does not try the removal again.
  if (registeredWithContext_ != 0) {
    if (UiManager* manager = GetUiManager(); manager != nullptr && manager->defaultView != nullptr) {
      manager->defaultView->RemoveFrameListener(this);
    }
    registeredWithContext_ = 0;
  }
  if (IsAttached()) {
    if ((flagBits & RaisedBit) != 0) {
      flagBits = static_cast<uint8_t>(flagBits & ~RaisedBit);
      if (UiMovieView* view = UiMovieView::FindForElement(this)) view->RemoveRaised(this);
    }
    StopFrameUpdates();
    // Another element may have bound itself to the same display object in the meantime; its
    // binding is then left alone.
    if (UiElement::FromDisplayValue(displayValue) == this) displayValue.SetNativeBinding(nullptr);
  }
}

// LeaveViewLists runs first because it still needs the display value, which is set to null further
// down. With releaseBinding the record is cut off and dropped, and the next Attach makes a new
// one; without it the record stays for reuse.
void UiElement::DetachFromMovie(bool releaseBinding) {
  LeaveViewLists();
  ReleaseEventHandlers(handlers);
  frameHandler.Release();
  ReleaseMovieValues();
  parentDisplay = nullptr;
  UiValue::AssignNull(&displayValue);
  if (releaseBinding && binding_) {
    binding_->owner = nullptr;
    binding_.Reset();
  }
}

UiElement::~UiElement() {
  // Set before any script can run below: SetParent refuses an element with this flag as a new
  // parent, so no child joins after the child lists have been emptied.
  destroying = 1;
  if (UiManager* manager = GetUiManager()) manager->UntrackElement(this);
  const bool root = isRoot != 0;
  if (root && RootUpdateBeginHook != nullptr) RootUpdateBeginHook();
  LeaveViewLists();
  ReleaseEventHandlers(handlers);
  if (binding_) binding_->owner = nullptr;
  // Leave the parent's children (the first entry that names this element,
  // or the first dead one when this element's script object is gone),
  // unless the parent's own script object is going.
  ScriptObject* parentObject = TargetObject(parentElement);
  UiElement* parent = UiElementOf(parentObject);
  if (parent != nullptr && parent->destroying == 0 && !parentObject->IsDestroyed()) {
    ScriptObject* self = TargetObject(weakSelf);
    for (auto it = parent->children.begin(); it != parent->children.end(); ++it) {
      ScriptObject* entry = it->Get();
      if (self != nullptr ? entry == self : (entry == nullptr || entry->IsDestroyed())) {
        parent->children.erase(it);
        break;
      }
    }
  }
  // Every child, of any kind and whether its script object lives or not, no
  // longer points into this element: its native half may outlive this one.
  std::vector<UiElement*> links;
  links.swap(childLinks_);
  for (UiElement* child : links) {
    child->parentLink_ = nullptr;
    child->parentDisplay = nullptr;
    child->parentElement.Release();
  }
  // The live children hear that their parent went; they stay as they are.
  std::vector<ScriptRef> kids;
  // Swapped into a local list because the scripts called in the loop may change children, which
  // would invalidate the iteration.
  kids.swap(children);
  ScriptVm* vm = GetScriptVm();
  for (ScriptRef& child : kids) {
    ScriptObject* object = child.Get();
    if (object == nullptr || object->IsDestroyed()) continue;
    ScriptValue result;
    if (vm != nullptr) vm->InvokeByHash(object, ParentGoneMember, 0, nullptr, &result);
  }
  kids.clear();
  // The display object is taken out of the movie while displayValue still names it. The container
  // is the cached parent display, else the linked parent's display value, else the content root.
  if (isLoaded != 0 && IsAttached()) {
    // Read again: the scripts called above may have let the parent go.
    const UiValue* container = parentDisplay;
    if (container == nullptr && parentLink_ != nullptr) container = &parentLink_->displayValue;
    if (container == nullptr) container = ContentRoot();
    if (container != nullptr && container->IsLive()) {
      container->Invoke(UiElementNames::RemoveChild, nullptr, &displayValue, 1);
    }
  }
  // Done only now because the search for the container above still reads parentLink_. It also
  // removes this element from the parent's childLinks_, which would otherwise keep a dangling
  // pointer.
  LinkParent(nullptr);
  UiValue::AssignNull(&displayValue);
  destroying = 0;
  if (root && RootUpdateEndHook != nullptr) RootUpdateEndHook();
}

// Elements come from the engine's secondary allocator, so they have to be freed by the matching
// operator delete below. This form throws on failure, while the nothrow form returns null.
void* UiElement::operator new(size_t size) {
  void* block = EngineAllocSecondary(size, alignof(std::max_align_t));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* UiElement::operator new(size_t size, const std::nothrow_t&) noexcept {
  return EngineAllocSecondary(size, alignof(std::max_align_t));
}

void UiElement::operator delete(void* block) noexcept { EngineFree(block); }

// fetch_sub returns the count before the decrement, so 1 means this was the last reference. The
// acquire-release order lets the deleting thread see what other holders wrote before they let go.
// Null is accepted.
void UiElement::Release(UiElement* element) {
  if (element != nullptr && element->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete element;
}

// A display value can carry a native binding of another type or none, hence the dynamic_cast. A
// record whose element was detached or destroyed has a null owner and gives null as well.
UiElement* UiElement::FromDisplayValue(const UiValue& value) {
  auto* record = dynamic_cast<UiElementBinding*>(value.GetNativeBinding());
  return record != nullptr ? record->owner : nullptr;
}

// An object already marked destroyed is answered as null, so callers need to test for null only.
ScriptObject* UiElement::GetScriptObject() const {
  ScriptObject* object = TargetObject(weakSelf);
  return object != nullptr && !object->IsDestroyed() ? object : nullptr;
}

// Unlike GetScriptObject, this does not filter out an object that is marked destroyed.
ScriptRef UiElement::GetScriptRef() const { return ScriptRef(TargetObject(weakSelf)); }

// ---------------------------------------------------------------------------
// Context

UiView* UiElement::GetDisplayContext() const {
  // A live view object decides alone, even when it leads to null. Without one the manager's views
  // apply: the default view for a root element, the focused view for others, so the context of a
  // non-root element can change with the focus.
  if (ScriptObject* view = TargetObject(viewObject)) return ViewContextOf != nullptr ? ViewContextOf(view) : nullptr;
  UiManager* manager = GetUiManager();
  if (manager == nullptr) return nullptr;
  return isRoot != 0 ? manager->defaultView : manager->focusedView;
}

const UiValue* UiElement::ContentRoot() const {
  UiView* context = GetDisplayContext();
  return context != nullptr ? &context->RootValue() : nullptr;
}

// Has an effect only before attaching, since the display object belongs to the movie it was
// created in. isRoot is worked out anew: 1 if the view shares its movie with the default view, 0
// otherwise, also when one of them is missing.
void UiElement::SetView(ScriptObject* view) {
  if (IsAttached()) return;
  native_class_detail::BindWeakSelfTo(&viewObject, view);
  if (view == nullptr) viewObject.Release();
  isRoot = 0;
  UiManager* manager = GetUiManager();
  UiView* context = view != nullptr && ViewContextOf != nullptr ? ViewContextOf(view) : nullptr;
  if (context != nullptr && manager != nullptr && manager->defaultView != nullptr && context->Movie() != nullptr) {
    isRoot = context->Movie() == manager->defaultView->Movie() ? 1 : 0;
  }
}

// ---------------------------------------------------------------------------
// Display information

void UiElement::Push(uint16_t mask) {
  if (!IsAttached()) return;
  // While updates are suppressed, only a push whose mask is exactly UiDisplayVisible gets through.
  // Other values stay in the element's fields.
  if (suppressDisplayUpdates != 0 && mask != UiDisplayVisible) return;
  UiDisplayInfo info;
  // The whole stored state is copied in, while the mask names the properties this push is about.
  info.mask = mask;
  info.x = position[0];
  info.y = position[1];
  info.z = position[2];
  info.xScale = scale[0];
  info.yScale = scale[1];
  info.zScale = scale[2];
  info.rotation = rotation;
  info.xRotation = xRotation;
  info.yRotation = yRotation;
  info.alpha = alpha;
  info.visible = visibleFlag != 0;
  displayValue.SetDisplayProperties(info);
}

// The single-axis setters go through SetPosition, so changing x also sends the stored y and z.
void UiElement::SetX(float x) { SetPosition(x, position[1], position[2]); }
void UiElement::SetY(float y) { SetPosition(position[0], y, position[2]); }
void UiElement::SetZ(float z) { SetPosition(position[0], position[1], z); }

void UiElement::SetXY(float x, float y) {
  position[0] = x;
  position[1] = y;
  Push(UiDisplayX | UiDisplayY);
}

void UiElement::SetPosition(float x, float y, float z) {
  position[0] = x;
  position[1] = y;
  position[2] = z;
  Push(UiDisplayX | UiDisplayY | UiDisplayZ);
}

// The size is held by the movie and not stored here, so a value set before attaching has no
// effect.
void UiElement::SetSizeA(float value) {
  if (IsAttached()) displayValue.SetMember(UiElementNames::SizeA, UiValue::Number(value));
}
void UiElement::SetSizeB(float value) {
  if (IsAttached()) displayValue.SetMember(UiElementNames::SizeB, UiValue::Number(value));
}

void UiElement::SetScaleX(float value) {
  scale[0] = value;
  Push(UiDisplayXScale);
}
void UiElement::SetScaleY(float value) {
  scale[1] = value;
  Push(UiDisplayYScale);
}
void UiElement::SetScaleZ(float value) {
  scale[2] = value;
  Push(UiDisplayZScale);
}
void UiElement::SetScale(float x, float y, float z) {
  scale[0] = x;
  scale[1] = y;
  scale[2] = z;
  Push(UiDisplayXScale | UiDisplayYScale | UiDisplayZScale);
}

void UiElement::SetRotation(float value) {
  rotation = value;
  Push(UiDisplayRotation);
}
void UiElement::SetRotationX(float value) {
  xRotation = value;
  Push(UiDisplayXRotation);
}
void UiElement::SetRotationY(float value) {
  yRotation = value;
  Push(UiDisplayYRotation);
}
void UiElement::SetRotations(float x, float y, float r) {
  xRotation = x;
  yRotation = y;
  rotation = r;
  Push(UiDisplayXRotation | UiDisplayYRotation | UiDisplayRotation);
}

// The value is stored in any alpha mode but reaches the display object only in modes 0 and 3.
void UiElement::SetAlpha(float value) {
  alpha = value;
  if (alphaMode == 0 || alphaMode == 3) Push(UiDisplayAlpha);
}

void UiElement::SetBoolMemberNamed(const char* member, bool value) {
  if (IsAttached()) displayValue.SetMember(member, UiValue::Bool(value));
}

// The three bool members are stored before the attach test, which lets Attach send the first and
// third again to a new display object.
void UiElement::SetBoolMember(bool value) {
  firstBool = value ? 1 : 0;
  SetBoolMemberNamed(UiElementNames::FirstBool, value);
}
void UiElement::SetSecondBoolMember(bool value) {
  secondBool = value ? 1 : 0;
  SetBoolMemberNamed(UiElementNames::SecondBool, value);
}
void UiElement::SetThirdBoolMember(bool value) {
  thirdBool = value ? 1 : 0;
  SetBoolMemberNamed(UiElementNames::ThirdBool, value);
}

// The flag is stored even when detached, and Attach passes it on through SetVisible. When
// attached, the change also brings the follow state of the element and its visible descendants in
// line with the view's input switch.
void UiElement::SetDisplayFlag(bool visible) {
  visibleFlag = visible ? 1 : 0;
  if (!IsAttached()) return;
  RootUpdate bracket(isRoot != 0);
  Push(UiDisplayVisible);
  const bool inputSwitch = ContextInputSwitch(this);
  // Showing an element starts the walk only while the input switch is on. An element that already
  // follows its context is updated in either case, so a switch that has gone off reaches it here
  // too.
  if ((flagBits & FollowsContextBit) != 0 || (visible && inputSwitch)) {
    SetFollowsContext(inputSwitch);
    displayValue.VisitChildren([inputSwitch](const char*, const UiValue& child) {
      // A bound visible element follows as well; unbound objects are walked through.
      struct Walk {
        static void Into(const UiValue& value, bool on, int32_t depth) {
          if (depth > UiMovieLimits::MaxDepth) return;
          UiElement* element = UiElement::FromDisplayValue(value);
          if (element != nullptr) {
            // A hidden element ends the walk on its branch; it catches up through its own
            // SetDisplayFlag when it is shown.
            if (!element->IsVisible()) return;
            element->SetFollowsContext(on);
          }
          value.VisitChildren([on, depth](const char*, const UiValue& next) { Into(next, on, depth + 1); });
        }
      };
      Walk::Into(child, inputSwitch, 0);
    });
  }
}

// ---------------------------------------------------------------------------
// Colour

void UiElement::ApplyColor() {
  // The multipliers are zero, so the colour replaces the element's own colours instead of tinting
  // them. The bytes are alpha, red, green, blue from the top: 0x80FF4000 adds red 255, green 64,
  // blue 0 and alpha 128, each times ColorScale. The value -1 means that no colour is set.
  if (!IsAttached() || colorValue == -1) return;
  const auto v = static_cast<uint32_t>(colorValue);
  UiColorTransform transform;
  for (float& f : transform.multiply) f = 0;
  transform.add[0] = static_cast<float>((v >> 16) & 0xffu) * ColorScale;
  transform.add[1] = static_cast<float>((v >> 8) & 0xffu) * ColorScale;
  transform.add[2] = static_cast<float>(v & 0xffu) * ColorScale;
  transform.add[3] = static_cast<float>((v >> 24) & 0xffu) * ColorScale;
  displayValue.SetColorTransform(transform);
}

void UiElement::SetColor(int32_t value) {
  // While updates are suppressed the new value is dropped, not stored for later.
  if (value == colorValue || value == -1 || suppressDisplayUpdates != 0) return;
  colorValue = value;
  ApplyColor();
}

void UiElement::SetColorTransform(ScriptObject* object) {
  // The reference is kept even when nothing can be applied yet; Attach passes it through here
  // again.
  colorTransform = ScriptRef(object);
  ApplyColorTransform();
}

void UiElement::ApplyColorTransform() {
  ScriptObject* object = colorTransform.Get();
  if (!IsAttached() || object == nullptr || object->IsDestroyed()) return;
  // The pair's first colour scales the channels, its second adds to them;
  // a missing first colour keeps the channels, a missing second adds none.
  // A colour a script made no finite number counts as missing: the movie
  // would draw the element and its children in no colour.
  auto readColour = [](const ScriptRef& ref, float (&rgba)[4]) {
    return ReadScriptColour(ref, rgba) && std::isfinite(rgba[0]) && std::isfinite(rgba[1]) &&
           std::isfinite(rgba[2]) && std::isfinite(rgba[3]);
  };
  const UiObjectPairRecord* pair = UiObjectPairRecordOf(object);
  UiColorTransform transform;
  float colour[4];
  for (int i = 0; i < 4; ++i) transform.multiply[i] = DefaultColorMultiply[i];
  if (pair != nullptr && readColour(pair->first, colour)) {
    for (int i = 0; i < 4; ++i) transform.multiply[i] = colour[i] * ColorScale;
  }
  if (pair != nullptr && readColour(pair->second, colour)) {
    for (int i = 0; i < 4; ++i) transform.add[i] = colour[i] * ColorScale;
  }
  displayValue.SetColorTransform(transform);
}

// ---------------------------------------------------------------------------
// Attach and load

void UiElement::Attach(const UiValue& display) {
  // The order below matters: stored state is sent first, then the binding is installed, then
  // handlers are added and focus is requested.
  displayValue = display;
  // The cached pointer may belong to an earlier place in the movie, so the next
  // GetParentDisplayValue has to look it up again.
  parentDisplay = nullptr;
  UiDisplayInfo current;
  // The stored position is sent only to a display object that is neither moved from its origin nor
  // turned in depth, so a place given by the movie wins. If the display information cannot be
  // read, the stored position is sent. A nonzero keepPosition skips the whole step.
  if (keepPosition == 0) {
    const bool read = displayValue.GetDisplayInfo(&current);
    const bool turned = read && (std::fabs(current.xRotation) >= TurnedInDepthDegrees ||
                                 std::fabs(current.yRotation) >= TurnedInDepthDegrees);
    const bool placed = read && (std::fabs(current.x) >= PositionEpsilon || std::fabs(current.y) >= PositionEpsilon);
    if (!turned && !placed) SetPosition(position[0], position[1], position[2]);
  }
  // A size that is already nonzero is kept from an earlier attach. The read comes before the
  // stored scale is pushed, so it sees the display object as the movie made it.
  if (naturalSizeA == 0) naturalSizeA = ReadNumberMember(UiElementNames::SizeA);
  if (naturalSizeB == 0) naturalSizeB = ReadNumberMember(UiElementNames::SizeB);
  SetScaleX(scale[0]);
  SetScaleY(scale[1]);
  SetBoolMember(firstBool != 0);
  // This is a virtual call, so a subclass may give it another meaning: for UiCursor it enables or
  // disables the cursor.
  SetVisible(visibleFlag != 0);
  SetAlpha(alpha);
  if (colorValue != -1 && suppressDisplayUpdates == 0) ApplyColor();
  SetColorTransform(colorTransform.Get());
  UiValue name;
  displayName = displayValue.GetMember(UiElementNames::Name, &name) && name.Code() == UiString
                    ? EngineString(name.Text())
                    : EngineString();
  if (!binding_) MakeBinding();
  // An element made before the manager is kept from its first attach on.
  if (UiManager* manager = GetUiManager()) manager->TrackElement(this);
  // The owner is set before the record is handed over, so a lookup through the display object does
  // not meet a record without an element.
  binding_->owner = this;
  displayValue.SetNativeBinding(binding_.Get());
  OnAttached();
  SetThirdBoolMember(thirdBool != 0);
  // The argument equals the stored flag here. A true flag therefore asks the focus manager for
  // focus, while a false one sends nothing and takes no focus away. OnAttached has run by now, so
  // its focus handlers can hear the change.
  SetFocused(focusedFlag != 0);
  // A root element joins the default view's frame list, and registeredWithContext_ keeps a second
  // attach from adding it twice. Any other element tells its script object instead.
  if (isRoot != 0) {
    UiManager* manager = GetUiManager();
    if (registeredWithContext_ == 0 && manager != nullptr && manager->defaultView != nullptr) {
      manager->defaultView->AddFrameListener(this);
      registeredWithContext_ = 1;
    }
  } else if (weakSelf.IsAlive()) {
    InvokeScriptMember(AttachedMember);
  }
}

// Does nothing if the script object, the vm, the table or the member's handle is missing, so
// callers need no checks of their own.
void UiElement::InvokeScriptMember(uint32_t member) {
  ScriptObject* self = GetScriptObject();
  ScriptVm* vm = GetScriptVm();
  ScriptBindingTable* table = GetUiElementTable();
  if (self == nullptr || vm == nullptr || table == nullptr) return;
  const uint32_t handle = table->MemberHandleOf(member);
  if (handle != InvalidMemberHandle) vm->InvokeMember(self, handle, 0, nullptr);
}

void UiElement::OnAttached() {
  // The element follows its context's active value while the context's
  // input switch is on (the switch's later changes reach it by the view's
  // walk).
  SetFollowsContext(ContextInputSwitch(this));
  AddElementEventHandler(handlers, this, UiEventNames::ElementEvent, UiHandlerRegistration::Method,
                         [](UiElement* target, const UiValue* args, uint32_t count) {
                           PostElementEventInt(target, GetUiElementTable(), IntEventMember,
                                               ReadEventInt(args, count, UiEventNames::ElementIntMember, 0));
                         });
  // The answer at attach time decides whether the focus handlers are added at all. An element that
  // starts accepting focus events later gets them with its next attach.
  if (!AcceptFocusEvent(0, 0, 0)) return;
  // The movie's focus changes: the element keeps the state, and its
  // script hears of it while the element still takes focus events.
  AddElementEventHandler(handlers, this, UiEventNames::FocusIn, UiHandlerRegistration::Method,
                         [](UiElement* target, const UiValue*, uint32_t) {
                           target->focusedFlag = 1;
                           if (target->AcceptFocusEvent(0, 0, 0)) PostElementEvent(target, GetUiElementTable(), FocusInMember);
                         });
  AddElementEventHandler(handlers, this, UiEventNames::FocusOut, UiHandlerRegistration::Method,
                         [](UiElement* target, const UiValue*, uint32_t) {
                           target->focusedFlag = 0;
                           if (target->AcceptFocusEvent(0, 0, 0)) PostElementEvent(target, GetUiElementTable(), FocusOutMember);
                         });
}

void UiElement::Load(const EngineString& source) {
  symbolMissing_ = false;
  UiManager* manager = GetUiManager();
  // Without a live view object or a focused view nothing is stored, and a later Load has to be
  // made with the source again.
  if (!viewObject.IsAlive() && (manager == nullptr || manager->focusedView == nullptr)) return;
  sourceText = source;
  // The source and the loaded mark are set before AcceptSource is asked, so they stay even if it
  // refuses and no display object is created.
  isLoaded = 1;
  if (!AcceptSource(source)) return;
  RootUpdate bracket(isRoot != 0);
  UiValue parent;
  if (const UiValue* p = GetParentDisplayValue()) parent = *p;
  UiValue created;
  CreateDisplayObject(&created, source, parent);
  const UiView* context = GetDisplayContext();
  // Marks the symbol as missing only if there was a source to look for and a movie to look in. An
  // empty source or an absent movie does not count.
  symbolMissing_ = !created.IsLive() && !source.Empty() && context != nullptr && context->Movie() != nullptr;
  if (created.IsLive()) Attach(created);
}

bool UiElement::AcceptSource(const EngineString&) { return true; }

void UiElement::CreateDisplayObject(UiValue* out, const EngineString& source, const UiValue& parent) {
  UiView* context = GetDisplayContext();
  if (out == nullptr || context == nullptr || context->Movie() == nullptr) return;
  // A parent value that is no longer live is replaced by the content root, so the new object still
  // gets a container.
  const UiValue container = parent.IsLive() ? parent : context->RootValue();
  *out = context->Movie()->AttachSymbol(container, source.View(), "");
}

const UiValue* UiElement::GetParentDisplayValue() {
  // The cached pointer leads into the parent element's own displayValue. It must be cleared
  // whenever the parent changes or goes, as ReparentDisplay and the parent's destructor do. The
  // content root is returned without being cached, because the context may change.
  if (parentDisplay != nullptr) return parentDisplay;
  UiElement* parent = UiElementOf(TargetObject(parentElement));
  if (parent == nullptr) return ContentRoot();
  parentDisplay = &parent->displayValue;
  return parentDisplay;
}

// ---------------------------------------------------------------------------
// Parents

void UiElement::SetParent(ScriptObject* parent) {
  ScriptObject* old = TargetObject(parentElement);
  UiElement* oldElement = UiElementOf(old);
  UiElement* newElement = UiElementOf(parent);
  if (newElement == nullptr && parent != nullptr && !parent->IsDestroyed()) {
    // Another class's object: its native is no element, so it is not read.
    LogDirect(0, 5, "ui", "", "an element's parent must be an element; the object given is not one");
    return;
  }
  // A destroyed object that yields no element is handled like null: the element ends up without a
  // parent.
  if (newElement == nullptr) parent = nullptr;
  if (old == parent || (oldElement == nullptr && newElement == nullptr)) return;
  // An element being torn down takes no new child: its children are cut
  // off once, at the start of its teardown.
  if (newElement != nullptr && (!newElement->IsAttached() || newElement->destroying != 0)) return;
  // The element itself or one of its descendants as its parent would close
  // a ring: the parents would hold counts on each other that nothing ever
  // releases, and the movie refuses the display object's move anyway.
  for (const UiElement* up = newElement; up != nullptr; up = up->parentLink_) {
    if (up == this) {
      LogDirect(0, 5, "ui", "", "an element cannot be placed under itself or one of its descendants");
      return;
    }
  }
  ScriptObject* self = TargetObject(weakSelf);
  // The old parent's count may be the element's last (a pair list's rows,
  // which scripts let go of): it goes when the move is done, not in the
  // middle of it.
  const ScriptRef keepSelf(self);
  if (oldElement != nullptr) {
    for (auto it = oldElement->children.begin(); it != oldElement->children.end(); ++it) {
      if (it->Get() == self) {
        oldElement->children.erase(it);
        break;
      }
    }
  }
  // The children list holds script references, so an element without a script object is known to
  // its parent only through the native link made next.
  if (newElement != nullptr && self != nullptr) newElement->children.emplace_back(self);
  LinkParent(newElement);
  ReparentDisplay(parent);
}

// Keeps both sides in step: the element sits in childLinks_ of exactly the parent that parentLink_
// names. The early return prevents a duplicate entry when the parent stays the same.
void UiElement::LinkParent(UiElement* parent) {
  if (parentLink_ == parent) return;
  if (parentLink_ != nullptr) {
    std::vector<UiElement*>& links = parentLink_->childLinks_;
    links.erase(std::remove(links.begin(), links.end(), this), links.end());
  }
  parentLink_ = parent;
  if (parent != nullptr) parent->childLinks_.push_back(this);
}

void UiElement::ReparentDisplay(ScriptObject* parent) {
  if (parent != nullptr) {
    native_class_detail::BindWeakSelfTo(&parentElement, parent);
  } else {
    parentElement.Release();
  }
  // Must be cleared before GetParentDisplayValue below, which would otherwise return the old
  // parent's display value.
  parentDisplay = nullptr;
  RootUpdate bracket(isRoot != 0);
  if (!IsAttached()) return;
  // With a null parent this gives the content root, so the display object moves to the top of the
  // movie and does not vanish.
  const UiValue* target = GetParentDisplayValue();
  if (target != nullptr) target->Invoke(UiElementNames::AddChild, nullptr, &displayValue, 1);
}

bool UiElement::IsDescendantOf(const UiElement* other) const {
  if (!IsAttached() || other == nullptr || other->destroying != 0 || !other->IsAttached()) return false;
  // An element whose script object went (or is marked destroyed) is gone.
  ScriptObject* object = TargetObject(other->weakSelf);
  if ((object == nullptr && !other->weakSelf.IsNull()) || (object != nullptr && object->IsDestroyed())) return false;
  // The walk follows the movie's own tree, not parentLink_, so plain display objects between two
  // elements do not break it. It compares parents only, which means that an element is no
  // descendant of itself. The step limit ends the loop if the chain does not.
  UiValue current = displayValue;
  for (int32_t depth = 0; depth <= UiMovieLimits::MaxDepth * 4; ++depth) {
    UiValue parent;
    if (!current.GetParent(&parent) || parent.Code() < UiBool) return false;
    if (UiValue::Equals(&parent, &other->displayValue)) return true;
    current = parent;
  }
  return false;
}

ScriptObject* UiElement::FindChild(const EngineString& name) const {
  if (!IsAttached()) return nullptr;
  const UiValue argument = UiValue::String(name.View());
  UiValue result;
  // The movie does the lookup by name. A hit that is a display object without a bound element, or
  // whose element has no live script object, still gives null.
  if (!displayValue.Invoke(UiElementNames::ChildLookup, &result, &argument, 1) || !result.IsDisplayObject()) {
    return nullptr;
  }
  UiElement* element = FromDisplayValue(result);
  return element != nullptr ? element->GetScriptObject() : nullptr;
}

// ---------------------------------------------------------------------------
// Active state

bool UiElement::IsActive() const {
  // The element's own value counts when it is detached, when the view's input switch is off or
  // when the local bit is set. Otherwise the context decides: with ownActive 1 and a context value
  // of 0 the answer is false.
  if (!IsAttached() || !ContextInputSwitch(this) || (flagBits & LocalActiveBit) != 0) return ownActive != 0;
  return ContextActiveValue(this);
}

void UiElement::ApplyActive() {
  if (!IsAttached()) return;
  const bool contextActive = ContextActiveValue(this);
  const bool wanted = ((flagBits & FollowsContextBit) != 0 && (flagBits & LocalActiveBit) == 0) ? contextActive
                                                                                                : ownActive != 0;
  // The member is written only if it differs, which spares the movie a needless assignment.
  if (ReadBoolMember(displayValue, UiElementNames::Active) != wanted) {
    displayValue.SetMember(UiElementNames::Active, UiValue::Bool(wanted));
  }
}

void UiElement::SetActive(bool value) {
  // The own value is kept even while the context's value is the one in force, and it takes over
  // once the element stops following.
  ownActive = value ? 1 : 0;
  ApplyActive();
}

void UiElement::SetFlagBit(uint8_t bit, bool value, bool changedArgument, bool second) {
  // A bit that already has the wanted value ends the call, so OnActiveFlagChanged hears real
  // changes only. A subclass can return false there to hold back ApplyActive.
  if (((flagBits & bit) != 0) == value) return;
  flagBits = value ? static_cast<uint8_t>(flagBits | bit) : static_cast<uint8_t>(flagBits & ~bit);
  if (OnActiveFlagChanged(changedArgument, second)) ApplyActive();
}

bool UiElement::OnActiveFlagChanged(bool, bool) { return true; }

void UiElement::SetLocalActiveTree(bool value, bool skipHidden) {
  SetFlagBit(LocalActiveBit, value, value, skipHidden);
  if (!IsAttached()) return;
  struct Walk {
    static void Into(const UiValue& child, bool value, bool skipHidden, int32_t depth) {
      if (depth > UiMovieLimits::MaxDepth) return;
      const uint32_t code = child.Code();
      if (code < UiObjectValue || code > UiTwoWord) return;
      UiElement* element = UiElement::FromDisplayValue(child);
      // Unlike the walk in SetDisplayFlag, this one stops at a child without a bound element, so
      // elements below such a child are not reached. With skipHidden a hidden element ends its
      // branch too.
      if (element == nullptr || (skipHidden && !element->IsVisible())) return;
      element->SetLocalActive(value);
      child.VisitChildren(
          [value, skipHidden, depth](const char*, const UiValue& next) { Into(next, value, skipHidden, depth + 1); });
    }
  };
  displayValue.VisitChildren(
      [value, skipHidden](const char*, const UiValue& child) { Walk::Into(child, value, skipHidden, 0); });
}

// ---------------------------------------------------------------------------
// Raising, focus, texts, points

void UiElement::SetRaised(bool raise) {
  if (!IsAttached()) return;
  // Only an element without a live parent can be raised. Lowering is still possible after it has
  // gained one.
  if (raise && parentElement.IsAlive()) return;
  if (!raise && (flagBits & RaisedBit) == 0) return;
  flagBits = raise ? static_cast<uint8_t>(flagBits | RaisedBit) : static_cast<uint8_t>(flagBits & ~RaisedBit);
  UiMovieView* view = UiMovieView::FindForElement(this);
  if (view == nullptr) return;
  if (raise) {
    view->AddRaised(this);
  } else {
    view->RemoveRaised(this);
  }
}

void UiElement::SetFocused(bool focused) {
  const bool previous = focusedFlag != 0;
  focusedFlag = focused ? 1 : 0;
  // The flag is stored first, so a request made before attaching is carried out by Attach. Root
  // elements keep the flag but do not ask the focus manager.
  if (!IsAttached() || isRoot != 0) return;
  // Focus is the focus manager's, also in a view whose content root is
  // another movie variable.
  UiView* context = GetDisplayContext();
  if (context == nullptr) return;
  const UiValue& manager = context->FocusManager();
  if (focused) {
    // Focus is given by naming this display object and taken away by passing null. The latter
    // happens only if this element's flag was set, so clearing an unfocused element does not
    // disturb the focus of another.
    manager.Invoke(UiElementNames::Focus, nullptr, &displayValue, 1);
  } else if (previous) {
    const UiValue none = UiValue::Null();
    manager.Invoke(UiElementNames::Focus, nullptr, &none, 1);
  }
}

bool UiElement::IsFocused() const {
  if (!IsAttached() || isRoot != 0) return false;
  UiView* context = GetDisplayContext();
  if (context == nullptr || context->Movie() == nullptr) return false;
  UiValue result;
  // Asks the movie's focus manager and compares display objects instead of trusting focusedFlag,
  // which changes only through SetFocused and the focus events.
  if (!context->FocusManager().Invoke(UiElementNames::FocusQuery, &result, nullptr, 0)) return false;
  return UiValue::Equals(&result, &displayValue);
}

EngineString UiElement::QueryMovieText() const {
  UiView* context = GetDisplayContext();
  if (context == nullptr || context->Movie() == nullptr) return EngineString();
  UiValue result;
  if (!context->Movie()->InvokeByName(UiElementNames::TextQuery, &result, &displayValue, 1)) return EngineString();
  return result.Code() == UiString ? EngineString(result.Text()) : EngineString();
}

EngineString UiElement::GetDisplayName() const {
  // Reads the name from the movie at the time of the call, whereas GetFullPath uses the copy in
  // displayName that Attach takes.
  UiValue name;
  if (!IsAttached() || !displayValue.GetMember(UiElementNames::Name, &name) || name.Code() != UiString) {
    return EngineString();
  }
  return EngineString(name.Text());
}

void UiElement::SetDisplayName(const EngineString& name) {
  if (isLoaded != 0 && IsAttached()) displayValue.SetMember(UiElementNames::Name, UiValue::String(name.View()));
}

// Gives 0 when detached, when the member is missing and when it is not numeric, so callers cannot
// tell these cases from a real 0. Attach relies on this and reads a natural size again while it is
// 0.
float UiElement::ReadNumberMember(const char* member) const {
  UiValue out;
  if (!IsAttached() || !displayValue.GetMember(member, &out)) return 0;
  const uint32_t code = out.Code();
  return code == UiNumber || code == UiInt || code == UiUInt ? out.AsFiniteFloat() : 0.0f;
}

float UiElement::GetSizeA() const { return ReadNumberMember(UiElementNames::SizeA); }
float UiElement::GetSizeB() const { return ReadNumberMember(UiElementNames::SizeB); }

EngineString UiElement::GetReadOnlyText() const {
  UiValue out;
  if (!IsAttached() || !displayValue.GetMember(UiElementNames::ReadOnlyText, &out) || out.Code() != UiString) {
    return EngineString();
  }
  return EngineString(out.Text());
}

int32_t UiElement::GetReadOnlyNumber() const {
  // Detached gives -1; attached, a member that is missing or no int gives 0.
  if (!IsAttached()) return -1;
  UiValue out;
  return displayValue.GetMember(UiElementNames::ReadOnlyNumber, &out) && out.Code() == UiInt ? out.data.i : 0;
}

void UiElement::ConvertPoint(const char* method, const float (&point)[2], bool hasPoint, float (&out)[2]) {
  // The stored position is the answer when no conversion can be made, so out is filled on every
  // path.
  out[0] = position[0];
  out[1] = position[1];
  UiView* context = GetDisplayContext();
  if (!IsAttached() || context == nullptr || context->Movie() == nullptr) return;
  UiValue object = context->Movie()->CreateObject(UiElementNames::PointClass, nullptr, 0);
  // Without a point the new object is passed to the method just as its class created it.
  if (hasPoint) {
    object.SetMember("x", UiValue::Number(point[0]));
    object.SetMember("y", UiValue::Number(point[1]));
  }
  UiValue result;
  displayValue.Invoke(method, &result, &object, 1);
  UiValue x, y;
  result.GetMember("x", &x);
  result.GetMember("y", &y);
  out[0] = x.AsFiniteFloat();
  out[1] = y.AsFiniteFloat();
}

void UiElement::PreAdvance(double dt) { CallFrameHandler(static_cast<float>(dt)); }
void UiElement::PostAdvance(double) {}
bool UiElement::OfferKeyEvent(const UiKeyEvent&, const UiValue&) { return false; }

// ---------------------------------------------------------------------------
// Frame updates, paths, gotos, lists, measures

UiMovieView* UiElement::GetScreen() const { return UiMovieView::FindForElement(this); }

void UiElement::StartFrameUpdates() {
  // A repeated start is ignored, which keeps the element from entering the frame list twice.
  if (frameUpdates != 0) return;
  frameUpdates = 1;
  UiView* view = GetDisplayContext();
  UiManager* manager = GetUiManager();
  // A root element already hears its view's advances.
  const bool heard = registeredWithContext_ != 0 && manager != nullptr && manager->defaultView == view;
  // frameView_ is set only if this call added the listener. StopFrameUpdates therefore removes
  // just that entry and leaves a root element's own registration to LeaveViewLists.
  if (view != nullptr && !heard) {
    view->AddFrameListener(this);
    frameView_ = view;
  }
  frameHandler.Release();
  // The movie may supply a handler function here. If frameHandler stays null, CallFrameHandler
  // calls the FrameMethod member instead.
  if (IsAttached()) displayValue.Invoke(UiElementNames::FrameHandlerGetter, &frameHandler, nullptr, 0);
}

void UiElement::StopFrameUpdates() {
  if (frameUpdates == 0) return;
  frameUpdates = 0;
  if (frameView_ != nullptr) {
    // Only a view that still exists: the current one, or one the manager
    // knows.
    UiManager* manager = GetUiManager();
    bool known = frameView_ == GetDisplayContext();
    if (!known && manager != nullptr) {
      // The view list is searched under the manager's lock. The pointer is only compared until it
      // has been found, because frameView_ may name a view that no longer exists.
      MutexLock hold(manager->ViewLock());
      const std::vector<UiView*>& all = manager->AllViews();
      known = std::find(all.begin(), all.end(), frameView_) != all.end();
    }
    if (known) frameView_->RemoveFrameListener(this);
    frameView_ = nullptr;
  }
  frameHandler.Release();
}

void UiElement::CallFrameHandler(float dt) {
  if (frameUpdates == 0 || !IsAttached()) return;
  const UiValue time = UiValue::Number(dt);
  // A handler taken from the movie is called with this display object as its self value; with
  // none, the method is called by name. Both receive the frame time as their one argument.
  if (frameHandler.Code() == UiNull) {
    displayValue.Invoke(UiElementNames::FrameMethod, nullptr, &time, 1);
  } else {
    frameHandler.InvokeSelf(&displayValue, nullptr, &time, 1);
  }
}

bool UiElement::CallParentGoneMember() {
  ScriptObject* self = GetScriptObject();
  // An element without a live script object counts as handled, while a missing vm counts as
  // failure.
  if (self == nullptr) return true;
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return false;
  ScriptValue result;
  return vm->InvokeByHash(self, ParentGoneMember, 0, nullptr, &result);
}

EngineString UiElement::GetFullPath() const {
  const UiElement* parent = UiElementOf(TargetObject(parentElement));
  if (parent == nullptr) return displayName;
  // Walked bottom-up into a list first: no recursion on deep trees.
  std::vector<const EngineString*> names{&displayName};
  // The limit bounds the walk if the chain of parents is unusually long; the path then starts at
  // the last parent reached.
  for (int32_t depth = 0; parent != nullptr && depth <= UiMovieLimits::MaxDepth * 4; ++depth) {
    names.push_back(&parent->displayName);
    parent = UiElementOf(TargetObject(parent->parentElement));
  }
  EngineString path;
  // The list runs from the element upwards, so it is read backwards: c inside b inside a gives a,
  // b, c with a separator between them and none in front.
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (it != names.rbegin()) path.Append(UiElementNames::PathSeparator);
    path.Append((*it)->View());
  }
  return path;
}

bool UiElement::GotoFrameLabel(const char* label, bool play) {
  if (!IsAttached() || label == nullptr) return false;
  RootUpdate bracket(isRoot != 0);
  // Going to a label without playing uses the value's own goto, while playing calls the movie's
  // method by name. The bracket above covers both for a root element.
  if (!play) return displayValue.GotoFrameLabel(label);
  const UiValue argument = UiValue::String(label);
  return displayValue.Invoke(UiElementNames::PlayFromLabel, nullptr, &argument, 1);
}

bool UiElement::GotoFrameNumber(int32_t frame, bool play) {
  if (!IsAttached()) return false;
  RootUpdate bracket(isRoot != 0);
  return play ? displayValue.ApplyFrameNumber(frame, true) : displayValue.GotoFrameNumber(frame);
}

// The same stop at a label, but without the root update bracket that GotoFrameLabel opens.
bool UiElement::GotoFrameLabelQuiet(const char* label) {
  return IsAttached() && label != nullptr && displayValue.GotoFrameLabel(label);
}

namespace {

// Case-blind, outer blanks ignored.
std::string NormalisedName(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // For example, "  Main Menu" with a trailing tab becomes "main menu". Inner blanks stay, and
  // only the letters A to Z are folded.
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

float MeasureText(UiView* view, const UiValue& field, int32_t line, const char* method) {
  // The measuring function belongs to the view's bound value 0, which gets the text field and the
  // line as arguments. A missing view, a dead field, an undefined bound value, a failed call or a
  // result that is no number gives 0.
  if (view == nullptr || !field.IsLive() || !UiValue::IsDefined(view->BoundValue(0).value)) return 0;
  const UiValue args[2] = {field, UiValue::Int(line)};
  UiValue result;
  if (!view->BoundValue(0).value.Invoke(method, &result, args, 2)) return 0;
  const uint32_t code = result.Code();
  return code == UiNumber || code == UiInt || code == UiUInt ? result.AsFiniteFloat() : 0.0f;
}

}  // namespace

bool UiElement::HasListEntry(const EngineString& name) const {
  UiValue list;
  if (!IsAttached() || !displayValue.GetMember(UiElementNames::ListMember, &list) || list.Code() != UiArray) {
    return false;
  }
  const std::string wanted = NormalisedName(name.View());
  // The movie reports the array size, so it is capped at MaxNodes to bound the loop.
  const int32_t count = std::min(list.GetArraySize(), UiMovieLimits::MaxNodes);
  for (int32_t i = 0; i < count; ++i) {
    UiValue entry, entryName;
    // Entries that cannot be read or are not live are skipped, and so are those whose name is no
    // string; the search goes on after them.
    if (!list.GetArrayElement(i, &entry) || !entry.IsLive()) continue;
    if (entry.GetMember(UiElementNames::Name, &entryName) && entryName.Code() == UiString &&
        NormalisedName(entryName.Text()) == wanted) {
      return true;
    }
  }
  return false;
}

float TextMetricWidth(UiView* view, const UiValue& field, int32_t line) {
  return MeasureText(view, field, line, UiElementNames::MeasureWidth);
}
float TextMetricHeight(UiView* view, const UiValue& field, int32_t line) {
  return MeasureText(view, field, line, UiElementNames::MeasureHeight);
}
float UiElement::TextMetricA(int32_t line) const { return TextMetricWidth(GetDisplayContext(), displayValue, line); }
float UiElement::TextMetricB(int32_t line) const { return TextMetricHeight(GetDisplayContext(), displayValue, line); }

void UiElement::SetFlagCWithCursor(bool value) {
  // The two cursor members are written only when the flag is turned on for an attached, active
  // element. In other cases just the third bool member changes.
  if (value && IsAttached() && IsActive()) {
    displayValue.SetMember(UiElementNames::CursorFlagA, UiValue::Bool(true));
    displayValue.SetMember(UiElementNames::CursorFlagB, UiValue::Bool(true));
  }
  SetThirdBoolMember(value);
}

bool UiElement::BubbleKey(const UiValue& start, const UiKeyEvent& event) {
  UiValue current = start;
  // Offers the key to the element at the start and then to each bound ancestor until one takes it.
  // Display objects without an element are passed over, and the walk ends at a parent that is not
  // live. The start value goes along unchanged, so an ancestor can tell where the key came from.
  for (int32_t depth = 0; current.IsLive() && depth <= UiMovieLimits::MaxDepth * 4; ++depth) {
    UiElement* element = FromDisplayValue(current);
    if (element != nullptr && element->OfferKeyEvent(event, start)) return true;
    UiValue parent;
    current.GetParent(&parent);
    current = parent;
  }
  return false;
}

namespace {

struct TreeWalk {
  UiTreeValueCallback onValue;
  UiTreeElementCallback onElement;
  void* argument;

  // Calls one callback per child, chosen by whether an element is bound to it, and then goes
  // deeper. A null callback counts as a wish to continue.
  void Into(const UiValue& value, int32_t depth) const {
    if (depth > UiMovieLimits::MaxDepth) return;
    value.VisitChildren([this, depth](const char*, const UiValue& child) {
      const uint32_t code = child.Code();
      if (code < UiObjectValue || code > UiTwoWord) return;
      bool stop = false;
      if (UiElement* element = UiElement::FromDisplayValue(child)) {
        stop = onElement != nullptr && onElement(element, argument);
      } else {
        stop = onValue != nullptr && onValue(child, argument);
      }
      // A true result keeps the walk out of this child's subtree only; its siblings are still
      // visited.
      if (!stop) Into(child, depth + 1);
    });
  }
};

}  // namespace

void VisitElementTree(const UiValue& root, UiTreeValueCallback onValue, UiTreeElementCallback onElement,
                      void* argument) {
  // With both callbacks null the walk could have no effect, so it is skipped. The root value
  // itself is not reported, only what lies below it.
  if (onValue == nullptr && onElement == nullptr) return;
  const TreeWalk walk{onValue, onElement, argument};
  walk.Into(root, 0);
}
bool UiElement::RefreshText(int32_t) { return false; }
// The base answer is yes, so OnAttached adds the focus handlers unless a subclass overrides this.
bool UiElement::AcceptFocusEvent(int32_t, int32_t, int32_t) { return true; }

}  // namespace engine
