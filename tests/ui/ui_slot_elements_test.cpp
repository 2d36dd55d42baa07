#include "ui/elements/ui_slot_elements.h"

#include <gtest/gtest.h>

#include "platform/scriptvm/class_layout.h"
#include "tests/ui/ui_script_fixture.h"
#include "ui/world/ui_field_binding.h"
#include "ui/hud/async_result.h"
#include "ui/ui_manager.h"

namespace engine {
namespace {

// A child movie that exports the slot's symbol; the view's own movie has
// the placeholder symbols "Panel" and "Box".
constexpr const char* IconsMovie = R"({"stage": {"width": 64, "height": 64},
  "root": {"children": []},
  "symbols": {"Icon": {"members": {"name": "icon"}}}})";

struct SlotFixture : testing_ui::ElementFixture {
  void SetUp() override {
    ElementFixture::SetUp();
    files->AddFile("icons.uimovie", IconsMovie);
    manager->FindOrLoadMovie("icons", 0, true);
    manager->MovieAliases().InsertOrAssign(EngineString("Icon"), EngineString("icons"));
  }
  static std::string NameOf(const UiValue& display) {
    UiValue name;
    return display.GetMember("name", &name) && name.Code() == UiString ? std::string(name.Text()) : std::string();
  }
  int32_t RootChildren() const { return static_cast<int32_t>(view.RootValue().Node()->children.size()); }
};

// The slot shows its placeholder until the movie exporting its symbol is
// loaded into the view, then the symbol, and the placeholder again once
// that movie goes: each change rebuilds once and the old display object
// leaves the movie.
TEST_F(SlotFixture, ASlotRebuildsWhenTheMovieOfItsSymbolComesAndGoes) {
  auto* slot = new UiSymbolSlot();
  slot->symbol = EngineString("Icon");
  const int32_t before = RootChildren();
  slot->Load(EngineString("Box"));
  ASSERT_TRUE(slot->IsAttached());
  EXPECT_EQ(slot->slotFlags, UiSymbolSlot::Registered) << "the placeholder, made from the slot's own symbol";
  EXPECT_EQ(view.ParkedListenerCount(), 1) << "waiting for the movie that exports Icon";
  const UiValue placeholder = slot->displayValue;

  AsyncResult* result = view.RequestMovie(EngineString("icons"), true);
  ASSERT_TRUE(result->IsSettled());
  EXPECT_EQ(view.ParkedListenerCount(), 0);
  EXPECT_EQ(slot->slotFlags, UiSymbolSlot::Registered | UiSymbolSlot::Available | UiSymbolSlot::FromSymbol);
  EXPECT_EQ(NameOf(slot->displayValue), "icon");
  EXPECT_EQ(placeholder.Node()->parent, nullptr) << "the placeholder left the movie";
  EXPECT_EQ(RootChildren(), before + 1);

  view.CancelMovie(EngineString("icons"));
  EXPECT_EQ(slot->slotFlags, UiSymbolSlot::Registered);
  EXPECT_NE(NameOf(slot->displayValue), "icon");
  EXPECT_TRUE(slot->IsAttached());
  EXPECT_EQ(RootChildren(), before + 1);
  EXPECT_EQ(view.ParkedListenerCount(), 1) << "parked again for the next load";

  UiElement::Release(slot);
  EXPECT_EQ(view.ParkedListenerCount(), 0) << "a slot that goes leaves the view";
  result->Release();
}

// A symbol that cannot be made, with the resource there: an empty display
// object and the script's error.
TEST_F(SlotFixture, ASlotWhoseSymbolCannotBeMadeGetsAnEmptyDisplayObject) {
  auto* slot = new UiSymbolSlot();
  slot->symbol = EngineString("Nothing");
  slot->slotFlags = UiSymbolSlot::Available;
  const int32_t errors = vm.ErrorCount();
  slot->Load(EngineString("Box"));
  ASSERT_TRUE(slot->IsAttached());
  EXPECT_NE(slot->slotFlags & UiSymbolSlot::FromSymbol, 0u);
  EXPECT_TRUE(slot->displayValue.Node()->children.empty());
  EXPECT_EQ(vm.ErrorCount(), errors + 1);
  vm.ClearError();
  UiElement::Release(slot);
}

// A panel's marked element fields take the children already in its display
// object and leave them where the movie placed them.
TEST_F(SlotFixture, APanelBindsItsChildrenInPlace) {
  ClassRef panelClass = vm.CreateClass("DemoPanel");
  platform::LayoutOf(panelClass.Get())
      ->AddMember("placed", platform::FieldMember, ScriptType::Object("UiElement"))
      .AddAttribute(UiBoundFieldAttribute);
  ScriptRef object;
  vm.CreateObject(environment.ObjectAllocator(), panelClass, &object);
  auto* panel = new UiPanel();
  panel->weakSelf.Assign(object.Get());
  UiValue focus;
  ASSERT_TRUE(view.Movie()->GetVariable(&focus, "focusManager"));
  panel->Attach(focus);
  ScriptValue held;
  ASSERT_EQ(platform::GetField(object.Get(), 0, &held), 0);
  UiElement* placed = BoundElementOf(held.AsObject());
  ASSERT_NE(placed, nullptr);
  ASSERT_TRUE(placed->IsAttached());
  EXPECT_EQ(placed->keepPosition, 1);
  UiDisplayInfo info;
  ASSERT_TRUE(placed->displayValue.GetDisplayInfo(&info));
  EXPECT_DOUBLE_EQ(info.x, 40) << "the child keeps the movie's position";
  panel->weakSelf.Release();
  UiElement::Release(panel);
}

}  // namespace
}  // namespace engine
