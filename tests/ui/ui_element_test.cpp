#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "engine/log_capture.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "engine/script/binding_table.h"
#include "engine/hash.h"
#include "script/values/script_vector.h"
#include "tests/ui/ui_script_fixture.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_hit_collection.h"
#include "ui/ui_screen_hooks.h"

namespace engine {
namespace {

constexpr uint32_t XProperty = 0xc80904b0u, VisibleProperty = 0x5b68c3c3u, ColorProperty = 0xf47ec1b2u,
                   ReadOnlyNumber = 0x59b9340bu, AlphaProperty = 0x685a72ebu;

using testing_ui::ElementFixture;

TEST_F(ElementFixture, TheTableBindsFiveMembersSixteenMethodsAndTwentySevenProperties) {
  ScriptBindingTable* table = GetUiElementTable();
  ASSERT_EQ(table->EntryCount(), 48);
  EXPECT_EQ(testing_ui::CountEntries(table), (testing_ui::TableCounts{5, 16, 3, 22, 2, true}));
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_NE(table->HandleAt(table->EntryAt(i)->SlotOffset()), InvalidMemberHandle);  // bound by now
  }

  // The class made again is bound again and becomes the class's reference.
  ClassRef again = vm.CreateClass("UiElement");
  LoadUiElementClass(again.Get());
  EXPECT_EQ(UiElementClass().Get(), again.Get());
}

TEST_F(ElementFixture, DefaultsAndReadOnlyProperties) {
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->weakSelf.Get(), ref.Get());
  EXPECT_EQ(e->scale[0], 100);
  EXPECT_EQ(e->alpha, 100);
  const uint8_t bytes[6] = {e->firstBool, e->secondBool, e->visibleFlag, e->focusedFlag, e->thirdBool, e->ownActive};
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), (std::vector<uint8_t>{1, 1, 1, 0, 1, 1}));
  EXPECT_EQ(e->colorValue, -1);
  EXPECT_EQ(e->userFlag, 1);

  ScriptValue out;
  EXPECT_FALSE(vm.GetProperty(ref.Get(), ReadOnlyNumber, &out));
  EXPECT_EQ(out.AsInt(), -1);
  ScriptValue value = ScriptValue::FromInt(5);
  const int32_t errors = vm.ErrorCount();
  {
    // The write is refused with one level-5 record naming the class and
    // the member as scripts write them.
    LogCapture capture;
    EXPECT_TRUE(vm.SetProperty(ref.Get(), ReadOnlyNumber, &value));
    const std::vector<LogEntry> entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, 5u);
    ASSERT_EQ(entries[0].arguments.size(), 2u);
    EXPECT_EQ(entries[0].arguments[0], "UiElement");
    EXPECT_EQ(entries[0].arguments[1], "currentFrame");
  }
  EXPECT_GT(vm.ErrorCount(), errors);
  EXPECT_FALSE(vm.GetProperty(ref.Get(), ReadOnlyNumber, &out));
  EXPECT_EQ(out.AsInt(), -1);

  e->Load(EngineString("Panel"));
  EXPECT_FALSE(vm.GetProperty(ref.Get(), ReadOnlyNumber, &out));
  EXPECT_EQ(out.AsInt(), 7);
  ScriptRef box = NewElement();
  UiElementOf(box.Get())->Load(EngineString("Box"));
  EXPECT_FALSE(vm.GetProperty(box.Get(), ReadOnlyNumber, &out));
  EXPECT_EQ(out.AsInt(), 0);  // not an int
}

