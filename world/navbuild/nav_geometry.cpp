/*
 * Turns scene objects and caller items into the nine geometry lists of a navigation build, and
 * turns area shapes into items for one of them. The gathering collects object pointers in a shared
 * list under a lock, sorts each object with a usable mesh into a category by its property text,
 * flags and layers, and copies its triangles. Caller additions follow, then replacements, which
 * empty the categories they name. Bounds must be complete before culling, because the include
 * volumes' boxes, or the scene box when there are none, decide which other entries stay. Lists may
 * be reordered by that last step.
 */
#include "world/navbuild/nav_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/scene/model_instance.h"
#include "script/shared/log_emitters.h"
#include "world/navbuild/nav_build_constants.h"
#include "world/navbuild/nav_build_log.h"

namespace engine {

namespace {

constexpr const char* kCategory = "navbuild";
constexpr uint32_t kInfo = 2;
constexpr uint32_t kWarning = 4;

const TypedLogSite<> kStart(kInfo, kCategory, "gathering navigation geometry");
const TypedLogSite<> kCollected(kInfo, kCategory, "scene objects collected");
// A missing mesh leaves its object out of the build, which goes on without
// it: the same level as the gathering's other steps.
const TypedLogSite<const char*> kMissingMesh(kInfo, kCategory, "object {} has no usable mesh");
const TypedLogSite<> kMoreMissing(kInfo, kCategory, "further objects without usable meshes are not named");
const TypedLogSite<int32_t> kMissingCount(kInfo, kCategory, "{} objects without usable meshes");
const TypedLogSite<> kAdding(kInfo, kCategory, "adding caller geometry");
const TypedLogSite<> kReplacing(kInfo, kCategory, "replacing caller geometry");
RegisteredLogSite kReplaced{kInfo, kCategory, "GatherNavGeometry", "{} replacement items, {} categories replaced"};
const TypedLogSite<> kBounds(kInfo, kCategory, "computing bounds");
const TypedLogSite<> kClipBoxes(kInfo, kCategory, "collecting clip boxes");
const TypedLogSite<> kNoVolume(kInfo, kCategory, "no include volume: the scene box is used");
const TypedLogSite<> kCulling(kInfo, kCategory, "culling");
const TypedLogSite<> kCulled(kInfo, kCategory, "culling done");
const TypedLogSite<int32_t> kTriangles(kInfo, kCategory, "{} walkable triangles");
const TypedLogSite<int32_t> kBadCategory(kWarning, kCategory, "caller item of category {} skipped");
const TypedLogSite<const char*, int32_t> kBadTriangles(kWarning, kCategory,
                                                        "object {}: {} triangles index past their part");

// Running minimums start here and maximums at its negative. An entry without vertices therefore
// ends with an inverted box, minimum 2,000,000 and maximum -2,000,000, which overlaps no clip box
// lying inside that range and is culled.
constexpr float kStartBox = 2000000.0f;
constexpr size_t kMissingNamed = 10;
constexpr size_t kScratchReserve = 2000;

// The scratch list of scene objects: kept for the process, one gathering at
// a time (the lock keeps a second caller from sharing it).
std::mutex& ScratchMutex() {
  static std::mutex mutex;
  return mutex;
}
// Call this with ScratchMutex held and drop the reference before releasing it: the function takes
// no lock itself. Clearing the list keeps its capacity, so later gatherings rarely allocate.
std::vector<const NavSceneObject*>& Scratch() {
  static std::vector<const NavSceneObject*> list;
  return list;
}

// The comparisons include equality, so boxes that merely touch count as overlapping: one ending at
// x = 5 meets one starting at x = 5 if y and z agree.
bool Overlaps(const Float3& aMin, const Float3& aMax, const Float3& bMin, const Float3& bMax) {
  return aMin.x <= bMax.x && bMin.x <= aMax.x && aMin.y <= bMax.y && bMin.y <= aMax.y && aMin.z <= bMax.z &&
         bMin.z <= aMax.z;
}

bool ValidCategory(int32_t c) { return c >= 0 && c < NavGeometryCategoryCount; }

// Resolves the object's filter name to the number of the first entry of that name in the build
// document. A missing property and an unknown name both give -1.
int32_t FilterNumber(const NodeProperties& properties, const NavBuildSettings& descriptor) {
  EngineString name;
  if (!properties.GetString(nav_property::FilterName, &name)) return -1;
  for (const auto& entry : descriptor.traversal.namedNumbers.entries) {
    if (entry.name.View() == name.View()) return entry.record.number;
  }
  return -1;
}

}  // namespace

const std::vector<NavGeometryEntry>& NavBuildInput::Category(NavGeometryCategory c) const {
  static const std::vector<NavGeometryEntry> none;
  // A negative category turns into a huge unsigned index, so the one comparison covers both ends
  // of the range. It also covers an input whose lists have not been set up yet; the shared empty
  // list is returned for all of these.
  const auto index = static_cast<size_t>(c);
  return index < categories.size() ? categories[index] : none;
}

bool NodeProperties::Has(std::string_view key) const { return NodePropertiesHave(text_, key); }

// When the key is absent `*out` keeps its value. IsPrimaryFilter relies on this to preset a
// default.
bool NodeProperties::GetString(std::string_view key, EngineString* out) const {
  if (!Has(key)) return false;
  *out = EngineString(NodePropertyValue(text_, key));
  return true;
}

float NodeProperties::GetFloat(std::string_view key, float fallback) const {
  if (!Has(key)) return fallback;
  // strtof needs terminated text, which a string view does not promise, hence the copy. Trailing
  // characters are tolerated: "1.5m" gives 1.5, while "abc" consumes nothing and gives the
  // fallback.
  const EngineString text(NodePropertyValue(text_, key));
  char* end = nullptr;
  const float value = std::strtof(text.CStr(), &end);
  return end != text.CStr() ? value : fallback;
}

const char* NavTypeNameOf(int32_t type) {
  if (type == 0 || type == 1) return NavTypeNameA;
  if (type == 2) return NavTypeNameB;
  return nullptr;
}

// Types 0 and 1 share a name and the lowest match wins, so "ground" gives 1 (bit 0), "large" gives
// 4 (bit 2), and an unknown name gives 0. Bit 1 is never returned.
uint32_t NavTypeMaskFromName(std::string_view name) {
  // The bound must stay within the types NavTypeNameOf knows: it answers null for others, and a
  // string view cannot be compared with a null pointer.
  for (int32_t i = 0; i < 3; ++i) {
    if (name == NavTypeNameOf(i)) return 1u << i;
  }
  return 0;
}

uint32_t NavTypeMaskFromCString(const char* const* text) {
  const char* name = text != nullptr && *text != nullptr ? *text : "";
  return NavTypeMaskFromName(name);
}

// Both keys are required, but the mask comes from the text of `number`; `navType` only has to be
// present. For example "navType;number=large" gives 4.
uint32_t NavTypeMaskFromProperties(const NodeProperties& properties) {
  if (!properties.Has(nav_property::NavType)) return 0;
  EngineString number;
  if (!properties.GetString(nav_property::Number, &number)) return 0;
  return NavTypeMaskFromName(number.View());
}

namespace {
bool IsPrimaryFilter(const NodeProperties& properties) {
  // Starting from the primary value makes a connection filter without a `number` key primary, so
  // it lands in category 6; any other text in that key sends it to 7.
  EngineString number(nav_property::PrimaryFilterValue);
  properties.GetString(nav_property::Number, &number);
  return number.View() == nav_property::PrimaryFilterValue;
}

// Rules 9 to 14: 0 walkable, -1 not.
int32_t WalkableRule(const NavSceneObject& object, const NodeProperties& p, bool untagged, uint64_t excluded) {
  // The order of these tests is the precedence. This flag beats even `walkableForced`, which beats
  // `excluded`, which beats `walkable`. So "excluded;walkable" gives -1.
  if ((object.flags1 & 0x4u) != 0) return -1;
  if (p.Has(nav_property::WalkableForced)) return 0;
  if (p.Has(nav_property::Excluded)) return -1;
  if (p.Has(nav_property::Walkable)) return 0;
  // Tested after `walkable`, so an object carrying that key stays walkable in an excluded layer or
  // with these flags set, while the same object without the key is dropped here.
  if ((object.layers & excluded) != 0 || (object.flags2 & 0x4040000u) != 0 || (object.flags1 & 0x8u) != 0) return -1;
  if (p.Has(nav_property::NotWalkable)) return -1;
  // Reached only when no flag, layer or key above has decided; the build document's toggle then
  // settles it.
  return untagged ? 0 : -1;
}
}  // namespace

bool IsIncludeVolumeNavObject(const NodeProperties& p) { return p.Has(nav_property::IncludeVolume); }
bool IsConvexShapeNavObject(const NodeProperties& p) { return p.Has(nav_property::ConvexShape); }
// Without `navType` a convex object is not recognised as one and falls through to the later rules,
// where it may still end up as a walkable mesh.
bool IsConvexObjectNavObject(const NodeProperties& p) {
  return (p.Has(nav_property::ConvexObject) || p.Has(nav_property::ConvexObjectAlt)) && p.Has(nav_property::NavType);
}
bool IsWeightedAreaNavObject(const NodeProperties& p) { return p.Has(nav_property::WeightedArea); }
bool IsFilterShapeNavObject(const NodeProperties& p, bool primary) {
  return p.Has(nav_property::ConnectionFilter) && IsPrimaryFilter(p) == primary;
}
bool IsPlainFilterNavObject(const NodeProperties& p) { return p.Has(nav_property::PlainFilterVolume); }

bool IsWalkableNavObject(const NavSceneObject& object, const NodeProperties& p, bool untagged, uint64_t excluded) {
  return WalkableRule(object, p, untagged, excluded) == 0;
}

// The first match wins, so an object with both `includeVolume` and `walkable` is category 3. The
// flag and layer tests sit in the last rule only and therefore do not keep an object out of
// categories 1 to 8.
int32_t ClassifyNavObject(const NavSceneObject& object, const NodeProperties& p, bool untagged, uint64_t excluded) {
  if (IsIncludeVolumeNavObject(p)) return 3;
  if (IsConvexShapeNavObject(p)) return 4;
  if (IsConvexObjectNavObject(p)) return 2;
  if (NodeProperties(object.properties.View()).Has(nav_property::Seed)) return 1;
  if (IsWeightedAreaNavObject(p)) return 5;
  if (IsFilterShapeNavObject(p, true)) return 6;
  if (IsFilterShapeNavObject(p, false)) return 7;
  if (IsPlainFilterNavObject(p)) return 8;
  return WalkableRule(object, p, untagged, excluded);
}

namespace {

// A random-access iterator over a plain array that hands out a value made
// from `Step` source elements at a time (Derived::Read), so that a list can
// be filled from it in one pass by insert, which needs the iterator's
// distance to size the list once.
template <class Derived, class Source, class Value, std::ptrdiff_t Step>
class ArrayReadIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = const Value*;
  using reference = Value;

