#pragma once
// Settings records of the effect module types. Each is one stored level
// over its parent: its lead is its own constant XOR the parent's, one lead
// per record (the parent's fields follow without a lead of their own). The
// node tree holds a record's own fields before its parent's; the member
// document the parent's first.
#include <cstdint>
#include <vector>

#include "effects/records/curves.h"
#include "effects/records/shape_records.h"
#include "effects/types/effect_descriptors.h"
#include "effects/types/oriented_box.h"

namespace engine {

// The distance fade module's settings (lead 0x1a12fdfb).
class DistanceFadeSettings : public EffectDescriptorBase {
 public:
  EFFECT_RECORD_LEVEL();

  KeyframeCurveRef fadeCurve;  // over fadeStartDistance (0) to maxDistance (1); none: 1
  float entryValue = 0.0f;
  float clampedParamA = 0.0f;
  float clampedParamB = 0.0f;
  float fadeStartDistance = 0.0f;
  float maxDistance = 0.0f;  // views at this distance or farther get nothing
  Color entryColour{0.0f, 0.0f, 0.0f, 0.0f};
  float entryValueB = 0.0f;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("fadeCurve", self.fadeCurve);
    v("entryValue", self.entryValue);
    v("clampedParamA", self.clampedParamA);
    v("clampedParamB", self.clampedParamB);
    v("fadeStart", self.fadeStartDistance);
    v("maxDistance", self.maxDistance);
    v("entryColour", self.entryColour);
    v("entryValueB", self.entryValueB);
  }
};

// The pass-through module's settings: its parent's fields alone, under the
// parent's lead 0xdddd07e8 (own constant 0).
class ModuleSettingsPassThrough : public EffectModuleDescriptor {
 public:
  EFFECT_RECORD_LEVEL();
  template <class Self, class V>
  static void Fields(Self&, V&) {}
};

// A record without fields: the word 0 alone in the stream.
class EmptySettingsRecord : public CatalogueDescriptor {
 public:
  EFFECT_RECORD_LEVEL();
  template <class Self, class V>
  static void Fields(Self&, V&) {}
};

// ----- the other module types' settings ---------------------------------------

// A resource named by its text. The holder owns the reference object; a
// holder whose object could not be made is skipped by every codec.
struct NamedReferenceObject {
  EngineString name;
  const void* resolved = nullptr;  // the engine's, set by users that resolve the name
  bool isResolved = false;
};
class NamedRefHolder {
 public:
  NamedRefHolder() : NamedRefHolder("") {}
  explicit NamedRefHolder(const char* defaultName);
  NamedRefHolder(const NamedRefHolder& other);
  NamedRefHolder& operator=(const NamedRefHolder& other);
  ~NamedRefHolder();
  NamedReferenceObject* Object() const { return object_; }
  void Reset();

 private:
  NamedReferenceObject* object_ = nullptr;
};
void ReadNodeField(const DocumentNode& node, NamedRefHolder& field);
void WriteNodeField(const NamedRefHolder& field, DocumentNode& out);
void ReadMemberField(const MemberDocument* value, NamedRefHolder& field);
void WriteMemberField(const NamedRefHolder& field, MemberDocument& out);
void WriteTaggedField(const NamedRefHolder& field, TaggedBinaryWriter& writer);
bool ReadTaggedField(NamedRefHolder& field, TaggedBinaryReader& reader);

// What a timed trigger does to the effect it names; Count is the no-value
// value (written without a value in the documents).
struct TimedTriggerAction {
  static constexpr uint32_t TypeHash = 0x882da181u;
  static constexpr const char* Names[] = {"Start", "Restart", "Stop"};
  static constexpr int32_t Count = 3;
  int32_t value = 0;
};
struct TimedTriggerEntry {
  static constexpr uint32_t TypeHash = 0x2b8ed532u;
  EngineString effectName;
  float time = 0.0f;  // animation time
  TimedTriggerAction action;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("effectName", self.effectName);
    v("time", self.time);
    v("action", self.action);
  }
};

