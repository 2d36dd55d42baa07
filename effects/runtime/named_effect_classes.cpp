/*
 * Exposes the named effect player and its instance limits to scripts. Two small class descriptions
 * feed NativeScriptClass, and their binding tables map property hashes to thunks that find the
 * native object and read or write it. The limits cross over as a whole array of boxed values, so a
 * script that changes an array has to assign it back for the player to notice. One script object
 * for the process-wide player is held here; it is made after its class is set up and dropped
 * before the class is released.
 */
#include "effects/runtime/named_effect_classes.h"

#include <string_view>

#include "effects/runtime/named_effect_player.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/bound_thunks.h"
#include "script/values/script_containers.h"

namespace engine {

namespace {

bool GetLimits(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value);
bool SetLimits(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value);
bool LimitName(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value);

// The script objects reach the player weakly: the module owns it, and a
// script that keeps the object after shutdown finds nothing behind it.
struct PlayerClass {
  using Native = NamedEffectPlayer;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = NamedEffectPlayerClassHash;
  static constexpr NativeHold Hold = NativeHold::Weak;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table();
};
using PlayerScript = NativeScriptClass<PlayerClass>;

// Held by value, unlike the player: a script can make and keep a limit that belongs to no player.
struct LimitClass {
  using Native = EffectInstanceLimit;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = EffectInstanceLimitClassHash;
  static constexpr NativeHold Hold = NativeHold::Value;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table();
};
using LimitScript = NativeScriptClass<LimitClass>;

NamedEffectPlayer* PlayerOf(ScriptObject* self) { return PlayerScript::NativeOf(self); }
EffectInstanceLimit* LimitOf(ScriptObject* self) { return LimitScript::NativeOf(self); }

// The table is filled once, on the first call, and shared from then on. Its size must match the
// properties added, each of which uses its own slot.
ScriptBindingTable* PlayerClass::Table() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    constexpr ScriptPropertyThunk distance =
        &script::FloatFieldProperty<NamedEffectPlayer, &PlayerOf, &NamedEffectPlayer::maxDistance>;
    t.AddProperty(PlayerMaxDistanceHash, distance, distance, ScriptPropertyPlainField, t.Slot(0));
    t.AddProperty(PlayerInstanceLimitsHash, &GetLimits, &SetLimits, ScriptPropertyNativeAccessors, t.Slot(1));
  });
  return &table;
}

ScriptBindingTable* LimitClass::Table() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    constexpr ScriptPropertyThunk count =
        &script::IntFieldProperty<EffectInstanceLimit, &LimitOf, &EffectInstanceLimit::maxInstances>;
    t.AddProperty(LimitMaxInstancesHash, count, count, ScriptPropertyPlainField, t.Slot(0));
    // One function serves as getter and setter; it tells them apart by the argument count.
    t.AddProperty(LimitNameHash, &LimitName, &LimitName, ScriptPropertyNativeAccessors, t.Slot(1));
  });
  return &table;
}

bool GetLimits(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<NamedEffectPlayer>(vm, self, argc, value, &PlayerOf, [&](NamedEffectPlayer& player) {
    ScriptRef array;
    // A new array is built on every read, so two reads give a script two separate arrays.
    GetInstanceLimits(player, &array);
    ReturnObject(value, static_cast<ScriptRef&&>(array));
  });
}

bool SetLimits(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<NamedEffectPlayer>(vm, self, argc, value, &PlayerOf, [&](NamedEffectPlayer& player) {
    ScriptObject* object = nullptr;
    // A value that can't be taken as an object leaves the player's limits as they were.
    if (script::SetterObject(vm, value, &object)) SetInstanceLimits(player, ScriptRef(object));
  });
}

// The name is interned, so limits compare with pool names by pointer.
bool LimitName(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return script::RunBoundProperty<EffectInstanceLimit>(vm, self, argc, value, &LimitOf, [&](EffectInstanceLimit& limit) {
    // No arguments means a read; otherwise the value holds the name to assign.
    if (argc == 0) return ReturnString(value, limit.name.View());
    std::string_view text;
    if (script::SetterString(vm, value, &text)) {
      limit.name = text.empty() ? InternedString() : InternedString::FromText(TextRef(text));
    }
  });
}

