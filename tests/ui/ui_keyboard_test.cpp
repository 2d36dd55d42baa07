#include <gtest/gtest.h>

#include <string>

#include "core/events/engine_hooks.h"
#include "platform/os/clipboard.h"
#include "platform/os/window.h"
#include "tests/ui/ui_test_support.h"
#include "ui/hud/map_hud_module.h"
#include "ui/ui_global_functions.h"
#include "ui/ui_keyboard.h"
#include "ui/ui_manager.h"
#include "ui/ui_runtime_hooks.h"
#include "ui/ui_runtime_services.h"
#include "ui/ui_view.h"

namespace engine {
namespace {

struct KeyboardFixture : testing_ui::ManagerFixture {
  UiView view;
  UiValue textEdit;
  std::string selected = "abc";

  void SetUp() override {
    ManagerFixture::SetUp();
    view.Load("menu", EngineString(), 0);
    ASSERT_NE(view.Movie(), nullptr);
    manager->focusedView = &view;
    // The text field's services: its font and its selection.
    textEdit = view.Movie()->CreateObject("Object", nullptr, 0);
    textEdit.Node()->SetMethod("getFocusedFont", [](UiMovie*, const UiValue*, UiValue* out, const UiValue*, uint32_t) {
      *out = UiValue::String("Main");  // shows a, b and c only
      return true;
    });
    textEdit.Node()->SetMethod("getSelectedText",
                               [this](UiMovie*, const UiValue*, UiValue* out, const UiValue*, uint32_t) {
                                 *out = UiValue::String(selected);
                                 return true;
                               });
    view.BoundValue(0).value = textEdit;
    platform::ClearClipboard();
    platform::ResetAsyncKeyState();
  }
  void TearDown() override {
    platform::ResetAsyncKeyState();
    platform::ClearClipboard();
    SetUiKeyInputEnabled(true);
    manager->focusedView = nullptr;
    textEdit.Release();
    view.Destroy();
    ManagerFixture::TearDown();
  }
  UiClipboard* Clipboard() { return dynamic_cast<UiClipboard*>(manager->Clipboard()); }
  size_t Events() const { return view.Movie()->Events().size(); }
};

TEST_F(KeyboardFixture, KeysTranslateWithTheHeldModifiers) {
  EXPECT_EQ(UiRuntimeKeyCode('Q'), static_cast<uint32_t>('Q'));
  EXPECT_EQ(UiRuntimeKeyCode(0x72), 0x72u);  // a function key
  EXPECT_EQ(UiRuntimeKeyCode(0x25), 37u);    // from the table
  EXPECT_EQ(UiRuntimeKeyCode(0x5b), 0u);     // not listed

  const size_t before = Events();
  EXPECT_EQ(UiKeyHook(0x5b, true), 0u);
  EXPECT_EQ(Events(), before);  // nothing sent
  EXPECT_EQ(UiKeyHook('Q', true), static_cast<uint32_t>('Q'));
  ASSERT_EQ(Events(), before + 1);
  EXPECT_EQ(view.Movie()->Events().back().kind, static_cast<uint32_t>(UiEventKeyDown));
  UiKeyHook('Q', false);
  EXPECT_EQ(view.Movie()->Events().back().kind, static_cast<uint32_t>(UiEventKeyUp));

  // The lock bits follow the held keys, not a toggle.
  EXPECT_EQ(UiKeyModifiers(), 0);
  platform::SetAsyncKeyDown(0xa1, true);
  platform::SetAsyncKeyDown(0x14, true);
  platform::SetAsyncKeyDown(0x91, true);
  EXPECT_EQ(UiKeyModifiers(), 0x01 | 0x08 | 0x20);
  UiKeyHook('Q', true);
  EXPECT_EQ(view.Movie()->Events().back().modifiers, 0x29u);
  platform::SetAsyncKeyDown(0x14, false);
  EXPECT_EQ(UiKeyModifiers(), 0x01 | 0x20);

  // Off: the key passes through untouched and the movie hears nothing.
  SetUiKeyInputEnabled(false);
  const size_t off = Events();
  EXPECT_EQ(UiKeyHook(0x5b, true), 0x5bu);
  EXPECT_EQ(Events(), off);
}

// The map HUD puts the UI's key and wheel handlers on the engine's hook
// lists, which the window's messages run: a key and a wheel turn reach the
// focused view's movie.
TEST_F(KeyboardFixture, TheEnginesKeyAndWheelHooksReachTheFocusedMovie) {
  ASSERT_TRUE(MapHudModule::Init(nullptr));
  const size_t before = Events();
  EXPECT_TRUE(RunKeyHooks('Q', true));
  ASSERT_EQ(Events(), before + 1);
  EXPECT_EQ(view.Movie()->Events().back().kind, static_cast<uint32_t>(UiEventKeyDown));
  EXPECT_FALSE(RunKeyHooks(0x5b, true)) << "a key the UI has no code for is not taken";
  EXPECT_TRUE(RunWheelHooks(-120));
  EXPECT_EQ(view.Movie()->Events().back().kind, static_cast<uint32_t>(UiEventWheel));
  EXPECT_EQ(view.Movie()->Events().back().wheel, -120);
  RunActivationHooks(false);
  EXPECT_EQ(GetUiRuntimeHooks().windowActive, 0);
  RunActivationHooks(true);
  MapHudModule::Shutdown(nullptr);
  const size_t after = Events();
  EXPECT_FALSE(RunKeyHooks('Q', true));
  EXPECT_EQ(Events(), after);
}

TEST_F(KeyboardFixture, CharactersButNeverTheDeleteCharacter) {
  const size_t before = Events();
  UiCharHook(127);
  EXPECT_EQ(Events(), before);
  UiCharHook('x');
  ASSERT_EQ(Events(), before + 1);
  EXPECT_EQ(view.Movie()->Events().back().character, static_cast<uint32_t>('x'));

  // A view's character hook takes them in place of the movie.
  static uint32_t heard = 0;
  view.charHook = [](UiView*, uint32_t c) { heard = c; };
  UiCharHook('y');
  EXPECT_EQ(heard, static_cast<uint32_t>('y'));
  EXPECT_EQ(Events(), before + 1);
  view.charHook = nullptr;
}

TEST_F(KeyboardFixture, PasteChecksTheFontAndCopyReachesTheSystemClipboard) {
  ASSERT_NE(Clipboard(), nullptr);
  platform::SetAsyncKeyDown(0x11, true);  // control

  // A text the font cannot show is refused: the runtime's clipboard keeps
  // what it had; the key still reaches the movie.
  Clipboard()->SetTextFromRuntime(u"kept", false);
  platform::SetClipboardText("xyz");
  const size_t before = Events();
  EXPECT_EQ(UiKeyHook('V', true), static_cast<uint32_t>('V'));
  EXPECT_EQ(Clipboard()->Text(), u"kept");
  EXPECT_EQ(Events(), before + 1);

  // One it can show is taken, and does not go back to the system clipboard.
  platform::SetClipboardText("cab");
  const uint32_t sequence = platform::GetClipboardSequenceNumber();
  UiKeyHook('V', true);
  EXPECT_EQ(Clipboard()->Text(), u"cab");
  EXPECT_EQ(platform::GetClipboardSequenceNumber(), sequence);

  // Copy: the selection goes to both clipboards.
  selected = "ba";
  UiKeyHook('C', true);
  std::string system;
  ASSERT_TRUE(platform::GetClipboardText(&system));
  EXPECT_EQ(system, "ba");
  EXPECT_EQ(Clipboard()->Text(), u"ba");

  // A release is no command.
  selected = "ignored";
  UiKeyHook('C', false);
  EXPECT_EQ(Clipboard()->Text(), u"ba");
}

}  // namespace
}  // namespace engine
