#pragma once
// The model descriptor: the settings from which a model object part makes
// and configures its model instance, with the records it embeds. All three
// formats hold the named part first, then the fields in the order below.
//
// Document keys are the field names, with two kept exceptions that stored
// files rely on: `valueList` is stored under `value` and `switch1` under
// `enabled`.
#include <cstdint>
#include <vector>

#include "core/objects/container_fields.h"
#include "core/objects/object_part.h"
#include "core/objects/record_io.h"
#include "core/objects/typed_descriptor.h"
#include "engine/math.h"

namespace engine {

struct ModelSettingsModes {
  static constexpr uint32_t Tag = 0x54dde536u;
  bool enabled = true;
  int32_t modeA = 0;
  int32_t modeB = 1;
  int32_t modeC = 2;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("enabled", self.enabled);
    v("modeA", self.modeA);
    v("modeB", self.modeB);
    v("modeC", self.modeC);
  }
};

struct ModelInstanceSettings {
  static constexpr uint32_t Tag = 0xdc950005u;
  float value0 = 50.0f;
  float value1 = 12.0f;
  float value2 = 55.0f;
  float value3 = 8.0f;
  float value4 = 20.0f;
  float value5 = 20.0f;
  float value6 = 10000.0f;
  bool switchA = true;
  bool switchB = false;
  float value7 = 0.0f;
  FloatList valueList;
  ModelSettingsModes modes;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("value0", self.value0);
    v("value1", self.value1);
    v("value2", self.value2);
    v("value3", self.value3);
    v("value4", self.value4);
    v("value5", self.value5);
    v("value6", self.value6);
    v("switchA", self.switchA);
    v("switchB", self.switchB);
    v("value7", self.value7);
    v("value", self.valueList);
    v("modes", self.modes);
  }
};

struct SingleFlagRecord {
  static constexpr uint32_t Tag = 0xf88f1134u;
  bool flag = false;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("flag", self.flag);
  }
};

// The engine's node list of a level-of-detail table: the names of the nodes
// it switches, as one text. It has no tag of its own.
struct NodeListRecord {
  static constexpr uint32_t Tag = NoRecordTag;
  EngineString nodes;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("nodes", self.nodes);
  }
};

struct ValueIndexPairList {
  static constexpr uint32_t Tag = 0x622c1b2eu;
  ValueIndexPairArray pairs;
  int32_t selected = -1;
  NodeListRecord extra;
  void* runtime[2] = {nullptr, nullptr};  // not stored
  // Worked out by the first model of the descriptor with a LOD table and
  // shared by the rest (neither stored nor copied): the node index remap
  // and the table's nodes.
  mutable std::vector<int16_t> cachedRemap;
  mutable std::vector<int16_t> cachedNodes;

  ValueIndexPairList() = default;
  ValueIndexPairList(const ValueIndexPairList& other)
      : pairs(other.pairs), selected(other.selected), extra(other.extra) {}
  ValueIndexPairList& operator=(const ValueIndexPairList& other) {
    pairs = other.pairs;
    selected = other.selected;
    extra = other.extra;
    return *this;
  }

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("pairs", self.pairs);
    v("selected", self.selected);
    v("extra", self.extra);
  }
};

// The descriptor the model's controller is made from: a reference through
// the single registry, stored under its field name.
struct LinkedDescriptorField {
  DescriptorRef ref;
};
void ReadNodeField(const DocumentNode& node, LinkedDescriptorField& field);
void WriteNodeField(const LinkedDescriptorField& field, DocumentNode& out);
void ReadMemberField(const MemberDocument* value, LinkedDescriptorField& field);
void WriteMemberField(const LinkedDescriptorField& field, MemberDocument& out);
void WriteTaggedField(const LinkedDescriptorField& field, TaggedBinaryWriter& writer);
bool ReadTaggedField(LinkedDescriptorField& field, TaggedBinaryReader& reader);

class ModelDescriptor : public NamedDescriptor {
 public:
  static constexpr uint32_t OwnTag = 0x55bfbf07u;
  static uint32_t Tag();
  // The per-axis scale of a new descriptor.
  static constexpr Float3 DefaultScaleVector{1.0f, 1.0f, 1.0f};

  ModelDescriptor() = default;
  ~ModelDescriptor() override;

  // The whole chain: base members, key, named part, then the own fields.
  static bool CopyFrom(ModelDescriptor* to, const ModelDescriptor* from);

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

  StringObjectHolder modelName;
  bool switch0 = false;
  float scale = 1.0f;
  Float3 scaleVector = DefaultScaleVector;
  bool switch1 = false;
  bool switch2 = false;
  bool switch3 = false;
  bool switch4 = false;
  bool switch5 = false;
  bool switch6 = false;
  bool switch7 = false;
  bool switch8 = false;
  bool switch9 = false;
  LinkedDescriptorField linkedDescriptor;
  SingleFlagRecord singleFlag;
  ModelInstanceSettings instanceSettings;
  ValueIndexPairList pairList;
  EngineString text;
  NamedTransformMap nodeTransforms;
  bool finalSwitch = false;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("modelName", self.modelName);
    v("switch0", self.switch0);
    v("scale", self.scale);
    v("scaleVector", self.scaleVector);
    v("enabled", self.switch1);
    v("switch2", self.switch2);
    v("switch3", self.switch3);
    v("switch4", self.switch4);
    v("switch5", self.switch5);
    v("switch6", self.switch6);
    v("switch7", self.switch7);
    v("switch8", self.switch8);
    v("switch9", self.switch9);
    v("linkedDescriptor", self.linkedDescriptor);
    v("singleFlag", self.singleFlag);
    v("instanceSettings", self.instanceSettings);
    v("pairList", self.pairList);
    v("text", self.text);
    v("nodeTransforms", self.nodeTransforms);
    v("finalSwitch", self.finalSwitch);
  }
};

// The group the model descriptor type is declared in.
inline constexpr const char* ModelPartGroup = "objects";

// Declares the model descriptor's part type (its default descriptor, the
// model object part as what it makes); the declared record, or null.
const PropertyDesc* DeclareModelDescriptorType();
// A new descriptor of the declared type (count 1; null when undeclared).
ModelDescriptor* NewModelDescriptor();

}  // namespace engine
