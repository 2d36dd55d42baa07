/*
 * Drives UI elements through a small script machine and movie and checks what reaches the other
 * side: display nodes, script members and the frame list. Elements are made as script objects and
 * bound to a display object by loading a symbol or attaching an existing one. Expected effects are
 * read from node fields and push counters, or from logs filled by replaced node methods and script
 * members. Killing a script object is the way a test destroys its element, while an extra native
 * reference keeps the C++ half readable afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/values/script_containers.h"
#include "tests/ui/ui_script_fixture.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/elements/ui_widget_plumbing.h"

namespace engine {
namespace {

using testing_ui::ElementFixture;

// Records the calls of one method of a node (and answers true).
void Record(UiNode* node, const char* method, std::vector<std::string>* log) {
  // The lambda keeps the bare pointers, so the name and the log must both outlive the node's use
  // of this method. The string is built at the time of the call.
  node->SetMethod(method, [method, log](UiMovie*, const UiValue*, UiValue*, const UiValue*, uint32_t) {
    log->push_back(method);
    return true;
  });
}

// An element that takes the keys it is told to.
class KeyTaker : public UiElement {
 public:
  // Counts the offer before answering, so a refused key shows up in the count as well.
  bool OfferKeyEvent(const UiKeyEvent&, const UiValue&) override {
    ++offers;
    return takes;
  }
  bool takes = false;
  int offers = 0;
};

TEST_F(ElementFixture, DestroyingAParentTellsItsLiveChildrenWhoSurviveAndRunsInOrder) {
  std::vector<std::string> log;  // outlives the elements
  ScriptRef parent = NewElement(), a = NewElement(), b = NewElement();
  UiElement* p = UiElementOf(parent.Get());
  p->Load(EngineString("Panel"));
  for (ScriptRef* child : {&a, &b}) {
    UiElementOf(child->Get())->Load(EngineString("Panel"));
    UiElementOf(child->Get())->SetParent(parent.Get());
  }
  ASSERT_EQ(p->children.size(), 2u);
  // Element classes declare the member in their scripts.
  uint64_t slot = 0;
  // The member has to exist on the class before it can be implemented; the slot number is needed
  // only as an output.
  ScriptVm::DeclareMember(elementClass->Scope(), UiElement::ParentGoneMember, &slot);
  ASSERT_TRUE(vm.ImplementMember(elementClass->Scope(), UiElement::ParentGoneMember,
                                 [&log, &a, &b](ScriptVm*, ScriptObject* self, int32_t, ScriptValue*, ScriptValue*) {
                                   // Comparing self with the held objects turns the call into a
                                   // readable entry, and a call on some other object would show as
                                   // "gone ?" and fail the comparison.
                                   log.push_back(self == a.Get() ? "gone a" : self == b.Get() ? "gone b" : "gone ?");
                                   return false;
                                 }));
  // The container (the content root) removes the display object after the
  // children heard of it; the frame list is left before everything else.
  Record(view.RootValue().Node(), UiElementNames::RemoveChild, &log);
  // Puts the parent into the frame list, so that its destruction has an entry to take out. The
  // Advance at the end of the test would run into a leftover one.
  p->StartFrameUpdates();
  vm.KillObject(b.Get());  // a dead child is not called
  // Drops whatever b's own teardown wrote, so the log below holds only what the parent's
  // destruction causes.
  log.clear();

  vm.KillObject(parent.Get());
  // The order matters as much as the content: a hears of the loss first, then the container
  // removes the parent's display object. An entry for b would make the list too long.
  EXPECT_EQ(log, (std::vector<std::string>{"gone a", UiElementNames::RemoveChild}));
  UiElement* ea = UiElementOf(a.Get());
  ASSERT_NE(ea, nullptr);  // survives
  // The child keeps its own display binding and loses only the links upward: the script reference
  // to the parent is dead and the cached parent display is cleared.
  EXPECT_TRUE(ea->IsAttached());
  EXPECT_FALSE(ea->parentElement.IsAlive());
  EXPECT_EQ(ea->parentDisplay, nullptr);
  view.Advance(0.1f, 1, true);  // the parent left the frame list
}

TEST_F(ElementFixture, TheParentGoneMemberIsCalledOnTheElementsOwnObject) {
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  EXPECT_FALSE(e->CallParentGoneMember());  // the class has no such member
  int calls = 0;
  uint64_t slot = 0;
  ScriptVm::DeclareMember(elementClass->Scope(), UiElement::ParentGoneMember, &slot);
  ASSERT_TRUE(vm.ImplementMember(elementClass->Scope(), UiElement::ParentGoneMember,
                                 [&calls, &ref](ScriptVm*, ScriptObject* self, int32_t argc, ScriptValue*, ScriptValue*) {
                                   // A right call adds 1 and a wrong one adds 100, so the single
                                   // check for 1 covers the receiver, the empty argument list and
                                   // the number of calls. A call with one argument would leave
                                   // 100, a second right call 2.
                                   calls += self == ref.Get() && argc == 0 ? 1 : 100;
                                   return false;
                                 }));
  EXPECT_TRUE(e->CallParentGoneMember());
  EXPECT_EQ(calls, 1);
  e->AddRef();  // the native half outlives its script object
  vm.KillObject(ref.Get());
  // True does not prove that the script ran: with the script object dead the answer is still true,
  // yet the count stays at 1.
  EXPECT_TRUE(e->CallParentGoneMember());
  EXPECT_EQ(calls, 1);
  // Balances the AddRef above; e must not be used after this.
  UiElement::Release(e);
}

TEST_F(ElementFixture, AnEventFindsTheElementOfItsFirstArgument) {
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  e->Load(EngineString("Panel"));
  const UiValue args[2] = {e->displayValue, UiValue::Number(1)};
  EXPECT_EQ(GetEventElement(args, 2), e);
  // The count is obeyed even though the array does hold an element's display object in front.
  EXPECT_EQ(GetEventElement(args, 0), nullptr);
  EXPECT_EQ(GetEventElement(args + 1, 1), nullptr);  // not a display object
  // A real display object made straight through the movie, with no element attached to it, so the
  // lookup has a valid node but nothing to return.
  const UiValue unbound = view.Movie()->AttachSymbol(view.RootValue(), "Panel", "bare");
  EXPECT_EQ(GetEventElement(&unbound, 1), nullptr);
}

TEST_F(ElementFixture, DestroyedElementsAreNoAncestorsAndAChildLeavesItsParent) {
  ScriptRef parent = NewElement(), child = NewElement();
  UiElement* p = UiElementOf(parent.Get());
  UiElement* c = UiElementOf(child.Get());
  p->Load(EngineString("Panel"));
  c->Load(EngineString("Panel"));
  c->SetParent(parent.Get());
  ASSERT_TRUE(c->IsDescendantOf(p));
  // Without this reference p could be gone after the kill, and the ancestor check below would be
  // handed a dangling pointer.
  p->AddRef();  // the native half outlives its script object
  vm.KillObject(parent.Get());
  EXPECT_FALSE(c->IsDescendantOf(p));
  UiElement::Release(p);

  ScriptRef other = NewElement(), kid = NewElement();
  UiElement* o = UiElementOf(other.Get());
  o->Load(EngineString("Panel"));
  UiElementOf(kid.Get())->Load(EngineString("Panel"));
  UiElementOf(kid.Get())->SetParent(other.Get());
  const UiValue kidDisplay = UiElementOf(kid.Get())->displayValue;  // held past the element
  vm.KillObject(kid.Get());
  // The kid's destruction has to undo both links: the entry in the native child list, checked
  // here, and the place in the display tree, checked on the next line.
  EXPECT_TRUE(o->children.empty());
  EXPECT_EQ(kidDisplay.Node()->parent, nullptr);  // removed from the parent's display object
}

TEST_F(ElementFixture, FrameUpdatesUseTheHandlerOrTheFrameMethod) {
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  e->Load(EngineString("Panel"));
  std::vector<double> byMethod, byHandler;
  UiNode* node = e->displayValue.Node();
  node->SetMethod(UiElementNames::FrameMethod, [&byMethod](UiMovie*, const UiValue*, UiValue*, const UiValue* args,
                                                          uint32_t count) {
    // A wrong argument count is logged as -1, which no expected list contains. The steps 0.25 and
    // 0.5 are exact in binary, so comparing them as doubles after passing a float is reliable.
    byMethod.push_back(count == 1 ? args[0].AsNumber() : -1);
    return true;
  });
  // Without a getter the handler stays undefined: nothing is called.
  e->StartFrameUpdates();
  view.Advance(0.25f, 1, true);
  EXPECT_TRUE(byMethod.empty());
  // The getter is replaced only while updates are stopped, so each run between start and stop sees
  // one kind of handler throughout.
  e->StopFrameUpdates();

  // A null handler: the frame method by name.
  node->SetMethod(UiElementNames::FrameHandlerGetter,
                  [](UiMovie*, const UiValue*, UiValue* out, const UiValue*, uint32_t) {
                    *out = UiValue::Null();
                    return true;
                  });
  e->StartFrameUpdates();
  e->StartFrameUpdates();  // once in the list
  view.Advance(0.25f, 1, true);
  // One entry after two starts shows that the second start added nothing; a double entry would
  // give 0.25 twice.
  EXPECT_EQ(byMethod, (std::vector<double>{0.25}));
  e->StopFrameUpdates();
  view.Advance(0.25f, 1, true);
  EXPECT_EQ(byMethod.size(), 1u);

  // A function handler is called itself.
  node->SetMethod(UiElementNames::FrameHandlerGetter,
                  [&byHandler](UiMovie* movie, const UiValue*, UiValue* out, const UiValue*, uint32_t) {
                    *out = movie->CreateFunction([&byHandler](UiMovie*, const UiValue*, UiValue*, const UiValue* args,
                                                              uint32_t) {
                      byHandler.push_back(args[0].AsNumber());
                      return true;
                    });
                    return true;
                  });
  e->StartFrameUpdates();
  view.Advance(0.5f, 1, true);
  EXPECT_EQ(byHandler, (std::vector<double>{0.5}));
  // The frame method is still installed on the node, so an unchanged count proves that the
  // function handler replaces it and does not run beside it.
  EXPECT_EQ(byMethod.size(), 1u);
  // The element is still in the frame list here, with no stop before the kill, so destruction
  // itself has to take it out.
  vm.KillObject(ref.Get());  // destruction leaves the list
  view.Advance(0.5f, 1, true);
  EXPECT_EQ(byHandler.size(), 1u);
}

TEST_F(ElementFixture, PathsGotosListEntriesAndMeasures) {
  ScriptRef top = NewElement(), mid = NewElement(), leaf = NewElement();
  UiElement* t = UiElementOf(top.Get());
  UiElement* m = UiElementOf(mid.Get());
  UiElement* l = UiElementOf(leaf.Get());
  t->Load(EngineString("Panel"));
  m->Load(EngineString("Panel"));
  l->Load(EngineString("Panel"));
  m->SetParent(top.Get());
  l->SetParent(mid.Get());
  t->displayName = EngineString("menu");
  m->displayName = EngineString("list");
  l->displayName = EngineString("row");
  // The path runs from the topmost ancestor down to the element, joined with dots; an element
  // without a parent gives just its own name.
  EXPECT_EQ(l->GetFullPath(), "menu.list.row");
  EXPECT_EQ(t->GetFullPath(), "menu");

  // Gotos of a root element sit between the root update hooks.
  static int begins = 0, ends = 0;
  // The counters are static because the hook lambdas capture nothing. Statics keep their values
  // when the test is repeated in one process, hence the reset.
  begins = ends = 0;
  UiElement::RootUpdateBeginHook = [] { ++begins; };
  UiElement::RootUpdateEndHook = [] { ++ends; };
  UiNode* node = t->displayValue.Node();
  node->frameCount = 10;
  // The label "open" stands for frame 4, which is where the goto by label must land.
  node->labels.emplace_back(EngineString("open"), 4);
  t->isRoot = 1;
  EXPECT_TRUE(t->GotoFrameLabel("open", false));
  EXPECT_EQ(node->currentFrame, 4);
  EXPECT_TRUE(t->GotoFrameNumber(7, true));
  EXPECT_EQ(node->currentFrame, 7);
  EXPECT_TRUE(node->playing);
  EXPECT_TRUE(t->GotoFrameLabelQuiet("open"));
  EXPECT_EQ(node->frameGotos, 3);
  // Three gotos were made but only two pairs of hooks ran: the quiet variant moves the frame
  // without calling them.
  EXPECT_EQ(begins, 2);
  EXPECT_EQ(ends, 2);
  t->isRoot = 0;
  // The hooks belong to the class, not to this element, so leaving them set would let later tests
  // call into these counters.
  UiElement::RootUpdateBeginHook = nullptr;
  UiElement::RootUpdateEndHook = nullptr;

  // List entries by name, case-blind; entries that are no objects are skipped.
  UiMovie* movie = view.Movie();
  UiValue list = movie->CreateArray();
  UiValue entry = movie->CreateObject("Object", nullptr, 0);
  entry.SetMember(UiElementNames::Name, UiValue::String("Easy"));
  // The number comes first on purpose: the search has to step over it to reach the object at index
  // 1.
  list.SetElement(0, UiValue::Int(3));
  list.SetElement(1, entry);
  t->displayValue.SetMember(UiElementNames::ListMember, list);
  // The blank in front of the asked name does not prevent the match either. The element m below
  // has no list member at all, which counts as not found.
  EXPECT_TRUE(t->HasListEntry(EngineString(" easy")));
  EXPECT_FALSE(t->HasListEntry(EngineString("hard")));
  EXPECT_FALSE(m->HasListEntry(EngineString("easy")));

  // Measures go through the view's first bound value; without it, 0.
  EXPECT_EQ(t->TextMetricA(), 0);
  UiValue measurer = movie->CreateObject("Object", nullptr, 0);
  measurer.Node()->SetMethod(UiElementNames::MeasureWidth,
                             [](UiMovie*, const UiValue*, UiValue* out, const UiValue* args, uint32_t count) {
                               *out = UiValue::Number(count == 2 ? 100 + args[1].AsNumber() : -1);
                               return true;
                             });
  view.BoundValue(0).value = measurer;
  EXPECT_EQ(t->TextMetricA(), 99);
  EXPECT_EQ(t->TextMetricA(2), 102);
  EXPECT_EQ(t->TextMetricB(), 0);  // no height function
}

TEST_F(ElementFixture, AttachKeepsThePlaceOfAnObjectTurnedInDepth) {
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  // Set before there is a display object, so the position can only be cached in the element until
  // an attach uses it.
  e->SetPosition(30, 40, 0);
  UiValue made = view.Movie()->AttachSymbol(view.RootValue(), "Panel", "turned");
  made.Node()->display.yRotation = 45;
  e->Attach(made);
  // With a rotation about y the attach leaves the object where it is: x stays 0 instead of
  // becoming 30.
  EXPECT_EQ(made.Node()->display.x, 0);
  made.Node()->display.yRotation = 0;
  e->Attach(made);  // flat and at zero: takes the cached place
  EXPECT_EQ(made.Node()->display.x, 30);
}

TEST_F(ElementFixture, ColourRulesAndTheTransformLock) {
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  e->Load(EngineString("Panel"));
  UiNode* node = e->displayValue.Node();
  e->SetAlphaMode(1);
  // Loading and the mode change may already have pushed display data, so later checks compare
  // against this count instead of zero.
  const int pushes = node->displayPushes;
  e->SetAlpha(20);
  EXPECT_EQ(node->displayPushes, pushes);
  // While the mode is 1 the new alpha is stored in the element but not sent to the node.
  EXPECT_EQ(e->alpha, 20);
  e->SetAlphaMode(0);
  EXPECT_EQ(node->displayPushes, pushes);  // switching back sends nothing

  const int colours = node->colorPushes;
  e->SetTintColor(0x10203040);
  e->SetTintColor(0x10203040);
  e->SetTintColor(-1);
  // Three calls make one push: the repeated colour is not sent again, and -1 is ignored and leaves
  // the stored colour alone.
  EXPECT_EQ(node->colorPushes, colours + 1);
  EXPECT_EQ(e->colorValue, 0x10203040);
  e->SetTransformLocked(true);
  e->SetTintColor(0x11111111);
  // Under the lock the new colour is not even stored, so there is nothing to catch up on after
  // unlocking.
  EXPECT_EQ(e->colorValue, 0x10203040);
  e->SetTransformLocked(false);
}

TEST_F(ElementFixture, HighlightOverrideLockingAndTheTwoVisitors) {
  ScriptRef viewRef = NewView();
  UiMovieView* screen = UiMovieViewOf(viewRef.Get());
  // The nesting is content, outer, plain, inner. Only outer and inner get elements, which leaves
  // plain as the gap that the different walks treat differently.
  files->AddFile("hl.uimovie", R"({"stage": {"width": 100, "height": 100},
    "root": {"children": [{"name": "content", "children": [
      {"name": "outer", "children": [{"name": "plain", "children": [{"name": "inner"}]}]}]}]}})");
  screen->Open(EngineString("hl"), EngineString("content"), false);
  auto value = [screen](const char* path) {
    UiValue v;
    screen->context.Movie()->GetVariable(&v, path);
    return v;
  };
  ScriptRef outerRef = NewElement(), innerRef = NewElement();
  UiElement* outer = UiElementOf(outerRef.Get());
  UiElement* inner = UiElementOf(innerRef.Get());
  outer->SetView(viewRef.Get());
  inner->SetView(viewRef.Get());
  outer->Attach(value("content.outer"));
  inner->Attach(value("content.outer.plain.inner"));
  auto shown = [](UiElement* e) {
    UiValue member;
    // The type is tested before the union is read, since data.b has a meaning only for a boolean.
    // A missing member counts as not shown.
    return e->displayValue.GetMember(UiElementNames::Active, &member) && member.Code() == UiBool && member.data.b;
  };
  screen->SetActiveOverride(false, false);
  inner->SetHighlightValue(false);
  EXPECT_FALSE(shown(inner));

  // The override shows over the own false; the request walk passes the
  // plain object between the two; locking hides again.
  screen->SetActiveOverride(true, true);
  EXPECT_TRUE(inner->GetEffectiveHighlight());
  EXPECT_TRUE(shown(inner));
  inner->SetHighlightLocked(true);
  EXPECT_FALSE(shown(inner));
  inner->SetHighlightLocked(false);

  // The lock walk stops at the plain object: the inner element is not reached.
  outer->SetHighlightLockedTree(true, false);
  EXPECT_EQ(inner->flagBits & UiElement::LocalActiveBit, 0);
  outer->SetHighlightLockedTree(false, false);

  // A refusing element (hidden) stops the request walk: its descendants
  // keep their bit.
  screen->SetActiveOverride(false, true);
  // The bit must be clear beforehand, or finding it clear after the next override would prove
  // nothing.
  ASSERT_EQ(inner->flagBits & UiElement::FollowsContextBit, 0);
  outer->SetVisible(false);
  screen->SetActiveOverride(true, true);
  EXPECT_EQ(inner->flagBits & UiElement::FollowsContextBit, 0);

  // The callback walk: elements and plain values, a true answer ends the
  // branch below.
  struct Seen {
    int elements = 0, values = 0;
  } seen;
  VisitElementTree(
      value("content"), [](const UiValue&, void* s) { return ++static_cast<Seen*>(s)->values, false; },
      [](UiElement*, void* s) { return ++static_cast<Seen*>(s)->elements, true; }, &seen);
  EXPECT_EQ(seen.elements, 1);  // outer ends its branch
  // The start object is plain but is not reported itself, and the plain object under outer is
  // never reached because outer ended that branch.
  EXPECT_EQ(seen.values, 0);
  VisitElementTree(value("content"), nullptr, nullptr, &seen);  // nothing
  screen->Close();
}

TEST_F(ElementFixture, TheThirdFlagShowsTheCursorFlagsFirstOnlyWhenSetWhileHighlighted) {
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  e->SetFlagCWithCursor(false);  // unattached: stored only
  EXPECT_EQ(e->thirdBool, 0);
  e->Load(EngineString("Panel"));
  e->SetHighlightLocked(true);  // the element's own highlight value counts
  auto member = [e](const char* name) {
    UiValue v;
    // Absent and non-boolean members get their own words, so a failure tells them apart from a
    // plain false.
    if (!e->displayValue.GetMember(name, &v)) return std::string("missing");
    return v.Code() == UiBool ? std::string(v.data.b ? "true" : "false") : std::string("other");
  };
  auto clearCursor = [e] {
    e->displayValue.SetMember(UiElementNames::CursorFlagA, UiValue::Bool(false));
    e->displayValue.SetMember(UiElementNames::CursorFlagB, UiValue::Bool(false));
  };
  const struct {
    bool highlighted, value;
    const char* cursor;  // both cursor flags after the call
  } cases[] = {
      {true, true, "true"},
      {false, true, "false"},
      {true, false, "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.highlighted ? "highlighted " : "plain ") + (c.value ? "true" : "false"));
    e->SetHighlightValue(c.highlighted);
    ASSERT_EQ(e->GetEffectiveHighlight(), c.highlighted);
    // The first case leaves both cursor flags true, and without clearing them the second would
    // read that old value. Clearing after the highlight change also means that only the call under
    // test can set them.
    clearCursor();
    e->SetFlagCWithCursor(c.value);
    EXPECT_EQ(member(UiElementNames::CursorFlagA), c.cursor);
    EXPECT_EQ(member(UiElementNames::CursorFlagB), c.cursor);
    EXPECT_EQ(member(UiElementNames::ThirdBool), c.value ? "true" : "false");
    EXPECT_EQ(e->thirdBool, c.value ? 1 : 0);
  }
}

TEST_F(ElementFixture, FocusFalseTwiceSendsOneNullAndKeysBubbleToTheTop) {
  std::vector<std::string> log;
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  e->Load(EngineString("Panel"));
  Record(view.RootValue().Node(), UiElementNames::Focus, &log);
  e->SetFocused(false);
  // The element never had the focus, so giving it up sends nothing to the movie.
  EXPECT_TRUE(log.empty());
  e->SetFocused(true);
  e->SetFocused(false);
  e->SetFocused(false);
  EXPECT_EQ(log.size(), 2u);  // one set, one null

  // Key bubbling: from the focused object up; a taker ends it, none: false.
  UiValue top = view.Movie()->AttachSymbol(view.RootValue(), "Panel", "top");
  UiValue below = view.Movie()->AttachSymbol(top, "Panel", "below");
  // Created directly, without a script object, so the test holds the element by its native
  // reference and gives it up with Release at the end.
  auto* taker = new KeyTaker();
  taker->Attach(top);
  UiKeyEvent key;
  key.keyCode = 'A';
  // The walk starts at below, which has no element, and goes on to its parent top. The taker is
  // asked once and refuses, so the key counts as not handled.
  EXPECT_FALSE(UiElement::BubbleKey(below, key));
  EXPECT_EQ(taker->offers, 1);
  taker->takes = true;
  EXPECT_TRUE(UiElement::BubbleKey(below, key));
  view.Movie()->SetFocus(below.Node());
  // Counted after the focus change, so events caused by focusing are not mistaken for the key.
  const size_t events = view.Movie()->Events().size();
  view.HandleKeyEvent(key);
  EXPECT_EQ(view.Movie()->Events().size(), events);  // taken before the movie
  UiElement::Release(taker);
}

TEST_F(ElementFixture, FocusEventsFromTheMovieKeepTheStateAndReachTheScript) {
  int heard = 0;
  // Implemented on the class before the element is made, so the new element can find the script
  // member.
  ASSERT_TRUE(vm.ImplementMember(elementClass->Scope(), UiElement::FocusInMember,
                                 [&heard](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                                   ++heard;
                                   return false;
                                 }));
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  e->Load(EngineString("Panel"));
  ASSERT_EQ(e->displayValue.Node()->eventListeners.size(), 3u);  // one per event name
  EXPECT_EQ(e->displayValue.DispatchEvent(UiEventNames::FocusIn, nullptr, 0), 1);
  // The native flag is set during the dispatch itself, while the script count is checked only
  // after the event queue has been pumped.
  EXPECT_EQ(e->focusedFlag, 1);
  vm.EventQueue().Pump();
  EXPECT_EQ(heard, 1);
  e->displayValue.DispatchEvent(UiEventNames::FocusOut, nullptr, 0);
  EXPECT_EQ(e->focusedFlag, 0);
  EXPECT_EQ(e->GetScreen(), nullptr);  // the fixture's view has no movie view
}

}  // namespace
}  // namespace engine