// The timed triggers' settings (lead 0x679922bd, chained to nothing): the
// trigger list alone in every form.
class EffectTriggerSettings : public CatalogueDescriptor {
 public:
  EFFECT_RECORD_LEVEL();
  std::vector<TimedTriggerEntry> triggers;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("triggers", self.triggers);
  }
};

struct LightConeRecord {
  static constexpr uint32_t TypeHash = 0x4dba0365u;
  float azimuth = -90.0f;  // degrees
  float elevation = 45.0f;
  float range = 10.0f;
  Color coneColour{0.0f, 0.0f, 0.0f, 0.0f};
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("azimuth", self.azimuth);
    v("elevation", self.elevation);
    v("range", self.range);
    v("coneColour", self.coneColour);
  }
};

// The node-attached light module's settings (lead 0xabbae858).
class NodeLightSettings : public EffectDescriptorBase {
 public:
  EFFECT_RECORD_LEVEL();
  static constexpr const char* DefaultResource = "light";
  NamedRefHolder resource{DefaultResource};
  LightConeRecord coneA;
  LightConeRecord coneB;
  float paramA = 1.0f;
  float lightParamB = 4.0f;
  float lightParamC = 1.0f;
  float lightParamD = 1.0f;
  std::vector<Vector4> lightValues;  // the light is attached only when there are some
  EngineString nodeName;
  bool searchOwnerModel = false;  // false: the node is looked up in the whole scene
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("resource", self.resource);
    v("coneA", self.coneA);
    v("coneB", self.coneB);
    v("paramA", self.paramA);
    v("lightParamB", self.lightParamB);
    v("lightParamC", self.lightParamC);
    v("lightParamD", self.lightParamD);
    v("lightValues", self.lightValues);
    v("nodeName", self.nodeName);
    v("searchOwnerModel", self.searchOwnerModel);
  }
};

// The colour fade module's settings (lead 0x51a8a31a).
class ColourFadeSettings : public EffectDescriptorBase {
 public:
  EFFECT_RECORD_LEVEL();
  ColorCurveRef gradient;  // set: the colour follows it instead of fading to the target
  Color targetColour{0.0f, 0.0f, 0.0f, 0.0f};
  bool applyToAllMeshes = false;
  bool fadeByteValue = false;
  int32_t targetByteValue = 0;
  EngineString endMaterialName;
  float fadeDuration = 0.0f;  // negative: the other way
  bool pingPong = false;
  bool alsoSetSecondValue = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("gradient", self.gradient);
    v("targetColour", self.targetColour);
    v("applyToAllMeshes", self.applyToAllMeshes);
    v("fadeByteValue", self.fadeByteValue);
    v("targetByteValue", self.targetByteValue);
    v("endMaterialName", self.endMaterialName);
    v("fadeDuration", self.fadeDuration);
    v("pingPong", self.pingPong);
    v("alsoSetSecondValue", self.alsoSetSecondValue);
  }
};

struct MaterialFrameParams {
  static constexpr uint32_t TypeHash = 0x1609bb65u;
  bool playFlag = true;
  int32_t intA = 0;
  int32_t intB = 0;
  float floatA = 0.0f;
  float floatB = 0.0f;
  int32_t startIndex = -1;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("playFlag", self.playFlag);
    v("intA", self.intA);
    v("intB", self.intB);
    v("floatA", self.floatA);
    v("floatB", self.floatB);
    v("startIndex", self.startIndex);
  }
};
struct MaterialOffsetParams {
  static constexpr uint32_t TypeHash = 0x621c3d04u;
  float rateA = 0.0f;
  float rateB = 0.0f;
  float offsetA = 0.0f;
  float offsetB = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("rateA", self.rateA);
    v("rateB", self.rateB);
    v("offsetA", self.offsetA);
    v("offsetB", self.offsetB);
  }
};
struct MaterialControllerKind {
  static constexpr uint32_t TypeHash = 0x47235557u;
  static constexpr const char* Names[] = {"OffsetController", "FrameController"};
  int32_t value = 0;
};

