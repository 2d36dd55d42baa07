/*
 * Implements several small script-visible UI classes: a named element, two text elements, a text
 * query object and three bare elements that differ by hash. The text elements pass strings to
 * their display object, one through a member and one through a text call; the latter also fills
 * itself from its owner list when a row event arrives. The query object has no text source itself
 * and asks the shared service set through SetUiTextService. The rest of the code binds each class
 * to script with a table of thunks and its register, load and unregister functions.
 */
#include "ui/elements/ui_small_elements.h"

#include "core/objects/script/part_script.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "script/binding/signature.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"
#include "ui/elements/ui_event_handler.h"
#include "ui/elements/ui_list_widgets.h"
#include "ui/elements/ui_thunks.h"
#include "ui/elements/ui_widget_plumbing.h"
#include "ui/elements/ui_widget_support.h"

namespace engine {

namespace {
// Shared by all query objects. Either function may be unset, so each is tested before it is
// called.
UiTextService g_textService;
}  // namespace

// Replaces the whole service at once: a function left unset in the new one is unset from then on,
// even if the old one had it.
void SetUiTextService(const UiTextService& service) { g_textService = service; }

// The field is updated even without a display object, because the script getter reads the field
// and not the display.
void UiTextElement::SetMirroredText(const EngineString& value) {
  text = value;
  if (displayValue.IsLive()) displayValue.SetMember(TextMember, UiValue::String(text.View()));
}

// Stores nothing: without a live display object the text is dropped, and there is no field to send
// it from later.
void UiTextMethodElement::ApplyTextToDisplay(const EngineString& value) {
  if (displayValue.IsLive()) displayValue.ApplyText(value.View(), false);
}

// Connects the two row events to this element after the base attach. The casts in the callbacks
// rely on the target being the same element that is registered here.
void UiTextMethodElement::OnAttached() {
  UiElement::OnAttached();
  AddElementEventHandler(handlers, this, RowData, UiHandlerRegistration::Method,
                         [](UiElement* t, const UiValue* a, uint32_t c) {
                           static_cast<UiTextMethodElement*>(t)->OnRowData(a, c);
                         });
  AddElementEventHandler(
      handlers, this, RowClosed, UiHandlerRegistration::Method,
      [](UiElement* t, const UiValue*, uint32_t) { static_cast<UiTextMethodElement*>(t)->OnRowClosed(); });
}

namespace {

// Sends the item object's marked string fields to the named children.
void ShowMarkedFields(const UiValue& display, ScriptObject* item) {
  const platform::ClassLayout* layout = platform::FindLayout(ScriptVm::ClassOfObject(item));
  if (layout == nullptr) return;
  for (int32_t i = 0; i < layout->MemberCount(); ++i) {
    const platform::MemberInfo* member = layout->Member(static_cast<uint32_t>(i));
    // Accessors and members that are not strings are passed over before their attribute is looked
    // at.
    if (member == nullptr || !member->IsData() || member->GetType().Kind() != ScriptTypeKind::String) continue;
    const platform::ScriptAttribute* mark = member->Attribute(UiTextMethodElement::RowFieldAttribute);
    if (mark == nullptr) continue;
    // The last attribute value names the child if it is a string; otherwise the field's own name
    // is used. A field marked with the single value "title" fills the child "title", while a bare
    // mark on a field "label" fills the child "label".
    const EngineString* childName = !mark->values.empty() ? mark->values.back().AsString() : nullptr;
    ScriptValue value;
    // Anything but 0 means the field could not be read. That field is skipped and the others still
    // go out.
    if (platform::GetField(item, static_cast<uint32_t>(i), &value) != 0) continue;
    const EngineString* text = value.AsString();
    UiValue child;
    // A null string or a child missing from the display skips this field alone, so an item may
    // have more marked fields than the row has children.
    if (text == nullptr || !display.GetMember((childName != nullptr ? *childName : member->name).CStr(), &child) ||
        !child.IsLive()) {
      continue;
    }
    child.ApplyText(text->View(), false);
  }
}

}  // namespace

// Looks up the row's item in the owner list by the index in the event and shows it: a string goes
// to the label member, an object is spread over the children by its marked fields. When there is
// nothing to show, the element is hidden.
void UiTextMethodElement::OnRowData(const UiValue* args, uint32_t count) {
  if (!displayValue.IsLive()) return;
  const int32_t index = GetEventIndex(args, count);
  UiList* list = UiListOf(ownerList.GetAs<ScriptObject>());
  const ScriptArray* items = list != nullptr ? GetScriptArray(list->items) : nullptr;
  // Covers an event without a usable index, a missing list or items array, and an index past the
  // end: with three items, index 3 hides the row and index 2 is the last one shown.
  if (index < 0 || items == nullptr || index >= items->Count()) {
    SetVisible(false);
    return;
  }
  const ScriptValue item = items->At(index);
  if (const EngineString* text = item.AsString()) {
    MirrorString(displayValue, LabelMember, text->View());
    return;
  }
  ScriptObject* object = item.AsObject();
  // An item that is neither a string nor an object, and an object already destroyed, hide the row
  // before any field is read.
  if (object == nullptr || object->IsDestroyed()) {
    SetVisible(false);
    return;
  }
  ShowMarkedFields(displayValue, object);
}

void UiTextMethodElement::OnRowClosed() {
  if (!displayValue.IsLive()) return;
  SetVisible(false);
  // The element is already hidden when the script member runs, so script sees the final state. The
  // member is found through the class's own binding table.
  InvokeWidgetMember(this, GetUiTextMethodElementTable(), HiddenMember, 0, nullptr);
}

// The service writes into the results member, which is cleared first so nothing is left from an
// earlier query. The swap hands the texts to the caller without copying and leaves results empty.
// With no query function the answer is an empty vector.
std::vector<EngineString> UiTextQuery::Query(std::string_view text) {
  results.clear();
  if (g_textService.query != nullptr) g_textService.query(text, &results);
  std::vector<EngineString> out;
  out.swap(results);
  return out;
}

// Asks with a fixed key; without a lookup function the answer is an empty string.
EngineString UiTextQuery::Lookup() const {
  return g_textService.lookup != nullptr ? g_textService.lookup(LookupKey) : EngineString();
}

namespace {

using NamedScript =
    NativeScriptClass<UiCountedClassTraits<UiNamedElement, UiNamedElement::ClassHash, &GetUiNamedElementTable, false>>;
using TextScript =
    NativeScriptClass<UiCountedClassTraits<UiTextElement, UiTextElement::ClassHash, &GetUiTextElementTable, false>>;
using MethodScript = NativeScriptClass<
    UiCountedClassTraits<UiTextMethodElement, UiTextMethodElement::ClassHash, &GetUiTextMethodElementTable, false>>;
// The query class spells out its traits, where the element classes above take theirs from
// UiCountedClassTraits. Its objects are held by count.
struct QueryTraits {
  using Native = UiTextQuery;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = UiTextQuery::ClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return GetUiTextQueryTable(); }
  static UiTextQuery* CreateDefault() { return new UiTextQuery(); }
};
using QueryScript = NativeScriptClass<QueryTraits>;

constexpr ScriptSignatureChecker CheckVoidString = &CheckSignatureOf<expect::Void, expect::String>;
constexpr ScriptSignatureChecker CheckStringString = &CheckSignatureOf<expect::String, expect::String>;
constexpr ScriptSignatureChecker CheckString = &CheckSignatureOf<expect::String>;
// The array comes back declared as any object, so the element type is not part of this check.
constexpr ScriptSignatureChecker CheckArrayString = &CheckSignatureOf<expect::AnyObject, expect::String>;

bool NameGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiNamedElement>(vm, self, argc, value,
                                  [](UiNamedElement* n, ScriptValue* v) { ReturnString(v, n->extraName.View()); });
}
bool NameSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiNamedElement>(vm, self, argc, value, [](UiNamedElement* n, ScriptArguments& a) {
    const EngineString& text = a.String(0);
    // The name is interned only after the argument has been read successfully; a bad argument
    // keeps the old name.
    if (!a.Failed()) n->extraName = InternedString::FromText(text.GetView());
  });
}
bool TextSet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiSetter<UiTextElement>(vm, self, argc, value, [](UiTextElement* n, ScriptArguments& a) {
    const EngineString& text = a.String(0);
    // Goes through the setter instead of writing the field, so that the display object follows the
    // change.
    if (!a.Failed()) n->SetMirroredText(text);
  });
}
bool ApplyTextThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiTextMethodElement, 1>(vm, self, argc, argv, [](UiTextMethodElement* n, ScriptArguments& a) {
    const EngineString& text = a.String(0);
    if (!a.Failed()) n->ApplyTextToDisplay(text);
  });
}
// Copies the texts into a new script array of strings, in order. If the array cannot be made, the
// returned reference is empty, which differs from an array with no entries.
ScriptRef StringArray(const std::vector<EngineString>& texts) {
  ScriptRef array;
  if (!NewScriptArray(&array, ScriptType::String())) return array;
  for (const EngineString& text : texts) GetScriptArray(array)->PushBack(ScriptValue::FromString(text.View()));
  return array;
}
bool QueryThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiTextQuery, 1>(vm, self, argc, argv, [result](UiTextQuery* n, ScriptArguments& a) {
    const EngineString& text = a.String(0);
    // The result is written only when the argument was read; on failure it is left as it came in.
    if (!a.Failed()) ReturnObject(result, StringArray(n->Query(text.View())));
  });
}
bool LookupThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiTextQuery, 0>(
      vm, self, argc, argv, [result](UiTextQuery* n, ScriptArguments&) { ReturnString(result, n->Lookup().View()); });
}
// Declares one string argument but does not read it, and answers with an empty text whatever it
// was.
bool EmptyTextThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiTextQuery, 1>(
      vm, self, argc, argv, [result](UiTextQuery*, ScriptArguments&) { ReturnString(result, std::string_view()); });
}
// Likewise ignores its argument. The answer is a new array without entries, made on each call.
bool EmptyArrayThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiTextQuery, 1>(vm, self, argc, argv,
                                  [result](UiTextQuery*, ScriptArguments&) { ReturnObject(result, StringArray({})); });
}

