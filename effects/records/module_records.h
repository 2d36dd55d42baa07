#pragma once
// The effect module records of the second set that hold other records: the
// entry table module with its table entries and their parameter blocks, the
// named module list, the compound effect with its embedded blocks, the
// keyframe-range and single-alternative choices, and the module set with
// its named points.
//
// Counted references to records of the part registries (PartRefA, PartRefB)
// follow the held-record forms, except that a member document without the
// member clears them. Every record gives up its members last declared first
// (a curve pair its second curve first): the members below are declared in
// their stored order for that reason.
#include <cstdint>
#include <vector>

#include "effects/records/descriptor_records.h"
#include "effects/records/effect_values.h"
#include "effects/records/emitter_records.h"
#include "effects/records/shape_records.h"
#include "effects/registration/effect_class_descs.h"
#include "effects/types/effect_descriptors.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

// Counted references to the records of the two part registries and tables
// of the entry registries. Their other names: ObjectRefA is the registry-B
// reference (GetEffectClassDescA), ObjectRefC the registry-A one, the two
// tables those of the table-entry and emitter-set-entry registries.
using PartRefA = ClearedHeldRecord<&GetPartAClassDesc>;
using PartRefB = ClearedHeldRecord<&GetPartBClassDesc>;
using ObjectRefA = PartRefB;
using ObjectRefC = PartRefA;
using TableEntryTable = ObjectTable<&GetTableEntryClassDesc>;
using ObjectTableB = TableEntryTable;
using ObjectTableD = ObjectTable<&GetEmitterSetEntryClassDesc>;

// ----- switched and plain float blocks of the entry table module ---------------

struct SwitchedFloatPairParams {
  static constexpr uint32_t TypeHash = 0x0386974fu;
  bool switchA = true;
  float paramA = 1.0f;
  float paramB = 1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("switchA", self.switchA);
    v("paramA", self.paramA);
    v("paramB", self.paramB);
  }
};

struct FloatTripleAParams {
  static constexpr uint32_t TypeHash = 0x7f6326c6u;
  float coefA = 0.2f;
  float coefB = 0.5f;
  float coefC = 0.5f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("coefA", self.coefA);
    v("coefB", self.coefB);
    v("coefC", self.coefC);
  }
};

struct FloatTripleBParams {
  static constexpr uint32_t TypeHash = 0xb6155f0bu;
  float coefD = 0.5f;  // scales the per-view visibility test area
  float coefE = 0.0f;
  float coefF = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("coefD", self.coefD);
    v("coefE", self.coefE);
    v("coefF", self.coefF);
  }
};

struct SwitchedFloatQuadParams {
  static constexpr uint32_t TypeHash = 0x4f826d5eu;
  bool switchB = false;
  float coefG = 1.0f;
  float coefH = 0.1f;
  float coefI = 0.3f;
  float coefJ = -0.1f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("switchB", self.switchB);
    v("coefG", self.coefG);
    v("coefH", self.coefH);
    v("coefI", self.coefI);
    v("coefJ", self.coefJ);
  }
};

struct SwitchedFloatTripleParams {
  static constexpr uint32_t TypeHash = 0x9b0bf307u;
  bool switchC = false;
  float coefK = 1.0f;
  float coefL = 0.1f;
  float coefM = 0.3f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("switchC", self.switchC);
    v("coefK", self.coefK);
    v("coefL", self.coefL);
    v("coefM", self.coefM);
  }
};

struct SwitchedFloatGroupParams {
  static constexpr uint32_t TypeHash = 0xc56aa8a4u;
  SwitchedFloatQuadParams quad;
  SwitchedFloatTripleParams triple;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("quad", self.quad);
    v("triple", self.triple);
  }
};

// ----- parameter blocks of the table entries ---------------------------------------

inline constexpr char DefaultEntryTextureName[] = "entry_default";

// The entry's texture, stored as its name, and two switches.
struct TextureRefSwitchesParams {
  static constexpr uint32_t TypeHash = 0x446adf19u;
  NamedReference textureB{EngineString(DefaultEntryTextureName), {}};
  bool switchD = false;
  bool switchE = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("textureB", self.textureB);
    v("switchD", self.switchD);
    v("switchE", self.switchE);
  }
};

// Two shared keyframe curves; the effect instances' runtime pairs are the
// same record (EntryCurvePairParams).
struct CurvePairParams {
  static constexpr uint32_t TypeHash = 0x34f349aeu;
  KeyframeCurveRef curveA;
  KeyframeCurveRef curveB;  // declared last: released first
  // Drops the second curve, then the first (a null one is passed over).
  void Release() {
    curveB.Reset();
    curveA.Reset();
  }
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("curveA", self.curveA);
    v("curveB", self.curveB);
  }
};
using EntryCurvePairParams = CurvePairParams;
using CurvePair = CurvePairParams;