// The members that read the movie answer their defaults until the element
// is attached, then what the display object holds now.
TEST_F(ElementFixture, MovieReadingMembersAnswerFromTheDisplayObjectOnceAttached) {
  constexpr uint32_t GetName = 0x3e2c3d0au, SetName = 0x60c4d424u, QueryText = 0x4e10ab5du, FindChild = 0x7f901db2u,
                     ReadOnlyText = 0x4ac5672du, SizeA = 0x4e3bdcd2u, SizeB = 0x08771759u;
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  auto call = [&](uint32_t method, ScriptValue* argument = nullptr) {
    ScriptValue result;
    const int32_t errors = vm.ErrorCount();
    EXPECT_TRUE(vm.InvokeByHash(ref.Get(), method, argument != nullptr ? 1 : 0, argument, &result)) << std::hex << method;
    EXPECT_EQ(vm.ErrorCount(), errors) << std::hex << method;
    return result;
  };
  auto read = [&](uint32_t property) {
    ScriptValue out;
    EXPECT_FALSE(vm.GetProperty(ref.Get(), property, &out)) << std::hex << property;
    return out;
  };
  ScriptValue renamed = ScriptValue::FromString("renamed"), childName = ScriptValue::FromString("box");
  call(SetName, &renamed);  // not loaded: nothing to rename
  EXPECT_EQ(std::string(call(GetName).AsString()->View()), "");
  EXPECT_EQ(std::string(call(QueryText).AsString()->View()), "");
  EXPECT_EQ(call(FindChild, &childName).AsObject(), nullptr);
  EXPECT_EQ(std::string(read(ReadOnlyText).AsString()->View()), "");
  EXPECT_EQ(read(SizeA).AsFloat(), 0.0f);

  e->Load(EngineString("Panel"));
  ScriptRef box = NewElement();
  UiElementOf(box.Get())->Load(EngineString("Box"));
  const UiValue boxDisplay = UiElementOf(box.Get())->displayValue;
  NodeOf(e)->SetMethod(UiElementNames::ChildLookup, [boxDisplay](UiMovie*, const UiValue*, UiValue* out,
                                                                  const UiValue* args, uint32_t count) {
    *out = count == 1 && args[0].Code() == UiString && std::string_view(args[0].Text()) == "box" ? boxDisplay
                                                                                               : UiValue::Null();
    return true;
  });
  std::vector<bool> queried;
  view.Movie()->RootValue().Node()->SetMethod(
      UiElementNames::TextQuery, [&queried, e](UiMovie*, const UiValue*, UiValue* out, const UiValue* args,
                                                uint32_t count) {
        queried.push_back(count == 1 && UiValue::Equals(&args[0], &e->displayValue));
        *out = UiValue::String("described");
        return true;
      });
  EXPECT_EQ(std::string(call(GetName).AsString()->View()), "panel");
  EXPECT_EQ(std::string(read(ReadOnlyText).AsString()->View()), "t");
  EXPECT_EQ(read(SizeA).AsFloat(), 32.0f);
  EXPECT_EQ(read(SizeB).AsFloat(), 64.0f);
  EXPECT_EQ(std::string(call(QueryText).AsString()->View()), "described");
  EXPECT_EQ(queried, std::vector<bool>{true});
  EXPECT_EQ(call(FindChild, &childName).AsObject(), box.Get());
  ScriptValue other = ScriptValue::FromString("other");
  EXPECT_EQ(call(FindChild, &other).AsObject(), nullptr);
  call(SetName, &renamed);
  EXPECT_EQ(std::string(call(GetName).AsString()->View()), "renamed");
  EXPECT_EQ(std::string(e->displayName.View()), "panel");  // read at attach only
}

