// Putting points on the mesh: the face filter, the plain and cached
// nearest-location searches and the entity locator.
#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_query.h"

namespace engine {

namespace {

// Constants of the hint: how far the seeded search trusts the previous face.
constexpr float HintTuneA = 0.5f;
constexpr float HintTuneB = 2.0f;

// Holds no state: the include and exclude bits travel in the query's filterWord and come back to
// Accept as word, so one shared object serves queries with different filters.
class StaticFaceFilter final : public nav::NavPointFilter {
 public:
  bool Accept(const nav::NavMeshLayer* layer, int32_t faceIndex, uint32_t word) const override {
    return NavFaceFilter::AcceptFlags(layer->FaceUserWord(faceIndex), word);
  }
};

const StaticFaceFilter g_faceFilter;

// A null filter leaves the query's filterWord and filter at their defaults; the filter object is
// set only together with its packed word.
nav::NavPointQuery MakePointQuery(const Float3& position, float extent, const NavFaceFilter* filter) {
  nav::NavPointQuery query;
  if (filter != nullptr) {
    query.filterWord = filter->PackedWord();
    query.filter = NavFaceFilter::GetCallbackObject();
  }
  query.position = nav::Float3ToVector4(position);
  query.extents = {extent, extent, extent, extent};
  return query;
}

const nav::NavQueryInterface* LoadedQueryInterface() {
  NavMeshInstance* instance = GetLoadedMeshInstance();
  return instance != nullptr ? nav::GetQueryInterface(instance->world) : nullptr;
}

}  // namespace

const nav::NavPointFilter* NavFaceFilter::GetCallbackObject() { return &g_faceFilter; }

// Bits 4 to 11 of word are the include mask and bits 12 to 19 the exclude mask; a zero mask puts
// no condition on the face. With word 0x2010 include is 0x01 and exclude 0x02, so flags 0x01 pass,
// while 0x02 and 0x03 are refused. Only the low eight bits of flags can matter.
bool NavFaceFilter::AcceptFlags(uint32_t flags, uint32_t word) {
  const uint32_t include = (word >> 4) & 0xffu;
  const uint32_t exclude = (word >> 12) & 0xffu;
  return (include == 0 || (flags & include) != 0) && (exclude == 0 || (flags & exclude) == 0);
}

bool NavQuery::FindNearestLocation(const Float3& position, float extent, NavLocation* out, const NavFaceFilter* filter) {
  // Without a loaded mesh there is nothing to search.
  const nav::NavQueryInterface* query = LoadedQueryInterface();
  if (query == nullptr) return false;
  const nav::NavPointQuery point = MakePointQuery(position, extent, filter);
  Vector4 found;
  // Written before the test, so a miss leaves face at -1 and the position as the caller had it.
  out->face = query->FindNearest(point, &found);
  if (out->face == -1) return false;
  out->SetPosition(nav::Vector4ToFloat3(found));
  return true;
}

// An empty cache is filled by a plain search, a pinned one answers without searching, and
// otherwise the cached location seeds the search. Only a hit writes the cache, so after a miss the
// next call still starts from the last good face.
bool NavQuery::LocateWithCache(const Float3& position, float extent, NavLocation* out, NavLocationCache* cache,
                               const NavFaceFilter* filter) {
  // 1.
  out->SetPosition(position);
  // 2.
  if (cache == nullptr) return FindNearestLocation(position, extent, out, filter);
  // 3.
  if (cache->location.face == -1) {
    if (!FindNearestLocation(position, extent, out, filter)) return false;
    cache->location = *out;
    return true;
  }
  // 4.
  if (cache->pinned != 0) {
    *out = cache->location;
    return out->face != -1;
  }
  // 5.
  const nav::NavQueryInterface* query = LoadedQueryInterface();
  // Resets out as a whole, because the asked position was already copied into it above.
  if (query == nullptr) {
    *out = NavLocation{};
    return false;
  }
  const nav::NavPointQuery point = MakePointQuery(position, extent, filter);
  nav::NavNearestHint hint;
  hint.position = nav::Float3ToVector4(cache->location.Position());
  hint.anchor = nav::Float3ToVector4(cache->anchor);
  // The -1 of an empty cache has returned above, so the unsigned cast never sees it.
  hint.face = static_cast<uint32_t>(cache->location.face);
  hint.tuneA = {HintTuneA, HintTuneA, HintTuneA, HintTuneA};
  hint.tuneB = {HintTuneB, HintTuneB, HintTuneB, HintTuneB};
  Vector4 found;
  out->face = nav::FindNearestFromHint(query, *GetLoadedMeshInstance()->LayerTable(), point, &hint, &found);
  if (out->face == -1) return false;
  out->SetPosition(nav::Vector4ToFloat3(found));
  cache->location = *out;
  return true;
}

int32_t NavQuery::GetFaceIdAt(const Float3& position, float extent, NavLocationCache* cache) {
  NavLocation scratch;
  return LocateWithCache(position, extent, &scratch, cache, nullptr) ? scratch.face : -1;
}

// Searches around the attachment's evaluated position and passes the record's own cache, so
// repeated calls start from the last face found. The early returns leave both out and the cache
// untouched.
bool NavLocateRecord::Locate(NavLocation* out) {
  // 1.
  Entity* target = ResolveEntityScriptRef(&object);
  if (target == nullptr) return false;
  // 2.
  const AttachmentRef attachment = target->ParentAttachmentRef();  // queries run in jobs
  if (!attachment || !attachment->IsValid()) return false;
  // 3.
  Matrix4 matrix;
  if (!attachment->Evaluate(&matrix)) return false;
  // 4.
  return NavQuery::LocateWithCache(matrix.GetTranslation(), radius, out, &cache, nullptr);
}

// Not a pure test: it runs the full Locate and can move the record's cache.
bool NavLocateRecord::IsOnMesh() {
  NavLocation scratch;
  return Locate(&scratch);
}

}  // namespace engine
