// The script class of UiMovieView (0x553641ad): 3 script members, 19
// methods and 7 properties, and its registration.
#include <cmath>

#include "engine/script/script_environment.h"
#include "engine/script/binding_table.h"
#include "script/binding/signature.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "script/values/script_promise.h"
#include "script/values/script_vector.h"
#include "ui/elements/ui_element.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/elements/ui_thunks.h"

namespace engine {

namespace {

using UiMovieViewScript = NativeScriptClass<UiCountedClassTraits<UiMovieView, UiMovieView::ClassHash, &GetUiMovieViewTable, true>>;

constexpr uint32_t ScriptArrayClassHash = 0x40acadd9u;
constexpr ExpectedType ArrayType = expect::Class(ScriptArrayClassHash);
constexpr ExpectedType PromiseType = expect::Class(ScriptPromiseClassHash);
constexpr ExpectedType Vector2Type = expect::Class(ScriptVector2ClassHash);

using View = UiMovieView;

// The strings of a script array argument; false for no array.
bool StringsOf(ScriptObject* object, std::vector<EngineString>* out) {
  const ScriptRef ref(object);
  const ScriptArrayPayload* array = GetScriptArray(ref);
  if (array == nullptr) return false;
  for (int32_t i = 0; i < array->Count(); ++i) {
    if (const EngineString* text = array->At(i).AsString()) out->push_back(*text);
  }
  return true;
}

bool OpenThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<View, 3>(vm, self, argc, argv, [](View* v, ScriptArguments& a) {
    const EngineString& path = a.String(0);
    const EngineString& root = a.String(1);
    const bool flag = a.Bool(2);
    if (!a.Failed()) v->Open(path, root, flag);
  });
}
bool LoadResourcesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<View, 2>(vm, self, argc, argv, [result](View* v, ScriptArguments& a) {
    ScriptObject* array = a.Object(0);
    const bool flag = a.Bool(1);
    std::vector<EngineString> paths;
    if (a.Failed() || !StringsOf(array, &paths)) return ReturnObject(result, nullptr);
    ReturnObject(result, v->LoadResources(paths, flag));
  });
}
bool LoadResourceThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<View, 2>(vm, self, argc, argv, [result](View* v, ScriptArguments& a) {
    const EngineString& path = a.String(0);
    const bool flag = a.Bool(1);
    if (!a.Failed()) ReturnObject(result, v->LoadResource(path, flag));
  });
}
bool UnloadResourcesThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<View, 1>(vm, self, argc, argv, [](View* v, ScriptArguments& a) {
    std::vector<EngineString> paths;
    ScriptObject* array = a.Object(0);
    if (a.Failed() || !StringsOf(array, &paths)) return;
    for (const EngineString& path : paths) v->UnloadResource(path);
  });
}
bool UnloadResourceThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<View, 1>(vm, self, argc, argv, [](View* v, ScriptArguments& a) {
    const EngineString& path = a.String(0);
    if (!a.Failed()) v->UnloadResource(path);
  });
}
template <void (View::*Call)()>
bool NoArgumentThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<View, 0>(vm, self, argc, argv, [](View* v, ScriptArguments&) { (v->*Call)(); });
}
template <bool Checked>
bool ElementsAtThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<View, 3>(vm, self, argc, argv, [result](View* v, ScriptArguments& a) {
    const float x = UiNumberArg(a, 0), y = UiNumberArg(a, 1);
    const bool chainOrder = a.Bool(2);
    if (a.Failed()) return;
    ReturnObject(result, v->HitTestElements(x, y, chainOrder, Checked));
  });
}
template <bool ToStage>
bool ConvertThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<View, 2>(vm, self, argc, argv, [result](View* v, ScriptArguments& a) {
    float point[2] = {UiNumberArg(a, 0), UiNumberArg(a, 1)};
    if (a.Failed()) return;
    if (ToStage) {
      v->WindowToStage(point);
    } else {
      v->StageToWindow(point);
    }
    // A finite point near the float's range scales past it: the script gets
    // an error, not an infinite point to place things at.
    if (!std::isfinite(point[0]) || !std::isfinite(point[1])) {
      a.Refuse("the point is past what the view can convert");
      return;
    }
    ReturnUiVector2(result, point);
  });
}
bool SendKeyThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<View, 2>(vm, self, argc, argv, [](View* v, ScriptArguments& a) {
    const int32_t code = a.Int(0), type = a.Int(1);
    if (!a.Failed()) v->SendKeyEvent(code, type);
  });
}
bool AdvanceThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<View, 1>(vm, self, argc, argv, [](View* v, ScriptArguments& a) {
    const float dt = UiNumberArg(a, 0);
    if (!a.Failed()) v->Advance(dt);
  });
}
template <bool Origin>
bool VisibleThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return UiMethod<View, 0>(vm, self, argc, argv, [result](View* v, ScriptArguments&) {
    float point[2];
    if (Origin) {
      v->GetVisibleOrigin(point);
    } else {
      v->GetVisibleEnd(point);
    }
    ReturnUiVector2(result, point);
  });
}
bool ActiveOverrideThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<View, 2>(vm, self, argc, argv, [](View* v, ScriptArguments& a) {
    const bool input = a.Bool(0), active = a.Bool(1);
    if (!a.Failed()) v->SetActiveOverride(input, active);
  });
}
bool SetPlayingThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return UiMethod<View, 1>(vm, self, argc, argv, [](View* v, ScriptArguments& a) {
    const bool playing = a.Bool(0);
    if (!a.Failed()) v->SetPlaying(playing);
  });
}
bool LayerVectorGet(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UiObjectFieldGet<&View::layerVector>(vm, self, argc, value);
}