TEST_F(ElementFixture, AttachPushesTheCachedSettingsAndTheScriptHearsOfIt) {
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  int attached = 0;
  ASSERT_TRUE(vm.ImplementMember(elementClass->Scope(), UiElement::AttachedMember,
                                 [&attached, e](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                                   ++attached;
                                   EXPECT_TRUE(e->IsAttached());  // after every cached setting went out
                                   return false;
                                 }));
  ScriptValue x = ScriptValue::FromFloat(12);
  EXPECT_FALSE(vm.SetProperty(ref.Get(), XProperty, &x));
  e->SetScaleX(50);
  e->SetRotation(30);
  e->SetAlpha(40);
  e->SetVisible(false);
  e->SetColor(0x80ff2000);
  EXPECT_FALSE(e->IsAttached());

  e->Load(EngineString("Panel"));
  ASSERT_TRUE(e->IsAttached());
  EXPECT_EQ(attached, 1);
  UiNode* node = NodeOf(e);
  EXPECT_EQ(node->display.x, 12);
  EXPECT_EQ(node->display.xScale, 50);
  EXPECT_EQ(node->display.alpha, 40);
  EXPECT_FALSE(node->display.visible);
  EXPECT_EQ(e->displayName, "panel");
  EXPECT_EQ(e->naturalSizeA, 32) << "size A is the height";
  EXPECT_EQ(e->naturalSizeB, 64) << "size B is the width";
  // A script's width and height reach the display object's own members.
  for (const auto& [property, member, v] : {std::tuple{NameHash("width"), "width", 80.0f},
                                            std::tuple{NameHash("height"), "height", 20.0f}}) {
    ScriptValue size = ScriptValue::FromFloat(v);
    EXPECT_FALSE(vm.SetProperty(ref.Get(), property, &size)) << member;
    UiValue read;
    ASSERT_TRUE(e->displayValue.GetMember(member, &read)) << member;
    EXPECT_EQ(read.Code(), UiNumber) << member;
    EXPECT_EQ(read.data.d, v) << member;
    ScriptValue back;
    EXPECT_FALSE(vm.GetProperty(ref.Get(), property, &back)) << member;
    EXPECT_EQ(back.AsFloat(), v) << member;
  }
  EXPECT_EQ(UiElement::FromDisplayValue(e->displayValue), e);
  // Colour (a, r, g, b) from bits 24, 16, 8, 0 into red, green, blue, alpha.
  EXPECT_FLOAT_EQ(node->color.add[0], 1.0f);
  EXPECT_FLOAT_EQ(node->color.add[1], 0x20 / 255.0f);
  EXPECT_FLOAT_EQ(node->color.add[2], 0.0f);
  EXPECT_FLOAT_EQ(node->color.add[3], 0x80 / 255.0f);
  EXPECT_EQ(node->color.multiply[0], 0.0f);

  // A display object the movie placed away from zero keeps its place.
  ScriptRef other = NewElement();
  UiElement* placed = UiElementOf(other.Get());
  placed->SetPosition(5, 5, 0);
  UiValue existing;
  ASSERT_TRUE(view.Movie()->GetVariable(&existing, "focusManager.placed"));
  placed->Attach(existing);
  EXPECT_EQ(existing.Node()->display.x, 40);
}

// A script's number that is not finite is refused with a script error and
// the element keeps its place, size and alpha, attached or not: the movie
// would place and draw the element and its children at no position.
TEST_F(ElementFixture, ANumberThatIsNotFiniteIsRefused) {
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  ASSERT_NE(e, nullptr);
  for (bool attached : {false, true}) {
    if (attached) e->Load(EngineString("Panel"));
    for (uint32_t property : {XProperty, AlphaProperty, NameHash("width")}) {
      ScriptValue good = ScriptValue::FromFloat(30);
      ASSERT_FALSE(vm.SetProperty(ref.Get(), property, &good));
      ScriptValue kept;  // a size reads 0 until there is a display object
      ASSERT_FALSE(vm.GetProperty(ref.Get(), property, &kept));
      for (float bad : {std::nanf(""), INFINITY, -INFINITY}) {
        ScriptValue value = ScriptValue::FromFloat(bad);
        const int32_t errors = vm.ErrorCount();
        EXPECT_TRUE(vm.SetProperty(ref.Get(), property, &value)) << std::hex << property;
        EXPECT_GT(vm.ErrorCount(), errors) << std::hex << property;
        vm.ClearError();
        ScriptValue back;
        EXPECT_FALSE(vm.GetProperty(ref.Get(), property, &back));
        EXPECT_EQ(back.AsFloat(), kept.AsFloat()) << std::hex << property << " " << bad;
      }
    }
    std::vector<ScriptValue> position = {ScriptValue::FromFloat(1), ScriptValue::FromFloat(NAN),
                                         ScriptValue::FromFloat(2)};
    ScriptValue result;
    EXPECT_TRUE(vm.InvokeByHash(ref.Get(), 0x9e512e01u, 3, position.data(), &result));
    vm.ClearError();
    EXPECT_EQ(e->GetX(), 30.0f);
    EXPECT_TRUE(std::isfinite(e->GetY()));
    if (attached) {
      EXPECT_EQ(NodeOf(e)->display.x, 30);
      EXPECT_TRUE(std::isfinite(NodeOf(e)->display.y));
    }
  }
}

