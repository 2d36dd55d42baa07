#pragma once
// GPU emitter descriptors and how they reach the shaders: the 152-byte
// constant record, the 256-entry colour ramp and the four 64-sample curve
// tables; the constraint blocks (kind A) written through valid handles.
#include <cstdint>
#include <type_traits>

#include "effects/particles/gpu_resources.h"
#include "effects/particles/slot_node_types.h"
#include "effects/particles/upload_tables.h"
#include "effects/records/compact_emitter_records.h"
#include "effects/records/curves.h"
#include "effects/records/descriptor_records.h"
#include "effects/types/emitter_descriptors.h"
#include "engine/math.h"

namespace engine {

// What the GPU emitter reads of its settings while it runs, under the role
// names of the GPU emitter (not stored: the effect assets fill them).
struct GpuEmitterRunValues {
  EngineString nodePattern;
  float scale = 1.0f;
  bool localSpace = false;  // requests and state in the emitter's space
  float rateFactor = 1.0f;  // multiplies dt
  int32_t spawnMode = 0;    // 0 rate, 1 rate curve, 2 burst
  float rateMin = 0.0f;
  float rateMax = 0.0f;
  FloatCurveRef rateCurve;
  bool rateCurveRepeats = false;
  float burstDelay = 0.0f;
  float burstMin = 0.0f;
  float burstMax = 0.0f;
  FloatCurveRef distanceCurve;  // over the distance to the camera
  int32_t shapeKind = 0;
  int32_t axisChoice = 2;  // 0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z
  Float3 referenceVectors[2] = {{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};  // shape kinds 2 and 3
  float maxLifetime = 1.0f;
  int32_t cullMode = 0;  // 0 none, 1 hide and freeze while unseen, 2 freeze while unseen
  float childProbability = 2.0f;  // above 1: always
  bool inheritParentSize = false;
  bool modeTwoOption = false;
  ResourceList resources;
  RowSlotB rowBlockB;  // with curveBlock and rampBlock: the three table records
  uint8_t tablesDirty = 1;
  int32_t constantBlockIndex = 0;
  int32_t drawGroup = 0;  // 0 or 1
  Float3 boxOffset;
  Float3 boxExtent{1.0f, 1.0f, 1.0f};
};

// The table slots the runtime fills are stored as unset handles: never
// read; in the node tree a slot of the four kinds that have a node type is
// a value of that type holding no record, any other is -1; an empty value
// in the member document and nothing in the stream.
template <TableKind K, bool A>
void ReadNodeField(const DocumentNode&, UploadSlotOf<K, A>&) {}
template <TableKind K, bool A>
void WriteNodeField(const UploadSlotOf<K, A>& slot, DocumentNode& out) {
  if constexpr (std::is_same_v<UploadSlotOf<K, A>, CurveSlot> || std::is_same_v<UploadSlotOf<K, A>, RowSlotA> ||
                std::is_same_v<UploadSlotOf<K, A>, RowSlotB> || std::is_same_v<UploadSlotOf<K, A>, InstanceSlot>) {
    SetUploadSlot(slot, out);
  } else {
    out = DocumentNode::FromInt(-1);
  }
}
template <TableKind K, bool A>
void ReadMemberField(const MemberDocument*, UploadSlotOf<K, A>&) {}
template <TableKind K, bool A>
void WriteMemberField(const UploadSlotOf<K, A>&, MemberDocument&) {}
template <TableKind K, bool A>
void WriteTaggedField(const UploadSlotOf<K, A>&, TaggedBinaryWriter&) {}
template <TableKind K, bool A>
bool ReadTaggedField(UploadSlotOf<K, A>&, TaggedBinaryReader&) {
  return true;
}

// Also the compact emitter of the asset records (one class): its stored
// blocks are read into it and the role values of `run` are baked from them
// after every read.
// The compact emitter's module: held as any attached record, but with no
// module its node-tree member has no value (the member document's form too),
// where an emitter's attached object is an empty table.
struct ModuleReference : HeldRecord<&GetEffectModuleClassDesc> {};
inline void WriteNodeField(const ModuleReference& field, DocumentNode& out) {
  if (field.record) WriteRecordNode(*field.record.Get(), out);
}

class GpuEmitterDescriptor : public EmitterDescriptorBase {
 public:
  EFFECT_RECORD_LEVEL();
  const TypeKey* GetTypeKey() const override;
  GpuEmitterDescriptor() { name = DefaultCompactEmitterName; }

  // Stored fields.
  bool switch2 = false;  // local space
  float firstFactor = 1.0f;
  float secondFactor = 1.0f;  // the rate factor
  bool switch1 = true;
  CompactEmissionParams emission;
  ReferenceColorParams mainSettings;
  CompactLifeParams life;
  CompactMotionParams motion;
  EntryListParams entryList;  // the resource list
  CompactVisibilityParams visibility;
  ModuleReference module;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("name", self.name);
    v("switch2", self.switch2);
    v("firstFactor", self.firstFactor);
    v("secondFactor", self.secondFactor);
    v("switch1", self.switch1);
    v("emission", self.emission);
    v("mainSettings", self.mainSettings);
    v("life", self.life);
    v("motion", self.motion);
    v("entryList", self.entryList);
    v("visibility", self.visibility);
    v("runtimeHandle", self.parameterBlock);
    v("secondHandle", self.curveBlock);
    v("thirdHandle", self.rampBlock);
    v("module", self.module);
  }
  static void AfterRead(GpuEmitterDescriptor& descriptor) { descriptor.BakeRunValues(); }
  // The role values of `run` from the stored blocks.
  void BakeRunValues();

