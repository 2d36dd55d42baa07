// The script class of UiElement (0xacd79120): its binding table of 5 script
// members, 16 methods and 27 properties, the thunks, and its registration.
#include "core/objects/script/part_script.h"
#include "engine/script/script_environment.h"
#include "engine/script/binding_table.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_vector.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_thunks.h"
#include "ui/elements/ui_widget_support.h"

namespace engine {

namespace {

using UiElementScript = NativeScriptClass<UiCountedClassTraits<UiElement, UiElement::ClassHash, &GetUiElementTable, true>>;

// The class hash that CheckVoidView names as the parameter type of SetViewThunk. ElementType and
// Vector2Type below play the same part for elements and for two-float points, as parameters and as
// return types.
constexpr uint32_t MovieViewClassHash = 0x553641adu;
constexpr ExpectedType ElementType = expect::Class(UiElement::ClassHash);
constexpr ExpectedType Vector2Type = expect::Class(ScriptVector2ClassHash);

// --- property thunks ---------------------------------------------------------

template <int Index>
bool ScaleGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // Index is fixed at compile time and is not checked against the array here. The table uses 0
  // beside SetScaleX and 1 beside SetScaleY, so the getter's index and the setter's axis have to
  // be kept in step by hand.
  return UiGetter<UiElement>(vm, self, argc, value, [](UiElement* e, ScriptValue* v) { ReturnFloat(v, e->scale[Index]); });
}

bool FirstBoolGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // Only the read takes the byte straight from the field. The property's row in BuildTable pairs
  // it with SetBoolMember, so a script write goes through the element.
  return UiByteFieldGet<&UiElement::firstBool>(vm, self, argc, value);
}
bool LocalActiveGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiElement>(vm, self, argc, value, [](UiElement* e, ScriptValue* v) {
    // One bit of flagBits is tested, and the comparison with 0 turns the masked value into a plain
    // bool wherever the bit sits. This is a separate property from the one that reads IsActive.
    ReturnBool(v, (e->flagBits & UiElement::LocalActiveBit) != 0);
  });
}
bool ReadOnlyTextGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  // If the getter returns its string by value, that string lives only to the end of this full
  // expression, so the view must be used up within the ReturnString call and not be kept.
  return UiGetter<UiElement>(vm, self, argc, value, [](UiElement* e, ScriptValue* v) { ReturnString(v, e->GetReadOnlyText().View()); });
}
bool ReadOnlyNumberGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiGetter<UiElement>(vm, self, argc, value, [](UiElement* e, ScriptValue* v) { ReturnInt(v, e->GetReadOnlyNumber()); });
}
bool SetSuppress(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiBoolSet<&UiElement::SetSuppressDisplayUpdates>(vm, self, argc, value);
}

// --- method thunks -------------------------------------------------------------