// Numbers read back from the movie reach scripts finite: a size member or a
// converted point no float holds (a movie file's 1e300) reads as 0, and a
// point a script made no number goes to the movie as no point.
TEST_F(ElementFixture, MovieNumbersNoFloatHoldsReachScriptsAsZero) {
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  ASSERT_NE(e, nullptr);
  e->Load(EngineString("Panel"));
  ASSERT_TRUE(e->IsAttached());
  for (const char* member : {"width", "height"}) ASSERT_TRUE(e->displayValue.SetMember(member, UiValue::Number(1e300)));
  for (uint32_t property : {NameHash("width"), NameHash("height")}) {
    ScriptValue back;
    EXPECT_FALSE(vm.GetProperty(ref.Get(), property, &back));
    EXPECT_EQ(back.AsFloat(), 0.0f) << std::hex << property;
  }

  std::vector<float> given;
  e->displayValue.Node()->SetMethod(UiElementNames::ConvertA, [&given](UiMovie* m, const UiValue*, UiValue* out,
                                                                        const UiValue* args, uint32_t count) {
    UiValue x;
    if (count > 0 && args[0].GetMember("x", &x)) given.push_back(static_cast<float>(x.AsNumber()));
    *out = m->CreateObject(UiElementNames::PointClass, nullptr, 0);
    out->SetMember("x", UiValue::Number(1e300));
    out->SetMember("y", UiValue::Number(-INFINITY));
    return true;
  });
  for (float x : {5.0f, std::nanf("")}) {
    ScriptRef point;
    const float xy[2] = {x, 1};
    NewScriptVector2(xy, &point);
    ScriptValue argument = ScriptValue::FromObject(point.Get());
    ScriptValue result;
    const int32_t errors = vm.ErrorCount();
    vm.InvokeByHash(ref.Get(), 0xb7eb27ccu, 1, &argument, &result);
    EXPECT_EQ(vm.ErrorCount(), errors);
    float converted[2] = {1, 1};
    ASSERT_TRUE(ReadScriptVector2(ScriptRef(result.AsObject()), converted));
    EXPECT_EQ(converted[0], 0.0f);
    EXPECT_EQ(converted[1], 0.0f);
  }
  EXPECT_EQ(given, (std::vector<float>{5.0f})) << "the point of no number is not given to the movie";
}

struct MaskCase {
  const char* name;
  void (*set)(UiElement*);
  uint16_t mask;
};