struct FloatQuintParams {
  static constexpr uint32_t TypeHash = 0xdccf3f2eu;
  float quintA = 0.0f;
  float coefO = 1.0f;
  float coefP = 1.0f;
  float coefQ = 0.0f;
  float coefR = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("quintA", self.quintA);
    v("coefO", self.coefO);
    v("coefP", self.coefP);
    v("coefQ", self.coefQ);
    v("coefR", self.coefR);
  }
};

struct SwitchedFloatTripleBParams {
  static constexpr uint32_t TypeHash = 0x26bd17b2u;
  bool switchF = false;
  float coefS = 0.0f;
  float coefT = 0.0f;
  float coefU = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("switchF", self.switchF);
    v("coefS", self.coefS);
    v("coefT", self.coefT);
    v("coefU", self.coefU);
  }
};

// A colour source of registry B and two floats.
struct PartRefParams {
  static constexpr uint32_t TypeHash = 0x10e76fc4u;
  PartRefB partRef;
  float coefV = 0.0f;
  float coefW = 8.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("partRef", self.partRef);
    v("coefV", self.coefV);
    v("coefW", self.coefW);
  }
};

struct SwitchQuintParams {
  static constexpr uint32_t TypeHash = 0x2d2e5e65u;
  bool switchG = false;
  bool switchH = false;
  bool switchI = false;
  bool switchJ = false;
  bool switchK = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("switchG", self.switchG);
    v("switchH", self.switchH);
    v("switchI", self.switchI);
    v("switchJ", self.switchJ);
    v("switchK", self.switchK);
  }
};

// ----- the table entries (GetTableEntryClassDesc) -----------------------------------

inline constexpr const char* EntryDescriptorTypeName = "EntryDescriptor";

// The field-less root of the entry registry; its lead is the word 0, written
// and checked like any other.
class EntryDescriptorBase : public CatalogueDescriptor {
 public:
  EFFECT_RECORD_LEVEL();
  template <class Self, class V>
  static void Fields(Self&, V&) {}
};

// One named entry of an entry table: a texture, three value sources of
// registry A, a colour source of registry B and its parameter blocks.
class EntryDescriptor : public EntryDescriptorBase {
 public:
  EFFECT_RECORD_LEVEL();

  bool switch1 = true;
  TextureRefSwitchesParams reference;
  PartRefA paramA;
  PartRefA paramD;
  PartRefA paramB;
  PartRefParams colorOrCurve;
  FloatQuintParams quintA;
  SwitchedFloatTripleBParams vectorE;
  CurvePairParams curvePair;
  SwitchQuintParams switchSet;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("switch1", self.switch1);
    v("reference", self.reference);
    v("paramA", self.paramA);
    v("paramD", self.paramD);
    v("paramB", self.paramB);
    v("colorOrCurve", self.colorOrCurve);
    v("quintA", self.quintA);
    v("vectorE", self.vectorE);
    v("curvePair", self.curvePair);
    v("switchSet", self.switchSet);
  }
};

// ----- the entry table module ------------------------------------------------------

inline constexpr const char* EntryTableModuleTypeName = "EntryTableModule";

class EntryTableModuleDescriptor : public EffectDescriptorBase {
 public:
  EFFECT_RECORD_LEVEL();

  SwitchedFloatPairParams switchedPair;
  FloatTripleAParams floatTripleA;
  CurvePairParams curvePairA;  // sampled at the camera's distance
  CurvePairParams curvePairB;  // sampled at the angle to the camera
  bool switchL = false;        // the visibility area scales with the projected depth
  bool switchM = false;
  bool switchN = false;  // placed along a global direction from the camera per view
  SwitchedFloatGroupParams switchedGroup;
  FloatTripleBParams floatTripleB;
  TableEntryTable entryTable;  // records of GetTableEntryClassDesc by name

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("switchedPair", self.switchedPair);
    v("floatTripleA", self.floatTripleA);
    v("curvePairA", self.curvePairA);
    v("curvePairB", self.curvePairB);
    v("switchL", self.switchL);
    v("switchM", self.switchM);
    v("switchN", self.switchN);
    v("switchedGroup", self.switchedGroup);
    v("floatTripleB", self.floatTripleB);
    v("entryTable", self.entryTable);
  }
};

// ----- the named module list ---------------------------------------------------------

inline constexpr const char* NamedModuleListTypeName = "NamedModuleList";

// Effect module records by name; the records are shared, never copied.
class NamedModuleListDescriptor : public EffectDescriptorBase {
 public:
  EFFECT_RECORD_LEVEL();

  ModuleObjectTable entries;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("entries", self.entries);
  }
};

