#include "world/navbuild/nav_visibility.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "engine/math.h"
#include "engine/sincos.h"
#include "engine/thread.h"
#include "physics/physics_runtime.h"
#include "platform/os/thread.h"
#include "platform/physics/physics_engine.h"
#include "script/shared/log_emitters.h"
#include "script/utility/hit_record.h"
#include "world/navbuild/nav_build_constants.h"
#include "world/navbuild/nav_mesh_build.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace engine {

using namespace navmesh;

bool VisibilityRayTests = true;
bool VisibilityPathTests = true;

namespace {

constexpr const char* kCategory = "navbuild";
const TypedLogSite<int32_t> kRecords(2, kCategory, "visibility: {} face records");
const TypedLogSite<int32_t> kEntries(2, kCategory, "visibility: {} sample entries");
const TypedLogSite<int32_t> kCells(2, kCategory, "visibility: {} path cells");
const TypedLogSite<const char*> kNoWorld(4, kCategory, "visibility: {}");
const TypedLogSite<int32_t> kTooManySamples(4, kCategory, "visibility: sampling stopped at {} samples");
const TypedLogSite<int32_t> kWorkerStart(2, kCategory, "visibility worker {} started");
const TypedLogSite<int32_t, int32_t, int32_t> kWorkerProgress(2, kCategory, "visibility: {} of {} faces (worker {})");
const TypedLogSite<int32_t> kWorkerEnd(2, kCategory, "visibility worker {} done");

// The tally of the table's bytes: record headers, sample entries, cells.
int32_t g_tallyId = InvalidLogMessageId;
int32_t g_tallyOnce = 0;
constexpr const char* kTallyMessage = "visibility bytes: {} x {}, {} x {}, {} x {}, total {}";

Vector4 V4(const Float3& p) { return {p.x, p.y, p.z, 0.0f}; }
Float3 F3(const Vector4& v) { return {v.x, v.y, v.z}; }
Float3 Fixed(const float (&v)[3]) { return {v[0], v[1], v[2]}; }

// The static-geometry layers' collision flags together with the picking set.
constexpr uint32_t kLineQueryFlags = 0x1ebfu;

std::mutex& ContextMutex() {
  static std::mutex mutex;
  return mutex;
}

bool PhysicsLineBlocked(void* context, const Float3& from, const Float3& to, const NavLineFilter& line) {
  const auto* world = static_cast<const phx::QueryWorld*>(context);
  phx::QueryFilter filter;
  filter.Init(line.group, line.mask,
              static_cast<uint32_t>(script::kPhysicsQueryFlagA | script::kPhysicsQueryFlagB) | kLineQueryFlags, 0);
  // A line is blocked by the nearest blocking body: the collect bit among
  // the flags would hand the cast's pass-through hits to the filter instead
  // and report no blocking hit at all.
  filter.flags &= ~phx::QueryCollectAll;
  phx::RayHit hit;
  return world->CastSegment(V4(from), V4(to), filter, &hit) && hit.HasHit();
}

bool LineBlocked(const NavLineTester& lines, const Float3& from, const Float3& to, const NavLineFilter& filter) {
  return lines.test(lines.context, from, to, filter);
}

struct Shape {
  NavConvexShape* shape;
  float spacing;
};

bool InsideAny(const std::vector<Shape>& shapes, const Float3& p) {
  const Vector4 point = V4(p);
  return std::any_of(shapes.begin(), shapes.end(), [&](const Shape& s) { return ContainsPoints(*s.shape, &point, 1) != 0; });
}

// Appends unless the table is full; false once it is (one warning).
bool AddSample(std::vector<NavVisibilitySample>* samples, const Float3& p, int32_t face, bool* warned) {
  if (static_cast<int32_t>(samples->size()) >= nav_build::MaxSamples) {
    if (!*warned) kTooManySamples.Log(nav_build::MaxSamples);
    *warned = true;
    return false;
  }
  samples->push_back({p, face});
  return true;
}

void AddEdgeSamples(const NavVisibilitySettings& v, const NavMeshLayer& layer, const std::vector<Shape>& shapes,
                    std::vector<NavVisibilitySample>* samples, bool* warned) {
  const float s = v.edgeSpacing;
  const float k = nav_build::EdgeEndFraction;
  if (!(s > 0.0f)) return;
  for (int32_t f = 0; f < layer.baseFaceCount; ++f) {
    const NavFace& face = layer.Face(f);
    for (int32_t e = 0; e < face.edgeCount; ++e) {
      const NavEdge& edge = layer.Edge(face.firstEdge + e);
      if ((edge.flags & UserEdgeFlag) != 0 || edge.oppositeEdge != -1) continue;
      const Float3 a = layer.VertexWorld(edge.startVertex), b = layer.VertexWorld(edge.endVertex);
      const float length = Length(b - a);
      if (!(length >= 2.0f * k * s)) continue;
      const Float3 along = (b - a) * (1.0f / length);
      Float3 side{along.z, 0.0f, -along.x};
      side = LengthSquared(side) < nav_build::DirectionTolerance ? Float3{0.0f, 1.0f, 0.0f} : Normalize(side);
      // Bounded as a float: a spacing fine enough makes the quotient pass
      // the integer range, and its conversion would give no samples at all.
      const auto n = static_cast<int32_t>(std::min(std::ceil((length - 2.0f * k * s) / s), 65535.0f));
      for (int32_t l = 0; l <= n; ++l) {
        const float at = std::min(static_cast<float>(l) * s, length - k * s);
        const Float3 p = a + along * at + side * v.edgeInset;
        if (InsideAny(shapes, p)) continue;
        if (!AddSample(samples, p, static_cast<int32_t>(MakeId(0, static_cast<uint32_t>(f))), warned)) return;
      }
    }
  }
}

void AddAreaSamples(const NavVisibilitySettings& v, const NavLibraryWorld* graph, const std::vector<Shape>& shapes,
                    std::vector<NavVisibilitySample>* samples, bool* warned) {
  for (const Shape& s : shapes) {
    const float e = s.spacing;
    const Float3 m = F3(s.shape->boxMin);
    const Float3 h = (F3(s.shape->boxMax) - m) * 0.5f;
    if (!(e > 1.0e-3f)) continue;  // a spacing this fine would sample without end
    const float ox = h.x - std::floor(h.x / e) * e, oz = h.z - std::floor(h.z / e) * e;
    const auto nj = static_cast<int32_t>(std::min(std::floor(2.0f * h.z / e) + 1.0f, 4096.0f));
    const auto nk = static_cast<int32_t>(std::min(std::floor(2.0f * h.x / e) + 1.0f, 4096.0f));
    for (int32_t j = 0; j <= nj; ++j) {
      for (int32_t k = 0; k <= nk; ++k) {
        const Float3 p{m.x + ox - e + static_cast<float>(k) * e, m.y, m.z + oz - e + static_cast<float>(j) * e};
        const Vector4 point = V4(p);
        if (ContainsPoints(*s.shape, &point, 1) == 0) continue;
        Vector4 hit;
        int32_t hitFace = -1;
        const Vector4 top{p.x, p.y + nav_build::CastDown * 0.5f, p.z, 0.0f};
        const Vector4 bottom{p.x, p.y - nav_build::CastDown, p.z, 0.0f};
        if (!CastSection(graph, top, bottom, &hit, &hitFace)) continue;
        Vector4 snapped;
        const int32_t face = FindNearestFace(graph, hit, v.radius, &snapped);
        if (face < 0) continue;
        if (!AddSample(samples, F3(snapped), face, warned)) return;
      }
    }
  }
}

// The per-face sample lists laid end to end in face order: the job reads
// them straight through for every face, so a face without samples costs
// nothing and the positions come in one stream instead of one small list
// per face.
struct FaceSample {
  Float3 position;
  int32_t sample;  // index into the samples
  int32_t face;    // the face whose list holds it
};

struct JobBlock {
  std::atomic<int32_t> threadNumber{0};
  std::atomic<int32_t> nextFace{0};
  std::atomic<int32_t> doneFaces{0};
  // The fields below are read for every face; the counters above are
  // written once per batch by any worker, so they get a cache line of
  // their own.
  alignas(64) const NavBuildInput* input;
  const NavLibraryWorld* graph;
  const std::vector<FaceSample>* faceSamples;
  const std::vector<NavVisibilitySample>* samples;
  std::vector<NavVisibilityRecord>* records;
  NavLineTester lines;
  int32_t faceCount;
};

float PathLength(const std::vector<Float3>& path) {
  float length = 0.0f;
  for (size_t i = 1; i < path.size(); ++i) length += Length(path[i] - path[i - 1]);
  return length;
}

// What one worker sets up once and reuses for every face it takes: the
// path request and result keep their storage between searches, so the
// searches allocate nothing once the first few have grown them.
struct WorkerState {
  std::vector<Float3> targets;
  Float3 eye;
  std::vector<Float3> probes;
  NavLibraryPathRequest request;
  NavLibraryPath path;
  std::vector<Float3> points;
  // The face being worked on: its lists grow here, in storage kept from
  // face to face, and go to its record in one piece of the right size.
  NavVisibilityRecord row;