TEST_F(ElementFixture, EachSetterPushesItsMask) {
  const MaskCase cases[] = {
      {"xy", [](UiElement* e) { e->SetXY(1, 2); }, 3},
      {"position", [](UiElement* e) { e->SetPosition(1, 2, 3); }, 131},
      {"x", [](UiElement* e) { e->SetX(4); }, 131},
      {"rotation", [](UiElement* e) { e->SetRotation(1); }, 4},
      {"x rotation", [](UiElement* e) { e->SetRotationX(1); }, 256},
      {"y rotation", [](UiElement* e) { e->SetRotationY(1); }, 512},
      {"rotations", [](UiElement* e) { e->SetRotations(1, 2, 3); }, 772},
      {"x scale", [](UiElement* e) { e->SetScaleX(1); }, 8},
      {"y scale", [](UiElement* e) { e->SetScaleY(1); }, 16},
      {"z scale", [](UiElement* e) { e->SetScaleZ(1); }, 1024},
      {"scale", [](UiElement* e) { e->SetScale(1, 2, 3); }, 1048},
      {"alpha", [](UiElement* e) { e->SetAlpha(1); }, 32},
      {"visible", [](UiElement* e) { e->SetVisible(false); }, 64},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptRef ref = NewElement();
    UiElement* e = UiElementOf(ref.Get());
    e->Load(EngineString("Panel"));
    UiNode* node = NodeOf(e);
    const int before = node->displayPushes;
    c.set(e);
    EXPECT_EQ(node->displayPushes, before + 1);
    EXPECT_EQ(node->lastDisplayMask, c.mask);
  }
}

TEST_F(ElementFixture, SuppressedUpdatesCacheButStillShowVisibilityAndDropColours) {
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  e->Load(EngineString("Panel"));
  UiNode* node = NodeOf(e);
  e->SetSuppressDisplayUpdates(true);
  const int pushes = node->displayPushes;
  e->SetX(9);
  e->SetScaleY(20);
  e->SetAlpha(10);
  EXPECT_EQ(node->displayPushes, pushes);
  EXPECT_EQ(e->position[0], 9);
  e->SetVisible(false);
  EXPECT_EQ(node->displayPushes, pushes + 1);
  EXPECT_FALSE(node->display.visible);
  e->SetColor(0x112233);
  EXPECT_EQ(e->colorValue, -1);

  // Alpha reaches the movie only in modes 0 and 3.
  e->SetSuppressDisplayUpdates(false);
  for (int32_t mode : {0, 1, 2, 3}) {
    e->SetAlphaMode(mode);
    const int before = node->displayPushes;
    e->SetAlpha(static_cast<float>(mode));
    EXPECT_EQ(node->displayPushes - before, mode == 0 || mode == 3 ? 1 : 0) << mode;
  }

  // -1 and the current value change nothing; a colour cannot be cleared.
  ScriptValue color = ScriptValue::FromInt(0x7f00ff00);
  EXPECT_FALSE(vm.SetProperty(ref.Get(), ColorProperty, &color));
  const int colorPushes = node->colorPushes;
  EXPECT_FALSE(vm.SetProperty(ref.Get(), ColorProperty, &color));
  ScriptValue none = ScriptValue::FromInt(-1);
  EXPECT_FALSE(vm.SetProperty(ref.Get(), ColorProperty, &none));
  EXPECT_EQ(node->colorPushes, colorPushes);
  EXPECT_EQ(e->colorValue, 0x7f00ff00);
}

TEST_F(ElementFixture, ParentsDescendantsAndViewsAfterAttach) {
  ScriptRef a = NewElement(), b = NewElement(), loose = NewElement();
  UiElement* ea = UiElementOf(a.Get());
  UiElement* eb = UiElementOf(b.Get());
  ea->Load(EngineString("Panel"));
  eb->Load(EngineString("Panel"));
  EXPECT_FALSE(ea->IsDescendantOf(ea));
  EXPECT_FALSE(eb->IsDescendantOf(ea));

  eb->SetParent(loose.Get());  // not attached: ignored
  EXPECT_FALSE(eb->parentElement.IsAlive());
  eb->SetParent(a.Get());
  ASSERT_EQ(ea->children.size(), 1u);
  EXPECT_EQ(NodeOf(eb)->parent, NodeOf(ea));
  EXPECT_TRUE(eb->IsDescendantOf(ea));
  EXPECT_FALSE(ea->IsDescendantOf(eb));
  EXPECT_EQ(ea->FindChild(EngineString("missing")), nullptr);

  eb->SetParent(nullptr);  // back under the context's content root
  EXPECT_TRUE(ea->children.empty());
  EXPECT_EQ(NodeOf(eb)->parent, view.RootValue().Node());

  // A view given after attach is ignored; before, it is taken.
  eb->SetView(loose.Get());
  EXPECT_FALSE(eb->viewObject.IsAlive());
  UiElementOf(loose.Get())->SetView(a.Get());
  EXPECT_TRUE(UiElementOf(loose.Get())->viewObject.IsAlive());

  // Scripts reach it too; a null self is a bad-self report, not a crash.
  ScriptValue visible;
  EXPECT_FALSE(vm.GetProperty(a.Get(), VisibleProperty, &visible));
  EXPECT_TRUE(visible.AsBool());
  ScriptValue alpha = ScriptValue::FromFloat(5);
  EXPECT_TRUE(vm.SetProperty(nullptr, AlphaProperty, &alpha));
}

