/*
 * Reduces a build input to a digest and decides whether a stored digest still stands for a new
 * input. Making one flattens the entries of the input's categories into a single list, with a
 * count per category to find the borders again, and copies the settings and links whole. Matching
 * walks both digests in step, entries first, then settings, then links, and stops at the first
 * difference after logging it. The settings are compared partly by hand and partly through the
 * records' own field lists.
 */
#include "world/navbuild/nav_build_digest.h"

#include <cmath>
#include <new>
#include <type_traits>

#include "script/shared/log_emitters.h"
#include "world/navbuild/nav_build_constants.h"
#include "world/navbuild/nav_build_log.h"

namespace engine {

namespace {

constexpr const char* kCategory = "navbuild";
constexpr const char* kFunction = "NavBuildDigestsMatch";
// The placeholders must agree in number with the functions the site is logged through: two for the
// U32U32 pair, three for U32x3, one for Str.
RegisteredLogSite kCountsDiffer{2, kCategory, kFunction, "digest: {} stored entries, {} new entries"};
RegisteredLogSite kCategoryDiffers{2, kCategory, kFunction, "digest: category {} holds {} stored, {} new"};
RegisteredLogSite kNameDiffers{2, kCategory, kFunction, "digest: entry {} renamed or moved"};
RegisteredLogSite kSumDiffers{2, kCategory, kFunction, "digest: entry {} moved"};
RegisteredLogSite kValueDiffers{2, kCategory, kFunction, "digest: entry {} changed its value"};

void LogCounts(int32_t stored, int32_t fresh) {
  nav_build::LogThrough(kCountsDiffer, &RegisterLogMessageU32U32, &EmitLogRecordU32U32, stored, fresh);
}
void LogEntryName(RegisteredLogSite& site, const char* name) {
  nav_build::LogThrough(site, &RegisterLogMessageStr, &EmitLogRecordStr, name);
}
const TypedLogSite<> kDescriptorDiffers(2, kCategory, "digest: the build settings differ");
const TypedLogSite<> kLinkCountDiffers(2, kCategory, "digest: the link count differs");
const TypedLogSite<> kLinkDiffers(2, kCategory, "digest: a link differs");

// Neither less nor greater, so a NaN on either side passes as equal and 0.0 equals -0.0.
// Coordinate sums do not go through this test, as a NaN there must count as a change.
bool FloatEqual(float a, float b) { return !(a < b) && !(a > b); }

// Compares two records of the scheme field by field: the visitor walks the
// first record and finds each field of the second at the same offset.
struct FieldsEqual {
  const char* a;
  const char* b;
  bool equal = true;

