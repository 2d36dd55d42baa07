/*
 * Checks how button, label, menu and menu item widgets exchange state with their movie display
 * objects. Values set on a widget before Attach are stored, then pushed in a fixed order when a
 * display object is attached; later setters write straight through, and some getters read back
 * from the movie. The tests watch this through logs of written member names, methods planted on
 * the display nodes and the script events that a pump delivers. Logs are cleared just before the
 * step under test, since building a display object can write members too.
 */
#include "ui/elements/ui_button_widgets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/ui/ui_widget_fixture.h"
#include "ui/widgets/ui_input_names.h"

namespace engine {
namespace {

using N = UiButtonNames;
using W = UiWidgetNames;

// Registers the four widget classes, each with its own binding table, on top of the common widget
// fixture.
struct ButtonFixture : testing_ui::WidgetFixture {
  ClassRef buttonClass, labelClass, menuClass, itemClass;
  void SetUp() override {
    WidgetFixture::SetUp();
    buttonClass = MakeClass("UiButton", &LoadUiButtonClass, GetUiButtonTable());
    labelClass = MakeClass("UiLabel", &LoadUiLabelClass, GetUiLabelTable());
    menuClass = MakeClass("UiMenu", &LoadUiMenuClass, GetUiMenuTable());
    itemClass = MakeClass("UiMenuItem", &LoadUiMenuItemClass, GetUiMenuItemTable());
  }
  // The classes are unregistered while their references are still held; the references are dropped
  // next, before the base fixture takes its own parts down.
  void TearDown() override {
    UnregisterUiButtonClass();
    UnregisterUiLabelClass();
    UnregisterUiMenuClass();
    UnregisterUiMenuItemClass();
    buttonClass = labelClass = menuClass = itemClass = ClassRef();
    WidgetFixture::TearDown();
  }
};

TEST_F(ButtonFixture, TablesBindTheirCounts) {
  // Adding or removing a binding changes these numbers, so a change to a table has to be matched
  // here.
  EXPECT_EQ(testing_ui::CountEntries(GetUiButtonTable()), (testing_ui::TableCounts{1, 0, 1, 10, 0, true}));
  EXPECT_EQ(testing_ui::CountEntries(GetUiLabelTable()), (testing_ui::TableCounts{0, 3, 1, 1, 2, true}));
  EXPECT_EQ(testing_ui::CountEntries(GetUiMenuTable()), (testing_ui::TableCounts{1, 1, 0, 2, 0, true}));
  EXPECT_EQ(testing_ui::CountEntries(GetUiMenuItemTable()), (testing_ui::TableCounts{2, 0, 0, 4, 0, true}));
}

// Attach pushes the cached values in the button's order; the inner index
// and the third flag wait for their next assignment.
TEST_F(ButtonFixture, ButtonPushesAtAttachAndLeavesTheMoviesIndex) {
  ScriptRef ref = New(buttonClass);
  UiButton* b = UiButtonOf(ref.Get());
  b->SetFormatString(EngineString("%d"));
  b->SetText(EngineString("Go"));
  b->SetExtraText(EngineString("x"));
  b->SetInnerIndex(5);
  b->SetFlagC(true);
  EXPECT_EQ(b->GetInnerIndex(), 5) << "the stored value while unattached";
  UiValue display = Display();
  UiValue inner = view.Movie()->CreateObject("Object", nullptr, 0);
  std::vector<EngineString> innerWrites;
  // The inner text field gets a log of its own, so writes to it are not mixed up with writes to
  // the display object.
  inner.Node()->memberWriteLog = &innerWrites;
  // The movie's index differs from the stored 5, so the read after the attach shows which of the
  // two wins.
  inner.SetMember(N::InnerIndex, UiValue::Int(9));
  display.SetMember(W::InnerText, inner);
  int indexCalls = 0;
  std::vector<int32_t> indexArgs;
  inner.Node()->SetMethod(N::InnerIndexMethod,
                          UiFunction([&](UiMovie*, const UiValue*, UiValue*, const UiValue* args, uint32_t count) {
                            ++indexCalls;
                            for (uint32_t i = 0; i < count; ++i) indexArgs.push_back(args[i].data.i);
                            return true;
                          }));
  // Both logs already hold the members written while the display was set up; only the writes of
  // Attach may count.
  writes.clear();
  innerWrites.clear();
  b->Attach(display);
  EXPECT_EQ(Only(innerWrites, {W::FormatString}), (std::vector<std::string>{W::FormatString}));
  // The third flag was set to true above and is among the names looked for, yet it must not
  // appear: Attach leaves it alone.
  EXPECT_EQ(Only(writes, {W::StateFlag, N::Count, W::PlainText, N::FlagB, N::ExtraText, N::FlagC}),
            (std::vector<std::string>{W::StateFlag, N::Count, W::PlainText, N::FlagB, N::ExtraText}));
  EXPECT_EQ(indexCalls, 0);
  UiValue limit;
  ASSERT_TRUE(display.GetMember(N::Count, &limit));
  // The type code is checked as well as the number, because the integer field alone would not show
  // whether the value was sent as signed.
  EXPECT_EQ(limit.Code(), UiUInt) << "the length limit goes unsigned";
  EXPECT_EQ(limit.data.i, 30);
  EXPECT_EQ(b->GetInnerIndex(), 9) << "read back from the movie";
  b->SetInnerIndex(4);
  EXPECT_EQ(indexCalls, 1);
  // The index goes out through the method as the start and the end of a selection, both 4.
  EXPECT_EQ(indexArgs, (std::vector<int32_t>{4, 4})) << "the caret selects an empty range";
  display.SetMember(W::PlainText, UiValue::Int(3));
  EXPECT_TRUE(b->GetText().Empty()) << "a caption that is not a string reads as empty";
  // A display object without an inner text field keeps the stored caret.
  ScriptRef bare = New(buttonClass);
  UiButton* c = UiButtonOf(bare.Get());
  c->SetInnerIndex(6);
  c->Attach(Display());
  EXPECT_EQ(c->GetInnerIndex(), 6);
}

// In markup mode the text goes to the markup member but is read back from
// the plain one; an empty second text never reaches the inner field.
TEST_F(ButtonFixture, ButtonWritesMarkupButReadsPlainTextAndSendsNoEmptySecondText) {
  ScriptRef ref = New(buttonClass);
  UiButton* b = UiButtonOf(ref.Get());
  b->markup = true;
  UiValue display = Display();
  UiValue inner = view.Movie()->CreateObject("Object", nullptr, 0);
  std::vector<EngineString> innerWrites;
  inner.Node()->memberWriteLog = &innerWrites;
  display.SetMember(W::InnerText, inner);
  b->Attach(display);
  EXPECT_TRUE(innerWrites.empty()) << "an empty second text is not sent at attach";
  writes.clear();
  b->SetText(EngineString("<b>Go</b>"));
  EXPECT_EQ(Only(writes, {W::PlainText, W::MarkupText}), std::vector<std::string>{W::MarkupText});
  // Stands in for the movie, which would fill the plain member with the text stripped of its tags.
  display.SetMember(W::PlainText, UiValue::String("Go"));
  EXPECT_EQ(b->GetText().View(), "Go");
  // Clearing the second text is not passed on either, so the inner field keeps what it had; the
  // next non-empty text is the first write it sees.
  b->SetFormatString(EngineString());
  EXPECT_TRUE(innerWrites.empty());
  b->SetFormatString(EngineString("%s!"));
  EXPECT_EQ(Strings(innerWrites), std::vector<std::string>{W::FormatString});
}

TEST_F(ButtonFixture, MenuItemKeepsItsCaptionForAnEmptyOne) {
  ScriptRef ref = New(itemClass);
  UiMenuItem* item = UiMenuItemOf(ref.Get());
  UiValue display = Display();
  item->Attach(display);
  item->SetText(EngineString("Open"));
  item->SetText(EngineString());
  EXPECT_EQ(item->text.View(), "Open");
  // The log is not cleared after Attach, so a count of one says two things: the attach sent no
  // empty caption, and the later empty text was dropped.
  EXPECT_EQ(Count(writes, N::ItemLabel), 1);
  EXPECT_FALSE(item->GetFlagB());
  // The member is changed behind the widget's back; only a getter that asks the display object can
  // notice.
  display.SetMember(N::ItemFlags[1], UiValue::Bool(true));
  EXPECT_TRUE(item->GetFlagB()) << "read back from the movie";
}

// What a script sets before attach reaches the new display object, the
// third toggle inverted; a locked item is marked so first.
TEST_F(ButtonFixture, AMenuItemPushesItsStoredStateAtAttach) {
  ScriptRef ref = New(itemClass);
  UiMenuItem* item = UiMenuItemOf(ref.Get());
  item->SetText(EngineString("Save"));
  item->SetFlag(0, true);
  item->SetFlag(2, true);
  item->SetTransformLocked(true);
  UiValue display = Display();
  writes.clear();
  item->Attach(display);
  const std::vector<std::string> order =
      Only(writes, {N::ItemLocked, N::ItemFlags[2], N::ItemLabel, N::ItemFlags[0], N::ItemFlags[1]});
  // Guards the slice below, which would run past the end of a shorter list. Writes after the sixth
  // are left open.
  ASSERT_GE(order.size(), 6u);
  // The third toggle's member is written twice in a row right after the lock mark, so the value
  // checked below is the one that the later write left.
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 6),
            (std::vector<std::string>{N::ItemLocked, N::ItemFlags[2], N::ItemFlags[2], N::ItemLabel, N::ItemFlags[0],
                                      N::ItemFlags[1]}));
  UiValue read;
  ASSERT_TRUE(display.GetMember(N::ItemLabel, &read));
  EXPECT_EQ(read.Text(), "Save");
  ASSERT_TRUE(display.GetMember(N::ItemFlags[0], &read));
  EXPECT_TRUE(read.data.b);
  ASSERT_TRUE(display.GetMember(N::ItemFlags[2], &read));
  EXPECT_FALSE(read.data.b) << "the third toggle is sent inverted";
  // The inversion holds for writes after the attach too: a stored false arrives as true.
  item->SetFlag(2, false);
  ASSERT_TRUE(display.GetMember(N::ItemFlags[2], &read));
  EXPECT_TRUE(read.data.b);
}

