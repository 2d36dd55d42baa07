#pragma once
// Traversal-kind settings of a navigation build and the small enumerations
// of its generation settings. Every kind is the common head followed by the
// kind's own floats; the cached build result keeps each kind as its raw
// memory image, so the layouts below are a stored format (little-endian,
// natural alignment, padding included).
//
// The forms come from the record scheme: the head and each kind's own part
// are records, a kind is their composite. In the text forms a kind is one
// flat object (head and own members side by side); in the binary form it is
// the kind's lead, the head with its own lead, then the own floats.
#include <cstdint>
#include <type_traits>

#include "core/objects/record_io.h"

namespace engine {

// The key and enumerator texts: one text per name, whichever record uses it.
namespace nav_keys {
inline constexpr const char* Enabled = "enabled";
inline constexpr const char* Angle1 = "angle1";
inline constexpr const char* Angle2 = "angle2";
inline constexpr const char* HeadScalar = "headScalar";
inline constexpr const char* HeadFlag = "headFlag";
inline constexpr const char* HeadCount = "headCount";
inline constexpr const char* AuxScalar1 = "auxScalar1";
inline constexpr const char* AuxScalar2 = "auxScalar2";
inline constexpr const char* Color = "color";
inline constexpr const char* KindParam[26] = {
    "",            "kindParam1",  "kindParam2",  "kindParam3",  "kindParam4",  "kindParam5",  "kindParam6",
    "kindParam7",  "kindParam8",  "kindParam9",  "kindParam10", "kindParam11", "kindParam12", "kindParam13",
    "kindParam14", "kindParam15", "kindParam16", "kindParam17", "kindParam18", "kindParam19", "kindParam20",
    "kindParam21", "kindParam22", "kindParam23", "kindParam24", "kindParam25"};
inline constexpr const char* SlopeLimit = "slopeLimit";
inline constexpr const char* FallRadius = "fallRadius";
inline constexpr const char* GapWidth = "gapWidth";
inline constexpr const char* Number = "number";
inline constexpr const char* Value = "value";
// Attributes of a keyed-list entry in the node tree (read, never written).
inline constexpr const char* EntryName = "name";
inline constexpr const char* EntryBase = "base";
// Enumerator texts.
inline constexpr const char* First = "first";
inline constexpr const char* Second = "second";
inline constexpr const char* Third = "third";
}  // namespace nav_keys

// ---- enumerations ------------------------------------------------------------------
// Any 32-bit value may be held; the value after the last name (`None`) is
// written as no value in the text forms, any other unnamed value as the
// empty text. The binary form keeps whatever is held.

template <uint32_t Hash, int32_t Count>
struct NavEnumeration {
  static constexpr uint32_t TypeHash = Hash;
  static constexpr const char* Names[Count] = {nav_keys::First, nav_keys::Second};
  static constexpr int32_t None = Count;
  int32_t value = 0;
};
template <uint32_t Hash>
struct NavEnumeration<Hash, 3> {
  static constexpr uint32_t TypeHash = Hash;
  static constexpr const char* Names[3] = {nav_keys::First, nav_keys::Second, nav_keys::Third};
  static constexpr int32_t None = 3;
  int32_t value = 0;
};

using NavGenMode1 = NavEnumeration<0x5bfd9fbeu, 2>;
using NavGenMode2 = NavEnumeration<0x614077adu, 2>;
using NavGenMode3 = NavEnumeration<0x84f8a111u, 3>;
using NavGenMode4 = NavEnumeration<0xa609bc95u, 3>;
using NavBlockDMode = NavEnumeration<0x021e4aeeu, 3>;
using NavBlockFMode = NavEnumeration<0xa9f6d2a3u, 2>;

// ---- the common head ---------------------------------------------------------------

struct NavTraversalKind {
  static constexpr uint32_t TypeHash = 0x8f593a41u;
  bool enabled = false;
  float angle1 = 1.47f;
  float angle2 = 1.57f;
  float headScalar = 0.0f;
  bool headFlag = true;
  int32_t headCount = 15;
  float auxScalar1 = 0.0f;
  float auxScalar2 = 0.0f;
  Vector4 color{};

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::Enabled, self.enabled);
    v(nav_keys::Angle1, self.angle1);
    v(nav_keys::Angle2, self.angle2);
    v(nav_keys::HeadScalar, self.headScalar);
    v(nav_keys::HeadFlag, self.headFlag);
    v(nav_keys::HeadCount, self.headCount);
    v(nav_keys::AuxScalar1, self.auxScalar1);
    v(nav_keys::AuxScalar2, self.auxScalar2);
    v(nav_keys::Color, self.color);
  }
};
static_assert(sizeof(NavTraversalKind) == 48, "the head's image is 48 bytes");

