/*
 * Drives a UiCursor with a faked mouse: tests set the platform's key state and position, let the
 * cursor update, and look at what came out. An update can feed three receivers: the movie's event
 * list, the native button listeners and the script members, which run when the VM's event queue is
 * pumped. The first update arms the cursor and takes the present state as its baseline, so most
 * input is given after one tick. Listeners, filters, hooks and the game window are global, so what
 * a test installs has to be taken out again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/os/window.h"
#include "script/values/script_containers.h"
#include "tests/ui/ui_script_fixture.h"
#include "ui/elements/ui_cursor.h"
#include "ui/elements/ui_cursor_area.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/ui_runtime_hooks.h"

namespace engine {
namespace {

// Member id under which the VM sets and reads the cursor's wheel line count. The count multiplies
// the turns of the wheel: 2 turns at 3 lines give the movie a wheel value of 6.
constexpr uint32_t WheelLinesProperty = 0x8f131d20u;

struct CursorFixture : testing_ui::ElementFixture {
  platform::Window window{"game", 1920, 1200};
  platform::Window* previousWindow = nullptr;
  ClassRef cursorClass, areaClass;
  std::vector<uint32_t> posted;
  // Native listener calls, packed as button * 10 + down: 1 is primary pressed, 0 primary released,
  // 11 secondary pressed.
  std::vector<uint32_t> listened;

  void SetUp() override {
    ElementFixture::SetUp();
    previousWindow = platform::GetGameWindow();
    platform::SetGameWindow(&window);
    platform::ResetAsyncKeyState();
    platform::SetCursorPosition({0, 0});
    cursorClass = vm.CreateClass("UiCursor");
    LoadUiCursorClass(cursorClass.Get());
    areaClass = vm.CreateClass("UiCursorArea");
    SetUiCursorAreaCallbacks(areaClass.Get());
    SetUiCursorAreaClass(areaClass.Get());
    for (uint32_t member : {UiCursor::PrimaryDownMember, UiCursor::PrimaryUpMember, UiCursor::SecondaryDownMember,
                            UiCursor::SecondaryUpMember}) {
      vm.ImplementMember(cursorClass->Scope(), member,
                         [this, member](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
                           posted.push_back(member);
                           return false;
                         });
    }
    // Captures the fixture in a static list, so TearDown has to clear the list before the fixture
    // is gone, or a later cursor would call into a dead object.
    UiCursor::buttonListeners.push_back(
        [this](uint32_t button, bool down, float, float, float, float) { listened.push_back(button * 10 + down); });
  }
  // Undoes the global state from SetUp and also the button swap that one test turns on. The class
  // references are dropped before the base fixture's own teardown.
  void TearDown() override {
    UiCursor::buttonListeners.clear();
    SetUiCursorAreaClass(nullptr);
    platform::ResetAsyncKeyState();
    platform::SetMouseButtonsSwapped(false);
    platform::SetGameWindow(previousWindow);
    cursorClass = ClassRef();
    areaClass = ClassRef();
    ElementFixture::TearDown();
  }
  ScriptRef NewCursor() {
    ScriptRef ref;
    vm.CreateObject(environment.ObjectAllocator(), cursorClass, &ref);
    return ref;
  }
  // Kinds as the tests use them: 1 move, 2 button down, 3 button up, 4 wheel. This reads the
  // fixture's own view; a cursor loaded into another context is checked on that context's movie.
  std::vector<uint32_t> MovieKinds() {
    std::vector<uint32_t> kinds;
    for (const UiKeyEvent& e : view.Movie()->Events()) kinds.push_back(e.kind);
    return kinds;
  }
};

TEST_F(CursorFixture, MovesButtonsAndTheWheelReachTheMovieListenersAndScripts) {
  ScriptRef ref = NewCursor();
  UiCursor* cursor = UiCursorOf(ref.Get());
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(UiCursor::Primary(), cursor);
  cursor->SetEnabled(true);
  cursor->Tick();  // arms; nothing held
  platform::SetCursorPosition({960, 600});
  cursor->Tick();
  platform::SetAsyncKeyDown(1, true);
  cursor->Tick();
  // Two changes fall into one update here. The primary button is handled first, which gives kind 3
  // for its release and then kind 2 for the secondary press.
  platform::SetAsyncKeyDown(1, false);
  platform::SetAsyncKeyDown(2, true);
  cursor->Tick();
  cursor->AddWheel(2);
  cursor->Tick();
  EXPECT_EQ(MovieKinds(), (std::vector<uint32_t>{1, 2, 3, 2, 4}));
  ASSERT_FALSE(view.Movie()->Events().empty());
  EXPECT_EQ(view.Movie()->Events()[1].button, 0);
  EXPECT_EQ(view.Movie()->Events()[3].button, 1);
  EXPECT_EQ(view.Movie()->Events()[4].wheel, 6);  // 3 lines x 2
  EXPECT_EQ(cursor->wheelDelta, 0);
  EXPECT_EQ(listened, (std::vector<uint32_t>{1, 0, 11}));
  vm.EventQueue().Pump();
  EXPECT_EQ(posted, (std::vector<uint32_t>{UiCursor::PrimaryDownMember, UiCursor::PrimaryUpMember,
                                           UiCursor::SecondaryDownMember}));
}

// A button already down when the cursor arms is not news to the movie or the listeners, so neither
// is told of the press, while the script still gets PrimaryDown. The later release is reported to
// both, so a receiver can see a release that had no press.
TEST_F(CursorFixture, APrimaryButtonHeldAtTheFirstUpdateOnlyPostsTheScriptEvent) {
  ScriptRef ref = NewCursor();
  UiCursor* cursor = UiCursorOf(ref.Get());
  platform::SetAsyncKeyDown(1, true);
  cursor->SetEnabled(true);
  platform::SetCursorPosition({100, 100});
  cursor->Tick();
  EXPECT_TRUE(MovieKinds().empty());
  EXPECT_TRUE(listened.empty());
  vm.EventQueue().Pump();
  EXPECT_EQ(posted, (std::vector<uint32_t>{UiCursor::PrimaryDownMember}));
  platform::SetAsyncKeyDown(1, false);
  cursor->Tick();
  EXPECT_EQ(MovieKinds(), (std::vector<uint32_t>{3}));
  EXPECT_EQ(listened, (std::vector<uint32_t>{0}));
}

TEST_F(CursorFixture, SwappedButtonsAreaFilterAndWheelLines) {
  platform::SetMouseButtonsSwapped(true);
  ScriptRef ref = NewCursor();
  UiCursor* cursor = UiCursorOf(ref.Get());
  platform::SetAsyncKeyDown(2, true);
  EXPECT_TRUE(cursor->IsButtonDown(0));
  EXPECT_FALSE(cursor->IsButtonDown(1));
  platform::SetAsyncKeyDown(2, false);

  // Counts below 1 are raised to 1: 0 and -4 both read back as 1, and 1 stays as it is.
  for (int32_t lines : {0, -4, 1}) {
    ScriptValue value = ScriptValue::FromInt(lines);
    EXPECT_FALSE(vm.SetProperty(ref.Get(), WheelLinesProperty, &value));
    ScriptValue out;
    EXPECT_FALSE(vm.GetProperty(ref.Get(), WheelLinesProperty, &out));
    EXPECT_EQ(out.AsInt(), 1) << lines;
  }

  // Outside every area: nothing happens and the previous state stays.
  ScriptRef areas;
  ASSERT_TRUE(NewScriptArray(&areas, ScriptType::Object("UiCursorArea")));
  ScriptRef area;
  const float rect[4] = {600, 340, 700, 380};  // around (640, 360), the window centre on stage
  NewUiCursorArea(rect, &area);
  ASSERT_TRUE(area);
  GetScriptArray(areas)->PushBack(ScriptValue::FromObject(area.Get()));
  cursor->areas = areas;
  cursor->SetEnabled(true);
  platform::SetCursorPosition({10, 10});
  // Although the mouse is outside the area, this first tick still arms the cursor. Otherwise the
  // tick at (960, 600) would be the arming one, and the held button would be suppressed instead of
  // giving kind 2.
  cursor->Tick();
  platform::SetAsyncKeyDown(2, true);  // primary, swapped
  cursor->Tick();
  EXPECT_TRUE(MovieKinds().empty());
  EXPECT_FALSE(cursor->prevPrimaryDown);
  // Inside again: every change since is reported.
  platform::SetCursorPosition({960, 600});
  cursor->Tick();
  EXPECT_EQ(MovieKinds(), (std::vector<uint32_t>{1, 2}));
  EXPECT_TRUE(cursor->prevPrimaryDown);
}

TEST_F(CursorFixture, CursorImagesLoadOnceAndTheSystemCursorComesBack) {
  ScriptRef ref = NewCursor();
  UiCursor* cursor = UiCursorOf(ref.Get());
  platform::ApplyCursor(0);
  // The counter keeps running, so the test compares with its value from here: two requests for the
  // same name add one load.
  const uint32_t loads = platform::CursorImageLoads();
  cursor->SetCursorImage(EngineString("hand"));
  cursor->SetCursorImage(EngineString("hand"));
  EXPECT_EQ(platform::CursorImageLoads(), loads + 1);
  EXPECT_TRUE(cursor->IsCustomCursorActive());
  EXPECT_EQ(platform::CursorImageName(platform::AppliedCursor()), "hand");
  cursor->SetCursorImage(EngineString());
  EXPECT_FALSE(cursor->IsCustomCursorActive());
  EXPECT_EQ(platform::AppliedCursor(), 0u);
}

TEST_F(CursorFixture, MovingTheSystemCursorAndReadingItBack) {
  ScriptRef ref = NewCursor();
  UiCursor* cursor = UiCursorOf(ref.Get());
  cursor->MoveX(100);  // not armed: nothing
  platform::WindowPoint where;
  ASSERT_TRUE(platform::GetCursorPosition(&where));
  EXPECT_EQ(where.x, 0);
  cursor->SetEnabled(true);
  cursor->Tick();
  // Half the reference width lands in the middle of the viewport.
  cursor->MoveX(960);
  cursor->MoveY(600);
  ASSERT_TRUE(platform::GetCursorPosition(&where));
  EXPECT_EQ(where.x, 960);
  EXPECT_EQ(where.y, 600);
  EXPECT_FLOAT_EQ(cursor->CursorX(), 960);
  EXPECT_FLOAT_EQ(cursor->CursorY(), 600);
  cursor->MoveX(5000);  // clamped to the viewport
  ASSERT_TRUE(platform::GetCursorPosition(&where));
  EXPECT_EQ(where.x, 1920);
  // The element's own coordinates are the mouse's.
  UiElement* element = cursor;
  element->SetX(480);
  element->SetY(300);
  ASSERT_TRUE(platform::GetCursorPosition(&where));
  EXPECT_EQ(where.x, 480);
  EXPECT_EQ(where.y, 300);
  EXPECT_FLOAT_EQ(element->GetX(), 480);
  EXPECT_FLOAT_EQ(element->GetY(), 300);

  // Without a display value the graphic reads the cached position.
  cursor->SetPosition(7, 8, 0);
  EXPECT_EQ(cursor->GetGraphicX(), 7);
  EXPECT_EQ(cursor->GetGraphicY(), 8);
  EXPECT_EQ(cursor->GetMovieVariable()->Code(), static_cast<uint32_t>(UiUndefined));
}

// A script's line count near the int range times the wheel's turn goes past
// it: the movie's wheel value saturates, both ways, instead of taking an
// undefined conversion.
TEST_F(CursorFixture, AWheelValuePastTheIntRangeSaturates) {
  ScriptRef ref = NewCursor();
  UiCursor* cursor = UiCursorOf(ref.Get());
  ScriptValue lines = ScriptValue::FromInt(2147483647);
  ASSERT_FALSE(vm.SetProperty(ref.Get(), WheelLinesProperty, &lines));
  cursor->SetEnabled(true);
  cursor->Tick();
  // 240 units are 2 turns of the wheel, and 2 * 2147483647 = 4294967294 does not fit an int, so
  // the movie gets 2147483647; -240 ends at the smallest int in the same way. That one is written
  // as -2147483647 - 1 because the literal 2147483648 is too large for an int.
  const struct {
    int32_t units;
    int32_t wheel;
  } cases[] = {{240, 2147483647}, {-240, -2147483647 - 1}};
  for (const auto& c : cases) {
    // Events pile up in the movie across the cases, so each case expects exactly one more. The
    // tick also resets the wheel, so the first case's 2 turns do not cancel the second's -2.
    const size_t before = view.Movie()->Events().size();
    UiCursorWheelInput(c.units);
    cursor->Tick();
    const std::vector<UiKeyEvent> events = view.Movie()->Events();
    ASSERT_EQ(events.size(), before + 1) << c.units;
    EXPECT_EQ(events.back().kind, 4u) << c.units;
    EXPECT_EQ(events.back().wheel, c.wheel) << c.units;
  }
}

TEST_F(CursorFixture, TheModulesServicesReachThePrimaryCursor) {
  EXPECT_EQ(UiCursorWheelInput(120), 0.0f);  // no primary cursor
  UiCursorSuspendInput(true);                 // nothing to suspend
  ScriptRef ref = NewCursor();
  UiCursor* cursor = UiCursorOf(ref.Get());
  std::vector<int> enables;
  AddCursorEnableListener([&enables](bool hidden, bool) { enables.push_back(hidden ? 0 : 1); });
  std::vector<uint32_t> buttons;
  AddMouseButtonListener([&buttons](uint32_t button, bool down, float, float, float, float) {
    buttons.push_back(button * 10 + down);
  });
  cursor->SetEnabled(true);
  cursor->Tick();
  // 120 units are one turn, and the result is the total since the last update: 240 gives 2, then
  // 120 more gives 3.
  EXPECT_EQ(UiCursorWheelInput(240), 2.0f);
  EXPECT_EQ(UiCursorWheelInput(120), 3.0f);
  cursor->Tick();
  ASSERT_EQ(MovieKinds(), (std::vector<uint32_t>{4}));
  EXPECT_EQ(view.Movie()->Events()[0].wheel, 9);  // 3 lines x 3

  // A refusing filter skips updates and disarms; removing it lets them run.
  bool allow = false;
  // The filter holds a reference to the local `allow`, and TearDown does not reset it, so it must
  // be removed before this test returns.
  SetCursorInputFilter([&allow] { return allow; });
  platform::SetAsyncKeyDown(1, true);
  // The press happens while updates are refused, so no listener hears of it. Being disarmed also
  // makes the next permitted update a first one again.
  cursor->Tick();
  EXPECT_FALSE(cursor->armed);
  EXPECT_TRUE(buttons.empty());
  SetCursorInputFilter(UiCursor::InputFilter());
  cursor->Tick();  // re-arms with the button held: suppressed
  platform::SetAsyncKeyDown(1, false);
  cursor->Tick();
  EXPECT_EQ(buttons, (std::vector<uint32_t>{0}));

  // Suspended, enabling changes nothing.
  UiCursorSuspendInput(true);
  EXPECT_TRUE(cursor->suspended);
  cursor->SetEnabled(false);
  EXPECT_TRUE(cursor->enabled);
  UiCursorSuspendInput(false);
  EXPECT_FALSE(cursor->suspended);
  EXPECT_EQ(enables, (std::vector<int>{1, 1}));
  UiCursor::enableListeners.clear();
}

// The UI module's start has the cursor ask the UI's mouse filter (the one
// the map HUD gives it) before it handles the mouse.
TEST_F(CursorFixture, TheUisMouseFilterDecidesWhetherTheCursorHandlesTheMouse) {
  ScriptRef ref = NewCursor();
  UiCursor* cursor = UiCursorOf(ref.Get());
  cursor->SetEnabled(true);
  // Connects the cursor's input filter to the mouseFilter hook. The hook is consulted at update
  // time, so it can be set, changed or emptied after this call.
  InstallUiRuntimeCallables(true);
  bool allow = false;
  GetUiRuntimeHooks().mouseFilter = [&allow] { return allow; };
  cursor->Tick();
  EXPECT_FALSE(cursor->armed);
  allow = true;
  cursor->Tick();
  EXPECT_TRUE(cursor->armed);
  GetUiRuntimeHooks().mouseFilter = nullptr;  // no filter: handled
  // Disarmed by hand so that the check below shows this tick arming the cursor, not a value left
  // over from the one before.
  cursor->armed = false;
  cursor->Tick();
  EXPECT_TRUE(cursor->armed);
  InstallUiRuntimeCallables(false);
  GetUiRuntimeHooks().mouseFilter = [] { return false; };
  cursor->Tick();
  EXPECT_TRUE(cursor->armed) << "the module stopped: nothing asks the filter";
  GetUiRuntimeHooks().mouseFilter = nullptr;
}

TEST_F(CursorFixture, ALoadedRootCursorIsEnabledAndPollsOnEveryAdvanceOfItsContext) {
  // The main context is a script's movie view; the cursor loads into it.
  ScriptRef viewRef = NewView();
  UiMovieView* screen = UiMovieViewOf(viewRef.Get());
  ASSERT_NE(screen, nullptr);
  screen->Open(EngineString("elements"), EngineString(), false);
  ASSERT_NE(screen->context.Movie(), nullptr);
  UiView* previousDefault = manager->defaultView;
  // The context belongs to `screen`, so the manager gets its old pointer back before Close and
  // does not keep one to a closed view.
  manager->defaultView = &screen->context;
  ScriptRef ref = NewCursor();
  UiCursor* cursor = UiCursorOf(ref.Get());
  ASSERT_NE(cursor, nullptr);
  cursor->SetView(viewRef.Get());
  ASSERT_EQ(cursor->isRoot, 1);
  EXPECT_FALSE(cursor->enabled);
  cursor->Load(EngineString("Panel"));
  ASSERT_TRUE(cursor->IsAttached());
  EXPECT_TRUE(cursor->enabled) << "the attach's visible flag enables the cursor";

  auto kinds = [screen] {
    std::vector<uint32_t> out;
    for (const UiKeyEvent& e : screen->context.Movie()->Events()) out.push_back(e.kind);
    return out;
  };
  screen->context.Advance(0.1f, 1, true);  // arms
  platform::SetCursorPosition({960, 600});
  screen->context.Advance(0.1f, 1, true);
  platform::SetAsyncKeyDown(1, true);
  cursor->AddWheel(1);
  screen->context.Advance(0.1f, 1, true);
  EXPECT_EQ(kinds(), (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_EQ(cursor->wheelDelta, 0) << "each poll ends the frame's wheel";
  EXPECT_EQ(listened, (std::vector<uint32_t>{1}));

  // Hidden through the element's switch, the cursor stops polling.
  cursor->SetVisible(false);
  EXPECT_FALSE(cursor->enabled);
  // This release would give kind 3 and listener code 0 if the cursor still polled; the unchanged
  // counts show that it does not.
  platform::SetAsyncKeyDown(1, false);
  screen->context.Advance(0.1f, 1, true);
  EXPECT_EQ(kinds().size(), 3u);
  EXPECT_EQ(listened.size(), 1u);

  ref.Reset();  // the cursor leaves the context's frame list
  screen->context.Advance(0.1f, 1, true);
  manager->defaultView = previousDefault;
  screen->Close();
}

// The first cursor made becomes the primary one and a second does not replace it. Destroying the
// primary has to null the pointer, since Primary() would otherwise return a dead cursor.
TEST_F(CursorFixture, OnlyThePrimaryCursorsDestructionClearsIt) {
  ScriptRef first = NewCursor();
  ScriptRef second = NewCursor();
  UiCursor* primary = UiCursorOf(first.Get());
  EXPECT_EQ(UiCursor::Primary(), primary);
  second.Reset();
  EXPECT_EQ(UiCursor::Primary(), primary);
  first.Reset();
  EXPECT_EQ(UiCursor::Primary(), nullptr);
}

}  // namespace
}  // namespace engine