TEST_F(ButtonFixture, ALabelSendsItsTextAndMarkupModeThroughItsTextMethodOnly) {
  ScriptRef ref = New(labelClass);
  UiLabel* label = UiLabelOf(ref.Get());
  EXPECT_EQ(label->TextWidth(-1), UiTextNames::TextMetricDefault) << "no display object: the default measure";
  EXPECT_EQ(label->TextHeight(2), UiTextNames::TextMetricDefault);
  label->SetText(EngineString("Play"));  // kept until attach
  UiValue display = Display();
  std::vector<std::pair<std::string, bool>> sent;
  // Takes the place of the movie's text method and notes each call that has two arguments, the
  // text and whether it is markup.
  display.Node()->SetMethod(N::LabelTextMethod,
                            UiFunction([&](UiMovie*, const UiValue*, UiValue*, const UiValue* args, uint32_t count) {
                              if (count == 2) sent.emplace_back(std::string(args[0].Text()), args[1].data.b);
                              return true;
                            }));
  label->Attach(display);
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, bool>>{{"Play", false}}));
  EXPECT_TRUE(Only(writes, {W::PlainText, W::MarkupText}).empty()) << "the text goes through the method, never a member";
  label->markup = true;  // a stored field: the next text sent carries it
  // Setting the field sends nothing by itself. RefreshText then sends the stored text again, now
  // with the new mode, which gives the second Play in the list.
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_TRUE(label->RefreshText(0));
  label->SetText(EngineString("Quit"));
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, bool>>{{"Play", false}, {"Play", true}, {"Quit", true}}));
  // The label only shows text: no movie event of it reaches its script.
  EXPECT_EQ(display.DispatchEvent("valueChange", nullptr, 0), 0);
  // The percent signs come through unchanged inside the paragraph tag, so the text is never used
  // as a format.
  EXPECT_EQ(UiLabel::FormatText(EngineString("%s%n")).View(), "<p>%s%n</p>") << "the argument is data";
}

