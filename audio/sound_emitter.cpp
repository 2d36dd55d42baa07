/*
 * Keeps an object's stored properties as two arrays, named members and values that refer to them
 * by index, and turns the recognised ones into sound settings. SetSource points an emitter at the
 * property set its source carries. GetEmitterEventName and ApplyEmitterSettings then walk the
 * values in stored order, resolve each member through MemberAt and compare interned names,
 * skipping values whose member is missing or of another kind.
 */
#include "audio/sound_emitter.h"

#include <new>

#include "audio/sound_instance.h"

namespace engine {

namespace {

constexpr uint32_t MemberWord = ElementWordOf<StoredPropertySet::Member>();
constexpr uint32_t ValueWord = ElementWordOf<StoredPropertySet::Value>();

}  // namespace

StoredPropertySet::~StoredPropertySet() {
  // Store builds each Value in raw array storage, so its destructor is run by hand before that
  // storage goes.
  for (int32_t i = 0; i < values_.count; ++i) ArrayAt<Value>(values_, i).~Value();
  values_.Free();
  layout_.Free();
}

int32_t StoredPropertySet::AddMember(std::string_view name, uint8_t kind) {
  Member member{InternedString::FromText(TextRef(name)), kind};
  if (layout_.Grow(MemberWord, &member) == nullptr) return -1;
  return layout_.count - 1;
}

// The index is not checked here: a value stored for member 7 of a 3-member layout is kept, and the
// readers skip it because MemberAt returns null.
bool StoredPropertySet::Store(int32_t memberIndex, const ScriptValue& value) {
  void* slot = values_.Grow(ValueWord);
  if (slot == nullptr) return false;
  // The slot is constructed before anything is assigned, since assigning to a ScriptValue that was
  // never built would work on garbage.
  auto* stored = ::new (slot) Value();
  stored->memberIndex = memberIndex;
  stored->value = value;
  return true;
}

const StoredPropertySet::Member* StoredPropertySet::MemberAt(int32_t index) const {
  return index >= 0 && index < layout_.count ? &ArrayAt<Member>(layout_, index) : nullptr;
}

InternedString EmitterEventPropertyName() {
  static const InternedString name = InternedString::FromCString("event");
  return name;
}
InternedString EmitterFollowPropertyName() {
  static const InternedString name = InternedString::FromCString("follow");
  return name;
}
InternedString EmitterStaticPositionPropertyName() {
  static const InternedString name = InternedString::FromCString("staticPosition");
  return name;
}
InternedString EmitterIgnoreOwnerWorldPropertyName() {
  static const InternedString name = InternedString::FromCString("ignoreOwnerWorld");
  return name;
}
InternedString EmitterFlagParameterPropertyName() {
  static const InternedString name = InternedString::FromCString("flagParameter");
  return name;
}

InternedString GetEmitterEventName(const SoundEmitterObject* emitter) {
  InternedString name;
  const StoredPropertySet* set = emitter != nullptr ? emitter->properties : nullptr;
  if (set == nullptr) return name;
  for (int32_t i = 0; i < set->ValueCount(); ++i) {
    const StoredPropertySet::Value& stored = set->ValueAt(i);
    const StoredPropertySet::Member* member = set->MemberAt(stored.memberIndex);
    if (member == nullptr || member->kind != StoredPropertyKind || member->name != EmitterEventPropertyName()) continue;
    const EngineString* text = stored.value.AsString();
    // A stored value that is not text gives the empty name, and that also replaces a name found
    // earlier in the loop.
    name = InternedString::FromText(text != nullptr ? text->GetView() : TextRef(""));
  }
  return name;
}

void SoundEmitterObject::SetSource(CountedObject* object) {
  source = CountedRef(object);
  const auto* carrier = dynamic_cast<const EmitterPropertySource*>(object);
  // This points into the source object and holds no count of its own, so it is valid only while
  // `source` keeps that object. A null object fails the cast and clears it.
  properties = carrier != nullptr ? &carrier->properties : nullptr;
}

void ApplyEmitterSettings(const SoundEmitterObject* emitter, SoundInstance* instance) {
  if (emitter == nullptr || instance == nullptr) return;
  const StoredPropertySet* set = emitter->properties;
  if (set == nullptr || set->ValueCount() < 1) return;
  for (int32_t i = 0; i < set->ValueCount(); ++i) {
    const StoredPropertySet::Value& stored = set->ValueAt(i);
    const StoredPropertySet::Member* member = set->MemberAt(stored.memberIndex);
    if (member == nullptr || member->kind != StoredPropertyKind) continue;
    const ScriptValue value = stored.value;  // the temporary the read yields
    // Only the three switches use this byte. They are on when the payload's first byte is nonzero,
    // whatever the later bytes hold.
    const uint8_t low = *static_cast<const uint8_t*>(value.PayloadBytes());
    if (member->name == EmitterEventPropertyName()) {
      const EngineString* text = value.AsString();
      // Beyond storing the name, this looks the event up and may change the instance's event
      // flags.
      instance->SetEventName(InternedString::FromText(text != nullptr ? text->GetView() : TextRef("")));
    } else if (member->name == EmitterFollowPropertyName()) {
      instance->SetFollowObject(value.ToObjectRef());
    } else if (member->name == EmitterStaticPositionPropertyName()) {
      instance->SetStaticPosition(low != 0);
    } else if (member->name == EmitterIgnoreOwnerWorldPropertyName()) {
      instance->SetIgnoreOwnerWorld(low != 0);
    } else if (member->name == EmitterFlagParameterPropertyName()) {
      instance->SetFlagParameter(low != 0);
    }
  }
}

}  // namespace engine