// The material animation module's settings (lead 0x5accb6a4).
class MaterialAnimSettings : public EffectDescriptorBase {
 public:
  EFFECT_RECORD_LEVEL();
  MaterialFrameParams frameParams;
  MaterialOffsetParams offsetParams;
  MaterialControllerKind controllerKind;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("frameParams", self.frameParams);
    v("offsetParams", self.offsetParams);
    v("controllerKind", self.controllerKind);
  }
};

// ----- volume, override, box volume and resource module settings ---------------

// A table of the five vectors in the documents, the 60 bytes alone in the
// stream.
void ReadNodeField(const DocumentNode& node, OrientedBox& field);
void WriteNodeField(const OrientedBox& field, DocumentNode& out);
void ReadMemberField(const MemberDocument* value, OrientedBox& field);
void WriteMemberField(const OrientedBox& field, MemberDocument& out);
void WriteTaggedField(const OrientedBox& field, TaggedBinaryWriter& writer);
bool ReadTaggedField(OrientedBox& field, TaggedBinaryReader& reader);

// The enumerations of these settings; the count is the unset value.
namespace module_text {
inline constexpr const char* Off = "Off";
inline constexpr const char* On = "On";
}  // namespace module_text
struct VolumeSwitch {
  static constexpr uint32_t TypeHash = 0xd145ddd3u;
  static constexpr const char* Names[] = {module_text::Off, module_text::On};
  int32_t value = 0;
};
// Shares its Off and On texts with VolumeSwitch.
struct VolumeTriSwitch {
  static constexpr uint32_t TypeHash = 0x8a3121f5u;
  static constexpr const char* Names[] = {"Other", module_text::Off, module_text::On};
  int32_t value = 0;
};
struct VolumeResourceMode {
  static constexpr uint32_t TypeHash = 0x6ad5fdbdu;
  static constexpr const char* Names[] = {"ModeA", "ModeB", "ModeC"};
  int32_t value = 1;
};
struct QuadSelection {
  static constexpr uint32_t TypeHash = 0x69229a7eu;
  static constexpr const char* Names[] = {value_text::SourceA, value_text::SourceB, value_text::SourceC, value_text::SourceD,
                                              "SourceE"};
  int32_t value = 0;
};
struct ResourceModuleMode {
  static constexpr uint32_t TypeHash = 0xcc820f06u;
  static constexpr const char* Names[] = {"ModeA", "ModeB", "ModeC", "ModeD", "ModeE", "ModeF", "ModeG"};
  int32_t value = 0;
};

struct NamedResourceParams {
  static constexpr uint32_t TypeHash = 0x5717baa6u;
  NamedRefHolder asset;
  float factorA = 1.0f;
  float factorB = 1.0f;
  Float3 vector{0.0f, 0.0f, 0.0f};
  float paramA = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("asset", self.asset);
    v("factorA", self.factorA);
    v("factorB", self.factorB);
    v("vector", self.vector);
    v("paramA", self.paramA);
  }
};

struct SelectorQuad {
  static constexpr uint32_t TypeHash = 0x8e3fcdf9u;
  QuadSelection selectionA{1};
  QuadSelection selectionB{2};
  QuadSelection selectionC{3};
  QuadSelection selectionD{2};
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("selectionA", self.selectionA);
    v("selectionB", self.selectionB);
    v("selectionC", self.selectionC);
    v("selectionD", self.selectionD);
  }
};

