/*
 * Keeps two views of one row list in step: the weak element pairs in pairRows and the rows drawn
 * by the display object. Script calls arrive through small thunks that unpack the arguments and
 * call the native methods, which update the fields and then drive the display object by member
 * name. Rows need a content element first, taken from the script field in OnAttached or given
 * through SetContent. Settings live in fields and are sent again at attach, while the scroll
 * values are kept by the display object. Clear takes the rows apart, and Detach does so before it
 * ends the content element.
 */
#include "ui/elements/ui_pair_list.h"

#include <algorithm>

#include "core/objects/script/part_script.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/values/script_containers.h"
#include "ui/elements/ui_thunks.h"
#include "ui/elements/ui_widget_support.h"
#include "ui/script/ui_value_records.h"
#include "ui/ui_descriptors.h"

namespace engine {

namespace {

using N = UiPairListNames;

// Past the end of the array the answer is null, so the shorter of two arrays simply gives missing
// elements. There is no lower check: i must not be negative.
UiElement* ElementAt(const ScriptArray* array, int32_t i) {
  return array != nullptr && i < array->Count() ? UiAnyElementOf(array->At(i).AsObject()) : nullptr;
}

// The element held by the object's content field, null when none.
ScriptObject* ContentOf(ScriptObject* self) {
  const ClassLayout* layout = platform::FindLayout(ScriptVm::ClassOfObject(self));
  if (layout == nullptr) return nullptr;
  const int32_t index = layout->FindMember(N::ContentField);
  // FindMember answers a missing field with a negative index, so the index is tested together with
  // the member before the field is read. A member that is not plain data counts as no content.
  const platform::MemberInfo* member = layout->Member(static_cast<uint32_t>(index));
  if (index < 0 || member == nullptr || !member->IsData()) return nullptr;
  const ScriptValue* value = platform::PeekField(self, static_cast<uint32_t>(index));
  ScriptObject* object = value != nullptr ? value->AsObject() : nullptr;
  // The wrapper object is returned, not its native element, because the list keeps a weak
  // reference to the script object. An object that wraps no element counts as none.
  return UiAnyElementOf(object) != nullptr ? object : nullptr;
}

}  // namespace

UiPairList::~UiPairList() { Detach(); }

// The rows go first, while the display object can still take calls and the content element still
// exists. With no live display object that part is skipped, but the content element is ended all
// the same.
void UiPairList::Detach() {
  if (displayValue.IsLive()) {
    Clear();
    InvokeDisplay(displayValue, N::Detach, nullptr, 0);
  }
  // The content element holds the list's rows and nothing else: it goes
  // with the list, whoever else still refers to it.
  ScriptObject* contentObject = content.GetAs<ScriptObject>();
  // An object already destroyed is not killed a second time. Without an environment or a VM there
  // is nobody to kill it, and just the weak reference is dropped.
  if (contentObject != nullptr && !contentObject->IsDestroyed()) {
    if (ScriptEnvironment* environment = GetScriptEnvironment(); environment != nullptr && environment->Vm() != nullptr) {
      environment->Vm()->KillObject(contentObject);
    }
  }
  content.Release();
}

// Does nothing at all without a live display object: pairRows then keeps its entries too.
void UiPairList::Clear() {
  if (!displayValue.IsLive()) return;
  InvokeDisplay(displayValue, N::Clear, nullptr, 0);
  // An element that leaves the content may be freed there, and its teardown
  // may reach this list: the walk goes over rows the list no longer holds.
  auto rows = std::move(pairRows);
  // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly
  // before any element is touched.
  pairRows.clear();
  for (const auto& row : rows) {
    // A side that was missing, or whose element has gone since, gives null here and is skipped.
    for (const WeakRef* side : {&row.first, &row.second}) {
      if (UiElement* element = UiAnyElementOf(side->GetAs<ScriptObject>())) element->SetParent(nullptr);
    }
  }
}

// Adds one row in three steps: record the pair, hang the elements under the content, then tell the
// display object. Without a content element, or with both sides missing, none of the three
// happens, so no empty row is recorded.
void UiPairList::AppendRow(UiElement* left, UiElement* right) {
  ScriptObject* contentObject = content.GetAs<ScriptObject>();
  if (UiAnyElementOf(contentObject) == nullptr || (left == nullptr && right == nullptr)) return;
  pairRows.emplace_back(WeakRef::FromObject(left != nullptr ? left->GetScriptObject() : nullptr),
                        WeakRef::FromObject(right != nullptr ? right->GetScriptObject() : nullptr));
  // A missing side is sent as an explicit null, so the display call has two arguments in every
  // case and the right element cannot slip into the left place.
  const UiValue values[2] = {left != nullptr ? left->displayValue : UiValue::Null(),
                             right != nullptr ? right->displayValue : UiValue::Null()};
  for (UiElement* element : {left, right}) {
    if (element != nullptr) element->SetParent(contentObject);
  }
  InvokeDisplay(displayValue, N::AddRow, values, 2);
}

void UiPairList::AddRow(ScriptObject* left, ScriptObject* right) {
  AppendRow(UiAnyElementOf(left), UiAnyElementOf(right));
}

// Pairs the arrays by position up to the longer length. With three elements in a and one in b, the
// rows are (b0, a0), (none, a1) and (none, a2). Something that is not an array counts as length 0.
void UiPairList::AddRows(const ScriptRef& a, const ScriptRef& b) {
  const ScriptArray* first = GetScriptArray(a);
  const ScriptArray* second = GetScriptArray(b);
  const int32_t n = std::max(first != nullptr ? first->Count() : 0, second != nullptr ? second->Count() : 0);
  for (int32_t i = 0; i < n; ++i) {
    // The row's left element comes from the second array.
    UiElement* x = ElementAt(second, i);
    UiElement* y = ElementAt(first, i);
    // A position with no element on either side makes no row, so later rows move up: if position 1
    // is empty in both arrays, position 2 becomes row 1. Row numbers therefore need not match
    // array positions.
    if (x != nullptr || y != nullptr) AppendRow(x, y);
  }
}

// Finds the element's row by comparing script objects and selects by its position in pairRows,
// which AppendRow fills in the order it sends rows to the display. An element that sits in two
// rows selects the earlier one; an unknown element changes nothing.
void UiPairList::SelectRowOf(ScriptObject* element) {
  // The null test matters: a row's missing side also reads as null, so a null argument would
  // otherwise match the first half-filled row.
  if (element == nullptr || element->IsDestroyed()) return;
  for (size_t i = 0; i < pairRows.size(); ++i) {
    if (pairRows[i].first.GetAs<ScriptObject>() == element || pairRows[i].second.GetAs<ScriptObject>() == element) {
      SelectIndex(static_cast<int32_t>(i));
      return;
    }
  }
}

// The index is passed on as given, with no check against the number of rows.
void UiPairList::SelectIndex(int32_t index) {
  const UiValue argument = UiValue::Int(index);
  InvokeDisplay(displayValue, N::Select, &argument, 1);
}

// which indexes a two-entry name array unchecked, so it must be 0 or 1. The thunks fix it at
// compile time.
void UiPairList::InvokePlain(int32_t which) { InvokeDisplay(displayValue, N::Plain[which], nullptr, 0); }

// The field is written whether or not a display object exists, and OnAttached sends it again, so a
// value set early is not lost. SetSettingB and SetDisplayFlag work the same way.
void UiPairList::SetSettingA(int32_t value) {
  settingA = value;
  MirrorInt(displayValue, N::SettingA, value);
}
void UiPairList::SetSettingB(int32_t value) {
  settingB = value;
  MirrorInt(displayValue, N::SettingB, value);
}
void UiPairList::SetDisplayFlag(bool value) {
  displayFlag = value;
  MirrorBool(displayValue, N::DisplayFlag, value);
}
// The scroll position has no field in the list: reads go back to the display object, and
// OnAttached has nothing to send again.
void UiPairList::SetScroll(float value) { MirrorNumber(displayValue, N::Scroll, value); }
float UiPairList::GetScroll() const { return ReadBackNumber(displayValue, N::Scroll); }
float UiPairList::GetScrollLimit() const { return ReadBackNumber(displayValue, N::ScrollLimit); }

// Keeps a reference to the record but copies its numbers to the display right away. A later change
// inside the record shows after the next SetTriple or attach.
void UiPairList::SetTriple(ScriptObject* record) {
  triple = ScriptRef(record);
  ApplyTriple();
}

void UiPairList::ApplyTriple() {
  const UiScalarTriple* record = UiScalarTripleOf(triple.Get());
  // A null record, or one of another kind, leaves the three display members as they were instead
  // of resetting them.
  if (!displayValue.IsLive() || record == nullptr) return;
  MirrorNumber(displayValue, N::TripleMembers[0], record->first);
  MirrorNumber(displayValue, N::TripleMembers[1], record->second);
  MirrorNumber(displayValue, N::TripleMembers[2], record->third);
}

// The base class attaches first; then everything that may have been set before there was a display
// object is sent to it.
void UiPairList::OnAttached() {
  UiAnchoredWidget::OnAttached();
  ApplyTriple();
  // A described object with a caption names the list.
  if (const auto* described =
          dynamic_cast<const UiReferenceDescriptor*>(static_cast<RecordDescriptor*>(descriptor.Get()))) {
    // Just the first described object is looked at. Its caption is read by writing the object into
    // a member document and looking the key up there; a caption that is not a string leaves the
    // current one alone.
    if (const RecordDescriptor* object = UiObjectOf(described->objects[0])) {
      MemberDocument written;
      object->WriteMember(written);
      const MemberDocument* text = MemberDocument::GetMember(&written, N::CaptionKey);
      if (MemberDocument::GetType(text) == MemberType::String) caption = MemberDocument::GetString(text);
    }
  }
  // An empty caption is not sent, so the display object keeps whatever it shows by itself.
  if (!caption.Empty()) displayValue.SetMember(N::Caption, UiValue::String(caption.View()));
  // When the script field holds no element, a content element given earlier through SetContent
  // stays in place.
  if (ScriptObject* found = ContentOf(GetScriptObject())) content = WeakRef::FromObject(found);
  // These go out even if nobody set them, so a fresh list sends 125, 1 and false over the display
  // object's own values.
  SetSettingA(settingA);
  SetSettingB(settingB);
  SetDisplayFlag(displayFlag);
}

// ---------------------------------------------------------------------------
// Script class

namespace {

using PairListScript =
    NativeScriptClass<UiCountedClassTraits<UiPairList, UiPairList::ClassHash, &GetUiPairListTable, false>>;

constexpr uint32_t Native = ScriptPropertyNativeAccessors;
// In these checkers the first type is the return value and the rest are the parameters, in order.
constexpr ScriptSignatureChecker CheckVoid = &CheckSignatureOf<expect::Void>;
constexpr ScriptSignatureChecker CheckVoidObject = &CheckSignatureOf<expect::Void, expect::AnyObject>;
constexpr ScriptSignatureChecker CheckVoidTwoObjects =
    &CheckSignatureOf<expect::Void, expect::AnyObject, expect::AnyObject>;

bool ClearThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiPairList, 0>(vm, self, argc, argv, [](UiPairList* n, ScriptArguments&) { n->Clear(); });
}
template <int32_t Which>
bool PlainThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiPairList, 0>(vm, self, argc, argv, [](UiPairList* n, ScriptArguments&) { n->InvokePlain(Which); });
}
bool AddRowThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiPairList, 2>(vm, self, argc, argv, [](UiPairList* n, ScriptArguments& a) {
    ScriptRef left = a.ObjectRef(0), right = a.ObjectRef(1);
    // Tested once after both reads, so one bad argument is enough to stop the call and no
    // half-read row is added.
    if (!a.Failed()) n->AddRow(left.Get(), right.Get());
  });
}
bool AddRowsThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiPairList, 2>(vm, self, argc, argv, [](UiPairList* n, ScriptArguments& a) {
    ScriptRef first = a.ObjectRef(0), second = a.ObjectRef(1);
    if (!a.Failed()) n->AddRows(first, second);
  });
}
bool SelectThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiPairList, 1>(vm, self, argc, argv, [](UiPairList* n, ScriptArguments& a) {
    ScriptRef element = a.ObjectRef(0);
    if (!a.Failed()) n->SelectRowOf(element.Get());
  });
}
bool ScrollGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiPairList>(vm, self, argc, value,
                              [](UiPairList* n, ScriptValue* v) { ReturnFloat(v, n->GetScroll()); });
}
bool LimitGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiPairList>(vm, self, argc, value,
                              [](UiPairList* n, ScriptValue* v) { ReturnFloat(v, n->GetScrollLimit()); });
}