// The bare elements add no script members of their own, so they have no table to offer.
ScriptBindingTable* NoTable() { return nullptr; }
template <uint32_t Hash>
using BareScript = NativeScriptClass<UiCountedClassTraits<UiBareElement<Hash>, Hash, &NoTable, false>>;

template <class Visit>
void ForBare(uint32_t hash, Visit visit) {
  if (hash == UiBareElementHashes[0]) visit(BareScript<UiBareElementHashes[0]>{});
  if (hash == UiBareElementHashes[1]) visit(BareScript<UiBareElementHashes[1]>{});
  if (hash == UiBareElementHashes[2]) visit(BareScript<UiBareElementHashes[2]>{});
}

}  // namespace

void RegisterUiBareElementClass(uint32_t hash) {
  ForBare(hash, [](auto script) { decltype(script)::RegisterWith(GetScriptEnvironment()); });
}
void LoadUiBareElementClass(uint32_t hash, ScriptClass* scriptClass) {
  ForBare(hash, [scriptClass](auto script) { decltype(script)::Register(scriptClass); });
}
void UnregisterUiBareElementClass(uint32_t hash) {
  ForBare(hash, [](auto script) { decltype(script)::Release(); });
}
ClassRef UiBareElementClass(uint32_t hash) {
  // Stays empty when the hash belongs to none of the bare classes.
  ClassRef found;
  ForBare(hash, [&found](auto script) { found = decltype(script)::Handle().Get(); });
  return found;
}
// The three bare kinds are separate template types, so each is tried in turn; null means the
// object is none of them.
UiElement* UiBareElementOf(ScriptObject* object) {
  if (UiElement* e = CountedNativeOf<UiBareElement<UiBareElementHashes[0]>>(object)) return e;
  if (UiElement* e = CountedNativeOf<UiBareElement<UiBareElementHashes[1]>>(object)) return e;
  return CountedNativeOf<UiBareElement<UiBareElementHashes[2]>>(object);
}