  explicit WorkerState(const NavVisibilitySettings& v) {
    if (v.ringHeight > 0.0f && v.ringRadius > 0.0f) {
      MakeRingOffsets(v.ringHeight, v.ringRadius, &targets);
    } else {
      targets.push_back(Fixed(nav_build::TargetOffset));
    }
    eye = Fixed(nav_build::EyeAxis) * v.eyeHeight;
    InitPathRequest(&request, 1);
    request.width = v.radius * nav_build::PathWidthFactor;
    request.maxDistance = v.maxPathLength * v.pathSearchFactor;
    request.maxDistance2 = v.maxPathLength;
  }
  ~WorkerState() {
    FreePath(&path);
    FreePathRequest(&request);
  }
  WorkerState(const WorkerState&) = delete;
  WorkerState& operator=(const WorkerState&) = delete;
};

// The path from the sample to the face centre over the graph into
// worker.points; empty when none.
void SearchPath(const JobBlock& job, WorkerState* worker, const NavVisibilitySample& from, const Float3& to,
                int32_t toFace) {
  NavLibraryPathRequest& request = worker->request;
  request.start = V4(from.position);
  request.startFace = from.face;
  request.goalPositions.At<Vector4>(0) = V4(to);
  request.goalFaces.At<int32_t>(0) = toFace;
  FindPath(job.graph->layerTable, request, &worker->path);
  worker->points.clear();
  const NavLibraryPath& path = worker->path;
  for (int32_t i = 0; i < path.corners.count; ++i) worker->points.push_back(F3(path.corners.At<NavCorner>(i).position));
}

void ProcessFace(const JobBlock& job, int32_t v, WorkerState* worker) {
  NavVisibilityRecord* record = &worker->row;
  record->visibleSamples.clear();
  record->hiddenSamples.clear();
  record->pathCells.clear();
  const NavVisibilitySettings& settings = job.input->descriptor.visibility;
  const NavMeshLayer& layer = *job.graph->layerTable.LayerAt(0);
  const Float3& eye = worker->eye;
  const std::vector<Float3>& targets = worker->targets;
  Vector4 centre4;
  GetFaceCentre(layer, static_cast<uint32_t>(v), &centre4);
  const Float3 c = F3(centre4);
  std::vector<Float3>& probes = worker->probes;
  MakeFaceProbes(layer, v, c, eye, &probes);
  const bool rays = VisibilityRayTests && job.lines.test != nullptr;
  const float maxD2 = settings.maxDistance * settings.maxDistance;
  const float minD2 = settings.minDistance * settings.minDistance;
  for (const FaceSample& entry : *job.faceSamples) {
    const float d2 = LengthSquared(entry.position - c);
    if (d2 > maxD2) continue;
    const auto index = static_cast<uint16_t>(entry.sample);
    if (entry.face == v || d2 < minD2) {
      record->visibleSamples.push_back(index);
      continue;
    }
    bool seen = false;
    if (rays) {
      for (size_t p = 0; p < probes.size() && !seen; ++p) {
        for (const Float3& o : targets) {
          if (!LineBlocked(job.lines, probes[p], entry.position + eye + o, NavSightLineFilter)) {
            seen = true;
            break;
          }
        }
      }
    }
    if (seen) {
      record->visibleSamples.push_back(index);
      continue;
    }
    record->hiddenSamples.push_back(index);
    const auto withCell = static_cast<std::ptrdiff_t>(record->pathCells.size());
    auto moveToCells = [&] {
      std::rotate(record->hiddenSamples.begin() + withCell, record->hiddenSamples.end() - 1,
                  record->hiddenSamples.end());
    };
    if (!VisibilityPathTests) {
      moveToCells();
      record->pathCells.push_back({static_cast<uint16_t>(v), 0.0f, 0.0f, 0});
      continue;
    }
    const NavVisibilitySample& sample = (*job.samples)[static_cast<size_t>(entry.sample)];
    SearchPath(job, worker, sample, c, static_cast<int32_t>(MakeId(0, static_cast<uint32_t>(v))));
    const std::vector<Float3>& path = worker->points;
    const float length = PathLength(path);
    if (path.empty() || !(length <= settings.maxPathLength)) continue;
    const float a = settings.approachDistance;
    Float3 approach = path.front();
    const size_t m = path.size() - 1;
    if (a < 0.0f) {
      approach = path[m > 0 ? m - 1 : 0];
    } else if (length > a) {
      float walked = 0.0f;
      for (size_t i = m; i > 0; --i) {
        const float segment = Length(path[i] - path[i - 1]);
        if (walked + segment > a) {
          const float t = (a - walked) / segment;
          approach = path[i] + (path[i - 1] - path[i]) * t;
          break;
        }
        walked += segment;
      }
    }
    const Float3 heading = approach - path[m];
    const float angle = HeadingAngle(Fixed(nav_build::ReferenceHeading), heading);
    const bool hidden = IsPathHidden(path, length, c, eye, settings.hiddenPathLength, settings.hiddenPathStep, job.lines);
    moveToCells();
    record->pathCells.push_back({static_cast<uint16_t>(v), length, angle, static_cast<uint8_t>(hidden ? 1 : 0)});
  }
}

void VisibilityWorker(void* argument) {
  JobBlock& job = *static_cast<JobBlock*>(argument);
  const int32_t k = job.threadNumber.fetch_add(1) + 1;
  kWorkerStart.Log(k);
#if defined(__SSE__) || defined(__x86_64__)
  _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
#endif
  bool ownContext = false;
  {
    std::lock_guard<std::mutex> lock(ContextMutex());
    ownContext = CreateThreadMemoryContext();
  }
  {
    WorkerState worker(job.input->descriptor.visibility);
    for (;;) {
      const int32_t f0 = job.nextFace.fetch_add(nav_build::FacesPerBatch);
      if (f0 >= job.faceCount) break;
      const int32_t f1 = std::min(f0 + nav_build::FacesPerBatch, job.faceCount);
      for (int32_t face = f0; face < f1; ++face) {
        ProcessFace(job, face, &worker);
        NavVisibilityRecord& record = (*job.records)[static_cast<size_t>(face)];
        record.visibleSamples.assign(worker.row.visibleSamples.begin(), worker.row.visibleSamples.end());
        record.hiddenSamples.assign(worker.row.hiddenSamples.begin(), worker.row.hiddenSamples.end());
        record.pathCells.assign(worker.row.pathCells.begin(), worker.row.pathCells.end());
      }
      const int32_t done = job.doneFaces.fetch_add(nav_build::FacesPerBatch);
      kWorkerProgress.Log(std::min(done + nav_build::FacesPerBatch, job.faceCount), job.faceCount, k);
    }
  }
  if (ownContext) {
    std::lock_guard<std::mutex> lock(ContextMutex());
    DestroyThreadMemoryContext();
  }
  kWorkerEnd.Log(k);
}

}  // namespace

