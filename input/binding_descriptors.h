#pragma once
// The descriptors input actions are bound from: a button's binding list and
// hold limit, the four binding lists of a two-axis action, and the look
// control's lists with its mouse sensitivity and per-device look settings.
// They are records of the program-wide UI registry, so data files name
// them; their three data formats are in input_records.cpp.
#include <cstdint>
#include <vector>

#include "core/objects/object_registries.h"
#include "core/objects/object_types.h"
#include "input/input_channel.h"
#include "input/look_settings.h"

namespace engine {

// Type tags of the records in the tagged binary stream, and the inner words
// that lead their parts.
namespace InputRecordTag {
constexpr uint32_t ButtonBindings = 0x4702ce11;
constexpr uint32_t Axis2DBindings = 0xcf48fd9d;
constexpr uint32_t LookTuning = 0x53091ac2;
// A record that extends two bases carries the exclusive-or of their tags.
constexpr uint32_t LookBindings = Axis2DBindings ^ LookTuning;
constexpr uint32_t LookSettings = 0x438d6d9a;
constexpr uint32_t LookPreferences = 0x07b96f64;
constexpr uint32_t BindingList = 0x345b86e6;
constexpr uint32_t BindingEntry = 0xe80ac381;
constexpr uint32_t Combination = 0x56fe65af;
constexpr uint32_t FloatRecord = 0x38d7df65;
constexpr uint32_t BoolOrCurve = 0xa097f034;
constexpr uint32_t Acceleration = 0x2926b803;
constexpr uint32_t Sensitivity = 0xe4d8b3c2;
}  // namespace InputRecordTag
static_assert(InputRecordTag::LookBindings == 0x9c41e75f);

// Type names in the registry.
inline constexpr const char* ButtonBindingsTypeName = "ButtonBindings";
inline constexpr const char* Axis2DBindingsTypeName = "Axis2DBindings";
inline constexpr const char* LookTuningTypeName = "LookTuning";
inline constexpr const char* LookBindingsTypeName = "LookBindings";
// The category of a descriptor type that extends no other type, the one
// the UI module's own descriptor types of the same registry carry.
inline constexpr const char* BindingsCategory = NoneTypeName;

class ButtonBindings : public RecordDescriptor {
 public:
  const char* GetTypeName() const override { return ButtonBindingsTypeName; }
  bool IsTypeNamed(std::string_view name) const override {
    return IsNameInChain(name, {ButtonBindingsTypeName, type_names::DescriptorBase});
  }
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;

  static RecordDescriptor* Create() { return new ButtonBindings(); }
  static bool Copy(RecordDescriptor* to, const RecordDescriptor* from);

  InputBindingList bindingList;
  float holdLimit = -1.0f;
};

class Axis2DBindings : public RecordDescriptor {
 public:
  const char* GetTypeName() const override { return Axis2DBindingsTypeName; }
  bool IsTypeNamed(std::string_view name) const override {
    return IsNameInChain(name, {Axis2DBindingsTypeName, type_names::DescriptorBase});
  }
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;

  static RecordDescriptor* Create() { return new Axis2DBindings(); }
  static bool Copy(RecordDescriptor* to, const RecordDescriptor* from);

  InputBindingList bindingLists[4];

 protected:
  // The body after the tag, also the first part of LookBindings.
  void WriteBody(TaggedBinaryWriter& writer) const;
  bool ReadBody(TaggedBinaryReader& reader);
  void ReadNodeBody(const DocumentTable& table);
  void WriteNodeBody(DocumentTable& table) const;
  void ReadMemberBody(const MemberDocument* value);
  void WriteMemberBody(MemberDocument& value) const;
};

// One per-device look settings record under the name it was stored with.
struct LookSettingsEntry {
  InternedString name;
  CountedRef settings;  // LookSettings
};

// The look tuning half of LookBindings, also a record of its own.
struct LookTuningFields {
  static constexpr float DefaultMouseSensitivity = 10.0f;
  float mouseSensitivity = DefaultMouseSensitivity;
  std::vector<LookSettingsEntry> settingsList;

