/*
 * Backs four widgets that scripts can use (button, label, menu and menu item) with native objects
 * tied to a display object in a movie. As a rule a setter stores its value and then pushes it to
 * the movie, so that OnAttached can send the stored state again once a display object exists. A
 * few getters go the other way and read the movie, because its value may have moved on from the
 * stored one. Movie events return through the handlers added in OnAttached, which post them to the
 * script. The second half binds the same methods to script: one table per class, used both for
 * registering the class and for posting its events.
 */
#include "ui/elements/ui_button_widgets.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/objects/script/part_script.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "ui/elements/ui_thunks.h"
#include "ui/elements/ui_widget_plumbing.h"
#include "ui/widgets/ui_input_names.h"

namespace engine {

namespace {
using N = UiButtonNames;
using W = UiWidgetNames;
}  // namespace

// ---------------------------------------------------------------------------
// UiButton

void UiButton::SetText(const EngineString& value) {
  // OnAttached passes the member itself, so the copy is skipped when source and target are the
  // same string.
  if (&value != &text) text = value;
  // markup is read at this moment and picks the movie member that receives the text. Changing
  // markup later sends nothing by itself, so a script sets markup first and the text after it.
  MirrorString(displayValue, markup ? W::MarkupText : W::PlainText, text.View());
}

const EngineString& UiButton::GetText() {
  // With a live display the movie's text replaces the stored one, read through the plain member
  // whichever one SetText wrote. A failed read leaves an empty string, not the old text. Without a
  // display the stored text is returned untouched.
  if (displayValue.IsLive() && !ReadBackString(displayValue, W::PlainText, &text)) text = EngineString();
  return text;
}

void UiButton::SetStateFlag(bool value) {
  // Stored before it is mirrored: OnAttached replays the field, so a value set before there is a
  // display still arrives.
  stateFlag = value;
  MirrorBool(displayValue, W::StateFlag, value);
}
void UiButton::SetFlagB(bool value) {
  flagB = value;
  MirrorBool(displayValue, N::FlagB, value);
}
void UiButton::SetCount(int32_t value) {
  countValue = value;
  // The movie receives an unsigned number, so a negative count wraps: -1 is sent as 4294967295,
  // while countValue keeps -1.
  MirrorUInt(displayValue, N::Count, static_cast<uint32_t>(value));
}
void UiButton::SetInnerIndex(int32_t value) {
  // Before attach the index is only stored, and OnAttached does not send it. With 5 set early,
  // GetInnerIndex returns 5 until a display with an inner text field is attached; from then on it
  // returns what the movie reports.
  innerIndex = value;
  if (!displayValue.IsLive()) return;
  const UiValue args[2] = {UiValue::Int(value), UiValue::Int(value)};
  InvokeDisplay(innerText, N::InnerIndexMethod, args, 2);
}
int32_t UiButton::GetInnerIndex() {
  // Without an inner text field there is no caret to read: the stored one
  // stands.
  if (displayValue.IsLive() && innerText.IsLive()) innerIndex = ReadBackInt(innerText, N::InnerIndex, 0);
  return innerIndex;
}
void UiButton::SetFlagC(bool value) {
  // Unlike the other two flags this one is not replayed by OnAttached, so a value set before
  // attach stays in the field and is not sent then.
  flagC = value;
  MirrorBool(displayValue, N::FlagC, value);
}
void UiButton::SetExtraText(const EngineString& value) {
  extraText = value;
  MirrorString(displayValue, N::ExtraText, extraText.View());
}
void UiButton::SetFormatString(const EngineString& value) {
  if (&value != &formatString) formatString = value;
  // An empty format is stored but not sent, so clearing it leaves the movie with the format it
  // had. The member belongs to the inner text field, which OnAttached must have looked up before
  // this can have an effect.
  if (displayValue.IsLive() && innerText.IsLive() && !formatString.Empty()) {
    innerText.SetMember(W::FormatString, UiValue::String(formatString.View()));
  }
}
void UiButton::SetColourA(ScriptObject* colour) {
  // The object is kept in a ScriptRef because OnAttached applies the colour again from there, to
  // the inner text field of the new display.
  colourA = ScriptRef(colour);
  ApplyUiColour(*this, N::ColourAFunction, innerText, colour);
}
void UiButton::SetColourB(ScriptObject* colour) {
  colourB = ScriptRef(colour);
  ApplyUiColour(*this, N::ColourBFunction, innerText, colour, 0.0f);
}

void UiButton::OnAttached() {
  UiElement::OnAttached();
  // Cleared first, so that a lookup that finds nothing cannot leave the text field of an earlier
  // display in use. It also has to come before the setters below: the format string and both
  // colours work on innerText.
  innerText = UiValue();
  displayValue.GetMember(W::InnerText, &innerText);
  // The lambda captures nothing and gets its element as an argument. A click is posted to the
  // script through the button's table, under PressedMember.
  AddElementEventHandler(
      handlers, this, N::Click, UiHandlerRegistration::Method,
      [](UiElement* t, const UiValue*, uint32_t) { PostElementEvent(t, GetUiButtonTable(), PressedMember); });
  // The inner index and the third flag are the movie's until set again.
  SetFormatString(formatString);
  SetStateFlag(stateFlag);
  SetCount(countValue);
  SetText(text);
  SetFlagB(flagB);
  SetColourA(colourA.Get());
  SetColourB(colourB.Get());
  SetExtraText(extraText);
}

// ---------------------------------------------------------------------------
// UiLabel

void UiLabel::SetText(const EngineString& value) {
  if (&value != &text) text = value;
  // Text and markup flag travel in one call, so the movie gets the flag that belongs to this text.
  // As with the button, a changed markup shows only when the text is sent again.
  const UiValue args[2] = {UiValue::String(text.View()), UiValue::Bool(markup)};
  InvokeDisplay(displayValue, N::LabelTextMethod, args, 2);
}

bool UiLabel::RefreshText(int32_t) {
  // Sends the stored text once more; the argument plays no part. Passing the member itself is fine
  // because SetText skips the copy for it.
  SetText(text);
  return true;
}

float UiLabel::TextWidth(int32_t line) const {
  // The line number is handed on unchecked; -1 stands for the whole text, as LabelWhole uses it.
  // Without a live display there is nothing to measure and a fixed default is returned.
  return displayValue.IsLive() ? GetTextWidth(GetDisplayContext(), innerText, line) : UiTextNames::TextMetricDefault;
}
float UiLabel::TextHeight(int32_t line) const {
  return displayValue.IsLive() ? GetTextHeight(GetDisplayContext(), innerText, line) : UiTextNames::TextMetricDefault;
}

EngineString UiLabel::FormatText(const EngineString& argument) {
  // The format is the module's own; the argument is only ever data.
  const std::string text(argument.View());
  // The first pass writes nothing and only returns the length without the terminator; zero or an
  // error ends here with an empty string. For a result of 10 characters the buffer gets 11 bytes,
  // the second pass fills it with the terminator included, and the resize cuts it back to 10. The
  // copy in a std::string guarantees a terminated argument; formatting stops at the first zero
  // byte inside it.
  const int size = std::snprintf(nullptr, 0, N::LabelFormat, text.c_str());
  if (size <= 0) return EngineString();
  std::string out(static_cast<size_t>(size) + 1, '\0');
  std::snprintf(out.data(), out.size(), N::LabelFormat, text.c_str());
  out.resize(static_cast<size_t>(size));
  return EngineString(out);
}

void UiLabel::OnAttached() {
  UiElement::OnAttached();
  innerText = UiValue();
  displayValue.GetMember(W::InnerText, &innerText);
  // The movie is given the name of the member that holds the text field, the same name used for
  // the lookup above, before any text is sent.
  const UiValue name = UiValue::String(W::InnerText);
  InvokeDisplay(displayValue, N::LabelRegister, &name, 1);
  // A label has no script events and binds no child elements: its movie
  // part is the text alone.
  SetText(text);
}

// ---------------------------------------------------------------------------
// UiMenu and its items

void UiMenu::SetItems(const ScriptRef& strings) {
  UiView* context = GetDisplayContext();
  // Items given before attach are not kept: the movie asks for none then.
  if (!displayValue.IsLive() || context == nullptr || strings.Get() == nullptr) return;
  // The list is converted to an array owned by the movie's side, which is why the display context
  // is needed as well as a live display. A null list returns above and leaves the present items as
  // they are.
  displayValue.SetMember(W::Items, ValueListToMovieArray(context->Movie(), strings));
}

void UiMenu::SetNumber(float value) {
  // Stored whatever its size, but OnAttached replays it only when its magnitude reaches
  // MenuNumberThreshold.
  numberValue = value;
  MirrorNumber(displayValue, N::MenuNumber, value);
}

void UiMenu::SetMenuText(const EngineString& value) {
  menuText = value;
  MirrorString(displayValue, N::MenuText, menuText.View());
}

// Runs when the movie reports a new item, whose display object is the first argument. It creates
// the script object, ties its native side to that display and hands the object to the menu's
// script. The checks come before anything is created, so a menu without an item reference, or an
// item class that is not registered, makes no half-built item.
void UiMenu::OnItemCreated(const UiValue* args, uint32_t count) {
  const ClassRef itemClass = UiMenuItemClass();
  ScriptVm* vm = GetScriptVm();
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (descriptor == nullptr || descriptor->itemRef == nullptr || args == nullptr || count == 0 ||
      itemClass.Get() == nullptr || vm == nullptr || environment == nullptr) {
    return;
  }
  ScriptRef item;
  vm->CreateObject(environment->ObjectAllocator(), itemClass, &item);
  UiMenuItem* native = UiMenuItemOf(item.Get());
  // Covers a creation that gave no usable object: nothing is attached or posted.
  if (native == nullptr) return;
  // Set before Attach, so that it already holds while the item is being attached.
  native->keepPosition = 1;
  native->Attach(args[0]);
  // The posted call holds the item until the script has it.
  PostWidgetObject(this, GetUiMenuTable(), ItemMember, item.Get());
}

void UiMenu::OnAttached() {
  UiElement::OnAttached();
  // Sent also when empty: the movie then makes items of no symbol.
  const EngineString itemSymbol = ReferenceSymbol(descriptor != nullptr ? descriptor->itemRef.get() : nullptr);
  displayValue.SetMember(W::SettingsText, UiValue::String(itemSymbol.View()));
  // Values that count as the movie's own defaults are not sent: a number too close to zero, on
  // either side, and a text equal to DefaultMenuText.
  if (std::fabs(numberValue) >= N::MenuNumberThreshold) SetNumber(numberValue);
  if (menuText.View() != N::DefaultMenuText) SetMenuText(menuText);
  AddElementEventHandler(
      handlers, this, N::ItemCreated, UiHandlerRegistration::Method,
      [](UiElement* t, const UiValue* a, uint32_t c) { static_cast<UiMenu*>(t)->OnItemCreated(a, c); });
  // The movie expects a listener for its second menu event too; the menu
  // has nothing to tell its script about it.
  AddElementEventHandler(handlers, this, N::MenuSecondEvent, UiHandlerRegistration::Method,
                         [](UiElement*, const UiValue*, uint32_t) {});
}

void UiMenuItem::SetText(const EngineString& value) {
  // An empty text is ignored altogether: the stored label and the one in the movie both stay. An
  // item that never got a text therefore keeps the label its movie came with.
  if (value.Empty()) return;
  text = value;
  MirrorString(displayValue, N::ItemLabel, text.View());
}

bool UiMenuItem::RefreshText(int32_t) {
  // An empty label cannot be set again: the interim one would stay.
  if (!text.Empty()) {
    // The copy is needed because setting the interim text overwrites the member. The movie thus
    // sees the label change and change back, though the text ends as it began.
    const EngineString kept = text;
    SetText(EngineString(UiPlumbingNames::InterimText));
    SetText(kept);
  }
  InvokeDisplay(displayValue, N::ItemRefresh, nullptr, 0);
  // Called last, so the script finds the real label restored and the movie already told to
  // refresh.
  InvokeScriptByHash(GetScriptObject(), TextRefreshedMember, 0, nullptr);
  return false;
}

void UiMenuItem::SetFlag(int32_t which, bool value) {
  // An index outside 0 to 2 is dropped, which protects both flags and the array of movie names.
  // For index 2, storing true sends false; reading the stored flag gives back true, not the
  // inverted value.
  if (which < 0 || which > 2) return;
  flags[which] = value;
  // The movie's third toggle means the opposite of the stored one.
  MirrorBool(displayValue, N::ItemFlags[which], which == 2 ? !value : value);
}

// Asks the movie and leaves flags[1] alone, so that field holds only what SetFlag last stored and
// may differ from this result.
bool UiMenuItem::GetFlagB() const { return ReadBackBool(displayValue, N::ItemFlags[1]); }

void UiMenuItem::OnAttached() {
  UiElement::OnAttached();
  AddElementEventHandler(
      handlers, this, N::ItemPress, UiHandlerRegistration::Method,
      [](UiElement* t, const UiValue*, uint32_t) { PostElementEvent(t, GetUiMenuItemTable(), PressMember); });
  AddElementEventHandler(
      handlers, this, N::ItemRelease, UiHandlerRegistration::Method,
      [](UiElement* t, const UiValue*, uint32_t) { PostElementEvent(t, GetUiMenuItemTable(), ReleaseMember); });
  // An item whose placement is locked is marked so, and shows unchecked.
  if (suppressDisplayUpdates != 0) {
    MirrorBool(displayValue, N::ItemLocked, true);
    // Goes past SetFlag, so nothing is stored and nothing inverted: true in the movie is what a
    // stored false would send.
    MirrorBool(displayValue, N::ItemFlags[2], true);
  }
  // What a script set before the item had a display object reaches it now.
  SetFlag(2, flags[2]);
  SetText(text);
  SetFlag(0, flags[0]);
  SetFlag(1, flags[1]);
  SetFlagB(secondBool != 0);
}

// ---------------------------------------------------------------------------
// Script classes

namespace {

using ButtonScript = NativeScriptClass<UiCountedClassTraits<UiButton, UiButton::ClassHash, &GetUiButtonTable, false>>;
using LabelScript = NativeScriptClass<UiCountedClassTraits<UiLabel, UiLabel::ClassHash, &GetUiLabelTable, false>>;
using MenuScript = NativeScriptClass<UiCountedClassTraits<UiMenu, UiMenu::ClassHash, &GetUiMenuTable, false>>;
using ItemScript =
    NativeScriptClass<UiCountedClassTraits<UiMenuItem, UiMenuItem::ClassHash, &GetUiMenuItemTable, false>>;

constexpr uint32_t Native = ScriptPropertyNativeAccessors;
constexpr uint32_t Plain = ScriptPropertyPlainField;
// The result type comes first and the parameters follow: this one fits a method that takes an int
// and returns a float.
constexpr ScriptSignatureChecker CheckFloatInt = &CheckSignatureOf<expect::Float, expect::Int>;
constexpr ScriptSignatureChecker CheckStringString = &CheckSignatureOf<expect::String, expect::String>;
constexpr ScriptSignatureChecker CheckVoidObject = &CheckSignatureOf<expect::Void, expect::AnyObject>;

// Turns a string setter of a widget into a script property setter, one instance per member
// function. The argument is checked after it is read, so a value of the wrong type leaves the
// widget as it was.
template <class T, void (T::*Set)(const EngineString&)>
bool StringSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<T>(vm, self, argc, value, [](T* n, ScriptArguments& a) {
    const EngineString& v = a.String(0);
    if (!a.Failed()) (n->*Set)(v);
  });
}
bool ButtonTextGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // Goes through GetText and not straight to the field, since the movie's text has to be read back
  // first. ButtonIndexGet does the same for the inner index.
  return UiGetter<UiButton>(vm, self, argc, value,
                            [](UiButton* n, ScriptValue* v) { ReturnString(v, n->GetText().View()); });
}
bool ButtonIndexGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiButton>(vm, self, argc, value,
                            [](UiButton* n, ScriptValue* v) { ReturnInt(v, n->GetInnerIndex()); });
}
// The property form of a measurement, fixed to line -1. LabelLine is the method form, where the
// script names the line.
template <float (UiLabel::*Measure)(int32_t) const>
bool LabelWhole(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiLabel>(vm, self, argc, value,
                           [](UiLabel* n, ScriptValue* v) { ReturnFloat(v, (n->*Measure)(-1)); });
}
template <float (UiLabel::*Measure)(int32_t) const>
bool LabelLine(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiLabel, 1>(vm, self, argc, argv, [result](UiLabel* n, ScriptArguments& a) {
    const int32_t line = a.Int(0);
    // The result is written only when the argument was valid.
    if (!a.Failed()) ReturnFloat(result, (n->*Measure)(line));
  });
}
bool LabelFormat(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // The label serves only to reach the method: FormatText reads no state of it.
  return UiMethod<UiLabel, 1>(vm, self, argc, argv, [result](UiLabel*, ScriptArguments& a) {
    const EngineString& text = a.String(0);
    if (!a.Failed()) ReturnString(result, UiLabel::FormatText(text).View());
  });
}
bool MenuItems(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiMenu, 1>(vm, self, argc, argv, [](UiMenu* n, ScriptArguments& a) {
    ScriptRef items = a.ObjectRef(0);
    if (!a.Failed()) n->SetItems(items);
  });
}
template <int32_t Which>
bool ItemFlagGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiMenuItem>(vm, self, argc, value, [](UiMenuItem* n, ScriptValue* v) {
    // Flag 1 comes from the movie, flags 0 and 2 from the stored values. Which is a compile-time
    // constant and the item table uses just 0, 1 and 2, so the array index stays in range.
    ReturnBool(v, Which == 1 ? n->GetFlagB() : n->flags[Which]);
  });
}
template <int32_t Which>
bool ItemFlagSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiMenuItem>(vm, self, argc, value, [](UiMenuItem* n, ScriptArguments& a) {
    const bool v = a.Bool(0);
    if (!a.Failed()) n->SetFlag(Which, v);
  });
}

