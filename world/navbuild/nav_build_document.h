/*
 * Holds the tuning values of a navigation build as nested records that describe themselves. Each
 * record's Fields hands its members, with their keys, to a visitor; the readers and writers at the
 * bottom, the byte comparison of two documents and much of the digest's settings comparison run
 * through these lists. The order of the calls in Fields is therefore the order of the binary form,
 * while in the records kept as raw images the order of the members is the stored layout, so
 * neither can change without changing stored data.
 */
#pragma once
// The navigation build document: every tuning value of one navigation-mesh
// build. Plain values with their defaults; the keyed lists copy entry by
// entry. The stored build result keeps the generation, auxiliary-data and
// visibility records as raw memory images, so their layouts (sizes and
// offsets asserted below) are a stored format.
//
// Each record declares its fields once for the record scheme, which gives
// the node-tree, member and tagged binary forms (fields in declaration
// order, every nested record led by its type hash).
#include <cstddef>
#include <cstdint>

#include "core/objects/record_io.h"
#include "world/navbuild/nav_keyed_list.h"
#include "world/navbuild/nav_traversal_kinds.h"

namespace engine {

namespace nav_keys {
// These keys are the names under which values stand in a document, and several are shared between
// records; renaming one here renames it in every record that uses it.
inline constexpr const char* State = "state";
inline constexpr const char* Extent = "extent";
inline constexpr const char* Radius = "radius";
inline constexpr const char* Flag = "flag";
inline constexpr const char* Mode = "mode";
inline constexpr const char* Count = "count";
// Index n holds the key of the scalar numbered n, so Scalar[3] is "scalar3" and the blocks count
// from 1. A block that keeps its scalars in an array adds the number of its first one to the array
// index.
inline constexpr const char* Scalar[19] = {"",         "scalar1",  "scalar2",  "scalar3",  "scalar4",
                                           "scalar5",  "scalar6",  "scalar7",  "scalar8",  "scalar9",
                                           "scalar10", "scalar11", "scalar12", "scalar13", "scalar14",
                                           "scalar15", "scalar16", "scalar17", "scalar18"};
inline constexpr const char* Flag1 = "flag1";
inline constexpr const char* Flag2 = "flag2";
inline constexpr const char* Flag3 = "flag3";
}  // namespace nav_keys

struct NavBoolSetting {
  // Part of the tagged binary form, where it stands ahead of the record's fields, so the value
  // belongs to the stored format.
  static constexpr uint32_t TypeHash = 0xbacf96c6u;
  bool state = true;
  // Self is deduced, const when a record is written or compared and mutable when it is read, so
  // one list serves both directions.
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::State, self.state);
  }
};

// Unlike the generation records, this one holds lists with storage of their own and cannot be kept
// as a raw image. NavBuildDescriptorEqual names its fields one by one, so a value added here takes
// part in the reuse decision only when it is also added there.
struct NavTraversalSettings {
  static constexpr uint32_t TypeHash = 0xc2302eedu;
  float scalar1 = 0.1f;
  float scalar2 = 5.0f;
  float extent = 2.0f;
  float radius = 0.5f;
  float scalar3 = 1.0f;
  bool ignoreKindRegions = false;
  NavKeyedList<NavIntSetting> namedNumbers;
  // The entries of these lists carry a name beside their record; the reuse comparison goes by
  // position and leaves the names of the traversal kinds out.
  NavKeyedList<NavTraversalKindA> listA;
  NavKeyedList<NavTraversalKindB> listB;
  NavKeyedList<NavTraversalKindC> listC;
  NavKeyedList<NavTraversalKindD> listD;
  NavKeyedList<NavTraversalKindE> listE;
  NavKeyedList<NavTraversalKindF> listF;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::Scalar[1], self.scalar1);
    v(nav_keys::Scalar[2], self.scalar2);
    v(nav_keys::Extent, self.extent);
    v(nav_keys::Radius, self.radius);
    v(nav_keys::Scalar[3], self.scalar3);
    v("ignoreKindRegions", self.ignoreKindRegions);
    v("namedNumbers", self.namedNumbers);
    v("listA", self.listA);
    v("listB", self.listB);
    v("listC", self.listC);
    v("listD", self.listD);
    v("listE", self.listE);
    v("listF", self.listF);
  }
};

