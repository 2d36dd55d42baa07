#pragma once
// Event handlers: the native function objects an element (or a movie view,
// for a stand-alone movie value) hands its movie. Each handler is turned
// into a function value of the movie and registered with a display object
// under an event name, either through the object's add-handler method or by
// storing the function as the object's member of that name. When the movie
// calls the function, the handler's call operation acts on its target.
//
// Handlers are counted runtime objects: the owner's array holds one count,
// the function value another (so a call arriving while the owner drops its
// count still finds the handler). An element's teardown detaches each
// handler, cuts it off from the element and releases it: a function value
// the movie keeps past that point calls nothing.
#include <cstdint>
#include <vector>

#include <string_view>

#include "platform/uimovie/ui_movie_runtime.h"
#include "ui/ui_view.h"

namespace engine {

class UiElement;
struct ScriptBindingTable;

// Event names are constants of the module. The same constant can sit at
// different addresses in the program and in a library, so names are equal
// by pointer or, failing that, by text.
using UiEventName = const char*;
bool SameEventName(UiEventName a, UiEventName b);

// The movie-side names handlers use; the movies define them.
struct UiEventNames {
  static constexpr const char* AddHandlerMethodName = "addEventListener";
  static constexpr const char* RemoveHandlerMethodName = "removeEventListener";
  static constexpr const char* FocusIn = "focusIn";
  static constexpr const char* FocusOut = "focusOut";
  static constexpr const char* ElementEvent = "elementEvent";
  static constexpr const char* LayerOrder = "layerOrderChanged";
  // Members of the event object the call operations read.
  static constexpr const char* IndexMember = "index";
  static constexpr const char* ButtonMember = "button";
  static constexpr const char* TextMember = "text";
  static constexpr const char* NumberMember = "value";
  static constexpr const char* ElementIntMember = "data";
};

enum class UiHandlerRegistration : uint8_t { Method, Member };

// The result value of the movie's call that a handler is running for; null
// outside a call or when the movie asks for no result. A handler that
// answers the movie writes it.
UiValue* CurrentUiEventResult();

class UiEventHandler : public UiBoundListener {
 public:
  void Attach() { attached = true; AttachImpl(); }
  // Undoes the registration and empties the function value.
  void Detach() override { DetachImpl(); attached = false; }
  UiEventName GetEventName() const { return eventName; }
  // Delivers a call of the function value (what the movie's call does).
  virtual void Call(const UiValue* args, uint32_t count) = 0;

  bool attached = false;
  UiEventName eventName = nullptr;
  UiHandlerRegistration registration = UiHandlerRegistration::Method;
  UiValue functionValue;

 protected:
  virtual void AttachImpl() {}
  virtual void DetachImpl() {}
  // A new function value of the movie that calls this handler.
  UiValue MakeFunction(UiMovie* movie);
};

// A handler bound to a UiElement: its movie value receives the registration,
// its display context supplies the movie, and the call operation acts on the
// target (the same element).
class UiElementEventHandler : public UiEventHandler {
 public:
  using CallOperation = void (*)(UiElement* target, const UiValue* args, uint32_t count);
  UiElementEventHandler(UiEventName name, UiElement* element, UiHandlerRegistration how, CallOperation call);

  void Call(const UiValue* args, uint32_t count) override;
  // Lets go of the function value without a movie call.
  void ReleaseFunction();
  // The owner is going: later calls do nothing.
  void Orphan() { element = nullptr; target = nullptr; }

  UiElement* element = nullptr;  // not counted
  UiElement* target = nullptr;   // not counted
  CallOperation call = nullptr;

 private:
  void AttachImpl() override;
  void DetachImpl() override;
};
// The element-bound handler under its other name.
using UiEventListener = UiElementEventHandler;

// A handler bound to a stand-alone movie value (a view's layer value).
class UiValueEventHandler : public UiEventHandler {
 public:
  using CallOperation = void (*)(void* owner, const UiValue* args, uint32_t count);
  UiValueEventHandler(UiMovie* movie, const UiValue& target, UiEventName name, UiHandlerRegistration how,
                      CallOperation call, void* owner);

  void Call(const UiValue* args, uint32_t count) override;
  void Orphan() { owner = nullptr; }

  UiRef<UiMovie> movie;
  UiValue targetValue;
  CallOperation call = nullptr;
  void* owner = nullptr;

 private:
  void AttachImpl() override;
  void DetachImpl() override;
};

// An owner's handlers: one count each.
using UiEventHandlerList = std::vector<UiEventHandler*>;

// Whether a handler of the name is in the list (by pointer).
bool FindEventHandler(const UiEventHandlerList& handlers, UiEventName name);
// Creates, attaches and appends an element-bound handler unless one of the
// name is there; the new handler or null.
UiElementEventHandler* AddElementEventHandler(UiEventHandlerList& handlers, UiElement* element, UiEventName name,
                                              UiHandlerRegistration how, UiElementEventHandler::CallOperation call);
// The same for a value-bound handler.
UiValueEventHandler* AddValueEventHandler(UiEventHandlerList& handlers, UiMovie* movie, const UiValue& target,
                                          UiEventName name, UiHandlerRegistration how,
                                          UiValueEventHandler::CallOperation call, void* owner);
// Teardown: every handler in order is detached, cut off from its owner and
// released; the list is empty afterwards.
void ReleaseEventHandlers(UiEventHandlerList& handlers);

// What the call operations read from the event object (the first argument):
// an int member (the fallback when missing or of another type), a text (empty
// when not a string), a number (the fallback when not a number).
int32_t ReadEventInt(const UiValue* args, uint32_t count, const char* member, int32_t fallback);
EngineString ReadEventText(const UiValue* args, uint32_t count, const char* member);
double ReadEventNumber(const UiValue* args, uint32_t count, const char* member, double fallback);
// The number as a script float: one that no float holds (NaN, infinite,
// past the float's range) reads as the fallback, as one that is not a
// number does, so a movie's value never reaches a script non-finite.
float ReadEventFloat(const UiValue* args, uint32_t count, const char* member, float fallback);

// Posts a deferred call of a script member of the target's script object
// (null when it is gone: the queue drops it) on the script event queue; the
// handle is read from the class's table now. False when nothing was queued.
bool PostElementEvent(UiElement* target, ScriptBindingTable* table, uint32_t member);
bool PostElementEventInt(UiElement* target, ScriptBindingTable* table, uint32_t member, int32_t value);
bool PostElementEventString(UiElement* target, ScriptBindingTable* table, uint32_t member, std::string_view text);

}  // namespace engine
