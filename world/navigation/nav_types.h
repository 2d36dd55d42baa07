#pragma once
// Records shared by the navigation queries: locations and their caches, face
// filters, path vertices, and the module's tuning constants.
#include <cstdint>

#include "engine/array.h"
#include "engine/math.h"
#include "platform/navmesh/navmesh.h"

namespace engine {

namespace nav = navmesh;

// The world's up axis.
inline constexpr Float3 NavUpVector{0.0f, 1.0f, 0.0f};
// The program's reference vector: the anchor of a new location cache (the
// up axis, as the probe records start their anchor).
inline constexpr Float3 NavReferenceVector = NavUpVector;

// A point on the mesh and its face id (-1: not located).
struct NavLocation {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  int32_t face = -1;

  Float3 Position() const { return {x, y, z}; }
  void SetPosition(const Float3& p) { x = p.x, y = p.y, z = p.z; }
};

struct NavLocationCache {
  uint8_t pinned = 0;
  Float3 anchor = NavReferenceVector;
  NavLocation location;
};

// Only the low 8 bits of each mask count.
struct NavFaceFilter {
  uint32_t includeFlags = 0;
  uint32_t excludeFlags = 0;

  // ((exclude << 8) | include) << 4: include in bits 4..11, exclude in 12..19.
  uint32_t PackedWord() const { return (((excludeFlags & 0xffu) << 8) | (includeFlags & 0xffu)) << 4; }
  // The static object the library calls to accept a face.
  static const nav::NavPointFilter* GetCallbackObject();
  // The accept rule on a face's flags for a packed word.
  static bool AcceptFlags(uint32_t flags, uint32_t word);
};

// A face filter with a kind: the 20-bit word keeps the kind in bits 0..3
// under the face filter's packed word.
struct NavKindFilter {
  int32_t kind = 0;
  int32_t include = 0;
  int32_t exclude = 0;

  static NavKindFilter FromWord(uint32_t word) {
    return {static_cast<int32_t>(word & 0xfu), static_cast<int32_t>((word >> 4) & 0xffu),
            static_cast<int32_t>((word >> 12) & 0xffu)};
  }
  uint32_t ToWord() const {
    return (((static_cast<uint32_t>(exclude) & 0xffu) << 8 | (static_cast<uint32_t>(include) & 0xffu)) << 4) |
           (static_cast<uint32_t>(kind) & 0xfu);
  }
};

// Tag words of navigation objects in 32-bit data words: link tags are
// 0x7f800000 | index (a float NaN or infinity pattern, never an ordinary
// value), 0x7f900000..0x7f9fffff the object tags; the index is the low 20
// bits, as are navigation object ids.
//
// The objects themselves are read by id from the mesh instance's object
// table: an id (its low 20 bits) has a record type 0 to 5 and a packed index
// (the low 24 bits its place among the records of its type). A type outside
// 0 to 5 answers the stated default; nothing here raises errors.
class NavMeshInstance;
class NavObjectTable;
class InternedString;
class EngineString;
struct NavObjectSubRecord;

struct NavObjects {
  static constexpr uint32_t IdMask = 0xfffffu;
  static constexpr uint32_t LinkTagBase = 0x7f800000u;
  static constexpr uint32_t ObjectTagBase = 0x7f900000u;
  static constexpr bool IsLinkTag(uint32_t word) { return (word & ~IdMask) == LinkTagBase; }
  static constexpr bool IsObjectTag(uint32_t word) { return (word & ~IdMask) == ObjectTagBase; }
  static constexpr uint32_t TagIndex(uint32_t word) { return word & IdMask; }
  static constexpr uint32_t MakeLinkTag(uint32_t index) { return (index & IdMask) | LinkTagBase; }

  // The empty name for a bad type (or no table).
  static InternedString GetName(const NavMeshInstance* instance, int32_t type, int32_t index);
  // -1 for a bad type.
  static uint32_t GetId(const NavMeshInstance* instance, int32_t type, int32_t index);
  static uint32_t GetIdOf(const NavMeshInstance* instance, uint32_t id);
  // Nothing written for a bad type.
  static void GetLinks(const NavMeshInstance* instance, uint32_t id, int32_t* first, uint32_t* second);
  // 0 for a bad type.
  static uint8_t GetFlag(const NavMeshInstance* instance, int32_t type, int32_t index);
  // The static empty sub-record for a bad type.
  static const NavObjectSubRecord* GetSubRecord(const NavMeshInstance* instance, uint32_t id);
  // Whether the table holds a record for the id.
  static bool Exists(const NavObjectTable* table, uint32_t id);
  // Type 2 and 5 objects: out[0..2] the first end point seen from the
  // position, out[3..5] the second. False for other types or when the table
  // declines.
  static bool GetEndPoints(const NavObjectTable* table, uint32_t id, const float position[3], float out[6]);
  // The first end point's height over the point for a type 2 or 5 object of
  // the module's mesh; else the fallback's.
  static float HeightAbove(uint32_t id, const float point[3], const float fallback[3]);
  // The record's name; empty without a world, a mesh instance or a table.
  static void GetNameText(EngineString* out, uint32_t id);
};

// One vertex of a found path.
struct NavPathVertex {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float clearance = 0.0f;
  int32_t link = -1;  // -1 plain; 0 or more begins a special link
  union {
    float extra;
    int32_t counter;
  };
  NavPathVertex() : extra(0.0f) {}

  Float3 Position() const { return {x, y, z}; }
};
static_assert(sizeof(NavPathVertex) == 24, "path vertices are 24 bytes");
inline constexpr uint32_t NavPathVertexWord = MakeElementWord(24, 8);

// Edge usage counter inside an edge's first user word, and the split of a
// path point's word into its link part and counter part.
inline constexpr uint32_t NavUsageKeptMask = 0x00ffffffu;
inline constexpr uint32_t NavUsageMaximum = 0xffu;
inline constexpr uint32_t NavUsageShift = 24;

// Tuning constants of the queries (lengths in metres).
struct NavConstants {
  static constexpr float Epsilon = 1e-4f;
  static constexpr float LocateExtent = 1.0f;
  static constexpr float BelowExtent = 4.0f;
  // The path's corners lie on the corners of the walkable area: a corner
  // dropped within this distance of the chord lets the chord cut that far
  // into an obstacle, so only what is straight to a millimetre goes.
  static constexpr float SimplifyTolerance = 0.001f;
  static constexpr float SmoothLowerThreshold = 0.05f;   // T1
  static constexpr float SmoothUpperThreshold = 1.0f;    // T2
  static constexpr float SmoothBaseTolerance = 0.1f;     // C0
  static constexpr float SmoothRadiusFactor = 0.5f;      // F
  static constexpr float SmoothSlope = 1.0f / 0.95f;     // S = 1 / (T2 - T1)
  static constexpr float AngleShift = 1.5707964f;
  static constexpr float FullTurn = 6.2831855f;
  static constexpr float PenaltyScale = 2.0f;
  static constexpr float CastLimitSlack = 1.0f;
  static constexpr float ClearStepDistance = 0.5f;
  static constexpr float ClearBackOff = 0.05f;
  static constexpr int32_t ClearMaxSteps = 20;
};

}  // namespace engine
