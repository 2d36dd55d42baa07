/*
 * Runs one movie context for scripts: opens and closes it, loads resources behind promises, orders
 * raised elements on the overlay and finds elements under a point. The backdrop, root and layer
 * settings are stored first and sent only while the movie is open, so Open can send them again.
 * Open also enters the view in a map from context to view, which lookups by element use until
 * Close removes it. Changes to the raised elements only set a mark, and FramePost does the
 * reordering. Text and notification events go through the script VM's event queue.
 */
#include "ui/elements/ui_movie_view.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include "engine/script/binding_table.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/values/script_containers.h"

#include "engine/script/binding_table.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "script/values/script_promise.h"
#include "script/utility/scene_queries.h"
#include "script/values/script_vector.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_hit_collection.h"
#include "ui/elements/ui_widget_plumbing.h"
#include "ui/script/ui_value_records.h"
#include "ui/ui_manager.h"

namespace engine {

namespace {

// Opened contexts and their views.
std::unordered_map<const UiView*, UiMovieView*>& ViewMap() {
  // Allocated once and not deleted, so a view that ends during static destruction still finds a
  // live map.
  static auto* map = new std::unordered_map<const UiView*, UiMovieView*>();
  return *map;
}

// An object without a parent compares as different, so a detached element counts as not being on
// the overlay.
bool SameParent(const UiValue& child, const UiValue& parent) {
  UiValue current;
  return child.GetParent(&current) && UiValue::Equals(&current, &parent);
}

// Sets followsContext on every visible bound element below `value`;
// unbound objects are walked through, an invisible element ends its branch.
void FollowContext(const UiValue& value, bool inputSwitch, int32_t depth) {
  // Levels 0 to MaxDepth are visited. The bound ends the recursion even if the display tree is
  // deeper or leads back to itself.
  if (depth > UiMovieLimits::MaxDepth) return;
  value.VisitChildren([inputSwitch, depth](const char*, const UiValue& child) {
    if (UiElement* element = UiElement::FromDisplayValue(child)) {
      if (!element->IsVisible()) return;
      // The old bit is read before it is overwritten. An element that already had the right bit
      // may still need the new active value, as when SetActiveOverride goes from (true, true) to
      // (true, false), and ApplyActive is called for that case.
      const bool before = (element->flagBits & UiElement::FollowsContextBit) != 0;
      element->SetFollowsContext(inputSwitch);
      if (before == inputSwitch) element->ApplyActive();  // the context's value changed
    }
    FollowContext(child, inputSwitch, depth + 1);
  });
}

// A bound object refreshes as its element does (true ends the walk below
// it); an unbound one that shows a text shows it again in its own form
// (markup or plain), so a language change reaches texts no element owns.
void RefreshBelow(const UiValue& value, int32_t depth) {
  if (depth > UiMovieLimits::MaxDepth) return;
  value.VisitChildren([depth](const char*, const UiValue& child) {
    if (UiElement* element = UiElement::FromDisplayValue(child)) {
      if (element->RefreshText(0)) return;
    } else {
      EngineString text;
      // Objects without a readable text are left alone, but the walk still goes on to their
      // children.
      if (child.ReadText(&text, nullptr) && !text.Empty()) RefreshDisplayText(child);
    }
    RefreshBelow(child, depth + 1);
  });
}

// Cuts the suffix off once, so a path with it and one without it name the same request. Loading,
// cancelling and unloading all go through here; a raw path in one of them would miss the request
// made by another.
EngineString NormalisedResource(const EngineString& path) {
  EngineString name = path;
  if (name.EndsWith(UiMovieViewNames::ResourceSuffix)) {
    name.Resize(name.Length() - std::string_view(UiMovieViewNames::ResourceSuffix).size());
  }
  return name;
}

}  // namespace

UiMovieView::~UiMovieView() {
  // Opened, also on a movie that could not be made: the view leaves the map
  // and the manager's lists.
  if (IsOpen() || FindForContext(&context) == this) Close();
  ReleaseEventHandlers(layerHandlers);
}

// fetch_sub returns the count before the drop, so the caller that sees 1 held the last reference
// and deletes the view. Null is accepted.
void UiMovieView::Release(UiMovieView* view) {
  if (view != nullptr && view->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete view;
}

// The weak reference can still lead to an object that scripts have destroyed. Such an object is
// reported as null.
ScriptObject* UiMovieView::GetScriptObject() const {
  ScriptObject* object = weakSelf.GetAs<ScriptObject>();
  return object != nullptr && !object->IsDestroyed() ? object : nullptr;
}

// Knows only views between Open and Close; for other contexts the answer is null.
UiMovieView* UiMovieView::FindForContext(const UiView* context) {
  const auto& map = ViewMap();
  const auto it = map.find(context);
  return it != map.end() ? it->second : nullptr;
}

UiMovieView* UiMovieView::FindForElement(const UiElement* element) {
  return element != nullptr ? FindForContext(element->GetDisplayContext()) : nullptr;
}

UiValue UiMovieView::Root() const { return IsOpen() ? context.Movie()->RootValue() : UiValue(); }

// Asked from the movie by name at each call and not kept. A closed view gives a default value, so
// callers test IsLive before they use the result.
UiValue UiMovieView::Overlay() const {
  UiValue overlay;
  if (IsOpen()) context.Movie()->GetVariable(&overlay, UiMovieViewNames::Overlay);
  return overlay;
}

// ---------------------------------------------------------------------------
// Open and close

void UiMovieView::Open(const EngineString& moviePath, const EngineString& contentRootPath, bool flag) {
  context.autoUpdate = autoUpdate;  // before the manager lists the context
  // The load comes before the setters below, because they reach the movie only when IsOpen is
  // already true.
  context.Load(moviePath.View(), contentRootPath, flag ? 1 : 0);
  context.followsDisplaySettings = fitToUiSize;
  context.tabNavigation = passTabKey;
  // Taken out first, so a second Open does not list the view twice as a frame listener.
  context.RemoveFrameListener(this);
  context.AddFrameListener(this);
  // Each of these four setters gets its own stored value, which passes on to the new movie what
  // was set while the view was closed.
  SetBackdrop(backdrop.Get());
  SetRootFlag(rootFlag != 0);
  SetLayerFlag(layerFlag != 0);
  SetLayerVector(layerVector.Get());
  if (UiManager* manager = GetUiManager()) manager->ActivateView(&context);
  // A repeated Open keeps the existing entry. The entry is made even if the movie did not load,
  // which is why the destructor checks the map as well as IsOpen.
  ViewMap().emplace(&context, this);
}

// Takes apart what Open joined: callbacks and the map entry go first, then the manager lets go of
// the context, and the context itself is destroyed last.
void UiMovieView::Close() {
  context.RemoveFrameListener(this);
  ReleaseEventHandlers(layerHandlers);
  raisedDirty = false;
  raisedElements.clear();
  auto& map = ViewMap();
  if (const auto it = map.find(&context); it != map.end() && it->second == this) map.erase(it);
  if (UiManager* manager = GetUiManager()) {
    // The lock covers the list and both pointers together. If either pointer kept this context,
    // the manager would be left with one that is destroyed a few lines further down.
    MutexLock hold(manager->ViewLock());
    manager->DeactivateView(&context);
    if (manager->focusedView == &context) manager->focusedView = nullptr;
    if (manager->defaultView == &context) manager->defaultView = nullptr;
  }
  context.Destroy();
}

// Sets focusedView and leaves defaultView as it is; Close clears whichever of the two still names
// this context.
void UiMovieView::MakeDefault() {
  if (UiManager* manager = GetUiManager()) manager->focusedView = &context;
}

// ---------------------------------------------------------------------------
// Resources

// The continuations hold the promise (and the batch), nothing of the view:
// a view that held its own pending loads would keep itself alive.
ScriptRef UiMovieView::LoadResource(const EngineString& path, bool flag) {
  ScriptRef promise;
  NewScriptPromise(&promise);
  AsyncResult* result = context.RequestMovie(NormalisedResource(path), flag);
  result->Then([promise, result](int32_t code, const EngineString& text, void*) {
    // A held pointer counts as success, and the promise resolves with an empty value: scripts
    // learn that the movie is there but do not receive it. Any other state rejects with the
    // request's code and text.
    if (result->GetState() == AsyncResult::HoldsPointer) {
      ResolveScriptPromise(promise, ScriptValue());
    } else {
      RejectScriptPromise(promise, code, text.View());
    }
  });
  // Gives back the reference that came with the request, after the callback was attached.
  result->Release();
  // Cancelling the promise drops the request (which rejects it with 0).
  SetScriptPromiseCanceller(promise, [anchor = context.Anchor(), name = NormalisedResource(path)] {
    if (UiView* view = *anchor) view->CancelMovie(name);
    return true;
  });
  return promise;
}

// No paths give an empty reference, not a resolved promise, so callers have to test for it. A
// single path needs no batch.
ScriptRef UiMovieView::LoadResources(const std::vector<EngineString>& paths, bool flag) {
  if (paths.empty()) return ScriptRef();
  if (paths.size() == 1) return LoadResource(paths[0], flag);
  return StartBatch(paths, flag);
}

ScriptRef UiMovieView::StartBatch(const std::vector<EngineString>& paths, bool wait) {
  // Repeats the test of LoadResources for a direct call with one path.
  if (paths.size() == 1) return LoadResource(paths[0], wait);
  std::vector<EngineString> names;
  names.reserve(paths.size());
  for (const EngineString& path : paths) names.push_back(NormalisedResource(path));
  // The deleter turns the end of the shared pointer into a Release of the batch's own count. The
  // callback and the canceller below both hold a copy, so the batch lives while either of them
  // does.
  const std::shared_ptr<UiLoadBatch> batch(UiLoadBatch::Create(&context, names),
                                           [](UiLoadBatch* b) { b->Release(); });
  if (wait) batch->Wait();
  ScriptRef promise;
  NewScriptPromise(&promise);
  AsyncResult* result = batch->Result();
  result->Then([promise, batch, result](int32_t code, const EngineString& text, void*) {
    if (result->GetState() == AsyncResult::HoldsPointer) {
      ResolveScriptPromise(promise, ScriptValue());
    } else {
      RejectScriptPromise(promise, code, text.View());
    }
  });
  // Cancelling the promise fails the batch with code 0, which drops its
  // requests; the promise goes with its canceller once it settled.
  SetScriptPromiseCanceller(promise, [batch] {
    batch->Fail(0, UiLoadBatch::CancelText);
    return false;
  });
  return promise;
}

void UiMovieView::UnloadResource(const EngineString& path) { context.CancelMovie(NormalisedResource(path)); }

// ---------------------------------------------------------------------------
// Keys, clock, points

void UiMovieView::SendKeyEvent(int32_t code, int32_t type) {
  if (!IsOpen()) return;
  UiKeyEvent event;
  event.kind = static_cast<uint32_t>(type);
  event.keyCode = static_cast<uint32_t>(code);
  // Copied again before the key is handled, so this key follows the present setting even if the
  // context's flag had changed.
  context.tabNavigation = passTabKey;
  context.HandleKeyEvent(event);
}

void UiMovieView::Advance(float dt) {
  // Copied before the step, so a change of fitToUiSize counts from this advance on.
  context.followsDisplaySettings = fitToUiSize;
  context.Advance(dt, 1, true);
}

// The movie's own area starts at (0, 0) and the visible one lies a margin further out, hence the
// minus sign: margins of 40 and 0 give (-40, 0).
void UiMovieView::GetVisibleOrigin(float (&out)[2]) const {
  out[0] = -context.GetMarginX(2);
  out[1] = -context.GetMarginY(2);
}

// Adds the margin to the movie's size. A width of 1280 with a margin of 40 ends at 1320, and
// together with an origin of -40 the visible width is 1360.
void UiMovieView::GetVisibleEnd(float (&out)[2]) const {
  out[0] = static_cast<float>(context.MovieSize()[0]) + context.GetMarginX(2);
  out[1] = static_cast<float>(context.MovieSize()[1]) + context.GetMarginY(2);
}

// Returns early only when both values are unchanged. Both are stored before the walk, which hands
// down just the input switch, so code that asks the view during the walk finds the new pair.
void UiMovieView::SetActiveOverride(bool input, bool active) {
  if ((inputSwitch != 0) == input && (activeValue != 0) == active) return;
  inputSwitch = input ? 1 : 0;
  activeValue = active ? 1 : 0;
  if (IsOpen()) FollowContext(context.RootValue(), input, 0);
}

void UiMovieView::RefreshTexts() {
  if (IsOpen()) RefreshBelow(context.RootValue(), 0);
}

void UiMovieView::SetPlaying(bool value) {
  // A closed view drops the call without storing the value, unlike the root and layer settings
  // below.
  if (!IsOpen() || (playing != 0) == value) return;
  playing = value ? 1 : 0;
  context.Movie()->SetPlaying(value);
}

void UiMovieView::Step() {
  if (!IsOpen()) return;
  UiMovie* movie = context.Movie();
  // A paused movie is set playing just for the Playback call and paused again after it. The
  // playing field is not changed, so the view goes on reporting its own state.
  if (playing == 0) movie->SetPlaying(true);
  movie->Playback(2);
  if (playing == 0) movie->SetPlaying(false);
}

// ---------------------------------------------------------------------------
// Settings

void UiMovieView::SetBackdrop(ScriptObject* object) {
  backdrop = ScriptRef(object);
  if (!IsOpen()) return;
  // The movie's focus manager takes the parameters.
  const UiValue& focus = context.FocusManager();
  // Clearing has a method of its own, because three zeros would still set a backdrop, one with
  // value 0 and no offset.
  if (object == nullptr || object->IsDestroyed()) {
    focus.Invoke(UiMovieViewNames::BackdropClear, nullptr, nullptr, 0);
    return;
  }
  // A backdrop record gives its value and its 2-float offset; what it does
  // not hold (or any other object) reads as zero.
  float values[3] = {0, 0, 0};
  if (const UiFloatObjectRecord* record = UiFloatObjectRecordOf(object)) {
    values[0] = record->value;
    float offset[2];
    // An offset a script made no finite number reads as zero, as a missing
    // one: the movie would place the backdrop at no position.
    if (ReadFiniteScriptVector2(record->object, offset)) {
      values[1] = offset[0];
      values[2] = offset[1];
    }
  }
  // The order is value, then x, then y: a record with value 5 and offset (10, 20) sends 5, 10, 20,
  // and an object of another kind sends three zeros.
  const UiValue args[3] = {UiValue::Number(values[0]), UiValue::Number(values[1]), UiValue::Number(values[2])};
  focus.Invoke(UiMovieViewNames::Backdrop, nullptr, args, 3);
}

// The first flag lives behind two methods of the view's fourth bound value,
// the second in a member of its fifth.
bool UiMovieView::GetRootFlag() const {
  // A closed view answers true and not the stored flag. The stored flag counts only when the movie
  // is open but its value is undefined; a failed query or a result that is no boolean reads as
  // true again.
  if (!IsOpen()) return true;
  const UiValue& holder = context.BoundValue(3).value;
  if (!UiValue::IsDefined(holder)) return rootFlag != 0;
  UiValue result;
  if (!holder.Invoke(UiMovieViewNames::RootFlagQuery, &result, nullptr, 0) || result.Code() != UiBool) return true;
  return result.data.b;
}

void UiMovieView::SetRootFlag(bool value) {
  rootFlag = value ? 1 : 0;
  if (!IsOpen()) return;
  const UiValue& holder = context.BoundValue(3).value;
  if (!UiValue::IsDefined(holder)) return;
  const UiValue argument = UiValue::Bool(value);
  holder.Invoke(UiMovieViewNames::RootFlag, nullptr, &argument, 1);
}

// Here the stored flag also answers for a closed view. Once the movie's value is defined, a
// missing member or one that is no boolean reads as false.
bool UiMovieView::GetLayerFlag() const {
  const UiValue* holder = IsOpen() ? &context.BoundValue(4).value : nullptr;
  if (holder == nullptr || !UiValue::IsDefined(*holder)) return layerFlag != 0;
  UiValue member;
  return holder->GetMember(UiMovieViewNames::LayerFlag, &member) && member.Code() == UiBool && member.data.b;
}

void UiMovieView::SetLayerFlag(bool value) {
  layerFlag = value ? 1 : 0;
  if (!IsOpen()) return;
  const UiValue& holder = context.BoundValue(4).value;
  if (UiValue::IsDefined(holder)) holder.SetMember(UiMovieViewNames::LayerFlag, UiValue::Bool(value));
}

// The object is stored even if its numbers cannot be sent. In that case the root keeps the ones it
// had.
void UiMovieView::SetLayerVector(ScriptObject* object) {
  layerVector = ScriptRef(object);
  if (!IsOpen()) return;
  // The view's root display object takes the three numbers.
  const UiValue& root = context.RootValue();
  Float3 vector;
  // A vector a script made no finite number is not sent: the root would
  // take it into its placement of everything drawn under it.
  if (!root.IsLive() || !script::ReadFiniteVector(layerVector, &vector)) return;
  const float values[3] = {vector.x, vector.y, vector.z};
  SetXyzMembers(values, root);
}

void UiMovieView::SetPassTabKey(bool value) {
  passTabKey = value ? 1 : 0;
  // Goes to the context at once, open or not, and Open copies it again after the load.
  context.tabNavigation = passTabKey;
}

void UiMovieView::SetAutoUpdate(bool value) {
  autoUpdate = value ? 1 : 0;
  context.autoUpdate = autoUpdate;
}

// ---------------------------------------------------------------------------
// Raised elements and hits

void UiMovieView::AddRaised(UiElement* element) {
  if (element == nullptr) return;
  // An element that is raised again moves to the end of the list, which is the top place, and is
  // not listed twice: raising A in [A, B, C] gives [B, C, A].
  auto it = std::find(raisedElements.begin(), raisedElements.end(), element);
  if (it != raisedElements.end()) raisedElements.erase(it);
  raisedElements.push_back(element);
  const UiValue overlay = Overlay();
  // An element that is already on the overlay is not added again. Without a live overlay it is
  // still listed as raised.
  if (overlay.IsLive() && !SameParent(element->displayValue, overlay)) {
    overlay.Invoke("addChild", nullptr, &element->displayValue, 1);
  }
  // Only a mark, so raising ten elements in one frame leads to one reorder in FramePost.
  raisedDirty = true;
}

void UiMovieView::RemoveRaised(UiElement* element) {
  auto it = std::find(raisedElements.begin(), raisedElements.end(), element);
  // An element that was not raised keeps its parent. Null ends here too, since AddRaised lists
  // none.
  if (it == raisedElements.end()) return;
  raisedElements.erase(it);
  const UiValue overlay = Overlay();
  if (overlay.IsLive() && SameParent(element->displayValue, overlay)) {
    // The element goes under the root and not back to the parent it had before it was raised,
    // which is not recorded. One that has already left the overlay stays where it is.
    context.RootValue().Invoke("addChild", nullptr, &element->displayValue, 1);
  }
  // With nothing raised, order events no longer matter, so the listener goes and the mark is
  // cleared with it.
  if (raisedElements.empty()) {
    DropReorderListener();
  } else {
    raisedDirty = true;
  }
}

void UiMovieView::FramePost(float) {
  if (!raisedDirty) return;
  // Cleared before the work, so a mark set by an order event during the moves is kept for the next
  // frame.
  raisedDirty = false;
  ReorderTracked();
}

void UiMovieView::EnsureReorderListener() {
  // A filled handler list means that the listener is already there, so calling this on each
  // reorder does not register it twice.
  if (!layerHandlers.empty() || !IsOpen()) return;
  // The handler only sets the mark. The moves then happen in FramePost and not inside the movie's
  // event.
  AddValueEventHandler(layerHandlers, context.Movie(), Overlay(), UiEventNames::LayerOrder,
                       UiHandlerRegistration::Method, [](void* owner, const UiValue*, uint32_t) {
                         static_cast<UiMovieView*>(owner)->raisedDirty = true;
                       },
                       this);
}

void UiMovieView::DropReorderListener() {
  ReleaseEventHandlers(layerHandlers);
  raisedDirty = false;
}

void UiMovieView::ReorderTracked() {
  if (raisedElements.empty()) return;
  EnsureReorderListener();
  const UiValue overlay = Overlay();
  if (!overlay.IsLive()) return;
  UiValue count;
  const int32_t n = overlay.GetMember(UiMovieViewNames::ChildCount, &count) && count.Code() == UiInt ? count.data.i : 0;
  const auto length = static_cast<int32_t>(raisedElements.size());
  // With fewer children than raised elements the lowest index, n - length, would be negative, so
  // nothing is moved. A count that is missing or no integer was read as 0 and ends here too.
  if (n < length) return;
  // The last raised element gets the highest index, the others below it.
  for (int32_t i = 0; i < length; ++i) {
    // With five children and raised elements [A, B, C], C goes to index 4, B to 3 and A to 2,
    // which leaves 0 and 1 to the other two children.
    const UiValue args[2] = {raisedElements[static_cast<size_t>(length - 1 - i)]->displayValue, UiValue::Int(n - 1 - i)};
    overlay.Invoke(UiMovieViewNames::PlaceChild, nullptr, args, 2);
  }
}

ScriptRef UiMovieView::HitTestElements(float x, float y, bool chainOrder, bool checked) const {
  ScriptRef array;
  NewScriptArray(&array, ScriptType::Object("UiElement"));
  ScriptArrayPayload* payload = GetScriptArray(array);
  for (UiElement* element : ElementsAt(x, y, chainOrder, checked)) {
    ScriptObject* object = element->GetScriptObject();
    // Elements without a live script object are left out, so the array can be shorter than the
    // native list. With no hits it is an empty array.
    if (payload != nullptr && object != nullptr) payload->PushBack(ScriptValue::FromObject(object));
  }
  return array;
}

namespace {

// Puts the event into the VM's queue instead of calling the script here. False means that the VM,
// the table or the element was missing, and then nothing was posted.
bool PostTextMember(const UiMovieView* view, uint32_t member, UiElement* element, const EngineString& text) {
  ScriptObject* self = view->GetScriptObject();
  ScriptVm* vm = ScriptVmOf(self);
  ScriptBindingTable* table = GetUiMovieViewTable();
  if (vm == nullptr || table == nullptr || element == nullptr) return false;
  return PostScriptEventObjectString(&vm->EventQueue(), self, table->MemberHandleOf(member),
                                     element->GetScriptObject(), text.View());
}

}  // namespace

bool UiMovieView::PostTextChanged(UiElement* element, const EngineString& text) {
  return PostTextMember(this, TextEditedMember, element, text);
}
bool UiMovieView::PostTextCommitted(UiElement* element, const EngineString& text) {
  return PostTextMember(this, TextCommittedMember, element, text);
}
// Takes the same way as the text events but carries neither element nor text.
bool UiMovieView::PostElementEvent() {
  ScriptObject* self = GetScriptObject();
  ScriptVm* vm = ScriptVmOf(self);
  ScriptBindingTable* table = GetUiMovieViewTable();
  if (vm == nullptr || table == nullptr) return false;
  return PostScriptEvent(&vm->EventQueue(), self, table->MemberHandleOf(NotificationMember));
}

bool UiMovieView::HitTest(float x, float y, std::vector<UiElement*>* list, bool chainOrder, bool checked) const {
  // Cleared before the first early return, so a closed view or a failed call leaves an empty list
  // and not the results of an earlier test.
  if (list != nullptr) list->clear();
  if (!IsOpen()) return false;
  const UiValue args[2] = {UiValue::Number(x), UiValue::Number(y)};
  UiValue hits;
  if (!Root().Invoke(UiMovieViewNames::HitTest, &hits, args, 2)) return false;
  // Limits the work for a very long result from the movie. A size of 0 or less skips the loop.
  const int32_t count = std::min(hits.GetArraySize(), UiMovieLimits::MaxNodes);
  bool found = false;
  for (int32_t i = 0; i < count; ++i) {
    UiValue hit;
    if (!hits.GetArrayElement(i, &hit) || !UiValue::IsDefined(hit)) continue;
    // The full walk is needed as soon as either option is set; the simple one takes neither.
    const bool matched = chainOrder || checked ? CollectElementChain(hit, list, chainOrder, checked)
                                               : CollectElementChainSimple(hit, list);
    found = found || matched;
    // Without a list the first match settles the answer. With one, the loop goes on so that the
    // later hits add their elements too.
    if (found && list == nullptr) return true;
  }
  return found;
}

// An empty result can mean a closed view, a failed call or no hit; callers who must tell no hit
// from a closed view have to ask IsOpen.
std::vector<UiElement*> UiMovieView::ElementsAt(float x, float y, bool chainOrder, bool checked) const {
  UiElementList list;
  HitTest(x, y, &list, chainOrder, checked);
  return list;
}

}  // namespace engine