// A movie view's object is no element: it is not read as one, and as a
// parent it is refused with a log line, the element staying where it was.
TEST_F(ElementFixture, AParentOfAnotherClassIsRefusedWithALogLine) {
  ScriptRef a = NewElement(), b = NewElement(), foreign = NewView();
  UiElement* ea = UiElementOf(a.Get());
  UiElement* eb = UiElementOf(b.Get());
  ea->Load(EngineString("Panel"));
  eb->Load(EngineString("Panel"));
  eb->SetParent(a.Get());
  ASSERT_EQ(ea->children.size(), 1u);
  EXPECT_EQ(UiElementOf(foreign.Get()), nullptr);
  LogCapture capture;
  eb->SetParent(foreign.Get());
  EXPECT_TRUE(capture.Contains("must be an element"));
  EXPECT_EQ(ea->children.size(), 1u);
  EXPECT_EQ(NodeOf(eb)->parent, NodeOf(ea));
  EXPECT_EQ(eb->parentElement.Get(), a.Get());
}

// A script placing an element under itself or under one of its descendants
// is refused with a log line and the tree stays as it was: the ring's
// children would hold counts on each other for ever.
TEST_F(ElementFixture, AParentThatWouldCloseARingIsRefused) {
  ScriptRef a = NewElement(), b = NewElement(), c = NewElement();
  UiElement* ea = UiElementOf(a.Get());
  UiElement* eb = UiElementOf(b.Get());
  UiElement* ec = UiElementOf(c.Get());
  for (UiElement* e : {ea, eb, ec}) e->Load(EngineString("Panel"));
  auto setParent = [&](const ScriptRef& child, const ScriptRef& parent) {
    ScriptValue argument = ScriptValue::FromObject(parent.Get());
    ScriptValue result;
    vm.InvokeByHash(child.Get(), 0x63c0e0b4u, 1, &argument, &result);
  };
  setParent(b, a);
  setParent(c, b);
  ASSERT_EQ(NodeOf(ec)->parent, NodeOf(eb));
  for (const ScriptRef* parent : {&a, &b, &c}) {
    LogCapture capture;
    setParent(a, *parent);
    EXPECT_TRUE(capture.Contains("under itself or one of its descendants"));
  }
  EXPECT_FALSE(ea->parentElement.IsAlive());
  EXPECT_EQ(ea->children.size(), 1u);
  EXPECT_EQ(eb->children.size(), 1u);
  EXPECT_TRUE(ec->children.empty());
  EXPECT_EQ(NodeOf(ea)->parent, view.RootValue().Node());
  EXPECT_EQ(NodeOf(eb)->parent, NodeOf(ea));
  setParent(c, a);  // a move down the tree is still taken
  EXPECT_EQ(NodeOf(ec)->parent, NodeOf(ea));
  EXPECT_TRUE(eb->children.empty());
}