// The table size counts methods and properties together: six of each make the 12. A new row needs
// the size raised here and in GetUiPairListTable.
void BuildTable(ScriptBindingTableOf<12>& t) {
  AddUiRows(
      t, {},
      {
          {0xd73ff5beu, &ClearThunk, CheckVoid},
          {0xdd797085u, &PlainThunk<0>, CheckVoid},
          {0x19ffc4f5u, &AddRowThunk, CheckVoidTwoObjects},
          {0x6431161du, &AddRowsThunk, CheckVoidTwoObjects},
          {0x7ece3a41u, &SelectThunk, CheckVoidObject},
          {0x29f52827u, &PlainThunk<1>, CheckVoid},
      },
      {
          {0xb0136008u, &UiIntFieldGet<&UiPairList::settingA>, &UiIntSet<&UiPairList::SetSettingA>, Native},
          {0xf8f7e23eu, &UiIntFieldGet<&UiPairList::settingB>, &UiIntSet<&UiPairList::SetSettingB>, Native},
          {0xf3c6c11bu, &ScrollGet, &UiFloatSet<&UiPairList::SetScroll>, Native},
          {0x74fa0685u, &LimitGet, &RejectPropertyWrite, ScriptPropertyReadOnly},
          {0x6d79f5abu, &UiObjectFieldGet<&UiPairList::triple>, &UiObjectSet<&UiPairList::SetTriple>, Native},
          {0xae031b31u, &UiBoolFieldGet<&UiPairList::displayFlag>, &UiBoolSet<&UiPairList::SetDisplayFlag>, Native},
      });
}