bool LoadThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // The template's 1 matches the single argument the lambda reads; the two have to change together
  // in every thunk here. The VM is captured because this thunk, unlike the other methods, may
  // raise a script error of its own.
  return UiMethod<UiElement, 1>(vm, self, argc, argv, [vm](UiElement* e, ScriptArguments& a) {
    const EngineString& source = a.String(0);
    // Failed is asked after the read, since the read is what can fail, and before Load, so a bad
    // argument leaves the element as it was.
    if (a.Failed()) return;
    e->Load(source);
    // Asked only after Load, because the outcome of the load is learnt from the element and not
    // from a return value.
    if (e->SymbolMissing()) {
      // A symbol the movie does not have makes nothing: the script's error.
      ScriptError error;
      // The view is copied into a std::string so that it can be joined with the literals. A source
      // of "Panel" gives: the movie has no symbol 'Panel'.
      ScriptVm::MakeError(&error, "the movie has no symbol '" + std::string(source.View()) + "'");
      vm->SetError(error);
    }
  });
}
bool SetViewThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiElement, 1>(vm, self, argc, argv, [](UiElement* e, ScriptArguments& a) {
    ScriptObject* view = a.Object(0);
    if (!a.Failed()) e->SetView(view);
  });
}
// A picks which of two movie functions does the conversion. The table holds both instantiations
// under separate hashes, with the same signature, so a change in the body affects both directions.
template <bool A>
bool ConvertThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiElement, 1>(vm, self, argc, argv, [result](UiElement* e, ScriptArguments& a) {
    const ScriptRef argument = a.ObjectRef(0);
    // Preset to zeros so that the array is defined even when no point is read and hasPoint is
    // false.
    float point[2] = {0, 0};
    // A point a script made no number is no point: the movie would convert
    // it into one of no number.
    const bool hasPoint = ReadFiniteScriptVector2(argument, point);
    // Left without a value, so ConvertPoint has to write both floats on every path, also when
    // hasPoint is false, because ReturnUiVector2 reads them right after.
    float out[2];
    e->ConvertPoint(A ? UiElementNames::ConvertA : UiElementNames::ConvertB, point, hasPoint, out);
    ReturnUiVector2(result, out);
  });
}
bool SetPositionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiElement, 3>(vm, self, argc, argv, [](UiElement* e, ScriptArguments& a) {
    // The three declarators are evaluated from left to right, so the arguments are read in the
    // order 0, 1, 2. Reading them inside the SetPosition call would leave that order open. One
    // failed read skips the whole call, so the position is never changed in part.
    const float x = UiNumberArg(a, 0), y = UiNumberArg(a, 1), z = UiNumberArg(a, 2);
    if (!a.Failed()) e->SetPosition(x, y, z);
  });
}
bool SetRotationsThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiElement, 3>(vm, self, argc, argv, [](UiElement* e, ScriptArguments& a) {
    const float x = UiNumberArg(a, 0), y = UiNumberArg(a, 1), r = UiNumberArg(a, 2);
    if (!a.Failed()) e->SetRotations(x, y, r);
  });
}
bool QueryTextThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiElement, 0>(vm, self, argc, argv,
                   [result](UiElement* e, ScriptArguments&) { ReturnString(result, e->QueryMovieText().View()); });
}
bool GetDisplayNameThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiElement, 0>(vm, self, argc, argv,
                   [result](UiElement* e, ScriptArguments&) { ReturnString(result, e->GetDisplayName().View()); });
}
bool SetDisplayNameThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiElement, 1>(vm, self, argc, argv, [](UiElement* e, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    if (!a.Failed()) e->SetDisplayName(name);
  });
}
// The base element supplies no component values.
bool EmptyVectorThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  // The element is left unnamed because its state plays no part in the answer. Two method rows
  // share this thunk, so a value given here shows up under both hashes.
  return UiMethod<UiElement, 0>(vm, self, argc, argv, [result](UiElement*, ScriptArguments&) {
    const float zero[2] = {0, 0};
    ReturnUiVector2(result, zero);
  });
}
bool SetParentThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiElement, 1>(vm, self, argc, argv, [](UiElement* e, ScriptArguments& a) {
    ScriptObject* parent = a.Object(0);
    if (!a.Failed()) e->SetParent(parent);
  });
}
bool IsDescendantThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiElement, 1>(vm, self, argc, argv, [result](UiElement* e, ScriptArguments& a) {
    ScriptObject* other = a.Object(0);
    // The && keeps a failed argument away from UiElementOf and IsDescendantOf, and the script then
    // gets false. The result slot is written either way.
    ReturnBool(result, !a.Failed() && e->IsDescendantOf(UiElementOf(other)));
  });
}
bool FindChildThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<UiElement, 1>(vm, self, argc, argv, [result](UiElement* e, ScriptArguments& a) {
    const EngineString& name = a.String(0);
    // A failed argument yields a null object, so the result slot is written on both paths.
    ReturnObject(result, a.Failed() ? nullptr : e->FindChild(name));
  });
}
bool SetLocalActiveTreeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiElement, 2>(vm, self, argc, argv, [](UiElement* e, ScriptArguments& a) {
    // Both flags are read before Failed is asked, so one check covers the two and no half-read
    // pair reaches the element.
    const bool value = a.Bool(0), skipHidden = a.Bool(1);
    if (!a.Failed()) e->SetLocalActiveTree(value, skipHidden);
  });
}
bool SetRaisedThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<UiElement, 1>(vm, self, argc, argv, [](UiElement* e, ScriptArguments& a) {
    const bool raise = a.Bool(0);
    if (!a.Failed()) e->SetRaised(raise);
  });
}

using ElementTable = ScriptBindingTableOf<48>;
// In these checkers the first template argument is the return type and the rest are the parameters
// in order. Eleven of them serve the sixteen methods, as five are shared by two rows each; this
// one covers LoadThunk and SetDisplayNameThunk.
constexpr ScriptSignatureChecker CheckVoidString = &CheckSignatureOf<expect::Void, expect::String>;
constexpr ScriptSignatureChecker CheckVoidView = &CheckSignatureOf<expect::Void, expect::Class(MovieViewClassHash)>;
constexpr ScriptSignatureChecker CheckVector2Vector2 = &CheckSignatureOf<Vector2Type, Vector2Type>;
constexpr ScriptSignatureChecker CheckVoidFloat3 =
    &CheckSignatureOf<expect::Void, expect::Float, expect::Float, expect::Float>;
