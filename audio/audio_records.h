#pragma once
// The audio module's data records in the three formats: the two value
// records (a pair and a quad of floats), the named-parameter lists of the
// trigger and zone descriptors, and the three component descriptors.
//
// Value records are led by their tag in the stream, also inside lists. A
// parameter list is keyed by name in both documents (a member per name; a
// table entry per name, whose `base` child names an earlier element to start
// from) and is a count, then name and value record per element, in the
// stream. Names are unique within a list: a name read twice updates the
// element it named first.
//
// The trigger and zone descriptors are volume descriptors (their leading
// values are read by the volume part); their tags chain from the volume
// descriptor's. The emitter descriptor's tag is written and checked only
// while it is set.
#include <cstdint>
#include <vector>

#include "core/objects/object_types.h"
#include "core/objects/record_io.h"
#include "core/objects/typed_descriptor.h"
#include "core/objects/volumes/volume_descriptors.h"
#include "engine/string.h"

namespace engine {

struct AudioValuePair {
  static constexpr uint32_t Tag = 0x36daa204u;
  float first = 0.0f;
  float second = 1.0f;

  // Its keys are the quad's first and third.
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("valueA", self.first);
    v("valueB", self.second);
  }
};

struct AudioValueQuad {
  static constexpr uint32_t Tag = 0x5d7e54d0u;
  float first = 0.0f;   // the value on entering
  float second = 1.0f;  // its fade time
  float third = 1.0f;   // the value on leaving
  float fourth = 1.0f;  // its fade time

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("valueA", self.first);
    v("fadeA", self.second);
    v("valueB", self.third);
    v("fadeB", self.fourth);
  }
};

struct ZoneMixParameter {
  InternedString name;
  AudioValuePair values;
};

struct TriggerParameter {
  InternedString name;
  AudioValueQuad values;
};

// A list of named parameters; a type of its own so that the keyed forms
// below serve it (not the scheme's plain array forms).
template <class E>
struct AudioParameterList : std::vector<E> {
  using std::vector<E>::vector;
  AudioParameterList() = default;

  // The element of that name, null when none.
  E* Find(InternedString name) {
    for (E& e : *this) {
      if (e.name == name) return &e;
    }
    return nullptr;
  }
  // The element of that name, appended with the constructed values when
  // there is none.
  E& FindOrAppend(InternedString name) {
    if (E* e = Find(name)) return *e;
    this->emplace_back();
    this->back().name = name;
    return this->back();
  }
};
using TriggerParameterList = AudioParameterList<TriggerParameter>;
using ZoneMixParameterList = AudioParameterList<ZoneMixParameter>;

// More elements than this in a file are refused before anything grows.
inline constexpr uint32_t MaxAudioParameters = 1024;

void ReadNodeField(const DocumentNode& node, TriggerParameterList& list);
void ReadNodeField(const DocumentNode& node, ZoneMixParameterList& list);
void WriteNodeField(const TriggerParameterList& list, DocumentNode& out);
void WriteNodeField(const ZoneMixParameterList& list, DocumentNode& out);
void ReadMemberField(const MemberDocument* value, TriggerParameterList& list);
void ReadMemberField(const MemberDocument* value, ZoneMixParameterList& list);
void WriteMemberField(const TriggerParameterList& list, MemberDocument& out);
void WriteMemberField(const ZoneMixParameterList& list, MemberDocument& out);
void WriteTaggedField(const TriggerParameterList& list, TaggedBinaryWriter& writer);
void WriteTaggedField(const ZoneMixParameterList& list, TaggedBinaryWriter& writer);
// A count of 0 empties the list; a count the bytes left cannot hold is
// refused before the list grows; an element whose value tag is wrong ends
// the read with false.
bool ReadTaggedField(TriggerParameterList& list, TaggedBinaryReader& reader);
bool ReadTaggedField(ZoneMixParameterList& list, TaggedBinaryReader& reader);

