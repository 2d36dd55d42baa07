#pragma once
// What the widget classes share: mirroring a cached value into a member of
// the display object, reading a live value back with its fallback, calling
// a script member at once, packing colours, the settings document a widget
// was made with, and text style sheets made from style rules.
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/document/member_document.h"
#include "engine/script/values/script_value.h"
#include "ui/elements/ui_element.h"

namespace engine {

struct ScriptBindingTable;

// Display-side names the widgets share; the movies define them.
struct UiWidgetNames {
  static constexpr const char* PlainText = "text";
  static constexpr const char* MarkupText = "htmlText";
  static constexpr const char* FormatString = "formatString";
  static constexpr const char* StateFlag = "editable";
  static constexpr const char* InnerText = "textField";
  static constexpr const char* Items = "dataProvider";
  static constexpr const char* SelectedIndex = "selectedIndex";
  static constexpr const char* SettingsText = "itemRenderer";
  static constexpr const char* EventIndex = "index";
  // Movie classes of text style sheets.
  static constexpr const char* StyleSheetPath = "StyleSheet";
  static constexpr const char* StyleObjectPath = "Object";
  static constexpr const char* StyleFirstValueMember = "fontFamily";
  static constexpr const char* StyleSecondValueMember = "color";
  static constexpr const char* StyleSheetAddMethod = "setStyle";
  static constexpr const char* TextStyleSheetMember = "styleSheet";
  static constexpr const char* DefaultStyleValue = "$Normal";
  // Settings documents: the text that names a list's row symbol, and the
  // member naming the script class of an object a document describes.
  static constexpr const char* SettingsKey = "rowSymbol";
  static constexpr const char* ClassKey = "class";
  // The library symbol an object made from a document is shown with.
  static constexpr const char* SymbolKey = "symbol";
};

// A widget's settings document (from its UI definition); shared by the
// widgets made from one definition.
using UiSettingsDocument = std::shared_ptr<const MemberDocument>;
// The text under the settings key, empty without one.
EngineString ReadSettingsText(const UiSettingsDocument& settings);

// The descriptor of a list-like widget: `itemRef` describes what the widget
// makes (a list's rows, a drop-down's open list), `secondRef` a second
// symbol. A reference stands for a script class, carries text attributes
// (the symbol attribute names the library symbol that shows objects of the
// class) and has its own two references. Shared and immutable once read.
struct UiWidgetDescriptor;
using UiDescriptorRef = std::shared_ptr<const UiWidgetDescriptor>;
struct UiWidgetDescriptor {
  // What a document may describe: nesting of references, attributes per
  // reference, and the length of a class name or attribute text.
  static constexpr int32_t MaxDepth = 8;
  static constexpr size_t MaxAttributes = 16;
  static constexpr size_t MaxTextSize = 256;
  // Document members of the two references.
  static constexpr const char* ItemKey = "item";
  static constexpr const char* SecondKey = "second";

  EngineString className;
  std::vector<std::pair<EngineString, EngineString>> attributes;
  UiDescriptorRef itemRef, secondRef;