constexpr ScriptSignatureChecker CheckString = &CheckSignatureOf<expect::String>;
constexpr ScriptSignatureChecker CheckVector2 = &CheckSignatureOf<Vector2Type>;
constexpr ScriptSignatureChecker CheckVoidElement = &CheckSignatureOf<expect::Void, ElementType>;
constexpr ScriptSignatureChecker CheckBoolElement = &CheckSignatureOf<expect::Bool, ElementType>;
// Returns an element and takes a string, which is the shape of FindChildThunk. Swapping the two
// would describe a different method.
constexpr ScriptSignatureChecker CheckElementString = &CheckSignatureOf<ElementType, expect::String>;
constexpr ScriptSignatureChecker CheckVoidBoolBool = &CheckSignatureOf<expect::Void, expect::Bool, expect::Bool>;
constexpr ScriptSignatureChecker CheckVoidBool = &CheckSignatureOf<expect::Void, expect::Bool>;

// Fills the table with 5 members, 16 methods and 27 properties, which add up to the 48 in
// ElementTable. Adding or removing a row means changing that number too.
void BuildTable(ElementTable& t) {
  // The arrays behind these three lists live only as long as the lists themselves, so the rows
  // must be taken over before this function returns.
  const std::initializer_list<uint32_t> members = {UiElement::AttachedMember, UiElement::IntEventMember, UiElement::TextRefreshedMember,
                          UiElement::FocusInMember, UiElement::FocusOutMember};
  // Each row ties a member hash to its thunk and to the checker of its signature. The checker has
  // to agree with what the thunk reads: SetPositionThunk takes three numbers, so its row carries
  // CheckVoidFloat3.
  const std::initializer_list<UiMethodRow> methods = {
      {0x69cb5973u, &LoadThunk, CheckVoidString},
      {0x918c23a1u, &SetViewThunk, CheckVoidView},
      {0xb7eb27ccu, &ConvertThunk<true>, CheckVector2Vector2},
      {0xef34208cu, &ConvertThunk<false>, CheckVector2Vector2},
      {0x9e512e01u, &SetPositionThunk, CheckVoidFloat3},
      {0x89381d2au, &SetRotationsThunk, CheckVoidFloat3},
      {0x4e10ab5du, &QueryTextThunk, CheckString},
      {0x3e2c3d0au, &GetDisplayNameThunk, CheckString},
      {0x60c4d424u, &SetDisplayNameThunk, CheckVoidString},
      {0xd1af3d19u, &EmptyVectorThunk, CheckVector2},
      {0x0896f8a5u, &EmptyVectorThunk, CheckVector2},
      {0x63c0e0b4u, &SetParentThunk, CheckVoidElement},
      {0xd997bae5u, &IsDescendantThunk, CheckBoolElement},
      {0x7f901db2u, &FindChildThunk, CheckElementString},
      {0xfcf2b5d1u, &SetLocalActiveTreeThunk, CheckVoidBoolBool},
      {0x5f069161u, &SetRaisedThunk, CheckVoidBool},
  };
  // The flag does not follow from the accessors and has to be chosen for each row: userText and
  // sourceText use the same pair of field helpers, yet the first is Native and the second
  // ScriptPropertyPlainField.
  constexpr uint32_t Native = ScriptPropertyNativeAccessors;
  // A row holds the hash, the getter, the setter and the flag. Many rows read a field directly but
  // write through an element method, so replacing such a setter with a field write would skip the
  // element's own handling. The two read-only rows still fill the setter place, with
  // RejectPropertyWrite.
  const std::initializer_list<UiPropertyRow> properties = {
      {0xc3634219u, &UiStringFieldGet<&UiElement::userText>, &UiStringFieldSet<&UiElement::userText>, Native},
      {0xe9107b22u, &UiByteFieldGet<&UiElement::suppressDisplayUpdates>, &SetSuppress, Native},
      {0x689d24d1u, &UiIntFieldGet<&UiElement::alphaMode>, &UiIntSet<&UiElement::SetAlphaMode>, Native},
      {0xc80904b0u, &UiFloatGet<&UiElement::GetX>, &UiFloatSet<&UiElement::SetX>, Native},
      {0xfe55f4a1u, &UiFloatGet<&UiElement::GetY>, &UiFloatSet<&UiElement::SetY>, Native},
      {0x0e188e7eu, &UiFloatGet<&UiElement::GetZ>, &UiFloatSet<&UiElement::SetZ>, Native},
      {0x4e3bdcd2u, &UiFloatGet<&UiElement::GetSizeA>, &UiFloatSet<&UiElement::SetSizeA>, Native},
      {0x08771759u, &UiFloatGet<&UiElement::GetSizeB>, &UiFloatSet<&UiElement::SetSizeB>, Native},
      {0xaebe49a1u, &ScaleGet<0>, &UiFloatSet<&UiElement::SetScaleX>, Native},
      {0xa85db4c0u, &ScaleGet<1>, &UiFloatSet<&UiElement::SetScaleY>, Native},
      {0xed62f742u, &FirstBoolGet, &UiBoolSet<&UiElement::SetBoolMember>, Native},
      {0x5b68c3c3u, &UiBoolGet<&UiElement::IsVisible>, &UiBoolSet<&UiElement::SetVisible>, Native},
      {0x685a72ebu, &UiFloatFieldGet<&UiElement::alpha>, &UiFloatSet<&UiElement::SetAlpha>, Native},
      {0x53cc6290u, &UiFloatFieldGet<&UiElement::rotation>, &UiFloatSet<&UiElement::SetRotation>, Native},
      {0xac5a6c31u, &UiFloatFieldGet<&UiElement::xRotation>, &UiFloatSet<&UiElement::SetRotationX>, Native},
      {0x0f723343u, &UiFloatFieldGet<&UiElement::yRotation>, &UiFloatSet<&UiElement::SetRotationY>, Native},
      {0x251d12d8u, &UiBoolGet<&UiElement::IsFocused>, &UiBoolSet<&UiElement::SetFocused>, Native},
      {0xa4377a26u, &UiByteFieldGet<&UiElement::thirdBool>, &UiBoolSet<&UiElement::SetThirdBoolMember>, Native},
      {0xf47ec1b2u, &UiIntFieldGet<&UiElement::colorValue>, &UiIntSet<&UiElement::SetColor>, Native},
      {0x872703e8u, &UiObjectFieldGet<&UiElement::colorTransform>, &UiObjectSet<&UiElement::SetColorTransform>, ScriptPropertyPlainField},
      {0x116e60e1u, &UiBoolGet<&UiElement::IsActive>, &UiBoolSet<&UiElement::SetActive>, Native},
      {0x11b7294fu, &LocalActiveGet, &UiBoolSet<&UiElement::SetLocalActive>, Native},
      {0x91af9418u, &UiByteFieldGet<&UiElement::secondBool>, &UiBoolSet<&UiElement::SetSecondBoolMember>, Native},
      {0x4ac5672du, &ReadOnlyTextGet, &RejectPropertyWrite, ScriptPropertyReadOnly},
      {0x59b9340bu, &ReadOnlyNumberGet, &RejectPropertyWrite, ScriptPropertyReadOnly},
      {0x1eaea603u, &UiStringFieldGet<&UiElement::sourceText>, &UiStringFieldSet<&UiElement::sourceText>,
       ScriptPropertyPlainField},
      {0x56ffbd69u, &UiByteFieldGet<&UiElement::userFlag>, &UiByteFieldSet<&UiElement::userFlag>, ScriptPropertyPlainField},
  };
  AddUiRows(t, members, methods, properties);
}

}  // namespace

// The table is constructed on the first call, which the language makes once even with several
// threads, and the same pointer is returned from then on. UiElementScript is given this function
// and not a table, so nothing depends on the order in which static objects are initialised.
ScriptBindingTable* GetUiElementTable() {
  static ElementTable table(&BuildTable);
  return &table;
}

void RegisterUiElementClass() { UiElementScript::RegisterWith(GetScriptEnvironment()); }

// Works on the script class passed in, where RegisterUiElementClass goes through the script
// environment. Both act on the same UiElementScript type.
void LoadUiElementClass(ScriptClass* scriptClass) { UiElementScript::Register(scriptClass); }

void UnregisterUiElementClass() { UiElementScript::Release(); }

// By the holder of the object's native part, as every element class is
// told apart: another class's native is never read as an element.
UiElement* UiElementOf(ScriptObject* object) { return UiAnyElementOf(object); }

// Reads the handle of UiElementScript, the type that the register, load and unregister functions
// above also work on.
ClassRef UiElementClass() { return UiElementScript::Handle().Get(); }

}  // namespace engine
