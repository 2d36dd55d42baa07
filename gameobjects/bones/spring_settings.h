#pragma once
// The spring bone settings: which nodes of a model move as springs and with
// which parameters, and which node pairs act as colliders. A member record
// of the registries, read and written in the node tree, the member
// document and the tagged binary stream.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/objects/object_types.h"
#include "engine/string.h"

namespace engine {

inline constexpr const char* SpringBoneSettingsClassName = "SpringBoneSettings";
inline constexpr uint32_t SpringBoneSettingsTag = 0xccac1fe8u;
inline constexpr uint32_t SpringNodeSettingsTag = 0xb3069bedu;
inline constexpr uint32_t SpringColliderSettingsTag = 0xb50641eeu;

struct SpringBoneNodeSettings {
  EngineString name;
  float stiffness = 0.0f;
  float damping = 0.0f;
  float mass = 1.0f;
  bool noOrient = false;
  float maxAngle = 10.0f;  // degrees per step; at or below epsilon: unlimited
  bool flipAxis = false;
  float bend = 0.0f;

  void WriteBinary(TaggedBinaryWriter& writer) const;
  // Reads one tag: whether it is the record's.
  static bool MatchesTag(TaggedBinaryReader& reader);
  // With its tag checked; the body alone.
  bool ReadBinary(TaggedBinaryReader& reader);
  bool ReadBinaryBody(TaggedBinaryReader& reader);
  void ReadMember(const MemberDocument* value);
  void WriteMember(MemberDocument& out) const;
  void ReadNode(const DocumentNode& node);
  void WriteNode(DocumentNode& out) const;
  bool operator==(const SpringBoneNodeSettings&) const = default;
};

struct SpringBoneColliderSettings {
  EngineString firstNode;
  EngineString secondNode;
  float radius = 0.0f;
  bool onParentModel = false;

  void WriteBinary(TaggedBinaryWriter& writer) const;
  static bool MatchesTag(TaggedBinaryReader& reader);
  bool ReadBinary(TaggedBinaryReader& reader);
  bool ReadBinaryBody(TaggedBinaryReader& reader);
  void ReadMember(const MemberDocument* value);
  void WriteMember(MemberDocument& out) const;
  void ReadNode(const DocumentNode& node);
  void WriteNode(DocumentNode& out) const;
  bool operator==(const SpringBoneColliderSettings&) const = default;
};

class SpringBoneSettings final : public RecordDescriptor {
 public:
  SpringBoneSettings() = default;
  ~SpringBoneSettings() override;

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  void ReadNode(const DocumentNode& node) override;
  void WriteNode(DocumentNode& out) const override;
  void ReadMember(const MemberDocument* value) override;
  void WriteMember(MemberDocument& out) const override;
  void WriteBinary(TaggedBinaryWriter& writer) const override;
  // Reads one tag: whether it is the descriptor's type hash.
  static bool MatchesTag(TaggedBinaryReader& reader);
  // A wrong tag or a count past the bytes left fails before anything
  // changes; a wrong record tag fails with the earlier records read.
  bool ReadBinary(TaggedBinaryReader& reader) override;
  void CopyFrom(const SpringBoneSettings& source);

  std::vector<SpringBoneNodeSettings> nodeSettings;
  std::vector<SpringBoneColliderSettings> colliderSettings;
};

// The member record's callables.
RecordDescriptor* NewSpringBoneSettings();
bool CopySpringBoneSettings(RecordDescriptor* to, const RecordDescriptor* from);

}  // namespace engine