NavLineTester PhysicsLineTester() { return PhysicsLineTester(PhysicsScene::GetQueryWorld()); }

NavLineTester PhysicsLineTester(const phx::QueryWorld* world) {
  if (world == nullptr) return {};
  return {&PhysicsLineBlocked, const_cast<phx::QueryWorld*>(world)};
}

void MakeRingOffsets(float height, float radius, std::vector<Float3>* offsets) {
  offsets->clear();
  const float h = height * nav_build::RingHeightFactor;
  for (int i = 0; i < 3; ++i) {
    float s = 0.0f, c = 0.0f;
    SinCos(&s, &c, static_cast<float>(i) * nav_build::RingAngleStep);
    for (int j = 0; j < 3; ++j) offsets->push_back({c * radius, h * static_cast<float>(1 - j), s * radius});
  }
}

void MakeFaceProbes(const NavMeshLayer& section, int32_t face, const Float3& centre, const Float3& eye,
                    std::vector<Float3>* probes) {
  probes->assign(1, centre + eye);
  const NavFace& f = section.Face(face);
  for (int32_t e = 0; e < f.edgeCount; ++e) {
    const NavEdge& edge = section.Edge(f.firstEdge + e);
    if ((edge.flags & UserEdgeFlag) != 0) continue;
    const Float3 corner = section.VertexWorld(edge.startVertex);
    const Float3 d = centre - corner;
    if (LengthSquared(d) < nav_build::DirectionTolerance) continue;
    probes->push_back(corner + Normalize(d) * nav_build::ProbeInset + eye);
  }
}