TEST_F(ButtonFixture, ALabelsTextShowsInItsTextFieldOnceAttached) {
  ScriptRef ref = New(labelClass);
  UiLabel* label = UiLabelOf(ref.Get());
  label->SetText(EngineString("Welcome\nhome"));  // kept until attach
  UiValue display = Display();
  // The field has to exist before the label is attached, since the stored text is sent during
  // Attach.
  UiValue field = view.Movie()->AttachSymbol(display, "", "textField");
  label->Attach(display);
  EXPECT_EQ(field.Node()->text.View(), "Welcome\nhome");
  EXPECT_TRUE(display.Node()->text.Empty()) << "the field shows it, not the label's object";
  // Without a field the object shows it itself.
  ScriptRef plainRef = New(labelClass);
  UiLabel* plain = UiLabelOf(plainRef.Get());
  UiValue bare = Display();
  plain->Attach(bare);
  // Here the text is set after the attach, so this covers the direct write as well as the case
  // without a field.
  plain->SetText(EngineString("Quit"));
  EXPECT_EQ(bare.Node()->text.View(), "Quit");
}

// A menu moves from bare to fully set up: first without a descriptor, when it can make no items,
// then with one that names an item symbol. It is attached again and again on the same display
// object to show that this sends changed values and does not pile up listeners.
TEST_F(ButtonFixture, MenuPushesOnlyChangedValuesAndMakesItemsWithAnItemReference) {
  ScriptRef ref = New(menuClass);
  UiMenu* menu = UiMenuOf(ref.Get());
  UiValue display = Display();
  menu->Attach(display);
  EXPECT_EQ(Only(writes, {N::MenuNumber, N::MenuText, W::SettingsText}), std::vector<std::string>{W::SettingsText})
      << "the item symbol is sent also when empty";
  UiValue symbol;
  ASSERT_TRUE(display.GetMember(W::SettingsText, &symbol));
  // The symbol must be an empty string and not a missing or undefined value, so the type is
  // compared before the text.
  EXPECT_EQ(symbol.Code(), UiValue::String("").Code());
  EXPECT_EQ(symbol.Text(), "");
  UiValue itemDisplay = Display();
  menu->OnItemCreated(&itemDisplay, 1);
  EXPECT_TRUE(Pump().empty()) << "no item reference: no item";
  auto settings = std::make_shared<MemberDocument>();
  ASSERT_TRUE(MemberDocument::ParseView(R"({"item": {"symbol": "Row"}})", *settings));
  EngineString error;
  menu->descriptor = ReadWidgetDescriptor(settings.get(), &error);
  ASSERT_NE(menu->descriptor, nullptr) << error.View();
  // The number is set while a display object is attached, and the log is cleared after it, so the
  // write seen below comes from the second Attach. The menu text was never changed and stays
  // unsent.
  menu->SetNumber(2.5f);
  writes.clear();
  menu->Attach(display);
  EXPECT_EQ(Only(writes, {N::MenuNumber, N::MenuText, W::SettingsText}),
            (std::vector<std::string>{W::SettingsText, N::MenuNumber}));
  // Its two listeners, each once across the two attaches; the second event
  // tells the script nothing.
  EXPECT_TRUE(FindEventHandler(menu->handlers, N::ItemCreated));
  EXPECT_TRUE(FindEventHandler(menu->handlers, N::MenuSecondEvent));
  const size_t listeners = menu->handlers.size();
  menu->Attach(display);
  EXPECT_EQ(menu->handlers.size(), listeners);
  // The one listener does hear the event, which rules out that the empty pump below is due to a
  // missing registration.
  EXPECT_EQ(menu->displayValue.DispatchEvent(N::MenuSecondEvent, &itemDisplay, 1), 1);
  EXPECT_TRUE(Pump().empty());
  menu->OnItemCreated(&itemDisplay, 1);
  ASSERT_EQ(Pump(), (std::vector<uint32_t>{UiMenu::ItemMember}));
  // The new item arrives as the first argument of the script event and is already bound to the
  // display node that the movie handed over.
  UiMenuItem* item = UiMenuItemOf(calls[0].args[0].AsObject());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->displayValue.Node(), itemDisplay.Node());
  // The menu marks the items it makes this way so that they keep their position.
  EXPECT_EQ(item->keepPosition, 1);
}

}  // namespace
}  // namespace engine