  explicit ArrayReadIterator(const Source* at) : at_(at) {}
  // Values are made on the fly, so dereferencing returns by value and there is no stored element
  // to refer to. Derived must supply Read for a pointer to the first of its `Step` source
  // elements.
  Value operator*() const { return Self().Read(at_); }
  Value operator[](difference_type n) const { return Self().Read(at_ + Step * n); }
  Derived& operator++() { return Self() += 1; }
  Derived operator++(int) {
    Derived before = Self();
    Self() += 1;
    return before;
  }
  Derived& operator--() { return Self() -= 1; }
  Derived operator--(int) {
    Derived before = Self();
    Self() -= 1;
    return before;
  }
  Derived& operator+=(difference_type n) {
    at_ += Step * n;
    return Self();
  }
  Derived& operator-=(difference_type n) {
    at_ -= Step * n;
    return Self();
  }
  friend Derived operator+(Derived a, difference_type n) { return a += n; }
  friend Derived operator+(difference_type n, Derived a) { return a += n; }
  friend Derived operator-(Derived a, difference_type n) { return a -= n; }
  // Distance is counted in values, not source elements: with a step of 3, pointers 12 floats apart
  // are 4 values apart. Both iterators must be a whole number of steps apart in the same array.
  friend difference_type operator-(const Derived& a, const Derived& b) { return (a.at_ - b.at_) / Step; }
  friend bool operator==(const Derived& a, const Derived& b) { return a.at_ == b.at_; }
  friend auto operator<=>(const Derived& a, const Derived& b) { return a.at_ <=> b.at_; }