bool IsPathHidden(const std::vector<Float3>& path, float L, const Float3& c, const Float3& eye, float length, float step,
                  const NavLineTester& lines) {
  if (length <= 0.0f || L < length) return false;
  if (path.size() < 2 || lines.test == nullptr || !(step > 0.0f)) return true;
  // The step is the build document's: one too fine for the path would not
  // even move the walk (a float minus a far smaller one is unchanged), and
  // the walk would test lines without end.
  step = std::max(step, L / nav_build::MaxHiddenPathTests);
  float hidden = 0.0f;
  float carry = step;
  for (size_t i = 1; i < path.size(); ++i) {
    hidden += carry;
    const Float3 towards = path[i - 1] - path[i];
    const float segment = Length(towards);
    float f = segment - carry;
    const Float3 unit = segment > 0.0f ? towards * (1.0f / segment) : Float3{};
    while (f > 0.0f) {
      const Float3 point = path[i] + unit * f + eye;
      if (!LineBlocked(lines, c, point, NavWalkLineFilter)) return false;
      hidden += std::min(f, step);
      if (hidden > length) return true;
      f -= step;
    }
    carry = std::fabs(f);
  }
  return true;
}

void CollectVisibilitySamples(const NavBuildInput& input, const NavLibraryWorld* graph,
                              std::vector<NavVisibilitySample>* samples) {
  samples->clear();
  const NavVisibilitySettings& v = input.descriptor.visibility;
  std::vector<Shape> shapes;
  for (const NavGeometryEntry& entry : input.Category(NavGeometryCategory::WeightedShape)) {
    if (NavConvexShape* shape = MakeNavConvexShape(entry.indices, entry.vertices))
      shapes.push_back({shape, static_cast<float>(entry.value) * nav_build::AreaSpacingFactor});
  }
  bool warned = false;
  if (const NavMeshLayer* layer = graph->layerTable.LayerAt(0)) {
    if (v.edgeSamplesEnabled) AddEdgeSamples(v, *layer, shapes, samples, &warned);
    AddAreaSamples(v, graph, shapes, samples, &warned);
  }
  for (Shape& s : shapes) ReleaseLibraryReference(s.shape);
}