// ----- embedded blocks of the compound effect --------------------------------------

// Four sources, stored by name (the first four of the module settings' quad
// selection); 4, the count, is stored as no value.
struct FourWayEnum {
  static constexpr uint32_t TypeHash = 0xcba996d9u;
  static constexpr const char* Names[] = {value_text::SourceA, value_text::SourceB, value_text::SourceC,
                                          value_text::SourceD};
  int32_t value = 0;
};

struct FourWayTripleParams {
  static constexpr uint32_t TypeHash = 0x75a75eb7u;
  FourWayEnum wayA{1};
  FourWayEnum wayB{2};
  FourWayEnum wayC{0};
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("wayA", self.wayA);
    v("wayB", self.wayB);
    v("wayC", self.wayC);
  }
};

struct FloatTripleParams {
  static constexpr uint32_t TypeHash = 0x4f7fa4e3u;
  float tripleA = -1.0f;
  float tripleB = -1.0f;
  float amountD = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("tripleA", self.tripleA);
    v("tripleB", self.tripleB);
    v("amountD", self.amountD);
  }
};

// The name the compound effect's instance looks up in its object's name
// table (its mode and mask), and the factor its runtime objects divide by.
struct NameLookupParams {
  static constexpr uint32_t TypeHash = 0x756274deu;
  float factorG = 1.0f;
  bool toggleF = false;
  bool toggleG = true;
  InternedString lookupName;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("factorG", self.factorG);
    v("toggleF", self.toggleF);
    v("toggleG", self.toggleG);
    v("lookupName", self.lookupName);
  }
};

// What the compound effect's instance starts its runtime objects with from
// nameLookup: the mode (0 with toggleF, else 6 with toggleG, else 4) and the
// mask, 0x100 shifted left by the index lookupName has in the name table of
// the object the instance works on. The mask stays 0x100 for an empty name,
// an object without a table (null) and a name the table lacks (that one
// logged at level 5); an index past the mask's 16 bits keeps it too, as a
// shifted-out bit would name no entry at all.
struct NameLookupStart {
  int32_t mode = 4;
  uint16_t mask = 0x100;
};
NameLookupStart ResolveNameLookup(const NameLookupParams& lookup, const std::vector<InternedString>* nameTable);

struct FloatBlockParams {
  static constexpr uint32_t TypeHash = 0xfd5aa445u;
  float scalarK = -1.0f;
  float scalarL = -1.0f;
  float scalarM = -1.0f;
  float scalarN = 25.0f;
  int32_t integerF = -1;
  float scalarO = 2.7f;
  float scalarP = 1.0f;
  float scalarQ = 1.0f;
  bool flagH = false;
  bool flagI = false;
  EngineString textB{value_text::SourceD};
  float scalarR = -1.0f;
  float scalarS = -1.0f;
  float scalarT = 0.03f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("scalarK", self.scalarK);
    v("scalarL", self.scalarL);
    v("scalarM", self.scalarM);
    v("scalarN", self.scalarN);
    v("integerF", self.integerF);
    v("scalarO", self.scalarO);
    v("scalarP", self.scalarP);
    v("scalarQ", self.scalarQ);
    v("flagH", self.flagH);
    v("flagI", self.flagI);
    v("textB", self.textB);
    v("scalarR", self.scalarR);
    v("scalarS", self.scalarS);
    v("scalarT", self.scalarT);
  }
};

// With toggleH the compound effect's instance keeps one render item lit
// from paramB, the five scalars and a colour (the object's with toggleI).
struct ColorBlockParams {
  static constexpr uint32_t TypeHash = 0xe2833ee8u;
  bool toggleH = false;
  float paramB = 1.0f;
  bool toggleI = true;
  Color colorOrCurve = DefaultColor;  // a plain colour here
  float scalarU = 100.0f;
  float scalarV = 1.0f;
  float scalarW = 0.5f;
  float scalarX = 10.0f;
  float scalarY = 0.3f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("toggleH", self.toggleH);
    v("paramB", self.paramB);
    v("toggleI", self.toggleI);
    v("colorOrCurve", self.colorOrCurve);
    v("scalarU", self.scalarU);
    v("scalarV", self.scalarV);
    v("scalarW", self.scalarW);
    v("scalarX", self.scalarX);
    v("scalarY", self.scalarY);
  }
};

struct TextureRefTextParams {
  static constexpr uint32_t TypeHash = 0x8502710eu;
  NamedReference referenceD;  // the texture, by name
  EngineString ownText;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("referenceD", self.referenceD);
    v("ownText", self.ownText);
  }
};

// No record holds it; it is stored like the others.
struct ToggleFloatPairParams {
  static constexpr uint32_t TypeHash = 0x949f7b2au;
  bool toggleH = false;
  float paramB = 1.0f;
  float amountM = 360.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("toggleH", self.toggleH);
    v("paramB", self.paramB);
    v("amountM", self.amountM);
  }
};