// Where a box volume's box comes from: the settings' box (kind 0) or one
// size (kind 1).
struct ShapeFromBox {
  static constexpr uint32_t TypeHash = 0u;
  template <class Self, class V>
  static void Fields(Self&, V&) {}
};
struct ShapeFromSize {
  static constexpr uint32_t TypeHash = 0x153fdcf8u;
  float size = 1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("size", self.size);
  }
};
struct BoxShapeSource {
  static constexpr uint32_t TypeHash = 0xc2c0db44u;
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {"FromBox", "FromSize"};
  ShapeFromBox fromBox;
  ShapeFromSize fromSize;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v("box", self.fromBox);
    if (mode == 1) v("fromSize", self.fromSize);
    return mode == 0 || mode == 1;
  }
};

// The volume record module's settings (lead 0x5313d001).
class VolumeRecordModuleSettings : public EffectDescriptorBase {
 public:
  EFFECT_RECORD_LEVEL();
  static constexpr Color ColourA{1.0f, 1.0f, 1.0f, 1.0f};
  static constexpr Color ColourB{0.0f, 0.0f, 0.0f, 1.0f};
  OrientedBox box;
  bool optionA = true;
  bool optionB = false;
  VolumeResourceMode resourceMode;
  bool optionC = true;
  Color colour = ColourA;
  float valueA = 0.1f;
  float valueB = 0.0f;
  float valueC = 1.0f;
  Color secondColour = ColourB;
  float valueD = 0.0f;
  EngineString text;
  bool optionD = false;
  float valueE = 0.0f;
  NamedResourceParams resourceParams;
  SelectorQuad selectors;
  VolumeSwitch switchA;
  float amountA = 1.0f;
  VolumeTriSwitch triSwitch;
  float amountB = 1.0f;
  VolumeSwitch switchB;
  float amountC = 1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("box", self.box);
    v("optionA", self.optionA);
    v("optionB", self.optionB);
    v("resourceMode", self.resourceMode);
    v("optionC", self.optionC);
    v("colour", self.colour);
    v("valueA", self.valueA);
    v("valueB", self.valueB);
    v("valueC", self.valueC);
    v("secondColour", self.secondColour);
    v("valueD", self.valueD);
    v("text", self.text);
    v("optionD", self.optionD);
    v("valueE", self.valueE);
    v("resourceParams", self.resourceParams);
    v("selectors", self.selectors);
    v("switchA", self.switchA);
    v("amountA", self.amountA);
    v("triSwitch", self.triSwitch);
    v("amountB", self.amountB);
    v("switchB", self.switchB);
    v("amountC", self.amountC);
  }
};

// The model override module's settings (lead 0xba2175ff).
class ModelOverrideModuleSettings : public EffectDescriptorBase {
 public:
  EFFECT_RECORD_LEVEL();
  Color overrideColour{0.0f, 0.0f, 0.0f, 0.0f};
  float paramA = 1.0f;
  float paramB = 0.05f;
  float paramC = 1.0f;
  float range = 10.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("overrideColour", self.overrideColour);
    v("paramA", self.paramA);
    v("paramB", self.paramB);
    v("paramC", self.paramC);
    v("range", self.range);
  }
};

// The box volume module's settings (lead 0x6b2ed281).
class BoxVolumeModuleSettings : public EffectDescriptorBase {
 public:
  EFFECT_RECORD_LEVEL();
  EngineString nodeName;
  BoxShapeSource shape;
  float paramA = 1.0f;
  Float3 centre{0.0f, 0.0f, 0.0f};
  OrientedBox box;
  bool flag = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("nodeName", self.nodeName);
    v("shape", self.shape);
    v("paramA", self.paramA);
    v("centre", self.centre);
    v("box", self.box);
    v("flag", self.flag);
  }
};