struct NavGenerationBlockA {
  static constexpr uint32_t TypeHash = 0xb662b4e3u;
  float scalar[13] = {0.5f,  0.1f,  0.01f, 0.0001f,    0.9961947f, 0.5f,   0.02f,
                      0.01f, 0.01f, -0.5f, 0.9961947f, 1.5184f,    0.00001f};
  bool flag = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    // Array index i goes under key number i + 1: scalar[9], by default -0.5, is the value of
    // "scalar10". Thirteen floats and the flag take 53 bytes, padded to 56.
    for (int i = 0; i < 13; ++i) v(nav_keys::Scalar[i + 1], self.scalar[i]);
    v(nav_keys::Flag, self.flag);
  }
};

struct NavGenerationBlockB {
  static constexpr uint32_t TypeHash = 0xb02d8832u;
  float seedSearch = 5.0f;
  float seedRadius = 1.0f;
  float scalar1 = 0.1f;
  bool flag1 = false;
  bool flag2 = true;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("seedSearch", self.seedSearch);
    v("seedRadius", self.seedRadius);
    v(nav_keys::Scalar[1], self.scalar1);
    v(nav_keys::Flag1, self.flag1);
    v(nav_keys::Flag2, self.flag2);
  }
};

// Two bytes in size and aligned to one, so it ends at offset 126 in the generation settings, and
// two padding bytes follow before mode3 at 128.
struct NavGenerationBlockC {
  static constexpr uint32_t TypeHash = 0xc089a0cdu;
  bool enabled = false;
  bool flag = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::Enabled, self.enabled);
    v(nav_keys::Flag, self.flag);
  }
};

struct NavGenerationBlockD {
  static constexpr uint32_t TypeHash = 0x737ca8feu;
  float scalar1 = 0.001f;
  float scalar2 = 5.0f;
  NavBlockDMode mode{1};
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::Scalar[1], self.scalar1);
    v(nav_keys::Scalar[2], self.scalar2);
    v(nav_keys::Mode, self.mode);
  }
};

// Its 44 bytes are the tail of NavGenerationBlockE, from offset 92 to 136, so growing it moves the
// end of the generation image too.
struct NavGenerationBlockF {
  static constexpr uint32_t TypeHash = 0x4717bff2u;
  bool enabled = true;
  NavBlockFMode mode{0};
  float scalar1 = 0.025f;
  float scalar2 = 0.000125f;
  float scalar3 = 1000.0f;
  int32_t count = 20;
  float scalar4 = 0.05f;
  bool flag1 = true;
  bool flag2 = true;
  float scalar5 = 50.0f;
  float scalar6 = 50.0f;
  float scalar7 = 0.001f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::Enabled, self.enabled);
    v(nav_keys::Mode, self.mode);
    v(nav_keys::Scalar[1], self.scalar1);
    v(nav_keys::Scalar[2], self.scalar2);
    v(nav_keys::Scalar[3], self.scalar3);
    v(nav_keys::Count, self.count);
    v(nav_keys::Scalar[4], self.scalar4);
    v(nav_keys::Flag1, self.flag1);
    v(nav_keys::Flag2, self.flag2);
    v(nav_keys::Scalar[5], self.scalar5);
    v(nav_keys::Scalar[6], self.scalar6);
    v(nav_keys::Scalar[7], self.scalar7);
  }
};