TEST_F(ElementFixture, FocusGoesThroughTheFocusManager) {
  ScriptRef ref = NewElement();
  UiElement* e = UiElementOf(ref.Get());
  e->Load(EngineString("Panel"));
  EXPECT_FALSE(e->IsFocused());
  e->SetFocused(true);
  EXPECT_EQ(view.Movie()->Focus(), NodeOf(e));
  EXPECT_TRUE(e->IsFocused());
  e->SetFocused(false);
  EXPECT_EQ(view.Movie()->Focus(), nullptr);
}

// A view whose content root is another variable: the elements sit below
// that root, the focus calls still go to the focus manager.
TEST_F(ElementFixture, FocusSkipsAContentRootThatIsNotTheFocusManager) {
  UiView rooted;
  rooted.Load("elements", EngineString("stage"), 0);
  ASSERT_NE(rooted.Movie(), nullptr);
  ASSERT_FALSE(UiValue::Equals(&rooted.RootValue(), &rooted.FocusManager()));
  int rootCalls = 0;
  for (const char* method : {UiElementNames::Focus, UiElementNames::FocusQuery}) {
    rooted.RootValue().Node()->SetMethod(method, [&rootCalls](UiMovie*, const UiValue*, UiValue*, const UiValue*,
                                                              uint32_t) { return ++rootCalls, true; });
  }
  manager->focusedView = &rooted;
  {
    ScriptRef ref = NewElement();
    UiElement* e = UiElementOf(ref.Get());
    e->Load(EngineString("Panel"));
    ASSERT_EQ(NodeOf(e)->parent, rooted.RootValue().Node());
    e->SetFocused(true);
    EXPECT_EQ(rooted.Movie()->Focus(), NodeOf(e));
    EXPECT_TRUE(e->IsFocused());
    e->SetFocused(false);
    EXPECT_EQ(rooted.Movie()->Focus(), nullptr);
    EXPECT_EQ(rootCalls, 0);
  }
  manager->focusedView = &view;
  rooted.Destroy();
}

TEST_F(ElementFixture, HitChainsBecomeElementLists) {
  // focusManager > outer (A) > mid (C) > inner (B); outer > side (D);
  // focusManager > off (enabled false) > on (enabled true) > leaf.
  files->AddFile("hits.uimovie", R"({"stage": {"width": 100, "height": 100},
    "root": {"children": [{"name": "focusManager", "children": [
      {"name": "outer", "children": [{"name": "mid", "children": [{"name": "inner"}]}, {"name": "side"}]},
      {"name": "off", "members": {"enabled": false},
       "children": [{"name": "on", "members": {"enabled": true}, "children": [{"name": "leaf"}]}]}]}]}})");
  UiView hits;
  hits.Load("hits", EngineString(), 0);
  auto value = [&hits](const char* path) {
    UiValue v;
    hits.Movie()->GetVariable(&v, path);
    return v;
  };
  ScriptRef refs[4] = {NewElement(), NewElement(), NewElement(), NewElement()};
  UiElement* a = UiElementOf(refs[0].Get());
  UiElement* b = UiElementOf(refs[1].Get());
  UiElement* c = UiElementOf(refs[2].Get());
  UiElement* d = UiElementOf(refs[3].Get());
  a->Attach(value("focusManager.outer"));
  c->Attach(value("focusManager.outer.mid"));
  b->Attach(value("focusManager.outer.mid.inner"));
  d->Attach(value("focusManager.outer.side"));
  const UiValue inner = value("focusManager.outer.mid.inner");
  const UiValue side = value("focusManager.outer.side");

  UiElementList chain;
  EXPECT_TRUE(CollectElementChain(inner, &chain, true, false));
  EXPECT_TRUE(CollectElementChain(side, &chain, true, false));
  EXPECT_TRUE(CollectElementChain(inner, &chain, true, false));  // reached twice: listed once
  EXPECT_EQ(chain, (UiElementList{a, c, b, d}));

  UiElementList set;
  EXPECT_TRUE(CollectElementChainSimple(inner, &set));
  EXPECT_TRUE(CollectElementChainSimple(side, &set));
  EXPECT_TRUE(CollectElementChain(inner, &set, false, false));
  EXPECT_EQ(set.size(), 4u);
  EXPECT_TRUE(std::is_sorted(set.begin(), set.end()));
  EXPECT_FALSE(CollectElementChainSimple(UiValue(), nullptr));
  EXPECT_TRUE(CollectElementChainSimple(side, nullptr));

  // An invisible object drops its whole chain, elements below it included.
  c->SetVisible(false);
  UiElementList none;
  EXPECT_FALSE(CollectElementChain(inner, &none, true, false));
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(CollectElementChain(inner, nullptr, false, false));
  c->SetVisible(true);

  // A true flag member switches the check off above it; a false one below
  // any true one ends the chain.
  EXPECT_FALSE(CollectElementChain(value("focusManager.off.on.leaf"), nullptr, false, false));  // no element
  UiElementList flagged = {a};
  EXPECT_TRUE(CollectElementChain(value("focusManager.off.on.leaf"), &flagged, false, true));
  value("focusManager.off.on").SetMember("enabled", UiValue::Bool(false));
  EXPECT_FALSE(CollectElementChain(value("focusManager.off.on.leaf"), nullptr, false, true));
  hits.Destroy();
}


