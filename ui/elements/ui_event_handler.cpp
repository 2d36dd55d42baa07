/*
 * Connects events of a movie to native callbacks and passes element events on to scripts. A
 * handler wraps itself in a movie function and puts it on its target, either through the
 * add-handler method or as a member named after the event; when the movie calls the function, Call
 * forwards the arguments to the stored callback. An owner's list holds one handler per event name
 * and gives them all up through ReleaseEventHandlers. Callbacks can read event members with
 * fallbacks and post script events to the queue of the target's VM.
 */
#include "ui/elements/ui_event_handler.h"

#include <cstring>

#include "engine/math.h"
#include "engine/script/binding_table.h"
#include "platform/scriptvm/script_vm.h"
#include "script/events/script_events.h"
#include "ui/elements/ui_element.h"

namespace engine {

namespace {

// The movie of an element's display context; the display object's own when
// the element has no context (an element attached by hand).
UiMovie* MovieOf(const UiElement* element) {
  if (element == nullptr) return nullptr;
  // A context without a movie counts as no context, so the node's own movie is used then too.
  if (UiView* view = element->GetDisplayContext(); view != nullptr && view->Movie() != nullptr) return view->Movie();
  UiNode* node = element->displayValue.Node();
  return node != nullptr ? node->movie : nullptr;
}

// The event name as a string that only points at the constant.
UiValue NamePointer(UiEventName name) {
  UiValue value;
  // The characters must outlive the value, so this suits constant event names and not text built
  // on the spot.
  UiValue::AssignStringPointer(&value, name);
  return value;
}

void InvokeRegistration(const UiValue& target, const char* method, const UiValue& name, const UiValue& function) {
  const UiValue args[2] = {name, function};
  UiValue result;
  target.Invoke(method, &result, args, 2);
}

// Releases a managed function value and leaves the type given.
void ClearFunction(UiValue& value, uint32_t type) {
  // The type is set after the release, so the value no longer passes for a function. Element
  // handlers leave UiNull; value handlers leave UiUndefined, which their DetachImpl tests for.
  value.Release();
  value.type = type;
}

}  // namespace

namespace {
// One slot per thread, set only while a handler's function is running.
thread_local UiValue* t_eventResult = nullptr;
}  // namespace

UiValue* CurrentUiEventResult() { return t_eventResult; }

UiValue UiEventHandler::MakeFunction(UiMovie* movie) {
  if (movie == nullptr) return UiValue();
  // The lambda keeps a count on the handler, so the handler lives as long as the movie holds the
  // function. As the handler also holds the function in functionValue, the two keep each other
  // alive until that value is cleared.
  UiRef<UiEventHandler> self = UiRef<UiEventHandler>::Retain(this);
  return movie->CreateFunction(UiFunction([self](UiMovie*, const UiValue*, UiValue* out, const UiValue* args,
                                                 uint32_t count) {
    // Kept for nested calls: a handler may make the movie call another.
    UiValue* const outer = t_eventResult;
    // If a handler with result A makes the movie call a second one with result B,
    // CurrentUiEventResult gives B during the inner call and A again after it.
    t_eventResult = out;
    self->Call(args, count);
    t_eventResult = outer;
    return true;
  }));
}

// ---------------------------------------------------------------------------
// Element-bound

UiElementEventHandler::UiElementEventHandler(UiEventName name, UiElement* element, UiHandlerRegistration how,
                                             CallOperation call)
    : element(element), target(element), call(call) {
  // Only the pointer to the name is stored, so the name must outlive the handler.
  eventName = name;
  registration = how;
}

void UiElementEventHandler::Call(const UiValue* args, uint32_t count) {
  // The movie may still hold the function after the owner has let go; with a null target such a
  // call does nothing.
  if (target != nullptr && call != nullptr) call(target, args, count);
}

void UiElementEventHandler::AttachImpl() {
  if (element == nullptr) return;
  const UiValue& display = element->displayValue;
  if (registration == UiHandlerRegistration::Method) {
    functionValue = MakeFunction(MovieOf(element));
    InvokeRegistration(display, UiEventNames::AddHandlerMethodName, NamePointer(eventName), functionValue);
    return;
  }
  display.GetMember(eventName, &functionValue);
  // Only an undefined or null member is replaced. Anything else stays in place and is kept in
  // functionValue, and this handler's own function is then not installed.
  if (functionValue.Code() <= UiNull) {
    functionValue = MakeFunction(MovieOf(element));
    display.SetMember(eventName, functionValue);
  }
}

void UiElementEventHandler::DetachImpl() {
  if (element == nullptr) {
    ClearFunction(functionValue, UiNull);
    return;
  }
  const UiValue& display = element->displayValue;
  if (registration == UiHandlerRegistration::Method) {
    // The remove call goes out whether or not a function is held.
    UiMovie* movie = MovieOf(element);
    const UiValue name = movie != nullptr ? movie->CreateString(eventName) : UiValue::String(eventName);
    InvokeRegistration(display, UiEventNames::RemoveHandlerMethodName, name, functionValue);
  } else if (functionValue.type != UiUndefined) {
    // Clears the member also when it was there before the handler.
    display.SetMember(eventName, UiValue());
  }
  // Cleared last because the remove call above passes the function. This also ends the handler's
  // hold on it.
  ClearFunction(functionValue, UiNull);
}

void UiElementEventHandler::ReleaseFunction() {
  // Lets go of the function without a remove call or a member write, so the display object is not
  // touched.
  ClearFunction(functionValue, UiNull);
  attached = false;
}

// ---------------------------------------------------------------------------
// Value-bound

UiValueEventHandler::UiValueEventHandler(UiMovie* movie, const UiValue& target, UiEventName name,
                                         UiHandlerRegistration how, CallOperation call, void* owner)
    : movie(UiRef<UiMovie>::Retain(movie)), targetValue(target), call(call), owner(owner) {
  eventName = name;
  registration = how;
}

void UiValueEventHandler::Call(const UiValue* args, uint32_t count) {
  if (owner != nullptr && call != nullptr) call(owner, args, count);
}

void UiValueEventHandler::AttachImpl() {
  // An undefined or null target has nothing to attach to.
  if (targetValue.Code() < UiBool) return;
  if (registration == UiHandlerRegistration::Method) {
    functionValue = MakeFunction(movie.Get());
    InvokeRegistration(targetValue, UiEventNames::AddHandlerMethodName, NamePointer(eventName), functionValue);
    return;
  }
  // A member the object does not have at all is left alone.
  if (!targetValue.GetMember(eventName, &functionValue) || functionValue.Code() > UiNull) return;
  functionValue = MakeFunction(movie.Get());
  targetValue.SetMember(eventName, functionValue);
}

void UiValueEventHandler::DetachImpl() {
  // Undefined means that nothing was stored or that it was already cleared, so a repeated detach
  // does nothing.
  if (functionValue.type == UiUndefined) return;
  if (registration == UiHandlerRegistration::Method) {
    InvokeRegistration(targetValue, UiEventNames::RemoveHandlerMethodName, NamePointer(eventName), functionValue);
    ClearFunction(functionValue, UiUndefined);
    return;
  }
  // Cleared before the write on purpose: functionValue is then the undefined value that the next
  // line stores in the member.
  ClearFunction(functionValue, UiUndefined);
  targetValue.SetMember(eventName, functionValue);
}

// ---------------------------------------------------------------------------
// Owner lists

bool SameEventName(UiEventName a, UiEventName b) {
  // The pointer test settles the same constant and two nulls; a single null never reaches strcmp.
  // Equal text at different addresses also counts as the same name.
  return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

bool FindEventHandler(const UiEventHandlerList& handlers, UiEventName name) {
  for (const UiEventHandler* handler : handlers) {
    if (SameEventName(handler->GetEventName(), name)) return true;
  }
  return false;
}

UiElementEventHandler* AddElementEventHandler(UiEventHandlerList& handlers, UiElement* element, UiEventName name,
                                              UiHandlerRegistration how, UiElementEventHandler::CallOperation call) {
  // A second handler for a name is refused with null, and the first keeps its callback.
  if (FindEventHandler(handlers, name)) return nullptr;
  auto* handler = new UiElementEventHandler(name, element, how, call);
  handler->Attach();
  handlers.push_back(handler);  // the creation count passes to the list
  return handler;
}

UiValueEventHandler* AddValueEventHandler(UiEventHandlerList& handlers, UiMovie* movie, const UiValue& target,
                                          UiEventName name, UiHandlerRegistration how,
                                          UiValueEventHandler::CallOperation call, void* owner) {
  // The check looks at the name and not at the target, so two targets in one list cannot both
  // handle the same event.
  if (FindEventHandler(handlers, name)) return nullptr;
  auto* handler = new UiValueEventHandler(movie, target, name, how, call, owner);
  handler->Attach();
  handlers.push_back(handler);
  return handler;
}

void ReleaseEventHandlers(UiEventHandlerList& handlers) {
  UiEventHandlerList taken;
  // The owner's list is empty before the first detach, so code that reaches the list during the
  // loop cannot disturb the iteration.
  taken.swap(handlers);
  for (UiEventHandler* handler : taken) {
    // Detaching comes first because it still needs the element or target, and the release comes
    // last because it may destroy the handler.
    handler->Detach();
    if (auto* e = dynamic_cast<UiElementEventHandler*>(handler)) e->Orphan();
    if (auto* v = dynamic_cast<UiValueEventHandler*>(handler)) v->Orphan();
    handler->Release();
  }
}

// ---------------------------------------------------------------------------
// Event members

namespace {
bool ReadMember(const UiValue* args, uint32_t count, const char* member, UiValue* out) {
  // Event data is read from the first argument; a call without arguments counts as a missing
  // member.
  return count > 0 && args != nullptr && args[0].GetMember(member, out);
}
}  // namespace

int32_t ReadEventInt(const UiValue* args, uint32_t count, const char* member, int32_t fallback) {
  UiValue value;
  if (!ReadMember(args, count, member, &value)) return fallback;
  if (value.Code() == UiInt) return value.data.i;
  // Values above the signed range wrap: 4294967295 becomes -1. A floating-point number is not
  // converted and gives the fallback.
  if (value.Code() == UiUInt) return static_cast<int32_t>(value.data.u);
  return fallback;
}

EngineString ReadEventText(const UiValue* args, uint32_t count, const char* member) {
  UiValue value;
  // A missing member and one that is not a string both give an empty string, which the caller
  // cannot tell from empty text.
  if (!ReadMember(args, count, member, &value) || value.Code() != UiString) return EngineString();
  return EngineString(value.Text());
}

double ReadEventNumber(const UiValue* args, uint32_t count, const char* member, double fallback) {
  UiValue value;
  if (!ReadMember(args, count, member, &value)) return fallback;
  const uint32_t code = value.Code();
  return code == UiInt || code == UiUInt || code == UiNumber ? value.AsNumber() : fallback;
}

float ReadEventFloat(const UiValue* args, uint32_t count, const char* member, float fallback) {
  float value = fallback;
  // A number that does not fit a finite float gives the fallback, such as 1e300 against a largest
  // float of about 3.4e38.
  if (!NarrowToFiniteFloat(ReadEventNumber(args, count, member, fallback), &value)) value = fallback;
  return value;
}

// ---------------------------------------------------------------------------
// Posts

namespace {
struct ElementPost {
  ScriptEventQueue* queue = nullptr;
  ScriptObject* object = nullptr;
  uint32_t handle = InvalidMemberHandle;
};
// Gathers what a post needs. On false the post may be partly filled, so callers must not use it.
bool Prepare(UiElement* target, ScriptBindingTable* table, uint32_t member, ElementPost* post) {
  if (target == nullptr || table == nullptr) return false;
  post->object = target->GetScriptObject();
  ScriptVm* vm = ScriptVmOf(post->object);
  if (vm == nullptr) return false;
  post->queue = &vm->EventQueue();
  post->handle = table->MemberHandleOf(member);
  return true;
}
}  // namespace

bool PostElementEvent(UiElement* target, ScriptBindingTable* table, uint32_t member) {
  ElementPost p;
  // The && posts only after Prepare succeeded; false means that either step failed.
  return Prepare(target, table, member, &p) && PostScriptEvent(p.queue, p.object, p.handle);
}

bool PostElementEventInt(UiElement* target, ScriptBindingTable* table, uint32_t member, int32_t value) {
  ElementPost p;
  return Prepare(target, table, member, &p) && PostScriptEventInt(p.queue, p.object, p.handle, value);
}

bool PostElementEventString(UiElement* target, ScriptBindingTable* table, uint32_t member, std::string_view text) {
  ElementPost p;
  return Prepare(target, table, member, &p) && PostScriptEventWithString(p.queue, p.object, p.handle, text);
}

}  // namespace engine