// The header checks of the stream (a header of all ones reads nothing).
bool CheckQuadHeader(TaggedBinaryReader& reader);
bool CheckPairHeader(TaggedBinaryReader& reader);

class AudioTriggerDescriptor final : public VolumeDescriptor {
 public:
  static constexpr uint32_t OwnTag = 0xf59ab560u;
  static uint32_t Tag();

  static bool CopyFrom(AudioTriggerDescriptor* to, const AudioTriggerDescriptor* from);

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;

  // Five values and a switch that level content gives the trigger's volume
  // part (the last reads as an angle in degrees); the audio module only
  // carries them. Keys of their own: the volume base already uses "valueA",
  // "valueB" and "flag" in the same table.
  float triggerValueA = 0.0f;
  float triggerValueB = 0.0f;
  float triggerValueC = 0.0f;
  float triggerValueD = 0.0f;
  float triggerValueE = 90.0f;
  bool triggerFlag = false;
  EngineString bankName;
  EngineString snapshotName;
  TriggerParameterList parameters;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("triggerValueA", self.triggerValueA);
    v("triggerValueB", self.triggerValueB);
    v("triggerValueC", self.triggerValueC);
    v("triggerValueD", self.triggerValueD);
    v("triggerValueE", self.triggerValueE);
    v("triggerFlag", self.triggerFlag);
    v("bankName", self.bankName);
    v("snapshotName", self.snapshotName);
    v("parameters", self.parameters);
  }
};

class AudioZoneDescriptor final : public VolumeDescriptor {
 public:
  static constexpr uint32_t OwnTag = 0x47f25fd4u;
  static uint32_t Tag();

  static bool CopyFrom(AudioZoneDescriptor* to, const AudioZoneDescriptor* from);

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;

  EngineString snapshotName;  // snapshot at pointA's end
  EngineString secondName;    // snapshot at pointB's end
  ZoneMixParameterList mixParameters;

  // The array's key is the trigger's.
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("snapshotName", self.snapshotName);
    v("secondName", self.secondName);
    v("parameters", self.mixParameters);
  }
};

class AudioEmitterDescriptor final : public TypedRecordDescriptor {
 public:
  static constexpr uint32_t OwnTag = 0x63d48c18u;
  // The tag written and checked; NoRecordTag turns it off both ways.
  static uint32_t& TagCheck();

  static bool CopyFrom(AudioEmitterDescriptor* to, const AudioEmitterDescriptor* from);

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;

  bool defaultIgnoreOwnerWorld = false;
  bool defaultFlagParameter = false;
  bool detachOnStop = false;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("ignoreOwnerWorld", self.defaultIgnoreOwnerWorld);
    v("flagParameter", self.defaultFlagParameter);
    v("detachOnStop", self.detachOnStop);
  }
};

// The UI's sound type: a UI descriptor holding one counted sound object;
// the module registers it with the UI class descriptor. It has no fields of
// its own in the formats.
class UiSoundDescriptor final : public RecordDescriptor {
 public:
  static constexpr const char* TypeName = "UiSound";

  // The base's values and the sound (the new one counted, the old one
  // released).
  static bool CopyFrom(UiSoundDescriptor* to, const UiSoundDescriptor* from);

  const char* GetTypeName() const override { return TypeName; }
  bool IsTypeNamed(std::string_view name) const override { return name == TypeName; }
  void ReadNode(const DocumentNode&) override {}
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument*) override {}
  void WriteMember(MemberDocument& out) const override { WriteRecordTypeMember(*this, out); }
  void WriteBinary(TaggedBinaryWriter&) const override {}
  bool ReadBinary(TaggedBinaryReader& reader) override { return !reader.Failed(); }

  CountedRef sound;
};

namespace type_names {
inline constexpr const char* AudioTriggerDescriptor = "AudioTrigger";
inline constexpr const char* AudioZoneDescriptor = "AudioZone";
inline constexpr const char* AudioEmitterDescriptor = "Sound";
}  // namespace type_names

}  // namespace engine