// Each row takes the next slot. One member and eleven properties fill the 12 slots exactly, so a
// new row needs a larger size here and in GetUiButtonTable.
void BuildButtonTable(ScriptBindingTableOf<12>& t) {
  int32_t i = 0;
  t.AddMember(UiButton::PressedMember, t.Slot(i++));
  // A plain field: the write only changes markup and does not resend the text, unlike the rows
  // that name a setter.
  t.AddProperty(0x6e07461du, &UiBoolFieldGet<&UiButton::markup>, &UiBoolFieldSet<&UiButton::markup>, Plain,
                t.Slot(i++));
  t.AddProperty(0x942c87b5u, &ButtonTextGet, &StringSet<UiButton, &UiButton::SetText>, Native, t.Slot(i++));
  t.AddProperty(0x543206f9u, &UiBoolFieldGet<&UiButton::stateFlag>, &UiBoolSet<&UiButton::SetStateFlag>, Native,
                t.Slot(i++));
  t.AddProperty(0x4af114cbu, &UiBoolFieldGet<&UiButton::flagB>, &UiBoolSet<&UiButton::SetFlagB>, Native, t.Slot(i++));
  t.AddProperty(0xff6c4437u, &UiIntFieldGet<&UiButton::countValue>, &UiIntSet<&UiButton::SetCount>, Native,
                t.Slot(i++));
  t.AddProperty(0x3a3f1d0au, &ButtonIndexGet, &UiIntSet<&UiButton::SetInnerIndex>, Native, t.Slot(i++));
  t.AddProperty(0xbf9972d8u, &UiBoolFieldGet<&UiButton::flagC>, &UiBoolSet<&UiButton::SetFlagC>, Native, t.Slot(i++));
  t.AddProperty(0x5ecc7613u, &UiStringFieldGet<&UiButton::extraText>, &StringSet<UiButton, &UiButton::SetExtraText>,
                Native, t.Slot(i++));
  t.AddProperty(0x85570c6cu, &UiStringFieldGet<&UiButton::formatString>,
                &StringSet<UiButton, &UiButton::SetFormatString>, Native, t.Slot(i++));
  t.AddProperty(0xd0a89c08u, &UiObjectFieldGet<&UiButton::colourA>, &UiObjectSet<&UiButton::SetColourA>, Native,
                t.Slot(i++));
  t.AddProperty(0xb64348edu, &UiObjectFieldGet<&UiButton::colourB>, &UiObjectSet<&UiButton::SetColourB>, Native,
                t.Slot(i++));
}