int32_t VisibilityThreadCount(int32_t faceCount) {
  const int32_t wanted = faceCount / nav_build::FacesPerBatch + 1;
  const int32_t processors = GetLogicalProcessorCount();
  return processors < 1 ? 1 : std::max(1, std::min(wanted, processors));
}

void RunVisibilityJob(const NavBuildInput& input, const NavLibraryWorld* graph,
                      const std::vector<NavVisibilitySample>& samples, const NavLineTester& lines,
                      std::vector<NavVisibilityRecord>* records) {
  const NavMeshLayer* layer = graph->layerTable.LayerAt(0);
  // One record per face of the mesh: the generated mesh has no added faces,
  // and the elements the graph adds (annotation and link edges, faces
  // without corners) are no faces of the stored mesh and have no centre.
  const int32_t faceCount = layer != nullptr ? layer->baseFaceCount : 0;
  records->assign(static_cast<size_t>(faceCount), NavVisibilityRecord{});
  // Each sample in its face's list, the lists in face order and each in
  // sample order (a counting sort); samples on no face of the mesh are left out.
  std::vector<int32_t> listStart(static_cast<size_t>(faceCount) + 1, 0);
  auto listOf = [&](const NavVisibilitySample& sample) {
    const uint32_t face = IdIndex(static_cast<uint32_t>(sample.face));
    return sample.face >= 0 && face < static_cast<uint32_t>(faceCount) ? static_cast<int32_t>(face) : -1;
  };
  for (const NavVisibilitySample& sample : samples) {
    if (const int32_t face = listOf(sample); face >= 0) ++listStart[static_cast<size_t>(face) + 1];
  }
  for (size_t f = 0; f < static_cast<size_t>(faceCount); ++f) listStart[f + 1] += listStart[f];
  std::vector<FaceSample> faceSamples(static_cast<size_t>(listStart.back()));
  for (size_t s = 0; s < samples.size(); ++s) {
    if (const int32_t face = listOf(samples[s]); face >= 0)
      faceSamples[static_cast<size_t>(listStart[static_cast<size_t>(face)]++)] = {samples[s].position, static_cast<int32_t>(s), face};
  }
  JobBlock job;
  job.input = &input;
  job.graph = graph;
  job.faceSamples = &faceSamples;
  job.samples = &samples;
  job.records = records;
  job.lines = lines;
  job.faceCount = faceCount;
  const int32_t count = VisibilityThreadCount(faceCount);
  // The workers never ask about their own thread records, so a start need
  // not wait until its thread runs: waiting put every start behind the
  // scheduler, and on a busy machine the last workers began milliseconds
  // after the first, when most batches were gone.
  platform::OsThreadOptions options;
  options.name = "navbuild visibility";
  std::vector<platform::OsThread*> threads;
  for (int32_t i = 0; i < count; ++i) {
    if (platform::OsThread* thread = platform::CreateThreadWithoutWaiting(&VisibilityWorker, &job, options))
      threads.push_back(thread);
  }
  // Without any thread the caller does the work itself, and gets its own
  // floating-point mode back afterwards (the worker sets flush-to-zero).
  if (threads.empty()) {
#if defined(__SSE__) || defined(__x86_64__)
    const unsigned int callerMode = _MM_GET_FLUSH_ZERO_MODE();
#endif
    VisibilityWorker(&job);
#if defined(__SSE__) || defined(__x86_64__)
    _MM_SET_FLUSH_ZERO_MODE(callerMode);
#endif
  }
  for (platform::OsThread* thread : threads) {
    platform::JoinThread(thread);
    platform::ReleaseThread(thread);
  }
}

