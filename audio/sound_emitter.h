#pragma once
// The emitter object a sound takes its settings from: a script-facing
// object whose stored properties (kept by the script VM: member records
// with a name and a kind, and stored values by member index) name the event,
// the object to follow and three switches.
#include <cstdint>

#include "engine/weak_ref.h"
#include "engine/array.h"
#include "engine/string.h"
#include "engine/script/values/script_value.h"

namespace engine {

class SoundInstance;

// Member kind of the properties that the settings read.
inline constexpr uint8_t StoredPropertyKind = 4;

// Stored properties of one object: the layout's member records and the
// values stored for some of them.
class StoredPropertySet {
 public:
  struct Member {
    InternedString name;
    uint8_t kind = 0;
  };
  struct Value {
    int32_t memberIndex = 0;
    ScriptValue value;
  };

  StoredPropertySet() = default;
  ~StoredPropertySet();
  StoredPropertySet(const StoredPropertySet&) = delete;
  StoredPropertySet& operator=(const StoredPropertySet&) = delete;

  // Returns the member's index, -1 when memory runs out.
  int32_t AddMember(std::string_view name, uint8_t kind);
  bool Store(int32_t memberIndex, const ScriptValue& value);

  int32_t MemberCount() const { return layout_.count; }
  // Null for an index outside the layout.
  const Member* MemberAt(int32_t index) const;
  int32_t ValueCount() const { return values_.count; }
  const Value& ValueAt(int32_t index) const { return ArrayAt<Value>(values_, index); }

 private:
  EngineArray layout_;  // Member
  EngineArray values_;  // Value
};

// A counted object that carries an emitter's stored properties: what an
// emitter object is made from (its creation record) when data make it.
class EmitterPropertySource : public CountedObject {
 public:
  StoredPropertySet properties;
};

// The native part of an emitter script object.
class SoundEmitterObject {
 public:
  // Keeps `object` (one count of its own; the old source released) as the
  // emitter's source: its stored properties become the emitter's when it
  // carries any (an EmitterPropertySource), none otherwise.
  void SetSource(CountedObject* object);
  CountedObject* Source() const { return source.Get(); }

  // The stored properties (not owned; null: none).
  const StoredPropertySet* properties = nullptr;
  // The object that carries them. Declared before selfRef: the teardown
  // drops the link to the script object first, then the source.
  CountedRef source;
  // The emitter's own script object.
  WeakRef selfRef;
};

// The five property names, interned once.
InternedString EmitterEventPropertyName();
InternedString EmitterFollowPropertyName();
InternedString EmitterStaticPositionPropertyName();
InternedString EmitterIgnoreOwnerWorldPropertyName();
InternedString EmitterFlagParameterPropertyName();

// The stored event property as text (the last one stored; empty when none).
InternedString GetEmitterEventName(const SoundEmitterObject* emitter);

// Copies the recognised stored properties of kind 4 into the instance, in
// stored order (a property stored twice: the last wins). An emitter without
// properties leaves the instance as it is.
void ApplyEmitterSettings(const SoundEmitterObject* emitter, SoundInstance* instance);

}  // namespace engine