 private:
  Derived& Self() { return static_cast<Derived&>(*this); }
  const Derived& Self() const { return static_cast<const Derived&>(*this); }
  const Source* at_;
};

// The part's corners shifted by the entry's vertex count, read while the
// index list is filled, noting the highest corner on the way: the list is
// written in one pass, with no zeroing first, no second pass to add the
// offset and no separate pass to check the corners.
class ShiftedCorners : public ArrayReadIterator<ShiftedCorners, uint16_t, int32_t, 1> {
 public:
  // Copies of the iterator share the `highest` pointer, so the maximum reaches the caller's
  // variable however the insertion copies them. That variable must outlive them and is complete
  // only once the whole range has been read.
  ShiftedCorners(const uint16_t* corner, int32_t base, uint16_t* highest)
      : ArrayReadIterator(corner), base_(base), highest_(highest) {}
  int32_t Read(const uint16_t* corner) const {
    *highest_ = std::max(*highest_, *corner);
    // With 10 vertices already in the entry, a part's corners 0, 1, 2 become 10, 11, 12.
    return base_ + *corner;
  }

 private:
  int32_t base_;
  uint16_t* highest_;
};

// The part's positions read as floats: Float3 is not a trivial type (its
// members have initialisers), so a copy of Float3s goes element by element,
// while floats fill the vertex list in one wide pass without zeroing it.
class PartPositions : public ArrayReadIterator<PartPositions, float, Float3, 3> {
 public:
  using ArrayReadIterator::ArrayReadIterator;
  static Float3 Read(const float* p) { return Float3{p[0], p[1], p[2]}; }
};

// Copies every part's triangles and vertices into the entry; triangles that
// index past their part are left out (counted).
int32_t CopyMeshParts(const NavSceneObject& object, const NavSceneMesh& mesh, NavGeometryEntry* entry) {
  int32_t skipped = 0;
  // The object's own count may be smaller than the mesh's; the lower one applies, and a count of
  // zero or less copies nothing.
  const int32_t parts = std::min<int32_t>(object.partCount, static_cast<int32_t>(mesh.parts.size()));
  for (int32_t j = 0; j < parts; ++j) {
    const NavSceneMeshPart& part = mesh.parts[static_cast<size_t>(j)];
    // Taken before this part's vertices are appended, so it is the position its vertex 0 will get.
    const auto base = static_cast<int32_t>(entry->vertices.size());
    const size_t vertexCount = std::min<size_t>(part.vertices.size(), 0xffff);
    // Dividing by three drops leftover corners: 8 indices give 2 triangles.
    const size_t triangleCount = std::min<size_t>(part.triangles.size() / 3, 0xffff);
    const uint16_t* corners = part.triangles.data();
    const size_t cornerCount = 3 * triangleCount;
    const size_t at = entry->indices.size();
    uint16_t highest = 0;
    const ShiftedCorners corner0(corners, base, &highest);
    entry->indices.insert(entry->indices.end(), corner0, corner0 + static_cast<std::ptrdiff_t>(cornerCount));
    // The corner count is tested first because a part with neither triangles nor vertices would
    // otherwise compare 0 >= 0 and take the slow path for nothing.
    if (cornerCount != 0 && highest >= vertexCount) {
      // Some triangle indexes past the part: copied again one by one.
      entry->indices.resize(at);
      // With 4 vertices and corners 0 1 2, 2 3 4, the highest corner is 4, so the fast copy was
      // undone. This loop keeps the first triangle and counts the second as skipped; the part's
      // vertices are still all copied.
      for (size_t t = 0; t < triangleCount; ++t) {
        const uint16_t* corner = &corners[3 * t];
        if (corner[0] >= vertexCount || corner[1] >= vertexCount || corner[2] >= vertexCount) {
          ++skipped;
          continue;
        }
        entry->indices.push_back(base + corner[0]);
        entry->indices.push_back(base + corner[1]);
        entry->indices.push_back(base + corner[2]);
      }
    }
    // Relies on Float3 being three consecutive floats with no padding, as ComputeBounds does too.
    const PartPositions vertex0(reinterpret_cast<const float*>(part.vertices.data()));
    entry->vertices.insert(entry->vertices.end(), vertex0, vertex0 + static_cast<std::ptrdiff_t>(vertexCount));
  }
  return skipped;
}

EngineString EntryName(const NavSceneObject& object) {
  // Longer names are cut to 255 characters; snprintf still terminates the text.
  char text[256];
  if (object.owner != nullptr) {
    std::snprintf(text, sizeof(text), "%s (%s)", object.name.CStr(), object.owner->name.CStr());
  } else {
    std::snprintf(text, sizeof(text), "%s", object.name.CStr());
  }
  return EngineString(text);
}

void ComputeBounds(NavGeometryEntry* entry) {
  float lo[3] = {kStartBox, kStartBox, kStartBox};
  float hi[3] = {-kStartBox, -kStartBox, -kStartBox};
  const float* p = entry->vertices.empty() ? nullptr : &entry->vertices.data()->x;
  const size_t n = entry->vertices.size();
  size_t i = 0;
#if defined(__SSE2__)
  // Four vertices are three lanes of four floats: x y z x | y z x y | z x y z.
  if (n >= 4) {
    __m128 min0 = _mm_set1_ps(kStartBox), min1 = min0, min2 = min0;
    __m128 max0 = _mm_set1_ps(-kStartBox), max1 = max0, max2 = max0;
    // The running values go second: the instructions answer their second
    // operand when either is NaN, so a coordinate of no number is passed
    // over, as the one-by-one loop below passes it, instead of wiping the
    // lane's extreme so far.
    for (; i + 4 <= n; i += 4) {
      const __m128 a = _mm_loadu_ps(p + 3 * i), b = _mm_loadu_ps(p + 3 * i + 4), c = _mm_loadu_ps(p + 3 * i + 8);
      min0 = _mm_min_ps(a, min0), min1 = _mm_min_ps(b, min1), min2 = _mm_min_ps(c, min2);
      max0 = _mm_max_ps(a, max0), max1 = _mm_max_ps(b, max1), max2 = _mm_max_ps(c, max2);
    }
    float m[12], M[12];
    _mm_storeu_ps(m, min0), _mm_storeu_ps(m + 4, min1), _mm_storeu_ps(m + 8, min2);
    _mm_storeu_ps(M, max0), _mm_storeu_ps(M + 4, max1), _mm_storeu_ps(M + 8, max2);
    // Stored end to end, the three lanes repeat x y z, so k % 3 is the axis: element 4 is a y (4 %
    // 3 = 1), element 6 an x. Each axis folds four partial extremes into one.
    for (int k = 0; k < 12; ++k) {
      lo[k % 3] = std::min(lo[k % 3], m[k]);
      hi[k % 3] = std::max(hi[k % 3], M[k]);
    }
  }
#endif
  // Handles what the blocks of four left over, or everything where SSE2 is not available: of 10
  // vertices, 8 go through the blocks and 2 through here.
  for (; i < n; ++i) {
    for (int k = 0; k < 3; ++k) {
      // The running value must be the first argument: std::min and std::max return the first when
      // the comparison is false, as it is with a NaN.
      lo[k] = std::min(lo[k], p[3 * i + k]);
      hi[k] = std::max(hi[k], p[3 * i + k]);
    }
  }
  entry->boundsMin = {lo[0], lo[1], lo[2]};
  entry->boundsMax = {hi[0], hi[1], hi[2]};
}

}  // namespace