// A list made from a descriptor record (a UI document's list) takes the
// record once the object is complete: its caption and objects come from it.
bool TakeCreationDescriptor(ScriptObject* object) {
  CountedObject* made = ScriptVm::CreationDescriptorOf(object);
  if (made == nullptr) return true;
  if (UiPairList* list = UiPairListOf(object)) list->descriptor = CountedRef(made);
  return false;
}

}  // namespace

ScriptBindingTable* GetUiPairListTable() {
  // A function-local static: the table is made on the first call, and later calls return the same
  // pointer.
  static ScriptBindingTableOf<12> table(&BuildTable);
  return &table;
}
void LoadUiPairListClass(ScriptClass* scriptClass) {
  PairListScript::Register(scriptClass);
  // Set here in addition to the normal registration, because this class also has to pick up its
  // creation descriptor.
  if (scriptClass != nullptr) scriptClass->ObjectCallable(0) = ScriptObjectCallable(&TakeCreationDescriptor);
}
// Registers LoadUiPairListClass itself as the handler, so that loading the class also installs the
// creation callable. Without an environment nothing is registered.
void RegisterUiPairListClass() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    const ScriptEnvironmentHandler handler(&LoadUiPairListClass);
    environment->Register(PairListScript::ClassNameHash(), &handler);
  }
}
void UnregisterUiPairListClass() { PairListScript::Release(); }
UiPairList* UiPairListOf(ScriptObject* object) { return CountedNativeOf<UiPairList>(object); }

}  // namespace engine