using ViewTable = ScriptBindingTableOf<29>;

void BuildTable(ViewTable& t) {
  const std::initializer_list<uint32_t> members = {View::NotificationMember, View::TextEditedMember, View::TextCommittedMember};
  const std::initializer_list<UiMethodRow> methods = {
      {0xc6db3acau, &OpenThunk, &CheckSignatureOf<expect::Void, expect::String, expect::String, expect::Bool>},
      {0x13e1bd0bu, &LoadResourcesThunk, &CheckSignatureOf<PromiseType, ArrayType, expect::Bool>},
      {0xcdf18676u, &LoadResourceThunk, &CheckSignatureOf<PromiseType, expect::String, expect::Bool>},
      {0xc7ad1f3eu, &UnloadResourcesThunk, &CheckSignatureOf<expect::Void, ArrayType>},
      {0x37978c5bu, &UnloadResourceThunk, &CheckSignatureOf<expect::Void, expect::String>},
      {0x1f094f52u, &NoArgumentThunk<&View::Close>, &CheckSignatureOf<expect::Void>},
      {0xacc88e73u, &NoArgumentThunk<&View::MakeDefault>, &CheckSignatureOf<expect::Void>},
      {0x96ac6c8cu, &ElementsAtThunk<false>, &CheckSignatureOf<expect::AnyObject, expect::Float, expect::Float, expect::Bool>},
      {0x0c4c6f57u, &ElementsAtThunk<true>, &CheckSignatureOf<expect::AnyObject, expect::Float, expect::Float, expect::Bool>},
      {0xbce436c6u, &ConvertThunk<true>, &CheckSignatureOf<Vector2Type, expect::Float, expect::Float>},
      {0xd75f9bb3u, &ConvertThunk<false>, &CheckSignatureOf<Vector2Type, expect::Float, expect::Float>},
      {0xa14b1305u, &SendKeyThunk, &CheckSignatureOf<expect::Void, expect::Int, expect::Int>},
      {0xc35bb0e4u, &AdvanceThunk, &CheckSignatureOf<expect::Void, expect::Float>},
      {0x1762b976u, &VisibleThunk<true>, &CheckSignatureOf<Vector2Type>},
      {0x9a337482u, &VisibleThunk<false>, &CheckSignatureOf<Vector2Type>},
      {0x44de590bu, &ActiveOverrideThunk, &CheckSignatureOf<expect::Void, expect::Bool, expect::Bool>},
      {0x7316cfeeu, &NoArgumentThunk<&View::RefreshTexts>, &CheckSignatureOf<expect::Void>},
      {0x28c81c8fu, &SetPlayingThunk, &CheckSignatureOf<expect::Void, expect::Bool>},
      {0xdaca20d1u, &NoArgumentThunk<&View::Step>, &CheckSignatureOf<expect::Void>},
  };
  constexpr uint32_t Native = ScriptPropertyNativeAccessors;
  const std::initializer_list<UiPropertyRow> properties = {
      {0x5c78a015u, &UiObjectFieldGet<&View::backdrop>, &UiObjectSet<&View::SetBackdrop>, ScriptPropertyPlainField},
      {0x25c6ebf1u, &UiByteFieldGet<&View::fitToUiSize>, &UiByteFieldSet<&View::fitToUiSize>, Native},
      {0x34dcd941u, &UiByteFieldGet<&View::autoUpdate>, &UiBoolSet<&View::SetAutoUpdate>, Native},
      {0xbdf684b8u, &UiBoolGet<&View::GetRootFlag>, &UiBoolSet<&View::SetRootFlag>, Native},
      {0x797d438eu, &UiBoolGet<&View::GetLayerFlag>, &UiBoolSet<&View::SetLayerFlag>, Native},
      {0x21b18b47u, &UiByteFieldGet<&View::passTabKey>, &UiBoolSet<&View::SetPassTabKey>, Native},
      {0x6d79f5abu, &LayerVectorGet, &UiObjectSet<&View::SetLayerVector>, Native},
  };
  AddUiRows(t, members, methods, properties);
}

UiView* ContextOfViewObject(ScriptObject* object) {
  UiMovieView* view = UiMovieViewOf(object);
  return view != nullptr ? &view->context : nullptr;
}

}  // namespace

ScriptBindingTable* GetUiMovieViewTable() {
  static ViewTable table(&BuildTable);
  return &table;
}

void RegisterUiMovieViewClass() {
  UiElement::ViewContextOf = &ContextOfViewObject;
  UiMovieViewScript::RegisterWith(GetScriptEnvironment());
}

void LoadUiMovieViewClass(ScriptClass* scriptClass) { UiMovieViewScript::Register(scriptClass); }

void UnregisterUiMovieViewClass() { UiMovieViewScript::Release(); }

UiMovieView* UiMovieViewOf(ScriptObject* object) { return UiMovieViewScript::NativeOf(object); }

}  // namespace engine