ScriptBindingTable* GetUiNamedElementTable() {
  static ScriptBindingTableOf<1> table([](ScriptBindingTableOf<1>& t) {
    // Both accessors are written by hand because the name is held as an interned string.
    AddUiRows(t, {}, {}, {{0x47d7c113u, &NameGet, &NameSet, ScriptPropertyPlainField}});
  });
  return &table;
}
ScriptBindingTable* GetUiTextElementTable() {
  static ScriptBindingTableOf<1> table([](ScriptBindingTableOf<1>& t) {
    // Reading takes the field directly, while writing goes through TextSet to reach the display
    // object as well.
    AddUiRows(t, {}, {},
              {{0x0ae3e0f5u, &UiStringFieldGet<&UiTextElement::text>, &TextSet, ScriptPropertyNativeAccessors}});
  });
  return &table;
}
ScriptBindingTable* GetUiTextMethodElementTable() {
  // The size of 3 is made up of two member names and one method. HiddenMember has to be among
  // them, since OnRowClosed calls it through this table.
  static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
    AddUiRows(t, {UiTextMethodElement::FirstMember, UiTextMethodElement::HiddenMember},
              {{0xb7a61d35u, &ApplyTextThunk, CheckVoidString}}, {});
  });
  return &table;
}
ScriptBindingTable* GetUiTextQueryTable() {
  // Four methods and no properties. The last two rows answer with fixed empty values and never ask
  // the text service.
  static ScriptBindingTableOf<4> table([](ScriptBindingTableOf<4>& t) {
    AddUiRows(t, {},
              {
                  {0x6d48d9a3u, &QueryThunk, CheckArrayString},
                  {0x3354d29au, &LookupThunk, CheckString},
                  {0x56d5ebcfu, &EmptyTextThunk, CheckStringString},
                  {0x3fe10c39u, &EmptyArrayThunk, CheckArrayString},
              },
              {});
  });
  return &table;
}

