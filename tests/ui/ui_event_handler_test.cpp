#include "ui/elements/ui_event_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/ui_script_fixture.h"

namespace engine {
namespace {

using testing_ui::ElementFixture;

// A display object's add and remove methods as a movie would define them:
// each call is logged and the registered functions kept by name.
struct Registrations {
  std::vector<std::string> log;
  std::vector<std::pair<std::string, UiValue>> functions;

  void Install(UiNode* node) {
    node->SetMethod(UiEventNames::AddHandlerMethodName,
                    UiFunction([this](UiMovie*, const UiValue*, UiValue*, const UiValue* args, uint32_t count) {
                      if (count != 2) return false;
                      log.push_back("add " + std::string(args[0].Text()));
                      functions.emplace_back(std::string(args[0].Text()), args[1]);
                      return true;
                    }));
    node->SetMethod(UiEventNames::RemoveHandlerMethodName,
                    UiFunction([this](UiMovie*, const UiValue*, UiValue*, const UiValue* args, uint32_t count) {
                      if (count != 2) return false;
                      log.push_back("remove " + std::string(args[0].Text()));
                      for (auto it = functions.begin(); it != functions.end(); ++it) {
                        if (it->first == args[0].Text()) {
                          functions.erase(it);
                          break;
                        }
                      }
                      return true;
                    }));
  }
  const UiValue* Find(const std::string& name) const {
    for (const auto& f : functions) {
      if (f.first == name) return &f.second;
    }
    return nullptr;
  }
};

// An element's attach registers one handler per event name, also when it
// runs twice; the movie's call posts the script member with the event's int;
// teardown removes every registration in order and a function the movie
// still holds afterwards calls nothing.
TEST_F(ElementFixture, ElementHandlersRegisterOncePostTheirMemberAndGoAtTeardown) {
  std::vector<int32_t> seen;
  ASSERT_TRUE(vm.ImplementMember(elementClass->Scope(), UiElement::IntEventMember,
                                 [&seen](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                                   seen.push_back(argc == 1 ? argv[0].AsInt() : -99);
                                   return false;
                                 }));
  Registrations reg;
  UiValue display = view.Movie()->CreateObject("MovieClip", nullptr, 0);
  reg.Install(display.Node());
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  e->Attach(display);
  e->Attach(display);
  EXPECT_EQ(reg.log, (std::vector<std::string>{"add elementEvent", "add focusIn", "add focusOut"}));
  ASSERT_EQ(e->handlers.size(), 3u);

  const UiValue* function = reg.Find(UiEventNames::ElementEvent);
  ASSERT_NE(function, nullptr);
  UiValue held = *function;  // the movie keeps a copy past the teardown
  UiValue event = view.Movie()->CreateObject("Object", nullptr, 0);
  event.SetMember(UiEventNames::ElementIntMember, UiValue::Int(7));
  EXPECT_TRUE(held.InvokeSelf(nullptr, nullptr, &event, 1));
  UiValue noInt = view.Movie()->CreateObject("Object", nullptr, 0);
  noInt.SetMember(UiEventNames::ElementIntMember, UiValue::String("x"));
  EXPECT_TRUE(held.InvokeSelf(nullptr, nullptr, &noInt, 1));
  EXPECT_TRUE(seen.empty()) << "posted, not called";
  vm.EventQueue().Pump();
  EXPECT_EQ(seen, (std::vector<int32_t>{7, 0}));

  reg.log.clear();
  ref.Reset();
  EXPECT_EQ(reg.log, (std::vector<std::string>{"remove elementEvent", "remove focusIn", "remove focusOut"}));
  EXPECT_TRUE(reg.functions.empty());
  EXPECT_TRUE(held.InvokeSelf(nullptr, nullptr, &event, 1));
  EXPECT_EQ(vm.EventQueue().Pump(), 0) << "a handler cut off from its element posts nothing";
}

void CountCall(UiElement*, const UiValue*, uint32_t) {}

// By member: an undefined member gets a new function; a member the movie
// already set is kept, and cleared to undefined by the detach; a second
// detach clears it again.
TEST_F(ElementFixture, MemberHandlersKeepAnExistingMemberAndClearItOnDetach) {
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  UiValue display = view.Movie()->CreateObject("MovieClip", nullptr, 0);
  display.SetMember("onPress", UiValue::Int(5));
  e->displayValue = display;

  UiEventHandlerList list;
  auto* fresh = AddElementEventHandler(list, e, "onRelease", UiHandlerRegistration::Member, &CountCall);
  auto* existing = AddElementEventHandler(list, e, "onPress", UiHandlerRegistration::Member, &CountCall);
  EXPECT_EQ(AddElementEventHandler(list, e, "onPress", UiHandlerRegistration::Member, &CountCall), nullptr);
  ASSERT_NE(fresh, nullptr);
  ASSERT_NE(existing, nullptr);
  UiValue member;
  ASSERT_TRUE(display.GetMember("onRelease", &member));
  EXPECT_EQ(member.Node(), fresh->functionValue.Node());
  EXPECT_EQ(existing->functionValue.Code(), UiInt);
  EXPECT_TRUE(existing->attached);

  existing->Detach();
  ASSERT_TRUE(display.GetMember("onPress", &member));
  EXPECT_EQ(member.Code(), UiUndefined);
  EXPECT_EQ(existing->functionValue.Code(), UiNull);
  EXPECT_FALSE(existing->attached);
  display.SetMember("onPress", UiValue::Int(6));
  existing->Detach();
  ASSERT_TRUE(display.GetMember("onPress", &member));
  EXPECT_EQ(member.Code(), UiUndefined) << "the null left by the first detach still counts as set";

  fresh->ReleaseFunction();
  EXPECT_FALSE(fresh->attached);
  ASSERT_TRUE(display.GetMember("onRelease", &member));
  EXPECT_NE(member.Code(), UiUndefined) << "releasing the function makes no movie call";
  ReleaseEventHandlers(list);
  EXPECT_TRUE(list.empty());
}

// A value-bound handler on a null or undefined value registers nothing
// and its detach makes no call; on an object it registers and its movie
// call reaches the owner.
TEST_F(ElementFixture, ValueHandlersNeedAnObject) {
  Registrations reg;
  UiValue layer = view.Movie()->CreateObject("MovieClip", nullptr, 0);
  reg.Install(layer.Node());
  int calls = 0;
  UiEventHandlerList list;
  auto* onInt = AddValueEventHandler(list, view.Movie(), UiValue::Null(), "a", UiHandlerRegistration::Method,
                                     [](void* owner, const UiValue*, uint32_t) { ++*static_cast<int*>(owner); },
                                     &calls);
  auto* onLayer = AddValueEventHandler(list, view.Movie(), layer, "b", UiHandlerRegistration::Method,
                                       [](void* owner, const UiValue*, uint32_t) { ++*static_cast<int*>(owner); },
                                       &calls);
  ASSERT_NE(onInt, nullptr);
  EXPECT_TRUE(onInt->attached);
  EXPECT_EQ(onInt->functionValue.Code(), UiUndefined);
  EXPECT_EQ(reg.log, (std::vector<std::string>{"add b"}));
  const UiValue* function = reg.Find("b");
  ASSERT_NE(function, nullptr);
  EXPECT_TRUE(function->InvokeSelf(nullptr, nullptr, nullptr, 0));
  EXPECT_EQ(calls, 1);
  onInt->Detach();
  EXPECT_EQ(reg.log.size(), 1u);
  EXPECT_EQ(onLayer->movie.Get(), view.Movie());
  ReleaseEventHandlers(list);
  EXPECT_EQ(reg.log, (std::vector<std::string>{"add b", "remove b"}));
  EXPECT_TRUE(reg.functions.empty());
}

// Teardown detaches each handler immediately before releasing it, in order.
TEST(UiEventHandlers, TeardownDetachesEachBeforeItsRelease) {
  struct Logged : UiEventHandler {
    Logged(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
    ~Logged() override { log->push_back("release " + name); }
    void Call(const UiValue*, uint32_t) override {}
    void DetachImpl() override { log->push_back("detach " + name); }
    std::vector<std::string>* log;
    std::string name;
  };
  std::vector<std::string> log;
  UiEventHandlerList list = {new Logged(&log, "a"), new Logged(&log, "b")};
  ReleaseEventHandlers(list);
  EXPECT_EQ(log, (std::vector<std::string>{"detach a", "release a", "detach b", "release b"}));
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace engine