// Three methods and four properties make the 7 slots. Width and height appear twice, as methods
// for one line and as read-only properties for the whole text.
void BuildLabelTable(ScriptBindingTableOf<7>& t) {
  AddUiRows(t, {},
            {
                {0x60e22d57u, &LabelLine<&UiLabel::TextWidth>, CheckFloatInt},
                {0x2b72758du, &LabelLine<&UiLabel::TextHeight>, CheckFloatInt},
                {0xbc33a25fu, &LabelFormat, CheckStringString},
            },
            {
                {0x942c87b5u, &UiStringFieldGet<&UiLabel::text>, &StringSet<UiLabel, &UiLabel::SetText>, Native},
                {0x6e07461du, &UiBoolFieldGet<&UiLabel::markup>, &UiBoolFieldSet<&UiLabel::markup>, Plain},
                {0x50dc3143u, &LabelWhole<&UiLabel::TextWidth>, &RejectPropertyWrite, ScriptPropertyReadOnly},
                {0x8665d3b3u, &LabelWhole<&UiLabel::TextHeight>, &RejectPropertyWrite, ScriptPropertyReadOnly},
            });
}

void BuildMenuTable(ScriptBindingTableOf<4>& t) {
  t.AddMember(UiMenu::ItemMember, t.Slot(0));
  // Items are a method and not a property, as the menu keeps no list that a getter could return.
  t.AddMethod(0xe716f224u, &MenuItems, CheckVoidObject, t.Slot(1));
  t.AddProperty(0x60c15addu, &UiFloatFieldGet<&UiMenu::numberValue>, &UiFloatSet<&UiMenu::SetNumber>, Native,
                t.Slot(2));
  t.AddProperty(0x78a7c8acu, &UiStringFieldGet<&UiMenu::menuText>, &StringSet<UiMenu, &UiMenu::SetMenuText>, Native,
                t.Slot(3));
}