struct NavGenerationBlockE {
  static constexpr uint32_t TypeHash = 0xde8704b4u;
  bool enabled = false;
  float scalar1to9[9] = {1.5f, 0.15f, 0.4f, 0.6f, 1.0f, 1.2f, 0.75f, 1.5f, 2.0f};
  int32_t count = 40000;
  bool flag1 = false;
  float scalar10 = 100.0f;
  bool flag2 = false;
  float scalar11to18[8] = {0.01f, 0.99f, 0.1f, 0.01f, 1.0f, 1.0f, 1.0f, 1.0f};
  bool flag3 = true;
  NavGenerationBlockF blockF;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::Enabled, self.enabled);
    for (int i = 0; i < 9; ++i) v(nav_keys::Scalar[i + 1], self.scalar1to9[i]);
    v(nav_keys::Count, self.count);
    v(nav_keys::Flag1, self.flag1);
    v(nav_keys::Scalar[10], self.scalar10);
    v(nav_keys::Flag2, self.flag2);
    // The second run starts at key 11, since scalar10 stands alone between the flags:
    // scalar11to18[0] goes under "scalar11" and scalar11to18[7] under "scalar18".
    for (int i = 0; i < 8; ++i) v(nav_keys::Scalar[i + 11], self.scalar11to18[i]);
    v(nav_keys::Flag3, self.flag3);
    v("blockF", self.blockF);
  }
};

// The whole record is kept as one 300-byte image in which the nested blocks lie at fixed offsets:
// blockE takes the last 136 bytes, from 164 to 300.
struct NavGenerationSettings {
  static constexpr uint32_t TypeHash = 0x49d9a9d3u;
  float extent = 1.75f;
  float upX = 0.0f, upY = 1.0f, upZ = 0.0f;
  float scalar1 = 0.0078125f;
  float value = 1.04f;
  NavGenMode1 mode1{0};
  float scalar2 = 0.0f;
  float scalar3 = 0.005f;
  float scalar4 = 0.1f;
  int32_t count1 = 255;
  NavGenerationBlockA blockA;
  NavGenMode2 mode2{1};
  int32_t count2 = 2;
  NavGenerationBlockB blockB;
  NavGenerationBlockC blockC;
  NavGenMode3 mode3{2};
  bool flag1 = true;
  NavGenerationBlockD blockD;
  bool flag2 = true;
  float scalar5 = 0.01f;
  float scalar6 = 0.0f;
  NavGenMode4 mode4{1};
  NavGenerationBlockE blockE;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::Extent, self.extent);
    v("upX", self.upX);
    v("upY", self.upY);
    v("upZ", self.upZ);
    v(nav_keys::Scalar[1], self.scalar1);
    v(nav_keys::Value, self.value);
    v("mode1", self.mode1);
    v(nav_keys::Scalar[2], self.scalar2);
    v(nav_keys::Scalar[3], self.scalar3);
    v(nav_keys::Scalar[4], self.scalar4);
    v("count1", self.count1);
    // A nested record is passed as a whole; the visitor descends into it through the record's own
    // Fields, as FieldsEqual does in the digest.
    v("blockA", self.blockA);
    v("mode2", self.mode2);
    v("count2", self.count2);
    v("blockB", self.blockB);
    v("blockC", self.blockC);
    v("mode3", self.mode3);
    v(nav_keys::Flag1, self.flag1);
    v("blockD", self.blockD);
    v(nav_keys::Flag2, self.flag2);
    v(nav_keys::Scalar[5], self.scalar5);
    v(nav_keys::Scalar[6], self.scalar6);
    v("mode4", self.mode4);
    v("blockE", self.blockE);
  }
};

struct NavAuxiliaryDataSettings {
  static constexpr uint32_t TypeHash = 0xd3aff8f0u;
  bool enabled = true;
  int32_t parameter = 16;
  float radius = 0.55f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::Enabled, self.enabled);
    v("parameter", self.parameter);
    v(nav_keys::Radius, self.radius);
  }
};

