#pragma once
// LookSettings: the per-device look tuning record, the one record type the
// input module registers by name in its registry, and BoolOrCurve, the
// value of its acceleration, ramp and release curves.
#include "core/reflection/descriptor.h"
#include "effects/records/curves.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"
#include "ui/ui_descriptors.h"

namespace engine {

class ModuleClassDesc;
class DocumentNode;
class MemberDocument;
class TaggedBinaryReader;
class TaggedBinaryWriter;

// A constant or a counted curve, by mode (0 constant, 1 curve). Copies
// share the curve.
struct BoolOrCurve {
  uint8_t constant = 0;
  KeyframeCurveRef curve;
  int32_t mode = 0;

  // In curve mode with a curve.
  bool IsCurve() const { return mode == 1 && static_cast<bool>(curve); }
  // The curve's value at time into *out; false (out untouched) when the
  // value is not a curve.
  bool Evaluate(float time, float* out) const;
};

inline constexpr const char* LookSettingsTypeName = "LookSettings";
inline constexpr const char* InputRecordCategory = "Input";

class LookSettings : public DescriptorBase {
 public:
  InternedString deviceName;
  float accelThreshold = 0.0f;
  BoolOrCurve rampUp;
  BoolOrCurve secondAxisCurve;
  BoolOrCurve firstAxisCurve;
  BoolOrCurve rampDown;
  BoolOrCurve releaseCurve;
  float sensitivitySecond = 1.0f;
  float sensitivityFirst = 1.0f;
  // The response curve: a counted record of the UI class descriptor's
  // registry, which the look action resolves to a script object (one whose
  // native part is a curve, script/curves); null for none.
  UiObjectRef responseCurveRef;
  float innerDeadZone = 0.0f;
  float rangeFirst = 1.0f;
  float rangeSecond = 1.0f;

  // The registry's factory and copy callables.
  static DescriptorBase* Create();
  static bool Copy(DescriptorBase* to, const DescriptorBase* from);
  // The record with the defaults, made once and shared (any thread).
  static const LookSettings* Default();

  // The three data formats (input_records.cpp). The binary form is led by
  // the type tag; a reader stops at the first word that does not match.
  void WriteBinary(TaggedBinaryWriter& writer) const;
  bool ReadBinary(TaggedBinaryReader& reader);
  void ReadNode(const DocumentNode& node);
  void WriteNode(DocumentNode& out) const;
  void ReadMember(const MemberDocument* value);
  void WriteMember(MemberDocument& out) const;
};

// Inserts the LookSettings descriptor into the registry in name order; a
// name already present leaves the registry unchanged. False when it was not
// inserted.
bool RegisterLookSettings(ModuleClassDesc* registry);

}  // namespace engine