// The resource module family: three levels over the module descriptor,
// each with its own lead (0xe32a92e3, 0x1120f952, 0x9d078066).
class ResourceModuleSettings : public EffectModuleDescriptor {
 public:
  EFFECT_RECORD_LEVEL();
  NamedRefHolder resource;
  bool option = false;
  float paramA = 0.0f;
  float paramB = 1.0f;
  ShapeFadeTarget secondaryMode;  // the two-way mode of lead 0x2708ab38
  ResourceModuleMode mode;
  int32_t count = 2;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("resource", self.resource);
    v("option", self.option);
    v("paramA", self.paramA);
    v("paramB", self.paramB);
    v("secondaryMode", self.secondaryMode);
    v("mode", self.mode);
    v("count", self.count);
  }
};
class CurveResourceModuleSettings : public ResourceModuleSettings {
 public:
  EFFECT_RECORD_LEVEL();
  float valueA = 0.0f;
  float valueB = 0.0f;
  float valueC = 0.0f;
  float valueD = 0.0f;
  float valueE = 1.0f;
  float valueF = 1.0f;
  KeyframeCurveRef curve;
  ColorCurveRef colourCurve;
  float valueG = 0.0f;
  float valueH = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("valueA", self.valueA);
    v("valueB", self.valueB);
    v("valueC", self.valueC);
    v("valueD", self.valueD);
    v("valueE", self.valueE);
    v("valueF", self.valueF);
    v("curve", self.curve);
    v("colourCurve", self.colourCurve);
    v("valueG", self.valueG);
    v("valueH", self.valueH);
  }
};
class ExtendedResourceModuleSettings : public CurveResourceModuleSettings {
 public:
  EFFECT_RECORD_LEVEL();
  int32_t extraCount = 0;
  float extraValue = 0.0f;
  bool extraFlag = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("extraCount", self.extraCount);
    v("extraValue", self.extraValue);
    v("extraFlag", self.extraFlag);
  }
};

// ----- type identity ------------------------------------------------------------

// The lead test of a chained id: a stored id of -1 accepts any word.
bool TestTypeId(TaggedBinaryReader& reader, uint32_t id);
// A fixed tag matches only itself; a stream with no word left fails.
bool TestFixedTag(TaggedBinaryReader& reader, uint32_t tag);

// Kind tests by name: the class's own type name, then its ancestors'.
bool IsKindOfDistanceFade(const char* name);
bool IsKindOfPassThrough(const char* name);
bool IsKindOfEffectDescriptorBase(const char* name);
bool IsKindOfEffectModuleDescriptor(const char* name);
bool IsKindOfEmptySettings(const char* name);
bool IsKindOfNodeLight(const char* name);
bool IsKindOfColourFade(const char* name);
bool IsKindOfMaterialAnim(const char* name);
// Its own name, the category it is registered under, the root object class.
bool IsKindOfEffectTrigger(const char* name);
inline constexpr const char* EmptySettingsTypeName = "EmptySettingsRecord";
inline constexpr const char* NodeLightTypeName = "NodeLightSettings";
inline constexpr const char* ColourFadeTypeName = "ColourFadeSettings";
inline constexpr const char* MaterialAnimTypeName = "MaterialAnimSettings";
inline constexpr const char* EffectTriggerTypeName = "EffectTriggerSettings";
inline constexpr const char* EffectTriggerCategory = "EffectTriggers";
inline constexpr const char* VolumeRecordTypeName = "VolumeRecordModuleSettings";
inline constexpr const char* ModelOverrideTypeName = "ModelOverrideModuleSettings";
inline constexpr const char* BoxVolumeTypeName = "BoxVolumeModuleSettings";
inline constexpr const char* ResourceModuleTypeName = "ResourceModuleSettings";
inline constexpr const char* CurveResourceModuleTypeName = "CurveResourceModuleSettings";
inline constexpr const char* ExtendedResourceModuleTypeName = "ExtendedResourceModuleSettings";
bool IsKindOfVolumeRecord(const char* name);
bool IsKindOfModelOverride(const char* name);
bool IsKindOfBoxVolume(const char* name);
bool IsKindOfResourceModule(const char* name);
bool IsKindOfCurveResourceModule(const char* name);
bool IsKindOfExtendedResourceModule(const char* name);


}  // namespace engine