NavBuildInput* GatherNavGeometry(NavBuildInput* input, const NavScene& scene,
                                 const std::vector<const NavSceneObject*>& extraContainers,
                                 const std::vector<NavGeometryItem>& additions,
                                 const std::vector<NavGeometryItem>& replacements,
                                 const NavBuildSettings& descriptor) {
  input->boundsMin = scene.boundsMin;
  input->boundsMax = scene.boundsMax;
  input->categories.clear();
  NavBuildSettings::CopyFrom(&input->descriptor, &descriptor);
  input->links.clear();
  kStart.Log();

  // Held until the function returns, so whole gatherings run one after another. The mutex is not
  // recursive: nothing called from here may start another gathering.
  std::lock_guard<std::mutex> lock(ScratchMutex());
  std::vector<const NavSceneObject*>& scratch = Scratch();
  scratch.clear();
  if (scratch.capacity() < kScratchReserve) scratch.reserve(kScratchReserve);
  for (const NavSceneObject* object : scene.objects) scratch.push_back(object);
  for (const NavSceneObject* container : extraContainers) {
    if (container == nullptr) continue;
    for (const NavSceneObject* child : container->children) {
      // Only container children are filtered by this flag; objects listed directly by the scene
      // are taken whatever it says.
      if (child != nullptr && (child->flags2 & 0x10u) == 0) scratch.push_back(child);
    }
  }
  kCollected.Log();

  input->categories.assign(NavGeometryCategoryCount, {});
  const bool untagged = descriptor.toggle.state;
  int32_t missing = 0;
  for (const NavSceneObject* object : scratch) {
    if (object == nullptr || !object->hasMesh) continue;
    // A mesh index has meaning only within its table: an owned object's index refers to the
    // owner's resources, any other object's to the scene's.
    const std::vector<const NavSceneMesh*>& table =
        object->owner != nullptr ? object->owner->resources : scene.resources;
    const NavSceneMesh* mesh =
        object->meshResource >= 0 && static_cast<size_t>(object->meshResource) < table.size()
            ? table[static_cast<size_t>(object->meshResource)]
            : nullptr;
    if (mesh == nullptr || !mesh->usable) {
      // The first ten such objects are named, the eleventh logs that no more will be, and later
      // ones are only counted for the total.
      if (static_cast<size_t>(missing) < kMissingNamed) {
        kMissingMesh.Log(object->name.CStr());
      } else if (static_cast<size_t>(missing) == kMissingNamed) {
        kMoreMissing.Log();
      }
      ++missing;
      continue;
    }
    const NodeProperties properties(object->properties.View());
    const int32_t category = ClassifyNavObject(*object, properties, untagged, scene.excludedLayers);
    // Weighted areas in the scene are recognised but not gathered; category 5 is filled from
    // caller items alone, such as those of MakeExtrudedAreaEntry.
    if (category < 0 || category == 5) continue;
    int32_t value = 0;
    // The meaning of `value` depends on the category: a type mask for 0 and 2, a filter number or
    // -1 for 6 and 7, and 0 for the remaining scene entries.
    if (category == 0 || category == 2) {
      value = static_cast<int32_t>(NavTypeMaskFromProperties(properties));
    } else if (category == 6 || category == 7) {
      value = FilterNumber(properties, descriptor);
    }
    std::vector<NavGeometryEntry>& list = input->categories[static_cast<size_t>(category)];
    // Filled in place to avoid copying its arrays. The reference lasts only until the list grows
    // again, so it must not be kept beyond this object.
    NavGeometryEntry& entry = list.emplace_back();
    entry.name = EntryName(*object);
    entry.value = value;
    const int32_t skipped = CopyMeshParts(*object, *mesh, &entry);
    // Bounded while its vertices are still in the cache (step 8 would give
    // the same box).
    ComputeBounds(&entry);
    if (skipped > 0) kBadTriangles.Log(object->name.CStr(), skipped);
  }
  if (missing > 0) kMissingCount.Log(missing);

  // The scene's entries lead each list and are bounded already.
  size_t bounded[NavGeometryCategoryCount];
  for (int32_t c = 0; c < NavGeometryCategoryCount; ++c) bounded[c] = input->categories[static_cast<size_t>(c)].size();

  kAdding.Log();
  for (const NavGeometryItem& item : additions) {
    if (!ValidCategory(item.category)) {
      kBadCategory.Log(item.category);
      continue;
    }
    input->categories[static_cast<size_t>(item.category)].push_back(item.entry);
  }

  kReplacing.Log();
  bool replaced[NavGeometryCategoryCount] = {};
  int32_t replacedCount = 0;
  // This pass empties each named category once, dropping scene entries and additions alike; the
  // next one fills them. Two items for category 0 count as 2 items and 1 category. Invalid
  // categories pass silently here because the next pass logs them.
  for (const NavGeometryItem& item : replacements) {
    if (!ValidCategory(item.category) || replaced[item.category]) continue;
    replaced[item.category] = true;
    ++replacedCount;
    input->categories[static_cast<size_t>(item.category)].clear();
    // The bounded scene entries are gone, so every entry now placed in this list needs its box
    // computed.
    bounded[item.category] = 0;
  }
  int32_t replacementItems = 0;
  for (const NavGeometryItem& item : replacements) {
    if (!ValidCategory(item.category)) {
      kBadCategory.Log(item.category);
      continue;
    }
    ++replacementItems;
    input->categories[static_cast<size_t>(item.category)].push_back(item.entry);
  }
  nav_build::LogThrough(kReplaced, &RegisterLogMessageU32U32, &EmitLogRecordU32U32, replacementItems, replacedCount);

  kBounds.Log();
  for (int32_t c = 0; c < NavGeometryCategoryCount; ++c) {
    std::vector<NavGeometryEntry>& list = input->categories[static_cast<size_t>(c)];
    // Starts after the scene's entries: with 12 of them and 3 additions, only 12 to 14 are
    // computed. Bounds supplied in a caller's item are overwritten.
    for (size_t i = bounded[c]; i < list.size(); ++i) ComputeBounds(&list[i]);
  }

  kClipBoxes.Log();
  std::vector<std::pair<Float3, Float3>> clips;
  for (const NavGeometryEntry& entry : input->categories[3]) clips.emplace_back(entry.boundsMin, entry.boundsMax);
  if (clips.empty()) {
    kNoVolume.Log();
    clips.emplace_back(scene.boundsMin, scene.boundsMax);
  }

  kCulling.Log();
  for (int32_t c = 0; c < NavGeometryCategoryCount; ++c) {
    // Include volumes supplied the clip boxes and are kept as they are.
    if (c == 3) continue;
    std::vector<NavGeometryEntry>& list = input->categories[static_cast<size_t>(c)];
    size_t i = 0;
    while (i < list.size()) {
      const NavGeometryEntry& entry = list[i];
      const bool keep = std::any_of(clips.begin(), clips.end(), [&](const auto& box) {
        return Overlaps(entry.boundsMin, entry.boundsMax, box.first, box.second);
      });
      if (keep) {
        ++i;
        continue;
      }
      // The last entry fills the gap, so removal is cheap but order is lost: dropping B from A B C
      // D leaves A D C. The index stays put because D has not been tested yet. The condition
      // avoids moving an entry onto itself.
      if (i + 1 != list.size()) list[i] = std::move(list.back());
      list.pop_back();
    }
  }
  kCulled.Log();

  int32_t triangles = 0;
  for (const NavGeometryEntry& entry : input->categories[0]) triangles += static_cast<int32_t>(entry.indices.size() / 3);
  kTriangles.Log(triangles);
  return input;
}