namespace nav_detail {
template <class Self, class Part>
using Like = std::conditional_t<std::is_const_v<Self>, const Part, Part>;
}  // namespace nav_detail

// A kind: the head, then its own part (a record without a lead of its own).
// The own part is a base so that the image is the head's 48 bytes followed
// by the own floats, and the kind's fields are reached by their names.
template <uint32_t Hash, class Own>
struct NavTraversalKindOf : NavTraversalKind, Own {
  static constexpr bool IsComposite = true;
  static constexpr uint32_t TypeHash = Hash;
  using OwnPart = Own;

  template <class Self, class V>
  static void Bases(Self& self, V& v) {
    v(static_cast<nav_detail::Like<Self, NavTraversalKind>&>(self));
    v(static_cast<nav_detail::Like<Self, Own>&>(self));
  }
};

struct NavTraversalKindAOwn {
  static constexpr uint32_t TypeHash = NoRecordTag;
  float kindParam1 = 0.0078125f, kindParam2 = 0.6f, kindParam3 = 0.4f, kindParam4 = 1.5f, kindParam5 = 0.2f,
        kindParam6 = 1.0f, kindParam7 = 1.5f, kindParam8 = 0.5f, kindParam9 = 0.0f, kindParam10 = 0.0f,
        kindParam11 = 1.0f, slopeLimit = 60.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::KindParam[1], self.kindParam1);
    v(nav_keys::KindParam[2], self.kindParam2);
    v(nav_keys::KindParam[3], self.kindParam3);
    v(nav_keys::KindParam[4], self.kindParam4);
    v(nav_keys::KindParam[5], self.kindParam5);
    v(nav_keys::KindParam[6], self.kindParam6);
    v(nav_keys::KindParam[7], self.kindParam7);
    v(nav_keys::KindParam[8], self.kindParam8);
    v(nav_keys::KindParam[9], self.kindParam9);
    v(nav_keys::KindParam[10], self.kindParam10);
    v(nav_keys::KindParam[11], self.kindParam11);
    v(nav_keys::SlopeLimit, self.slopeLimit);
  }
};

struct NavTraversalKindBOwn {
  static constexpr uint32_t TypeHash = NoRecordTag;
  float kindParam2 = 0.5f, kindParam3 = 0.5f, kindParam4 = 1.5f, kindParam12 = 1.0f, kindParam13 = 5.0f,
        kindParam14 = 3.0f, kindParam7 = 1.5f, kindParam8 = 0.5f, kindParam9 = 0.0f, kindParam10 = 0.0f,
        kindParam11 = 1.0f, slopeLimit = 60.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::KindParam[2], self.kindParam2);
    v(nav_keys::KindParam[3], self.kindParam3);
    v(nav_keys::KindParam[4], self.kindParam4);
    v(nav_keys::KindParam[12], self.kindParam12);
    v(nav_keys::KindParam[13], self.kindParam13);
    v(nav_keys::KindParam[14], self.kindParam14);
    v(nav_keys::KindParam[7], self.kindParam7);
    v(nav_keys::KindParam[8], self.kindParam8);
    v(nav_keys::KindParam[9], self.kindParam9);
    v(nav_keys::KindParam[10], self.kindParam10);
    v(nav_keys::KindParam[11], self.kindParam11);
    v(nav_keys::SlopeLimit, self.slopeLimit);
  }
};

