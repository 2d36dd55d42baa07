/*
 * Answers script queries about an owner's locators, giving matrices, values, layers, names and the
 * nearest index. The exported getters first turn a name or index into a Locator through ByName or
 * ByIndex, both built on ListOf, and then pass it to a helper that makes the script value. A null
 * locator therefore stands for a failed lookup of whatever kind, and the helpers turn it into an
 * empty result.
 */
#include "script/utility/named_locators.h"

#include <limits>

#include "core/objects/script/part_script.h"
#include "engine/script/values/script_type.h"
#include "engine/script/values/script_value.h"
#include "script/utility/hit_record.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace script {

using engine::ScriptRef;

namespace {

// Both the handle and the owner it points at may be null. A non-null list or locator thus proves
// that *owner can be dereferenced, which the functions below rely on.
const LocatorList* ListOf(LocatorOwnerHandle owner) {
  if (owner == nullptr || *owner == nullptr) return nullptr;
  return (*owner)->Locators();
}

const Locator* ByName(LocatorOwnerHandle owner, const char* name) {
  const LocatorList* list = ListOf(owner);
  return list != nullptr && name != nullptr ? list->Find(engine::InternedString::FromCString(name)) : nullptr;
}

const Locator* ByIndex(LocatorOwnerHandle owner, uint32_t index) {
  const LocatorList* list = ListOf(owner);
  return list != nullptr && index < list->Count() ? list->GetAt(index) : nullptr;
}

ScriptRef MatrixOf(LocatorOwnerHandle owner, const Locator* locator) {
  ScriptRef out;
  LocatorState state;
  // The locator test must come first, since *owner may be read only after a successful lookup.
  if (locator == nullptr || !locator->GetPosition(*owner, &state)) return out;
  // The node matrix stays on the left, as swapping the factors of a matrix product changes the
  // result.
  const engine::Matrix4 combined = locator->GetNodeMatrix(*owner) * state.transform;
  engine::CreateMatrixScriptObject(&out, &combined);
  return out;
}

ScriptRef ValueOf(LocatorOwnerHandle owner, const Locator* locator) {
  ScriptRef out;
  // GetPosition is not asked here, so a locator that has no matrix at the moment can still give a
  // value.
  if (locator != nullptr) engine::NewScriptVector3(locator->GetValue(*owner), &out);
  return out;
}

}  // namespace

ScriptRef GetLocatorMatrixByName(LocatorOwnerHandle owner, const char* name) {
  return MatrixOf(owner, ByName(owner, name));
}
ScriptRef GetLocatorMatrixAt(LocatorOwnerHandle owner, uint32_t index) { return MatrixOf(owner, ByIndex(owner, index)); }
ScriptRef GetLocatorValueByName(LocatorOwnerHandle owner, const char* name) {
  return ValueOf(owner, ByName(owner, name));
}
ScriptRef GetLocatorValueAt(LocatorOwnerHandle owner, uint32_t index) { return ValueOf(owner, ByIndex(owner, index)); }

ScriptRef GetLocatorLayersAt(LocatorOwnerHandle owner, uint32_t index) {
  ScriptRef out;
  const Locator* locator = ByIndex(owner, index);
  NewLayerIndexArray(locator != nullptr ? locator->LayerMask() : 0, &out);
  return out;
}

ScriptRef GetLocatorNames(LocatorOwnerHandle owner) {
  ScriptRef out;
  const LocatorList* list = ListOf(owner);
  // An owner without a list gives null, while a list with no entries gives an empty array.
  if (list == nullptr || !engine::NewScriptArray(&out, engine::ScriptType::String())) return ScriptRef();
  engine::ScriptArrayPayload* array = engine::GetScriptArray(out);
  for (uint32_t i = 0; i < list->Count(); ++i) {
    const Locator* locator = list->GetAt(i);
    // A null entry becomes an empty string instead of being skipped, so array positions stay equal
    // to locator indices.
    array->PushBack(engine::ScriptValue::FromString(locator != nullptr ? locator->Name() : ""));
  }
  return out;
}

void ForwardToLocatorList(LocatorOwnerHandle owner, double value) {
  if (const LocatorList* list = ListOf(owner)) list->TakeValue(value);
}

int32_t FindNearestLocator(LocatorOwnerHandle owner, const engine::Float3& point) {
  const LocatorList* list = ListOf(owner);
  if (list == nullptr) return -1;
  float best = std::numeric_limits<float>::max();
  int32_t result = -1;
  for (uint32_t i = 0; i < list->Count(); ++i) {
    const Locator* locator = list->GetAt(i);
    LocatorState state;
    if (locator == nullptr || !locator->GetPosition(*owner, &state)) continue;
    // Squared lengths order the same way as lengths, which saves the root. The strict comparison
    // below keeps the first of equals: squared distances 9, 4, 4 give index 1.
    const float d = engine::LengthSquared(point - state.transform.GetTranslation());
    if (d < best) {
      best = d;
      result = static_cast<int32_t>(i);
    }
  }
  return result;
}

}  // namespace script