  // The attribute's text, null when there is none.
  const EngineString* Attribute(std::string_view key) const;
};
// The descriptor that a list, drop-down or item container carries, which
// the UI screens assign.
using DescriptorTarget = UiDescriptorRef;
// The symbol attribute of a reference; empty for a null reference or one
// without the attribute.
EngineString ReferenceSymbol(const UiWidgetDescriptor* reference);
// Reads a descriptor from a document: `class` names the class, text members
// are attributes, `item` and `second` hold the references in the same form.
// A document without an `item` member that has a text under the settings
// key describes its item reference inline: the document's class, shown with
// that text (the form the list definitions use). A null document gives null
// and no error; a document beyond the bounds above, or with members of the
// wrong kind, gives null and the reason in `error`.
UiDescriptorRef ReadWidgetDescriptor(const MemberDocument* document, EngineString* error = nullptr);
// The same for a widget: a bad document is logged as an error naming the
// widget's class.
UiDescriptorRef WidgetDescriptorFromSettings(const UiSettingsDocument& settings, std::string_view widget);
// A new script object of the reference's class, made by the script
// environment (each call a new object); null for a null reference, one
// without a class, or when the class or the object cannot be made. A list or
// drop-down made this way takes the reference as its own descriptor. With an
// owner, an element whose reference has a symbol attribute is shown with it
// in the owner's view.
ScriptRef ResolveScriptReference(const UiDescriptorRef& reference, const UiElement* owner = nullptr);

// Mirrors into a member of a live display object (nothing otherwise).
void MirrorBool(const UiValue& display, const char* member, bool value);
void MirrorInt(const UiValue& display, const char* member, int32_t value);
void MirrorUInt(const UiValue& display, const char* member, uint32_t value);
void MirrorNumber(const UiValue& display, const char* member, double value);
void MirrorString(const UiValue& display, const char* member, std::string_view value);
// A member read back: its value when live and of the type, else the fallback.
int32_t ReadBackInt(const UiValue& display, const char* member, int32_t fallback);
bool ReadBackBool(const UiValue& display, const char* member);
float ReadBackNumber(const UiValue& display, const char* member);
// True, and `out` set, when the member is a string.
bool ReadBackString(const UiValue& display, const char* member, EngineString* out);
// Invokes a method of a live display object; false otherwise or on failure.
bool InvokeDisplay(const UiValue& display, const char* method, const UiValue* args, uint32_t count,
                   UiValue* out = nullptr);
// The int payload of the first argument's index member (−1 when missing).
int32_t ReadEventIndex(const UiValue* args, uint32_t count);

// Calls a script member of the element's script object at once (not
// queued); false when the object is gone or the member is not in the table.
bool InvokeWidgetMember(UiElement* element, ScriptBindingTable* table, uint32_t member, int32_t argc,
                        ScriptValue* argv);
// Calls the script function of that name hash on the object at once.
bool InvokeScriptByHash(ScriptObject* object, uint32_t nameHash, int32_t argc, ScriptValue* argv);
// Posts a script member with two ints, a float or an object.
bool PostWidgetTwoInts(UiElement* element, ScriptBindingTable* table, uint32_t member, int32_t a, int32_t b);
bool PostWidgetFloat(UiElement* element, ScriptBindingTable* table, uint32_t member, float value);
bool PostWidgetObject(UiElement* element, ScriptBindingTable* table, uint32_t member, ScriptObject* object);

// The element behind a script object of any element class of the module;
// null for null, destroyed or foreign objects.
UiElement* UiAnyElementOf(ScriptObject* object);
// The same for the widget classes only.
UiElement* UiWidgetElementOf(ScriptObject* object);

// Colours given as script colour objects (four floats). A live colour
// packs as (c3 << 24) | (c0 << 16) | (c1 << 8) | c2, each channel cut to its
// byte; anything else is the default component in alpha and `noColour` in
// red, green and blue (the default component for a text colour, 0 for a
// background colour: without one the background is black, not white).
inline constexpr float UiDefaultColourComponent = 255.0f;
uint32_t PackUiColour(const float (&c)[4]);
uint32_t PackUiColourObject(ScriptObject* colour, float noColour = UiDefaultColourComponent);
// Applies a colour through a function of the display context's second bound
// value (its display value) on the target; nothing while that is not live.
void ApplyUiColour(const UiElement& element, const char* function, const UiValue& target, ScriptObject* colour,
                   float noColour = UiDefaultColourComponent);

// Turns a script array of text style rules into a style sheet of the movie
// and stores it in the text object's style member. Rules of another class,
// destroyed or without a name are skipped; no live text object, nothing.
// Returns the number of rules added to the sheet.
int32_t ApplyTextStyleRules(const UiView* context, const UiValue& textObject, const ScriptRef& rules);

}  // namespace engine
