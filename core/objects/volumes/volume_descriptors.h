#pragma once
// The descriptors of the volume components: the common VolumeDescriptor
// (selector, disable-count bounds and start, notify flag, size and the key
// groups), the parameter volume's (plus named parameters) and the toggle
// volume's (plus following the owner's enabled state). All three formats
// hold the named part first, then the fields in the order below.
//
// Binary tags: VolumeDescriptor 0xbded950e, ParameterVolumeDescriptor
// 0x50b94695, each chained from its base. The toggle descriptor has no tag
// of its own: its binary form is the volume descriptor's, then its flag.
#include <cstdint>

#include "core/objects/typed_descriptor.h"
#include "core/objects/volumes/volume_fields.h"
#include "core/objects/volumes/volume_selector_io.h"

namespace engine {

class VolumeDescriptor : public NamedDescriptor {
 public:
  static constexpr uint32_t OwnTag = 0xbb8ad271u;
  static uint32_t Tag();

  VolumeDescriptor() = default;
  ~VolumeDescriptor() override;

  static bool CopyFrom(VolumeDescriptor* to, const VolumeDescriptor* from);
  const VolumeSelector* Selector() const { return selector.Get(); }

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;
  // Everything after the descriptor's own tag.
  bool ReadBinaryBody(TaggedBinaryReader& reader);

  VolumeSelectorField selector;
  int32_t valueA = 1;             // upper bound of the disable count
  int32_t valueB = 0;             // lower bound of the disable count
  int32_t deferRegistration = 0;  // the starting disable count
  bool flag = false;              // notify when unregistered on disable
  float size = 10.0f;
  InternedStringList groups;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("selector", self.selector);
    v("valueA", self.valueA);
    v("valueB", self.valueB);
    v("deferRegistration", self.deferRegistration);
    v("flag", self.flag);
    v("size", self.size);
    v("groups", self.groups);
  }

 protected:
  // The named part and the volume fields over a table or an object that a
  // derived class shares; false when a field failed.
  bool ReadVolumeFields(const DocumentTable& table);
  void WriteVolumeFields(DocumentTable& table) const;
  bool ReadVolumeFields(const MemberDocument* value);
  void WriteVolumeFields(MemberDocument& out) const;

  // The forms of a derived class: the volume part, then the class's own
  // fields (its Fields walk).
  template <class D>
  static void ReadDerivedNode(D& self, const DocumentNode& node) {
    if (!node.HasValue()) return;
    const DocumentTable table = node.GetTable();
    if (self.ReadVolumeFields(table)) ReadFieldsFromTable(self, table);
  }
  template <class D>
  static void WriteDerivedNode(const D& self, DocumentNode& out) {
    DocumentTable table;
    self.WriteVolumeFields(table);
    WriteFieldsToTable(self, table);
    out = table.ToNode();
  }
  template <class D>
  static void ReadDerivedMember(D& self, const MemberDocument* value) {
    if (IsPresentMember(value) && self.ReadVolumeFields(value)) ReadFieldsFromObject(self, value);
  }
  template <class D>
  static void WriteDerivedMember(const D& self, MemberDocument& out) {
    self.WriteVolumeFields(out);
    WriteFieldsToObject(self, out);
  }
};

class ParameterVolumeDescriptor final : public VolumeDescriptor {
 public:
  static constexpr uint32_t OwnTag = 0xed54d39bu;
  static uint32_t Tag();

  static bool CopyFrom(ParameterVolumeDescriptor* to, const ParameterVolumeDescriptor* from);

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;

  VolumeParameterList parameters;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("parameters", self.parameters);
  }
};

class ToggleVolumeDescriptor final : public VolumeDescriptor {
 public:
  static bool CopyFrom(ToggleVolumeDescriptor* to, const ToggleVolumeDescriptor* from);

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  bool ReadBinary(TaggedBinaryReader& reader) override;

  bool followOwnerEnabled = false;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("followOwnerEnabled", self.followOwnerEnabled);
  }
};

namespace type_names {
inline constexpr const char* VolumeDescriptor = "Volume";
inline constexpr const char* ParameterVolumeDescriptor = "ParameterVolume";
inline constexpr const char* ToggleVolumeDescriptor = "StateVolume";
}  // namespace type_names

}  // namespace engine