  template <class F>
  void operator()(const char*, const F& field) {
    // Both bases point at records of one type, so the field's distance from a is also its place in
    // b: a float 8 bytes into the first is read 8 bytes into the second. This holds only for
    // fields that lie inside the record itself.
    const F& other = *reinterpret_cast<const F*>(b + (reinterpret_cast<const char*>(&field) - a));
    if constexpr (std::is_same_v<F, float>) {
      equal &= FloatEqual(field, other);
    } else if constexpr (std::is_same_v<F, bool> || std::is_integral_v<F>) {
      equal &= field == other;
    } else if constexpr (requires { F::Names; }) {
      // Enumeration settings are recognised by their Names member and compared by the value they
      // hold.
      equal &= field.value == other.value;
    } else {
      // A nested record gets its own pair of bases, so offsets inside it count from its own start.
      FieldsEqual nested{reinterpret_cast<const char*>(&field), reinterpret_cast<const char*>(&other)};
      F::Fields(field, nested);
      equal &= nested.equal;
    }
  }
};

template <class R>
bool RecordsEqual(const R& a, const R& b) {
  FieldsEqual v{reinterpret_cast<const char*>(&a), reinterpret_cast<const char*>(&b)};
  R::Fields(a, v);
  return v.equal;
}

// The own floats of a traversal kind follow its 48-byte head.
template <class K>
const float* OwnFloats(const K& kind) {
  return reinterpret_cast<const float*>(reinterpret_cast<const char*>(&kind) + sizeof(NavTraversalKind));
}

bool HeadsEqual(const NavTraversalKind& a, const NavTraversalKind& b) {
  return a.enabled == b.enabled && FloatEqual(a.angle1, b.angle1) && FloatEqual(a.angle2, b.angle2) &&
         FloatEqual(a.headScalar, b.headScalar) && a.headFlag == b.headFlag && a.headCount == b.headCount;
}

// `mask` bit i: own float i takes part.
template <class K>
bool KindListsEqual(const NavKeyedList<K>& a, const NavKeyedList<K>& b, uint32_t mask) {
  if (a.entries.size() != b.entries.size()) return false;
  // The floats after the head are counted from the size: a 96-byte kind gives (96 - 48) / 4 = 12,
  // which a mask of 0xfff covers. A float without a mask bit is left out, so one added to a kind
  // also needs its bit in the caller's mask.
  constexpr int32_t own = static_cast<int32_t>((sizeof(K) - sizeof(NavTraversalKind)) / sizeof(float));
  for (size_t i = 0; i < a.entries.size(); ++i) {
    const K& x = a.entries[i].record;
    const K& y = b.entries[i].record;
    if (!HeadsEqual(x, y)) return false;
    for (int32_t f = 0; f < own; ++f) {
      if ((mask & (1u << f)) != 0 && !FloatEqual(OwnFloats(x)[f], OwnFloats(y)[f])) return false;
    }
  }
  return true;
}

}  // namespace

bool NavBuildDescriptorEqual(const NavBuildSettings& a, const NavBuildSettings& b) {
  if (a.flag != b.flag) return false;
  const NavTraversalSettings& t = a.traversal;
  const NavTraversalSettings& u = b.traversal;
  if (!FloatEqual(t.scalar1, u.scalar1) || !FloatEqual(t.scalar2, u.scalar2) || !FloatEqual(t.extent, u.extent) ||
      !FloatEqual(t.radius, u.radius) || !FloatEqual(t.scalar3, u.scalar3) ||
      t.ignoreKindRegions != u.ignoreKindRegions)
    return false;
  if (t.namedNumbers.entries.size() != u.namedNumbers.entries.size()) return false;
  for (size_t i = 0; i < t.namedNumbers.entries.size(); ++i) {
    if (t.namedNumbers.entries[i].name != u.namedNumbers.entries[i].name ||
        t.namedNumbers.entries[i].record.number != u.namedNumbers.entries[i].record.number)
      return false;
  }
  // Every own float of every kind is compared: beside those the analyzers
  // take, the kind filter of the second run reads the slope limits, the
  // rising clearance's radius and slope and the gap width, and its marks
  // are kept with the stored result, so a result built under other filter
  // values is not the one these settings make.
  if (!KindListsEqual(t.listA, u.listA, 0xfff) || !KindListsEqual(t.listB, u.listB, 0xfff) ||
      !KindListsEqual(t.listC, u.listC, 0x1ff) || !KindListsEqual(t.listD, u.listD, 0x3f) ||
      !KindListsEqual(t.listE, u.listE, 0xf) || !KindListsEqual(t.listF, u.listF, 0x1f))
    return false;
  // These records are compared through their Fields lists, so a field declared there takes part
  // without a change here; the traversal values above are listed by hand and need a line of their
  // own.
  if (!RecordsEqual(a.generation, b.generation)) return false;
  if (!RecordsEqual(a.auxiliaryData, b.auxiliaryData)) return false;
  if (a.profileValues.entries.size() != b.profileValues.entries.size()) return false;
  for (size_t i = 0; i < a.profileValues.entries.size(); ++i) {
    if (a.profileValues.entries[i].name != b.profileValues.entries[i].name ||
        !FloatEqual(a.profileValues.entries[i].record.value, b.profileValues.entries[i].record.value))
      return false;
  }
  return RecordsEqual(a.visibility, b.visibility);
}

// On false the target may hold a mix of new and old fields, as the assignments before the failure
// stay. The settings are copied outside the try block because their own CopyFrom catches exhausted
// memory and returns false.
bool NavBuildDigest::CopyFrom(NavBuildDigest* to, const NavBuildDigest* from) {
  if (to == nullptr || from == nullptr) return false;
  if (to == from) return true;
  try {
    to->state = from->state;
    to->entries = from->entries;
    to->categoryCounts = from->categoryCounts;
    to->links = from->links;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return NavBuildSettings::CopyFrom(&to->descriptor, &from->descriptor);
}

NavBuildDigest* MakeNavBuildDigest(NavBuildDigest* digest, const NavBuildInput& input) {
  digest->state = 1;
  digest->entries.clear();
  digest->categoryCounts.clear();
  NavBuildSettings::CopyFrom(&digest->descriptor, &input.descriptor);
  digest->links = input.links;
  for (const auto& list : input.categories) {
    // An empty category still adds a 0, so the position in categoryCounts is the category's
    // number.
    digest->categoryCounts.push_back(static_cast<int32_t>(list.size()));
    for (const NavGeometryEntry& entry : list) {
      NavDigestEntry& d = digest->entries.emplace_back();
      d.name = entry.name;
      // Starts anew for each entry: vertices (1, 0, 2) and (3, 0, 4) give 3 + 7 = 10. Matching
      // allows a difference below 1e-4, so 10.00005 still matches 10 and 10.001 does not.
      float sum = 0.0f;
      for (const Float3& v : entry.vertices) sum += (v.y + v.x) + v.z;
      d.coordinateSum = sum;
      d.value = entry.value;
    }
  }
  return digest;
}

bool NavBuildDigestsMatch(const NavBuildDigest& stored, const NavBuildDigest& fresh) {
  if (stored.categoryCounts.size() != fresh.categoryCounts.size()) {
    LogCounts(static_cast<int32_t>(stored.entries.size()), static_cast<int32_t>(fresh.entries.size()));
    return false;
  }
  // Runs on across the categories: with counts 2 and 3 the second category begins at k = 2. One
  // index serves both digests because each category's counts are found equal before its entries
  // are read.
  size_t k = 0;
  for (size_t i = 0; i < stored.categoryCounts.size(); ++i) {
    const int32_t count = stored.categoryCounts[i];
    if (count != fresh.categoryCounts[i]) {
      nav_build::LogThrough(kCategoryDiffers, &RegisterLogMessageU32x3, &EmitLogRecordU32x3, static_cast<int32_t>(i),
                            count, fresh.categoryCounts[i]);
      return false;
    }
    for (int32_t j = 0; j < count; ++j, ++k) {
      // Counts read from a stream need not add up to the entries held.
      if (k >= stored.entries.size() || k >= fresh.entries.size()) {
        LogCounts(static_cast<int32_t>(stored.entries.size()), static_cast<int32_t>(fresh.entries.size()));
        return false;
      }
      const NavDigestEntry& s = stored.entries[k];
      const NavDigestEntry& n = fresh.entries[k];
      if (s.name.View() != n.name.View()) {
        LogEntryName(kNameDiffers, s.name.CStr());
        return false;
      }
      // Asked as "not within": a vertex of no number makes its entry's sum
      // NaN, which is within no distance of the stored sum, so the changed
      // geometry is built rather than served the stale mesh.
      if (!(std::fabs(n.coordinateSum - s.coordinateSum) < nav_build::CompareTolerance)) {
        LogEntryName(kSumDiffers, s.name.CStr());
        return false;
      }
      if (s.value != n.value) {
        LogEntryName(kValueDiffers, s.name.CStr());
        return false;
      }
    }
  }
  if (!NavBuildDescriptorEqual(stored.descriptor, fresh.descriptor)) {
    kDescriptorDiffers.Log();
    return false;
  }
  if (stored.links.size() != fresh.links.size()) {
    kLinkCountDiffers.Log();
    return false;
  }
  // Links are compared by position once the lengths agree, so a changed order also asks for a new
  // build.
  for (size_t i = 0; i < stored.links.size(); ++i) {
    if (!NavPlacedLinkEqual(stored.links[i], fresh.links[i])) {
      kLinkDiffers.Log();
      return false;
    }
  }
  return true;
}

}  // namespace engine