void BuildVisibilityTable(const NavBuildInput& input, NavMeshData* mesh, const std::vector<NavPlacedLink>& links,
                          NavAnnotationSet* annotations, std::vector<Float3>* samplePoints,
                          std::vector<NavVisibilityRecord>* visibility, const NavLineTester& lines) {
  NavLibraryWorld* graph = CreateSearchGraph(mesh);
  if (annotations != nullptr) {
    NavNewElementGuard guard;
    guard.Begin(graph);
    std::vector<NavLinkEdgeRecord> records;
    for (const NavAnnotation& a : annotations->items) {
      if (a.disabled == -1) continue;
      NavLinkEdgeRecord r;
      r.a = {a.x[0], a.y[0], a.z[0], 0.0f};
      r.b = {a.x[2], a.y[2], a.z[2], 0.0f};
      r.words[4] = a.userKey;
      records.push_back(r);
    }
    AddAnnotationEdges(graph, records.data(), static_cast<int32_t>(records.size()), 256, 0);
    guard.Finish();
  }
  for (size_t i = 0; i < links.size(); ++i) {
    NavLink link = links[i].link;
    PlaceNavLink(&link, graph, links[i].transform, input.descriptor.traversal.radius);
    AddNavLinkToMesh(link, nullptr, graph, nullptr, static_cast<int32_t>(i), nullptr);
  }
  if (lines.test == nullptr && VisibilityRayTests) kNoWorld.Log("no physics world: every line counts as blocked");
  std::vector<NavVisibilitySample> samples;
  CollectVisibilitySamples(input, graph, &samples);
  RunVisibilityJob(input, graph, samples, lines, visibility);
  samplePoints->clear();
  for (const NavVisibilitySample& s : samples) samplePoints->push_back(s.position);

  int64_t entries = 0, cells = 0;
  for (const NavVisibilityRecord& r : *visibility) {
    entries += static_cast<int64_t>(r.visibleSamples.size() + r.hiddenSamples.size());
    cells += static_cast<int64_t>(r.pathCells.size());
  }
  const auto records = static_cast<int32_t>(visibility->size());
  kRecords.Log(records);
  kEntries.Log(static_cast<int32_t>(entries));
  kCells.Log(static_cast<int32_t>(cells));
  const auto total = static_cast<int32_t>(12 * records + 16 * cells + 2 * entries);
  if (IsLoggingEnabled()) {
    Logger* logger = GetLogger();
    RunOnce(&g_tallyOnce, [] {
      RegisterLogMessageSizeCount3(&g_tallyId, 2, kCategory, "BuildVisibilityTable", kTallyMessage);
    });
    if (IsLogMessageEnabled(logger, g_tallyId))
      EmitLogRecordSizeCount3(logger, g_tallyId, 12, records, 2, static_cast<int32_t>(entries), 16,
                              static_cast<int32_t>(cells), total);
  } else if (GetLogLevelLimit() <= 2) {
    // Structured logging off: the same line, written directly.
    const log_emit::ArgumentText texts[] = {
        log_emit::ArgumentText(uint64_t{12}), log_emit::ArgumentText(records),
        log_emit::ArgumentText(uint64_t{2}),  log_emit::ArgumentText(static_cast<int32_t>(entries)),
        log_emit::ArgumentText(uint64_t{16}), log_emit::ArgumentText(static_cast<int32_t>(cells)),
        log_emit::ArgumentText(total)};
    std::string_view views[7];
    for (size_t i = 0; i < 7; ++i) views[i] = texts[i].view;
    log_emit::LogDirectFilled(2, kCategory, kTallyMessage, views, 7);
  }
  ReleaseLibraryReference(graph);
  ReleaseLibraryReference(annotations);
}

}  // namespace engine