// The two flags come first and share four bytes with their padding, so the 14 floats give 4 + 14 *
// 4 = 60. The values take part in the reuse decision even while enabled is false, so changing one
// asks for a new build.
struct NavVisibilitySettings {
  static constexpr uint32_t TypeHash = 0x271d9637u;
  bool enabled = false;
  bool edgeSamplesEnabled = true;
  float minDistance = 0.01f;
  float maxDistance = 20.0f;
  float maxPathLength = 30.0f;
  float pathSearchFactor = 2.0f;
  float eyeHeight = 1.5f;
  float radius = 0.5f;
  float approachDistance = 2.0f;
  float edgeInset = 1.0f;
  float edgeSpacing = 1.0f;
  float defaultAreaWeight = 1.0f;
  float ringHeight = 0.0f;
  float ringRadius = 0.0f;
  float hiddenPathLength = -1.0f;
  float hiddenPathStep = -1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::Enabled, self.enabled);
    v("edgeSamplesEnabled", self.edgeSamplesEnabled);
    v("minDistance", self.minDistance);
    v("maxDistance", self.maxDistance);
    v("maxPathLength", self.maxPathLength);
    v("pathSearchFactor", self.pathSearchFactor);
    v("eyeHeight", self.eyeHeight);
    v(nav_keys::Radius, self.radius);
    v("approachDistance", self.approachDistance);
    v("edgeInset", self.edgeInset);
    v("edgeSpacing", self.edgeSpacing);
    v("defaultAreaWeight", self.defaultAreaWeight);
    v("ringHeight", self.ringHeight);
    v("ringRadius", self.ringRadius);
    v("hiddenPathLength", self.hiddenPathLength);
    v("hiddenPathStep", self.hiddenPathStep);
  }
};

// A failure here means that images already stored would be read at the wrong places. The checks
// cover sizes and some offsets, and two floats swapped within a block change neither, so member
// order must be kept by hand as well.
static_assert(sizeof(NavGenerationBlockF) == 44 && sizeof(NavGenerationBlockE) == 136 &&
                  offsetof(NavGenerationBlockE, blockF) == 92 && sizeof(NavGenerationSettings) == 300 &&
                  offsetof(NavGenerationSettings, blockE) == 164 && offsetof(NavGenerationSettings, blockC) == 124 &&
                  offsetof(NavGenerationSettings, mode3) == 128 && sizeof(NavAuxiliaryDataSettings) == 12 &&
                  sizeof(NavVisibilitySettings) == 60,
              "the stored images keep their layouts");

// The document. The navigation module's descriptor holds it as its
// `settings` member; the settings descriptor of the navigation queries holds
// the same type.
struct NavBuildSettings {
  static constexpr uint32_t TypeHash = 0x0fd48936u;
  bool flag = false;
  // Left out of the reuse comparison, so changing it alone does not ask for a new build;
  // NavDocumentsEqual does see it, as the binary form holds it.
  NavBoolSetting toggle;
  NavTraversalSettings traversal;
  NavGenerationSettings generation;
  NavAuxiliaryDataSettings auxiliaryData;
  NavKeyedList<NavFloatSetting> profileValues;
  NavVisibilitySettings visibility;
  // The calls fix the order of the top-level values in the binary form; a value added in the
  // middle shifts those after it against streams written before.
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::Flag, self.flag);
    v("toggle", self.toggle);
    v("traversal", self.traversal);
    v("generation", self.generation);
    v("auxiliaryData", self.auxiliaryData);
    v("profileValues", self.profileValues);
    v("visibility", self.visibility);
  }

  // Copies every value, the keyed lists into storage of their own; copying
  // onto itself changes nothing.
  static bool CopyFrom(NavBuildSettings* to, const NavBuildSettings* from);

  // The document's forms (the scheme's, under the document's names).
  void ReadNode(const DocumentNode& node) { ReadFromNode(node, *this); }
  void WriteNode(DocumentNode& out) const { WriteToNode(*this, out); }
  void ReadMember(const MemberDocument* value) { ReadFromMember(value, *this); }
  void WriteMember(MemberDocument& out) const { WriteRecordMember(*this, out); }
  void WriteBinary(TaggedBinaryWriter& writer) const { WriteTagged(*this, writer); }
  // Led by the type hash / the body alone.
  bool ReadBinaryTagged(TaggedBinaryReader& reader) { return ReadTagged(*this, reader); }
  // For a caller that has already taken the type hash from the stream; with the hash still ahead,
  // the body would take it for field data.
  bool ReadBinary(TaggedBinaryReader& reader) { return ReadTaggedBody(*this, reader); }
};

// Field-by-field equality of any record of the scheme (keyed lists by
// entry, names by identity).
bool NavDocumentsEqual(const NavBuildSettings& a, const NavBuildSettings& b);

}  // namespace engine