// Two members and four properties fill the 6 slots. The text row has the same identifier as in the
// button and label tables.
void BuildItemTable(ScriptBindingTableOf<6>& t) {
  int32_t i = 0;
  t.AddMember(UiMenuItem::PressMember, t.Slot(i++));
  t.AddMember(UiMenuItem::ReleaseMember, t.Slot(i++));
  t.AddProperty(0x942c87b5u, &UiStringFieldGet<&UiMenuItem::text>, &StringSet<UiMenuItem, &UiMenuItem::SetText>, Native,
                t.Slot(i++));
  t.AddProperty(0x0bd8f667u, &ItemFlagGet<0>, &ItemFlagSet<0>, Native, t.Slot(i++));
  t.AddProperty(0xf6af30fbu, &ItemFlagGet<1>, &ItemFlagSet<1>, Native, t.Slot(i++));
  t.AddProperty(0x3f9796f6u, &ItemFlagGet<2>, &ItemFlagSet<2>, Native, t.Slot(i++));
}

}  // namespace

ScriptBindingTable* GetUiButtonTable() {
  // Constructed on the first call and kept for the rest of the program, so class registration and
  // every posted event get the same table.
  static ScriptBindingTableOf<12> table(&BuildButtonTable);
  return &table;
}
ScriptBindingTable* GetUiLabelTable() {
  static ScriptBindingTableOf<7> table(&BuildLabelTable);
  return &table;
}
ScriptBindingTable* GetUiMenuTable() {
  static ScriptBindingTableOf<4> table(&BuildMenuTable);
  return &table;
}
ScriptBindingTable* GetUiMenuItemTable() {
  static ScriptBindingTableOf<6> table(&BuildItemTable);
  return &table;
}
void RegisterUiButtonClass() { ButtonScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiButtonClass(ScriptClass* scriptClass) { ButtonScript::Register(scriptClass); }
void UnregisterUiButtonClass() { ButtonScript::Release(); }
UiButton* UiButtonOf(ScriptObject* object) { return CountedNativeOf<UiButton>(object); }
void RegisterUiLabelClass() { LabelScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiLabelClass(ScriptClass* scriptClass) { LabelScript::Register(scriptClass); }
void UnregisterUiLabelClass() { LabelScript::Release(); }
UiLabel* UiLabelOf(ScriptObject* object) { return CountedNativeOf<UiLabel>(object); }
void RegisterUiMenuClass() { MenuScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiMenuClass(ScriptClass* scriptClass) { MenuScript::Register(scriptClass); }
void UnregisterUiMenuClass() { MenuScript::Release(); }
UiMenu* UiMenuOf(ScriptObject* object) { return CountedNativeOf<UiMenu>(object); }
void RegisterUiMenuItemClass() { ItemScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiMenuItemClass(ScriptClass* scriptClass) { ItemScript::Register(scriptClass); }
void UnregisterUiMenuItemClass() { ItemScript::Release(); }
UiMenuItem* UiMenuItemOf(ScriptObject* object) { return CountedNativeOf<UiMenuItem>(object); }
// OnItemCreated asks for this class each time the movie reports an item, and makes none while
// there is no class to get.
ClassRef UiMenuItemClass() { return ItemScript::Handle().Get(); }

ClassRef UiButtonClass() { return ButtonScript::Handle().Get(); }
ClassRef UiLabelClass() { return LabelScript::Handle().Get(); }
ClassRef UiMenuClass() { return MenuScript::Handle().Get(); }

}  // namespace engine