// Appends to the item's entry and leaves its bounds unset; GatherNavGeometry computes them when
// the item is passed in.
void MakeExtrudedAreaEntry(const AreaShape& shape, std::string_view properties, float defaultWeight,
                           NavGeometryItem* item) {
  item->category = static_cast<int32_t>(NavGeometryCategory::WeightedShape);
  NavGeometryEntry& entry = item->entry;
  char text[256];
  std::snprintf(text, sizeof(text), "area %s", shape.name.CStr());
  entry.name = EngineString(text);
  float weight = NodeProperties(properties).GetFloat(nav_property::Weight, -1.0f);
  // Written as a negation so that a NaN in the property text also takes the default, along with
  // negative weights and the -1 that marks a missing one.
  if (!(weight >= 0.0f)) weight = defaultWeight;
  // The weight is the property text's or the build document's: a NaN or a
  // weight past the integer range has no integer value to drop to, so the
  // range's ends stand for those past it and NaN for no weight.
  const double scaled = static_cast<double>(weight) * nav_build::AreaWeightScale;
  entry.value = std::isnan(scaled) ? 0
                : scaled >= static_cast<double>(INT32_MAX) ? INT32_MAX
                : scaled <= static_cast<double>(INT32_MIN) ? INT32_MIN
                                                            : static_cast<int32_t>(scaled);
  const size_t triangles = shape.triangles.size() / 3;
  entry.vertices.reserve(entry.vertices.size() + 6 * triangles);
  entry.indices.reserve(entry.indices.size() + 6 * triangles);
  // Each flat triangle is emitted twice, at the bottom and the top, without side faces. A base
  // height of 2 with a box from y = 1 to y = 4 gives heights 2 and 5, so one triangle yields 6
  // vertices and 6 indices.
  const float heights[2] = {shape.baseHeight, shape.baseHeight + (shape.boxMax.y - shape.boxMin.y)};
  const Quaternion rotation = Quaternion::Normalize(shape.rotation);
  for (size_t t = 0; t < triangles; ++t) {
    for (float height : heights) {
      for (int k = 0; k < 3; ++k) {
        const Float2& p = shape.triangles[3 * t + static_cast<size_t>(k)];
        // The index is read before its vertex is pushed, so it names that vertex, also when the
        // entry already held some. Corners are not shared between triangles.
        entry.indices.push_back(static_cast<int32_t>(entry.vertices.size()));
        // The 2D point's y is the world's z. Rotation is about the origin and applies to the
        // height as well, so a tilted area's ends need not stay level.
        entry.vertices.push_back(Quaternion::RotateVector(rotation, Float3{p.x, height, p.y}));
      }
    }
  }
}

}  // namespace engine