// ----- the compound effect -------------------------------------------------------------

inline constexpr const char* CompoundEffectTypeName = "CompoundEffect";
inline constexpr char CompoundEffectTextD[] = "XYZ";

// Three runtime objects from the part registries (A, B, A) started on the
// effect's object with a mode and mask from nameLookup.
class CompoundEffectDescriptor : public EffectDescriptorBase {
 public:
  EFFECT_RECORD_LEVEL();

  EngineString textC{"axisOption"};  // the axis option's key text is its default
  float amountM = 10.0f;
  float amountN = 0.0f;
  bool flagJ = false;
  float amountO = 0.0f;
  bool flagK = false;
  bool flagL = false;
  bool switchA = false;
  bool shapeToggleA = false;
  bool flagN = true;
  bool flagO = false;
  bool flagP = false;
  EngineString textD{CompoundEffectTextD};
  PartRefA partRefA;
  PartRefB partRefB;
  PartRefA partRefC;
  NameLookupParams nameLookup;
  FloatBlockParams floatBlock;
  ColorBlockParams colorBlock;
  TextureRefTextParams textureRefText;
  EngineString textE;
  Float3 vectorH{0.0f, 0.0f, 0.0f};
  FloatTripleParams floatTriple;
  FourWayTripleParams wayTriple;
  bool flagQ = false;
  bool flagR = false;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("textC", self.textC);
    v("amountM", self.amountM);
    v("amountN", self.amountN);
    v("flagJ", self.flagJ);
    v("amountO", self.amountO);
    v("flagK", self.flagK);
    v("flagL", self.flagL);
    v("switchA", self.switchA);
    v("shapeToggleA", self.shapeToggleA);
    v("flagN", self.flagN);
    v("flagO", self.flagO);
    v("flagP", self.flagP);
    v("textD", self.textD);
    v("partRefA", self.partRefA);
    v("partRefB", self.partRefB);
    v("partRefC", self.partRefC);
    v("nameLookup", self.nameLookup);
    v("floatBlock", self.floatBlock);
    v("colorBlock", self.colorBlock);
    v("textureRefText", self.textureRefText);
    v("textE", self.textE);
    v("vectorH", self.vectorH);
    v("floatTriple", self.floatTriple);
    v("wayTriple", self.wayTriple);
    v("flagQ", self.flagQ);
    v("flagR", self.flagR);
  }
};

// ----- keyframe range and single-alternative choices ----------------------------------

// An embedded keyframe curve and the scale of its values.
struct KeyframeRangeParams {
  static constexpr uint32_t TypeHash = 0xe9fe0f78u;
  KeyframeKeys valueCurve;
  Float2 curveScale = DefaultFloat2;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("valueCurve", self.valueCurve);
    v("curveScale", self.curveScale);
  }
};

// Choices of one alternative: mode 0 holds it, 1 (the count) holds nothing.
struct FloatChoiceParams {
  static constexpr uint32_t TypeHash = 0x90e0b7b2u;
  static constexpr int32_t ModeCount = 1;
  static constexpr const char* ModeNames[] = {"Float"};
  float floatOption = 0.0f;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode != 0) return false;
    v("floatOption", self.floatOption);
    return true;
  }
};

struct KeyframeChoiceParams {
  static constexpr uint32_t TypeHash = 0x0c6a228bu;
  static constexpr int32_t ModeCount = 1;
  static constexpr const char* ModeNames[] = {"Keyframes"};
  KeyframeKeys keyframeOption;
  int32_t mode = 0;
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode != 0) return false;
    v("keyframeOption", self.keyframeOption);
    return true;
  }
};

struct FloatKeyframeChoiceParams {
  static constexpr uint32_t TypeHash = 0x509e5986u;
  FloatChoiceParams floatChoice;
  KeyframeChoiceParams keyframeChoice;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("floatChoice", self.floatChoice);
    v("keyframeChoice", self.keyframeChoice);
  }
};

// ----- the module set ---------------------------------------------------------------

inline constexpr const char* EffectModuleSetTypeName = "EffectModuleSet";

// Effect modules by name and named points, for the module that consumes
// them. Its own lead alone: the level below stores nothing.
class EffectModuleSetDescriptor : public CatalogueDescriptor {
 public:
  EFFECT_RECORD_LEVEL();

  ModuleObjectTable modules;
  NamedPointList points;

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("modules", self.modules);
    v("points", self.points);
  }
};

// Their types register through RegisterModuleRecordTypes (effect_types.h);
// the module set belongs to the catalogue of the module that consumes it.

}  // namespace engine