  // The first entry's settings for the device, in list order; null when none.
  const LookSettings* FindSettings(InternedString deviceName) const;

 protected:
  void WriteTuningBody(TaggedBinaryWriter& writer) const;
  bool ReadTuningBody(TaggedBinaryReader& reader);
  void ReadTuningNode(const DocumentTable& table);
  void WriteTuningNode(DocumentTable& table) const;
  void ReadTuningMember(const MemberDocument* value);
  void WriteTuningMember(MemberDocument& value) const;
  // Shares the source's settings records (counted); a copy onto itself
  // keeps the list.
  void CopyTuning(const LookTuningFields& from);
};

class LookTuning : public RecordDescriptor, public LookTuningFields {
 public:
  const char* GetTypeName() const override { return LookTuningTypeName; }
  bool IsTypeNamed(std::string_view name) const override {
    return IsNameInChain(name, {LookTuningTypeName, type_names::DescriptorBase});
  }
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
};

class LookBindings : public Axis2DBindings, public LookTuningFields {
 public:
  const char* GetTypeName() const override { return LookBindingsTypeName; }
  bool IsTypeNamed(std::string_view name) const override {
    return name == LookBindingsTypeName || Axis2DBindings::IsTypeNamed(name);
  }
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;

  static RecordDescriptor* Create() { return new LookBindings(); }
  static bool Copy(RecordDescriptor* to, const RecordDescriptor* from);
};

// ----- parts shared by the records ---------------------------------------------------

// Binding lists: the list word, the entry count, per entry its word, device
// name and combinations (word, code count, codes). Counts are checked
// against the bytes left before anything is resized.
void WriteBindingList(const InputBindingList& list, TaggedBinaryWriter& writer);
bool ReadBindingList(InputBindingList& list, TaggedBinaryReader& reader);
// Node tree: an array (replaces the entries) or a table (appends to them);
// anything else leaves the list.
void ReadBindingListNode(const DocumentNode& node, InputBindingList& list);
void WriteBindingListNode(const InputBindingList& list, DocumentNode& out);
// Member document: an array value; anything else leaves the list.
void ReadBindingListMember(const MemberDocument* value, InputBindingList& list);
void WriteBindingListMember(const InputBindingList& list, MemberDocument& out);

// A value in mode -1 read from a stream leaves the record as it was.
void WriteBoolOrCurve(const BoolOrCurve& value, TaggedBinaryWriter& writer);
bool ReadBoolOrCurve(BoolOrCurve& value, TaggedBinaryReader& reader);

// Named-object lists of LookSettings: the count, then per entry its name,
// the type id of the object's registered type (all ones for none) and the
// object's own binary form.
void WriteLookSettingsList(const std::vector<LookSettingsEntry>& list, TaggedBinaryWriter& writer);
bool ReadLookSettingsList(std::vector<LookSettingsEntry>& list, TaggedBinaryReader& reader);
void ReadLookSettingsListNode(const DocumentNode& node, std::vector<LookSettingsEntry>& list);
void WriteLookSettingsListNode(const std::vector<LookSettingsEntry>& list, DocumentNode& out);
void ReadLookSettingsListMember(const MemberDocument* value, std::vector<LookSettingsEntry>& list);
void WriteLookSettingsListMember(const std::vector<LookSettingsEntry>& list, MemberDocument& out);

struct LookPreferences;
void WriteLookPreferences(const LookPreferences& preferences, TaggedBinaryWriter& writer);
bool ReadLookPreferences(LookPreferences& preferences, TaggedBinaryReader& reader);
void ReadLookPreferencesNode(const DocumentNode& node, LookPreferences& preferences);
void WriteLookPreferencesNode(const LookPreferences& preferences, DocumentNode& out);
void ReadLookPreferencesMember(const MemberDocument* value, LookPreferences& preferences);
void WriteLookPreferencesMember(const LookPreferences& preferences, MemberDocument& out);

}  // namespace engine