  bool option4 = false;
  float scaleFactor = 1.0f;
  uint32_t value9 = 0;
  float value7 = 0.0f;
  Float2 pair1;
  Float2 pair5;
  // Shape section: type 1 centre and half width; type 2 direction, values
  // B, C, A; type 3 values J, G, I, the second direction, values H, E, F, D.
  float centre = 0.0f;
  float halfWidth = 0.0f;
  Float3 shapeDirection;
  float shapeB = 0.0f, shapeC = 0.0f, shapeA = 0.0f;
  uint32_t valueJ = 0;
  float valueG = 0.0f, valueI = 0.0f;
  Float3 secondDirection;
  float valueH = 0.0f, valueE = 0.0f, valueF = 0.0f, valueD = 0.0f;
  int32_t shapeType = 1;  // 1, 2, 3
  Float3 vector10;
  bool option1 = false;
  Vector4 constantColour{255.0f, 255.0f, 255.0f, 255.0f};  // 0-255
  ColorCurveRef colourRamp;                                 // its 256 entries, RGBA 0-255
  int32_t colourMode = 0;                                   // 0: the constant colour
  float curve0Constant = 0.0f;
  FloatCurveRef curve0;
  int32_t curve0Switch = 0;  // 1: the curve
  bool option5 = false;
  bool option2 = false;
  float value2 = 0.0f;
  float value6b = 0.0f;
  float value6a = 0.0f;
  Float2 pair8First;
  FloatCurveRef curve3;
  Float2 pair8Second;
  int32_t selector8 = 0;  // also selects curve 3 when 1
  float value4b = 0.0f;
  float value4a = 0.0f;
  Float3 vector3;
  uint32_t value11 = 0;
  bool option3 = false;
  float value12 = 0.0f;
  uint32_t value13 = 0;
  FloatCurveRef curveA;
  FloatCurveRef curveB;
  // The parameter blocks the descriptor owns (copies never take them).
  ParamSlot parameterBlock;
  CurveSlot curveBlock;
  RowSlotA rampBlock;
  GpuEmitterRunValues run;
};

inline constexpr size_t GpuEmitterConstantsSize = 152;
inline constexpr float GpuCurveRangeU = 1.0f;
inline constexpr float ColourK1 = 1.0f / 255.0f;
inline constexpr float ColourK2 = 1.0f;
inline constexpr float ColourK3 = 255.0f;

// Fills the 152-byte record; `scale` is multiplied by the descriptor's
// scale factor. Option 3 with option 4 is logged (unsupported).
void PackGpuEmitterConstants(uint8_t out[GpuEmitterConstantsSize], const GpuEmitterDescriptor& descriptor, float scale,
                             float time);
// 256 packed colours (A << 24 | R << 16 | G << 8 | B); without a ramp in
// ramp mode nothing is written.
void BuildColorRamp(uint32_t out[256], const GpuEmitterDescriptor& descriptor);
// Four tables of 64 floats: curve 0 or its constant, curve A or ones, curve
// B or ones, curve 3 (selector 1) or zeros.
void BuildCurveTables(float out[4][64], const GpuEmitterDescriptor& descriptor);
// (half(a) << 16 | half(b)) as a float's bits.
float PackHalf2(float a, float b);
inline float PackFloat2AsHalves(const Float2& v) { return PackHalf2(v.x, v.y); }
// The colour ramp of another record layout at table base + 256 x index:
// the constant colour without a ramp, else the 256 RGBA entries.
struct ColourSource {
  Vector4 constant{255.0f, 255.0f, 255.0f, 255.0f};
  const ColorCurve* ramp = nullptr;
  bool hasRampPointer = false;
};
void FillColorRampAt(uint32_t* tables, int32_t index, const ColourSource& source);
// Curve tables of 64 floats at index of a table array.
void CopyCurveTable(float (*tables)[64], int32_t index, const FloatCurveRef& curve);
void FillCurveTable(float (*tables)[64], int32_t index, float value);
void CopyCurveOrConstant(float (*tables)[64], int32_t index, bool curveMode, const FloatCurveRef& curve, float constant);
void CopyCurveOrZero(float (*tables)[64], int32_t index, int32_t mode, const FloatCurveRef& curve);
// Identity, then rows 0-2 from three rows of four floats (the second
// variant reads the second of two row sets), then the affine finish (the
// fourth column 0, 0, 0, 1).
Matrix4 MatrixFromRows(const float rows[12]);
Matrix4 MatrixFromSecondRows(const float rows[24]);

// Colliders of a GPU emitter: room for two.
struct GpuCollider {
  int32_t type = 0;
  Float3 extentMin;
  Float3 extentMax;
  Quaternion rotation;
  Float3 translation;
  Matrix4 frame;
  float parameters[2] = {};
  uint8_t flags[3] = {};
  Float2 pair;
  float last = 0.0f;
};
struct GpuColliderList {
  GpuCollider colliders[2];
  int32_t count = 0;
};
// Two 144-byte records: the matrix and its inverse (each its three columns
// of four floats, at 0 and 48), the type word (at 96), then the two
// parameter floats, the three flag bytes (at 108), the pair (at 112) and the
// last float (at 120); records without a collider get type -1 and a 0
// after it.
inline constexpr size_t ColliderTypeOffset = 96;
void BuildColliderTransforms(uint8_t out[2][144], const GpuColliderList& list);

// Writes a 288-byte constraint block through a handle of the current
// generation; false (nothing written) otherwise.
bool WriteConstraintBlock(ParticleUploadTable& table, ParticleTableHandle handle, const uint8_t source[288]);

}  // namespace engine