// Script objects can outlive the view and the manager (a queued call holds
// them); the fixture's own references go only after the manager is gone,
// so a destructor that still touched runtime memory would read freed
// memory there (the address checker reports it).
struct OutlivingElementFixture : ElementFixture {
  std::vector<ScriptRef> survivors;
};

TEST_F(OutlivingElementFixture, ElementsLetGoOfTheMovieWhenItsViewGoes) {
  survivors = {NewElement(), NewElement(), NewElement()};
  UiElement* shown = UiElementOf(survivors[0].Get());
  UiElement* child = UiElementOf(survivors[1].Get());
  shown->SetX(12);
  shown->Load(EngineString("Panel"));
  child->Load(EngineString("Panel"));
  child->SetParent(survivors[0].Get());
  AddElementEventHandler(shown->handlers, shown, UiEventNames::LayerOrder, UiHandlerRegistration::Method, nullptr);
  ASSERT_FALSE(shown->handlers.empty());
  shown->StartFrameUpdates();
  UiValue display = shown->displayValue;
  ASSERT_EQ(UiElement::FromDisplayValue(display), shown);

  view.Destroy();
  for (UiElement* e : {shown, child}) {
    EXPECT_FALSE(e->IsAttached());
    EXPECT_EQ(e->parentDisplay, nullptr);
  }
  EXPECT_TRUE(shown->handlers.empty());
  EXPECT_EQ(shown->frameUpdates, 0);
  EXPECT_EQ(UiElement::FromDisplayValue(display), nullptr) << "the display object no longer names it";
  EXPECT_EQ(shown->GetX(), 12) << "the cached settings stay";
  // The third element was never attached: only the manager's going lets
  // go of what it holds.
}

TEST_F(ElementFixture, AnElementMadeWithoutMemoryHasNoNativeAndItsThunksReportABadSelf) {
  // Only the native's block fails; the script object itself is made.
  SetAllocationFailureHook([](size_t size, void*) { return size == sizeof(UiElement); }, nullptr);
  ScriptRef ref = NewElement();
  SetAllocationFailureHook(nullptr, nullptr);
  ASSERT_NE(ref.Get(), nullptr);
  EXPECT_EQ(UiElementOf(ref.Get()), nullptr);
  const int32_t reports = vm.ReportCount();
  ScriptValue visible;
  EXPECT_TRUE(vm.GetProperty(ref.Get(), VisibleProperty, &visible));
  ASSERT_EQ(vm.ReportCount(), reports + 1);
  EXPECT_EQ(vm.Report(reports).kind, platform::VmReportKind::BadSelf);
  ScriptRef made = NewElement();  // memory back: a native again
  EXPECT_NE(UiElementOf(made.Get()), nullptr);
}

}  // namespace
}  // namespace engine