struct NavTraversalKindCOwn {
  static constexpr uint32_t TypeHash = NoRecordTag;
  float kindParam15 = 1.0f, kindParam1 = 1.0f, slopeLimit = 30.0f, kindParam16 = 0.5f, kindParam5 = 3.0f,
        kindParam17 = 1.0f, kindParam18 = 1.0f, kindParam19 = 1.0f, kindParam20 = 1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::KindParam[15], self.kindParam15);
    v(nav_keys::KindParam[1], self.kindParam1);
    v(nav_keys::SlopeLimit, self.slopeLimit);
    v(nav_keys::KindParam[16], self.kindParam16);
    v(nav_keys::KindParam[5], self.kindParam5);
    v(nav_keys::KindParam[17], self.kindParam17);
    v(nav_keys::KindParam[18], self.kindParam18);
    v(nav_keys::KindParam[19], self.kindParam19);
    v(nav_keys::KindParam[20], self.kindParam20);
  }
};

struct NavTraversalKindDOwn {
  static constexpr uint32_t TypeHash = NoRecordTag;
  float kindParam12 = 0.5f, kindParam13 = 3.0f, kindParam15 = 1.0f, kindParam21 = 0.0f, kindParam20 = 1.0f,
        fallRadius = 1.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::KindParam[12], self.kindParam12);
    v(nav_keys::KindParam[13], self.kindParam13);
    v(nav_keys::KindParam[15], self.kindParam15);
    v(nav_keys::KindParam[21], self.kindParam21);
    v(nav_keys::KindParam[20], self.kindParam20);
    v(nav_keys::FallRadius, self.fallRadius);
  }
};

struct NavTraversalKindEOwn {
  static constexpr uint32_t TypeHash = NoRecordTag;
  float kindParam22 = 0.5f, kindParam23 = 0.5f, kindParam24 = 3.0f, kindParam25 = 0.5f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::KindParam[22], self.kindParam22);
    v(nav_keys::KindParam[23], self.kindParam23);
    v(nav_keys::KindParam[24], self.kindParam24);
    v(nav_keys::KindParam[25], self.kindParam25);
  }
};

struct NavTraversalKindFOwn {
  static constexpr uint32_t TypeHash = NoRecordTag;
  float gapWidth = 0.0f, kindParam22 = 2.0f, kindParam5 = 0.5f, kindParam6 = 1.0f, kindParam7 = 0.0f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(nav_keys::GapWidth, self.gapWidth);
    v(nav_keys::KindParam[22], self.kindParam22);
    v(nav_keys::KindParam[5], self.kindParam5);
    v(nav_keys::KindParam[6], self.kindParam6);
    v(nav_keys::KindParam[7], self.kindParam7);
  }
};

using NavTraversalKindA = NavTraversalKindOf<0x82da7c18u, NavTraversalKindAOwn>;
using NavTraversalKindB = NavTraversalKindOf<0x87904acdu, NavTraversalKindBOwn>;
using NavTraversalKindC = NavTraversalKindOf<0x43e6ab2fu, NavTraversalKindCOwn>;
using NavTraversalKindD = NavTraversalKindOf<0xe1492759u, NavTraversalKindDOwn>;
using NavTraversalKindE = NavTraversalKindOf<0xcd16fa8cu, NavTraversalKindEOwn>;
using NavTraversalKindF = NavTraversalKindOf<0x1ed43d26u, NavTraversalKindFOwn>;

static_assert(sizeof(NavTraversalKindA) == 96 && sizeof(NavTraversalKindB) == 96 && sizeof(NavTraversalKindC) == 84 &&
                  sizeof(NavTraversalKindD) == 72 && sizeof(NavTraversalKindE) == 64 &&
                  sizeof(NavTraversalKindF) == 68,
              "the kinds' images keep their sizes");

// The navigation records' name of the lead check: one u32 is consumed
// whether or not it is T's type hash.
template <class T>
bool CheckTypeHash(TaggedBinaryReader& reader) {
  return TypeHashCheck<T>(reader);
}

}  // namespace engine