// A function-local static, so the reference exists from its first use and keeps the player's
// script object alive until it is reset.
ScriptRef& GlobalPlayerObject() {
  static ScriptRef object;
  return object;
}

// Runs after the class set-up under the same hash: the class handle is set.
void MakeGlobalPlayerObject(ScriptClass*) {
  // Dropped before the player is looked up, so that an object from an earlier set-up doesn't
  // remain when there is no player now.
  GlobalPlayerObject().Reset();
  NamedEffectPlayer* player = GetNamedEffectPlayer();
  if (player == nullptr) return;
  ScriptObject* made = nullptr;
  PlayerScript::CreateScriptInstance(&made, nullptr, player);
  // Adopt takes over the count that came with the new object instead of adding a second one.
  GlobalPlayerObject() = ScriptRef::Adopt(made);
}

}  // namespace

// Does in one call what RegisterNamedEffectClasses spreads over two handlers: the class is
// registered first because the global object is an instance of it.
void DefineNamedEffectPlayerClass(ScriptClass* scriptClass) {
  PlayerScript::Register(scriptClass);
  MakeGlobalPlayerObject(scriptClass);
}

void DefineEffectInstanceLimitClass(ScriptClass* scriptClass) { LimitScript::Register(scriptClass); }

void RegisterNamedEffectClasses(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler player(&PlayerScript::Register);
  const ScriptEnvironmentHandler limit(&LimitScript::Register);
  const ScriptEnvironmentHandler global(&MakeGlobalPlayerObject);
  environment->Register(NamedEffectPlayerClassHash, &player);
  environment->Register(EffectInstanceLimitClassHash, &limit);
  // Must stay after the player class's own handler under this hash, since creating the object
  // needs the class handle that handler sets.
  environment->Register(NamedEffectPlayerClassHash, &global);
}

void ReleaseNamedEffectClasses(ScriptEnvironment* environment) {
  // Goes before the classes are released, as it is an instance of the player class.
  GlobalPlayerObject().Reset();
  LimitScript::Release(environment);
  PlayerScript::Release(environment);
}

ScriptRef NamedEffectPlayerObject() { return GlobalPlayerObject(); }

void GetInstanceLimits(const NamedEffectPlayer& player, ScriptRef* out) {
  if (out == nullptr) return;
  // Cleared up front, so that the early returns for a class not set up or a failed array leave the
  // caller with an empty reference, not an old array.
  out->Reset();
  const ClassRef limitClass = LimitScript::Handle().Get();
  if (limitClass.Get() == nullptr) return;
  if (!NewScriptArray(out, ScriptType::Object(std::string_view(limitClass.Get()->Name())))) return;
  ScriptArrayPayload* array = GetScriptArray(*out);
  if (array == nullptr) return;
  for (const EffectInstanceLimit& limit : player.InstanceLimits()) {
    ScriptRef boxed;
    // A limit that can't be boxed is left out, so the array may be shorter than the player's list.
    if (!LimitScript::Box(&boxed, limit)) continue;
    ScriptValue element;
    element.SetObject(boxed.Get());
    array->PushBack(element);
  }
}

// Replaces the whole list. Anything that is not an array counts as having no elements and
// therefore clears the limits.
void SetInstanceLimits(NamedEffectPlayer& player, const ScriptRef& array) {
  std::vector<EffectInstanceLimit> limits;
  if (const ScriptArrayPayload* elements = GetScriptArray(array)) {
    limits.reserve(static_cast<size_t>(elements->Count()));
    for (int32_t i = 0; i < elements->Count(); ++i) {
      const ScriptValue& element = elements->At(i);
      const EffectInstanceLimit* value =
          element.Is(ScriptValueTag::Object) ? ValueNativeHolder<EffectInstanceLimit>::Of(element.AsObject()) : nullptr;
      // An element that is no boxed limit becomes a default one, which keeps count and positions:
      // three elements with a null in the middle still give three limits.
      limits.push_back(value != nullptr ? *value : EffectInstanceLimit{});
    }
  }
  player.SetInstanceLimits(std::move(limits));
}

}  // namespace engine