// From here on each class has the same four functions: register it with the environment, load it
// into a script class, release it, and get the native object behind a script object.
void RegisterUiNamedElementClass() { NamedScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiNamedElementClass(ScriptClass* scriptClass) { NamedScript::Register(scriptClass); }
void UnregisterUiNamedElementClass() { NamedScript::Release(); }
UiNamedElement* UiNamedElementOf(ScriptObject* object) { return CountedNativeOf<UiNamedElement>(object); }
void RegisterUiTextElementClass() { TextScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiTextElementClass(ScriptClass* scriptClass) { TextScript::Register(scriptClass); }
void UnregisterUiTextElementClass() { TextScript::Release(); }
UiTextElement* UiTextElementOf(ScriptObject* object) { return CountedNativeOf<UiTextElement>(object); }
void RegisterUiTextMethodElementClass() { MethodScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiTextMethodElementClass(ScriptClass* scriptClass) { MethodScript::Register(scriptClass); }
void UnregisterUiTextMethodElementClass() { MethodScript::Release(); }
UiTextMethodElement* UiTextMethodElementOf(ScriptObject* object) {
  return CountedNativeOf<UiTextMethodElement>(object);
}
void RegisterUiTextQueryClass() { QueryScript::RegisterWith(GetScriptEnvironment()); }
void LoadUiTextQueryClass(ScriptClass* scriptClass) { QueryScript::Register(scriptClass); }
void UnregisterUiTextQueryClass() { QueryScript::Release(); }
UiTextQuery* UiTextQueryOf(ScriptObject* object) { return CountedNativeOf<UiTextQuery>(object); }

}  // namespace engine
