#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "engine/document/document_node.h"
#include "engine/log_capture.h"
#include "middleware/physics/runtime_startup.h"
#include "platform/physics/middleware_runtime.h"
#include "platform/physics/physics_engine.h"
#include "engine/thread.h"
#include "tests/world/navbuild_fixture.h"
#include "world/navbuild/nav_mesh_build.h"
#include "world/navbuild/nav_visibility.h"

namespace engine {
namespace {

using namespace navmesh;
using navbuild_test::Box;
using navbuild_test::Grid;
using navbuild_test::Input;

NavMeshData* Generate(const NavBuildInput& input, NavGeneratorInput** generatorOut = nullptr) {
  NavGeneratorInput* generator = CreateGeneratorInput();
  ApplyGenerationSettings(input.descriptor, generator);
  NavGenerationGeometry geometry;
  BuildGenerationGeometry(input, &geometry);
  NavMeshData* mesh = GenerateMesh(*generator, geometry);
  if (generatorOut != nullptr) {
    *generatorOut = generator;
  } else {
    ReleaseLibraryReference(generator);
  }
  return mesh;
}

TEST(NavConvexTest, SpanningVolumes) {
  const std::vector<Float3> tetrahedron = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::vector<Float3> doubled = tetrahedron;
  doubled.insert(doubled.end(), tetrahedron.begin(), tetrahedron.end());
  std::vector<Float3> three;
  for (int i = 0; i < 100; ++i) three.insert(three.end(), {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
  const std::vector<Float3> flatBox = Box("flat", {0, 0, 0}, {2, 0, 2}).vertices;
  const std::vector<Float3> lineFirst = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 5, 5}, {3, -4, 2}};
  EXPECT_TRUE(IsNavVolumeSpanning(tetrahedron));
  EXPECT_TRUE(IsNavVolumeSpanning(doubled));
  EXPECT_FALSE(IsNavVolumeSpanning(three));
  EXPECT_FALSE(IsNavVolumeSpanning(flatBox));
  EXPECT_FALSE(IsNavVolumeSpanning(lineFirst)) << "the first three distinct points decide the plane";
  EXPECT_EQ(MakeNavConvexShape({}, {}), nullptr);

  NavConvexShape* shape = MakeNavConvexShape({}, Box("cube", {0, 0, 0}, {1, 1, 1}).vertices);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->planes.size(), 6u);
  const Vector4 points[3] = {{0.5f, 0.5f, 0.5f, 0}, {2, 0.5f, 0.5f, 0}, {1, 1, 1, 0}};
  EXPECT_EQ(ContainsPoints(*shape, points, 3), 0b101u);
  ReleaseLibraryReference(shape);
}

TEST(NavGenerationTest, GeneratorInputSettings) {
  NavBuildSettings d;
  d.generation.mode2.value = 5;
  d.generation.mode3.value = 2;
  d.generation.blockE.blockF.enabled = false;
  d.generation.blockE.blockF.scalar1 = 123.0f;
  NavGeneratorInput* input = CreateGeneratorInput();
  const uint32_t defaultMode2 = input->settings.mode2;
  input->settings.optional.scalar1 = 77.0f;
  ApplyGenerationSettings(d, input);
  EXPECT_EQ(input->settings.mode2, defaultMode2) << "5 keeps the library default";
  EXPECT_EQ(input->settings.mode3, 3u);
  EXPECT_EQ(input->settings.optional.scalar1, NavGeneratorOptionalBlock{}.scalar1) << "a clear block is reset";
  d.generation.blockE.blockF.enabled = true;
  ApplyGenerationSettings(d, input);
  EXPECT_EQ(input->settings.optional.scalar1, 123.0f);

  auto& named = d.profileValues.entries.emplace_back();
  named.name = InternedString::FromCString(NavTypeNameA);
  named.record.value = -1.0f;
  auto& other = d.profileValues.entries.emplace_back();
  other.name = InternedString::FromCString("other");
  other.record.value = 3.0f;
  AddGenerationProfiles(d, input);
  ASSERT_EQ(input->profiles.size(), 3u);
  EXPECT_EQ(input->profiles[0].mask, 1u);
  EXPECT_EQ(input->profiles[0].value, input->defaultProfile.value);
  EXPECT_EQ(input->profiles[1].mask, 0u);
  EXPECT_EQ(input->profiles[1].value, 3.0f);
  EXPECT_EQ(input->profiles.back().mask, 4u);

  const NavBuildInput seeds = Input({{NavGeometryCategory::Seed, Box("s", {0, 0, 0}, {2, 2, 2})}});
  input->settings.seedRadius = 0.0f;
  AddSeedPoints(seeds, input);
  EXPECT_TRUE(input->seeds.empty()) << "seed radius 0: no seeds";
  input->settings.seedRadius = 1.0f;
  AddSeedPoints(seeds, input);
  ASSERT_EQ(input->seeds.size(), 1u);
  EXPECT_EQ(input->seeds[0].y, 1.0f);
  EXPECT_EQ(input->settings.seedSearch, 1.0e8f);
  ReleaseLibraryReference(input);
}

TEST(NavGenerationTest, VectorFromADocumentTable) {
  DocumentTable table;
  ASSERT_TRUE(table.SetChild("x", DocumentNode::FromFloat(1.5f)));
  ASSERT_TRUE(table.SetChild("z", DocumentNode::FromInt(-3)));
  ASSERT_TRUE(table.SetChild("w", DocumentNode::FromFloat(9.0f)));
  float v[3] = {7.0f, 7.0f, 7.0f};
  ReadVector3(table, v);
  EXPECT_EQ(v[0], 1.5f);
  EXPECT_EQ(v[1], 0.0f) << "a missing key reads as 0";
  EXPECT_EQ(v[2], -3.0f);
  ASSERT_TRUE(table.SetChild("y", DocumentNode::FromString("high")));
  ReadVector3(table, v);
  EXPECT_EQ(v[1], 0.0f) << "text that is no number reads as 0";
  ReadVector3(DocumentTable(), v);
  EXPECT_EQ(v[0], 0.0f);
}

TEST(NavGenerationTest, ClippingToIncludeVolumes) {
  NavGenerationGeometry geometry;
  BuildGenerationGeometry(Input({{NavGeometryCategory::Mesh, Grid("g", 2, 1.0f)}}), &geometry);
  EXPECT_EQ(geometry.triangles.size(), 8u) << "no volumes: as built";

  const NavBuildInput twice = Input({{NavGeometryCategory::Mesh, Grid("g", 2, 1.0f)},
                                     {NavGeometryCategory::IncludeVolume, Box("v", {-1, -1, -1}, {3, 1, 3})},
                                     {NavGeometryCategory::IncludeVolume, Box("w", {-1, -1, -1}, {3, 1, 3})}});
  BuildGenerationGeometry(twice, &geometry);
  EXPECT_EQ(geometry.triangles.size(), 8u) << "in two volumes, kept once";

  // One triangle crossing the plane x = 0.5: pieces covering it, all inside.
  NavGeometryEntry one;
  one.name = EngineString("t");
  one.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  one.indices = {0, 1, 2};
  BuildGenerationGeometry(Input({{NavGeometryCategory::Mesh, one},
                                 {NavGeometryCategory::IncludeVolume, Box("half", {-1, -1, -1}, {0.5f, 1, 2})}}),
                          &geometry);
  ASSERT_GE(geometry.triangles.size(), 1u);
  float area = 0.0f;
  for (const auto& t : geometry.triangles) {
    const Vector4& a = geometry.vertices[static_cast<size_t>(t.corner0)];
    const Vector4& b = geometry.vertices[static_cast<size_t>(t.corner1)];
    const Vector4& c = geometry.vertices[static_cast<size_t>(t.corner2)];
    for (const Vector4* p : {&a, &b, &c}) EXPECT_LE(p->x, 0.5f + 1e-4f);
    area += 0.5f * std::fabs((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z));
  }
  EXPECT_NEAR(area, 0.5f - 0.125f, 1e-4f) << "the kept pieces cover the part inside";

  // Far from the origin a corner cut onto a slanted plane reads a little off
  // it: the piece must not be cut on that plane again and again until the
  // walk's bound drops the pieces not yet walked.
  const float x0 = 3000.0f;
  NavGeometryEntry slanted = Box("slanted", {-1.3f, -1, -0.9f}, {1.3f, 1, 1.1f});
  for (Float3& v : slanted.vertices) v = {0.8f * v.x - 0.6f * v.z + x0 + 2, v.y, 0.6f * v.x + 0.8f * v.z + x0 + 2};
  BuildGenerationGeometry(
      Input({{NavGeometryCategory::Mesh, Grid("far", 4, 1.0f, x0, x0)}, {NavGeometryCategory::IncludeVolume, slanted}}),
      &geometry);
  EXPECT_LT(geometry.triangles.size(), 100u);
  float farArea = 0.0f;
  for (const auto& t : geometry.triangles) {
    const Vector4& a = geometry.vertices[static_cast<size_t>(t.corner0)];
    const Vector4& b = geometry.vertices[static_cast<size_t>(t.corner1)];
    const Vector4& c = geometry.vertices[static_cast<size_t>(t.corner2)];
    farArea += 0.5f * std::fabs((b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z));
  }
  EXPECT_NEAR(farArea, 2.6f * 2.0f, 0.01f) << "the whole slanted box's floor is kept";

  // A triangle with a corner of no number lies in no volume: it is dropped
  // without being cut, and the walk still keeps the pieces after it.
  NavGeometryEntry bad = one;
  bad.vertices[1] = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
  BuildGenerationGeometry(Input({{NavGeometryCategory::Mesh, bad},
                                 {NavGeometryCategory::Mesh, Grid("after", 2, 1.0f)},
                                 {NavGeometryCategory::IncludeVolume, Box("v", {-1, -1, -1}, {3, 1, 3})}}),
                          &geometry);
  EXPECT_EQ(geometry.triangles.size(), 8u) << "only the grid after it is kept";
  EXPECT_EQ(geometry.vertices.size(), 3u + 9u) << "no cut vertices were added";
}

TEST(NavGenerationTest, GeneratedMeshHasLinkedFacesAndData) {
  NavBuildInput input = Input({{NavGeometryCategory::Mesh, Grid("g", 3, 1.0f)}});
  input.categories[0][0].value = 4;
  NavMeshData* mesh = Generate(input);
  ASSERT_EQ(mesh->layers.size(), 1u);
  const NavMeshLayer& layer = *mesh->layers[0];
  EXPECT_EQ(layer.baseFaceCount, 18);
  EXPECT_EQ(layer.baseVertexCount, 16);
  int32_t linked = 0, boundary = 0;
  for (int32_t e = 0; e < layer.baseEdgeCount; ++e) {
    const NavEdge& edge = layer.Edge(e);
    if (edge.oppositeEdge >= 0) {
      ++linked;
      EXPECT_NE(edge.flags & UserEdgeFlag, 0) << "a flat grid's inner edges are internal";
    } else {
      ++boundary;
    }
  }
  EXPECT_EQ(boundary, 12);
  EXPECT_EQ(linked, 54 - 12);
  EXPECT_EQ(layer.FaceUserWord(0), 4u);
  // Saved and read back.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(SaveObject(mesh, NavSaveClass::Mesh, &bytes));
  NavMeshData* loaded = LoadMesh(bytes.data(), bytes.size());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->layers[0]->baseFaceCount, 18);
  EXPECT_EQ(loaded->layers[0]->Edge(7).oppositeEdge, layer.Edge(7).oppositeEdge);
  bytes.pop_back();
  EXPECT_EQ(LoadMesh(bytes.data(), bytes.size()), nullptr);
  ReleaseLibraryReference(loaded);
  ReleaseLibraryReference(mesh);
}

TEST(NavGenerationTest, GeneratorReportsEachConditionOnce) {
  static std::vector<uint32_t> codes;
  codes.clear();
  NavGeneratorInput* input = CreateGeneratorInput();
  input->report = [](uint32_t code) {
    codes.push_back(code);
    return ReportGenerationCode(code);
  };
  NavGenerationGeometry geometry;
  geometry.vertices = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}};
  geometry.triangles = {{0, 1, 9, 0}, {0, 1, 9, 0}, {0, 0, 1, 0}, {0, 1, 3, 0}};
  LogCapture log;
  ReleaseLibraryReference(GenerateMesh(*input, geometry));
  EXPECT_EQ(codes, (std::vector<uint32_t>{1, 2, 3, 7}));
  EXPECT_TRUE(log.Contains("no walkable face"));
  EXPECT_TRUE(ReportGenerationCode(0) && ReportGenerationCode(21) && ReportGenerationCode(99));
  ReleaseLibraryReference(input);
}

// The report handler: codes 1 to 20 each log their own text, codes past 21
// one shared text, 0 and 21 nothing; always a level-2 line with the text as
// its one argument, and always true.
TEST(NavGenerationTest, ReportCodesLogTheirTexts) {
  struct Case {
    uint32_t code;
    bool logs;
  } cases[] = {{0, false}, {1, true}, {7, true}, {20, true}, {21, false}, {22, true}, {1000, true}};
  std::vector<std::string> texts;
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_TRUE(ReportGenerationCode(c.code)) << c.code;
    const std::vector<LogEntry> entries = log.Entries();
    ASSERT_EQ(entries.size(), c.logs ? 1u : 0u) << c.code;
    if (!c.logs) continue;
    EXPECT_EQ(entries[0].level, 2u) << c.code;
    ASSERT_EQ(entries[0].arguments.size(), 1u) << c.code;
    texts.push_back(entries[0].arguments[0]);
  }
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[3], texts[4]) << "one text for every code past 21";
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(texts[i].empty());
    for (size_t j = i + 1; j < 4; ++j) EXPECT_NE(texts[i], texts[j]) << i << " " << j;
  }
}

TEST(NavGenerationTest, ReachabilityFromSeeds) {
  // Two islands.
  NavBuildInput input = Input({{NavGeometryCategory::Mesh, Grid("a", 2, 1.0f)},
                               {NavGeometryCategory::Mesh, Grid("b", 2, 1.0f, 10.0f)}});
  struct Case {
    std::vector<Vector4> seeds;
    int32_t marked;
  } cases[] = {
      {{}, 16},
      {{{50, 0, 50, 0}}, 16},  // no seed finds a face: all marked
      {{{1, 0, 1, 0}}, 8},     // one island only
  };
  for (const Case& c : cases) {
    NavGeneratorInput* generator = nullptr;
    NavMeshData* mesh = Generate(input, &generator);
    generator->seeds = c.seeds;
    generator->settings.seedRadius = 1.0f;
    NavMeshLayer& layer = *mesh->layers[0];
    FaceData(&layer, 0)[0] |= 0x100;
    MarkReachableFaces(*generator, mesh);
    int32_t marked = 0;
    for (int32_t f = 0; f < layer.FaceCount(); ++f) marked += (layer.FaceUserWord(f) & 2u) != 0;
    EXPECT_EQ(marked, c.marked) << c.seeds.size();
    EXPECT_NE(layer.FaceUserWord(0) & 0x100u, 0u) << "other bits stay";
    ReleaseLibraryReference(generator);
    ReleaseLibraryReference(mesh);
  }
}

TEST(NavBuildTest, SeedEntriesDecideTheStoredMeshsReachableFaces) {
  // Two islands of eight faces each and one seed entry over the first.
  NavBuildInput input = Input({{NavGeometryCategory::Mesh, Grid("a", 2, 1.0f)},
                               {NavGeometryCategory::Mesh, Grid("b", 2, 1.0f, 10.0f)},
                               {NavGeometryCategory::Seed, Box("s", {0.8f, -0.5f, 0.8f}, {1.2f, 0.5f, 1.2f})}});
  input.descriptor.auxiliaryData.enabled = false;
  struct Case {
    float seedRadius;
    int32_t marked;
  } cases[] = {{1.0f, 8}, {0.0f, 16}};  // a radius of 0 takes no seeds: every face
  for (const Case& c : cases) {
    input.descriptor.generation.blockB.seedRadius = c.seedRadius;
    NavBuildDigest digest;
    MakeNavBuildDigest(&digest, input);
    NavBuildResult result;
    BuildNavMesh(input, digest, &result);
    ASSERT_EQ(result.state, 1);
    NavMeshData* mesh = LoadMesh(result.meshData.data(), result.meshData.size());
    ASSERT_NE(mesh, nullptr);
    const NavMeshLayer& layer = *mesh->layers[0];
    int32_t marked = 0;
    for (int32_t f = 0; f < layer.FaceCount(); ++f) marked += (layer.FaceUserWord(f) & 2u) != 0;
    EXPECT_EQ(layer.FaceCount(), 16);
    EXPECT_EQ(marked, c.marked) << "seed radius " << c.seedRadius;
    ReleaseLibraryReference(mesh);
  }
}

// A low floor and a ledge one unit up, facing each other across a small gap.
NavBuildInput Ledge() {
  return Input({{NavGeometryCategory::Mesh, Grid("low", 2, 1.0f)},
                {NavGeometryCategory::Mesh, Grid("high", 2, 1.0f, 2.2f, 0.0f, 1.0f)}});
}

int32_t Enabled(const NavAnnotationSet* set) {
  return set == nullptr ? 0
                        : static_cast<int32_t>(std::count_if(set->items.begin(), set->items.end(),
                                                             [](const NavAnnotation& a) { return a.disabled != -1; }));
}

TEST(NavGenerationTest, TraversalAnnotations) {
  NavBuildInput input = Ledge();
  NavGeneratorInput* generator = CreateGeneratorInput();
  NavGenerationGeometry geometry;
  BuildGenerationGeometry(input, &geometry);
  NavAnnotationSet* set = nullptr;
  ReleaseLibraryReference(RunGeneration(input, *generator, geometry, &set));
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(set->items.empty()) << "no enabled entry: no analyzers";
  ReleaseLibraryReference(set);
  set = nullptr;

  auto& kind = input.descriptor.traversal.listE.entries.emplace_back();
  kind.record.enabled = true;
  auto& step = input.descriptor.traversal.listA.entries.emplace_back();
  step.record.enabled = true;
  step.record.slopeLimit = 89.0f;
  input.descriptor.traversal.ignoreKindRegions = true;
  ReleaseLibraryReference(RunGeneration(input, *generator, geometry, &set));
  ASSERT_NE(set, nullptr);
  ASSERT_GT(Enabled(set), 0);
  for (const NavAnnotation& a : set->items) EXPECT_EQ(a.userData & 0x80000000u, 0u);
  ReleaseLibraryReference(set);
  set = nullptr;

  input.descriptor.traversal.ignoreKindRegions = false;  // no region shapes: all disabled
  ReleaseLibraryReference(RunGeneration(input, *generator, geometry, &set));
  EXPECT_GT(set->items.size(), 0u);
  EXPECT_EQ(Enabled(set), 0);
  ReleaseLibraryReference(set);
  set = nullptr;

  input.descriptor.traversal.ignoreKindRegions = true;  // a plain shape marks what it touches
  NavGeometryEntry plain = Box("mark", {-1, -1, -1}, {5, 3, 3});
  navbuild_test::Bound(&plain);
  input.categories[8].push_back(plain);
  ReleaseLibraryReference(RunGeneration(input, *generator, geometry, &set));
  ASSERT_GT(Enabled(set), 0);
  for (const NavAnnotation& a : set->items) {
    if (a.disabled != -1) {
      EXPECT_NE(a.userData & 0x80000000u, 0u);
    }
  }
  // Anchors of enabled annotations whose entry has the anchor flag.
  const int32_t anchors = Enabled(set);
  AddAnnotationAnchors(input, &set, generator);
  EXPECT_EQ(set, nullptr);
  EXPECT_EQ(static_cast<int32_t>(generator->anchors.size()), anchors);
  ReleaseLibraryReference(generator);
}

// A disabled entry makes no analyzer but keeps its place: the annotations of
// the enabled entry after it carry that entry's position in its list.
TEST(NavGenerationTest, DisabledEntriesKeepTheirPositions) {
  NavBuildInput input = Ledge();
  NavGeneratorInput* generator = CreateGeneratorInput();
  NavGenerationGeometry geometry;
  BuildGenerationGeometry(input, &geometry);
  NavTraversalSettings& t = input.descriptor.traversal;
  t.listE.entries.resize(2);
  t.listE.entries[1].record.enabled = true;
  t.listA.entries.resize(3);
  t.listA.entries[2].record.enabled = true;
  t.listA.entries[2].record.slopeLimit = 89.0f;
  t.ignoreKindRegions = true;
  NavAnnotationSet* set = nullptr;
  ReleaseLibraryReference(RunGeneration(input, *generator, geometry, &set));
  ASSERT_NE(set, nullptr);
  ASSERT_FALSE(set->items.empty());
  for (const NavAnnotation& a : set->items) {
    const uint32_t entry = a.userData & 0xffffffu;
    if (a.kind == 2) {
      EXPECT_EQ(entry, 2u);
    } else {
      EXPECT_EQ(a.kind, 3u);
      EXPECT_EQ(entry, 1u);
    }
  }
  ReleaseLibraryReference(set);
  ReleaseLibraryReference(generator);
}

// Annotation marks from the settings entries, on hand-made annotations: the
// gap test of kind 0, the value and slope tests of kinds 2 and 5, kinds
// kept and refused, and the anchors only enabled annotations of an entry
// with the anchor flag give.
TEST(NavGenerationTest, KindFilterAndAnchorsFollowTheSettingsEntries) {
  NavBuildInput input = Ledge();
  NavTraversalSettings& t = input.descriptor.traversal;
  t.radius = 0.5f;
  t.listF.entries.resize(2);
  t.listF.entries[0].record.gapWidth = 0.0f;  // no gap test
  t.listF.entries[1].record.gapWidth = 1.0f;  // gaps over 2 x 0.5 + 1
  t.listA.entries.resize(1);
  t.listA.entries[0].record.slopeLimit = 30.0f;
  t.listE.entries.resize(2);
  t.listE.entries[1].record.headFlag = false;

  auto annotation = [](uint32_t kind, uint32_t entry, float farX, float riseA, bool value) {
    NavAnnotation a;
    const float x[4] = {0, 0, farX, farX}, y[4] = {0, riseA, 0, 0}, z[4] = {0, 1, 1, 0};
    std::copy(std::begin(x), std::end(x), a.x);
    std::copy(std::begin(y), std::end(y), a.y);
    std::copy(std::begin(z), std::end(z), a.z);
    a.userKey = SettingsKeyBase | 7u;
    a.kind = kind;
    a.userData = entry;
    a.hasValue = value ? 1 : 0;
    return a;
  };
  struct Case {
    const char* what;
    NavAnnotation a;
    bool enabled;
  } cases[] = {
      {"kind 0 without a gap width", annotation(0, 0, 0.1f, 0, false), true},
      {"kind 0 across a wide gap", annotation(0, 1, 3.0f, 0, false), true},
      {"kind 0 across a narrow gap", annotation(0, 1, 1.5f, 0, false), false},
      {"kind 2 without a library value", annotation(2, 0, 3.0f, 0, false), false},
      {"kind 2, flat edges", annotation(2, 0, 3.0f, 0, true), true},
      {"kind 2, edge A steeper than the limit", annotation(2, 0, 3.0f, 1.0f, true), false},
      {"kind 3", annotation(3, 0, 3.0f, 0, false), true},
      {"kind 3 of an entry past its list", annotation(3, 5, 3.0f, 0, false), false},
      {"kind code 6", annotation(6, 0, 3.0f, 0, false), false},
  };
  auto* set = new NavAnnotationSet();
  for (const Case& c : cases) set->items.push_back(c.a);
  NavAnnotation foreign = annotation(6, 0, 3.0f, 0, false);
  foreign.userKey = 0x12345u;  // not from the settings: left alone
  set->items.push_back(foreign);
  FilterAnnotationsByKind(input, nullptr, set);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(set->items[i].disabled != -1, cases[i].enabled) << cases[i].what;
  EXPECT_NE(set->items.back().disabled, -1) << "foreign key";

  // Anchors: the enabled kind-3 annotation of entry 0 gives one at the
  // centres of its edges; entry 1's has no anchor flag; disabled ones none.
  set->items.clear();
  set->items.push_back(annotation(3, 0, 3.0f, 0, false));
  set->items.push_back(annotation(3, 1, 3.0f, 0, false));
  NavAnnotation off = annotation(3, 0, 3.0f, 0, false);
  off.disabled = -1;
  set->items.push_back(off);
  NavGeneratorInput* generator = CreateGeneratorInput();
  AddAnnotationAnchors(input, &set, generator);
  EXPECT_EQ(set, nullptr);
  ASSERT_EQ(generator->anchors.size(), 1u);
  EXPECT_FLOAT_EQ(generator->anchors[0].a.z, 0.5f);
  EXPECT_FLOAT_EQ(generator->anchors[0].b.x, 3.0f);
  ReleaseLibraryReference(generator);
}

// The rising (kind 1) and falling (kind 4) filters on a low floor 2 wide
// and a high floor 4 wide beyond a small gap: the heights of the two edges
// must rise (or fall) from A to B, a rising edge must not be steeper than
// its limit, and the move of the entry's radius less the agent's from the
// centre of the upper edge (B when rising, A when falling) into the high
// floor must stay on the mesh. Asked from the lower edge, the same move
// would leave the narrow floor.
TEST(NavGenerationTest, RisingAndFallingFiltersMoveFromTheUpperEdge) {
  NavBuildInput input = Input({{NavGeometryCategory::Mesh, Grid("low", 2, 1.0f)},
                               {NavGeometryCategory::Mesh, Grid("high", 4, 1.0f, 2.2f, 0.0f, 1.0f)}});
  NavTraversalSettings& t = input.descriptor.traversal;
  t.radius = 0.5f;
  t.listC.entries.resize(3);
  t.listC.entries[0].record.kindParam1 = 4.3f;  // a move of 3.8: on the high floor
  t.listC.entries[1].record.kindParam1 = 4.6f;  // 4.1: past it
  t.listC.entries[2].record.kindParam1 = 4.3f;
  t.listC.entries[2].record.slopeLimit = 50.0f;
  t.listD.entries.resize(2);
  t.listD.entries[0].record.fallRadius = 4.3f;
  t.listD.entries[1].record.fallRadius = 4.6f;
  NavMeshData* mesh = Generate(input);
  NavLibraryWorld* graph = CreateSearchGraph(mesh);

  const Float3 lowA{2, 0, 0.5f}, lowB{2, 0, 1.5f};      // run +z: the move goes -x
  const Float3 highA{2.2f, 1, 1.5f}, highB{2.2f, 1, 0.5f};  // run -z: the move goes +x
  auto annotation = [](uint32_t kind, uint32_t entry, Float3 p0, Float3 p1, Float3 p2, Float3 p3) {
    NavAnnotation a;
    const Float3 p[4] = {p0, p1, p2, p3};
    for (int i = 0; i < 4; ++i) a.x[i] = p[i].x, a.y[i] = p[i].y, a.z[i] = p[i].z;
    a.userKey = SettingsKeyBase;
    a.kind = kind;
    a.userData = entry;
    return a;
  };
  // Corners a little above the high floor: edges of about 42 and 46 degrees
  // (a rise of 0.9 or 1.05 over 1), and heights that break the order alone.
  const Float3 steep{2, 0.9f, 1.5f}, aboveA{2, 1.05f, 0.5f}, aboveB{2, 1.05f, 1.5f};
  struct Case {
    const char* what;
    NavAnnotation a;
    bool enabled;
  } cases[] = {
      {"rising onto the high floor", annotation(1, 0, lowA, lowB, highA, highB), true},
      {"rising, the move leaves the high floor", annotation(1, 1, lowA, lowB, highA, highB), false},
      {"rising, edge A steeper than 30 degrees", annotation(1, 0, lowA, steep, highA, highB), false},
      {"rising, edge A within 50 degrees", annotation(1, 2, lowA, steep, highA, highB), true},
      {"rising, A's start above B's start", annotation(1, 2, aboveA, lowB, highA, highB), false},
      {"rising, A's end above B's end", annotation(1, 2, lowA, aboveB, highA, highB), false},
      {"falling from the high floor", annotation(4, 0, highA, highB, lowA, lowB), true},
      {"falling, the move leaves the high floor", annotation(4, 1, highA, highB, lowA, lowB), false},
      {"falling, B's start above A's start", annotation(4, 0, highA, highB, aboveA, lowB), false},
      {"falling, B's end above A's end", annotation(4, 0, highA, highB, lowA, aboveB), false},
  };
  auto* set = new NavAnnotationSet();
  for (const Case& c : cases) set->items.push_back(c.a);
  FilterAnnotationsByKind(input, graph, set);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(set->items[i].disabled != -1, cases[i].enabled) << cases[i].what;
  ReleaseLibraryReference(set);
  ReleaseLibraryReference(graph);
  ReleaseLibraryReference(mesh);
}

// Region marks of a kind-3 annotation with its points at x 0 and 3, z 0
// and 1: it needs all four points inside the kind's A shapes (their masks
// ORed), loses to a B shape of its kind touching any point, and a plain
// shape touching it sets bit 31.
TEST(NavGenerationTest, RegionFilterMasksByKindAndShape) {
  using C = NavGeometryCategory;
  auto box = [](C category, Float3 lo, Float3 hi, int32_t value) {
    NavGeometryEntry e = Box("region", lo, hi);
    e.value = value;
    return std::pair<C, NavGeometryEntry>{category, e};
  };
  const auto all = box(C::FilterShapeA, {-1, -1, -1}, {4, 1, 2}, 3);
  struct Case {
    const char* what;
    std::vector<std::pair<C, NavGeometryEntry>> regions;
    bool enabled;
    bool marked;
  } cases[] = {
      {"A of its kind", {all}, true, false},
      {"A of any kind", {box(C::FilterShapeA, {-1, -1, -1}, {4, 1, 2}, -1)}, true, false},
      {"A of another kind", {box(C::FilterShapeA, {-1, -1, -1}, {4, 1, 2}, 2)}, false, false},
      {"A over two points", {box(C::FilterShapeA, {-1, -1, -1}, {1, 1, 2}, 3)}, false, false},
      {"two A halves", {box(C::FilterShapeA, {-1, -1, -1}, {1, 1, 2}, 3), box(C::FilterShapeA, {2, -1, -1}, {4, 1, 2}, -1)}, true, false},
      {"a flat A beside", {box(C::FilterShapeA, {-1, 0, -1}, {4, 0, 2}, 3), all}, true, false},
      {"B of its kind at one point", {all, box(C::FilterShapeB, {2.5f, -1, -0.5f}, {3.5f, 1, 0.5f}, 3)}, false, false},
      {"B of another kind", {all, box(C::FilterShapeB, {2.5f, -1, -0.5f}, {3.5f, 1, 0.5f}, 4)}, true, false},
      {"plain at one point", {all, box(C::FilterShapePlain, {2.5f, -1, -0.5f}, {3.5f, 1, 0.5f}, 0)}, true, true},
  };
  for (const Case& c : cases) {
    NavBuildInput input = Input(c.regions);
    auto* set = new NavAnnotationSet();
    NavAnnotation a;
    const float x[4] = {0, 0, 3, 3}, z[4] = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i) a.x[i] = x[i], a.y[i] = 0.0f, a.z[i] = z[i];
    a.userKey = SettingsKeyBase;
    a.kind = 3;
    set->items.push_back(a);
    FilterAnnotationsByRegions(input, nullptr, set);
    EXPECT_EQ(set->items[0].disabled != -1, c.enabled) << c.what;
    EXPECT_EQ((set->items[0].userData & 0x80000000u) != 0, c.marked) << c.what;
    ReleaseLibraryReference(set);
  }
}

TEST(NavGenerationTest, LinksAndTheNewElementGuard) {
  NavMeshData* mesh = Generate(Input({{NavGeometryCategory::Mesh, Grid("g", 4, 1.0f)}}));
  for (int32_t stride : {1, 3}) {
    NavLibraryWorld* graph = CreateSearchGraph(mesh);
    NavMeshLayer* layer = GetSection(graph, 0);
    if (stride == 3) {
      layer->faceUserData.Reserve(layer->baseFaceCount * 3, 4);
      layer->faceUserData.count = layer->baseFaceCount * 3;
      layer->faceUserStride = 3;
    }
    NavLink link;
    const float points[4][3] = {{0.5f, 0, 0.5f}, {1.5f, 0, 0.5f}, {3.5f, 0, 3.5f}, {2.5f, 0, 3.5f}};
    std::memcpy(link.worldPoints, points, sizeof(points));
    std::vector<NavLinkEdgeRecord> edges;
    const int32_t before = layer->FaceCount();
    AddNavLinkToMesh(link, nullptr, graph, nullptr, 7, &edges);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0].words[4], 7u);
    EXPECT_EQ(edges[0].words[0], 3u) << "default option bits";
    EXPECT_EQ(edges[0].words[1], 1u);
    ASSERT_EQ(layer->FaceCount(), before + 2);
    const uint32_t* words = FaceData(layer, before);
    EXPECT_EQ(words[0], 7u);
    if (stride == 3) {
      EXPECT_EQ(words[1], 0u);
      EXPECT_EQ(words[2], 0u);
    }
    AppendNavLinkEdges(&edges, nullptr, 0);
    EXPECT_EQ(edges.size(), 2u);
    ReleaseLibraryReference(graph);
  }
  ReleaseLibraryReference(mesh);
}

TEST(NavBuildTest, BuildsStoresAndReuses) {
  NavBuildInput empty = Input({});
  NavBuildResult none;
  NavBuildDigest digest;
  MakeNavBuildDigest(&digest, empty);
  auto progress = [](const LogCapture& log) {
    std::vector<LogEntry> found;
    for (const LogEntry& e : log.Entries())
      if (e.category == "navbuild" && e.message.rfind("navigation build", 0) == 0) found.push_back(e);
    return found;
  };
  const uint32_t limit = GetLogLevelLimit();
  SetLogLevelLimit(2);  // the progress messages are level 2
  {
    LogCapture log;
    BuildNavMesh(empty, digest, &none);
    EXPECT_EQ(none.state, 0);
    EXPECT_TRUE(none.meshData.empty() && none.digest.entries.empty());
    EXPECT_TRUE(progress(log).empty()) << "nothing to build: no progress message";
  }
  NavBuildInput eight;
  eight.categories.resize(8);
  eight.categories[0].push_back(Grid("g", 1, 1.0f));
  BuildNavMesh(eight, digest, &none);
  EXPECT_EQ(none.state, 0) << "not nine categories";

  NavBuildInput input = Ledge();
  input.descriptor.auxiliaryData.enabled = false;
  MakeNavBuildDigest(&digest, input);
  NavBuildResult result;
  {
    LogCapture log;
    BuildNavMesh(input, digest, &result);
    const std::vector<LogEntry> steps = progress(log);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().level, 2u);
    EXPECT_NE(steps.front().text.find("45"), std::string::npos) << "the first names the result version";
  }
  SetLogLevelLimit(limit);
  EXPECT_EQ(result.state, 1);
  EXPECT_FALSE(result.meshData.empty());
  EXPECT_TRUE(result.annotationData.empty());
  EXPECT_TRUE(result.auxiliaryData.empty() && result.samplePoints.empty() && result.visibility.empty());
  NavBuildDigest again;
  MakeNavBuildDigest(&again, input);
  EXPECT_TRUE(NavBuildDigestsMatch(result.digest, again));
  NavMeshData* mesh = LoadMesh(result.meshData.data(), result.meshData.size());
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->layers[0]->FaceUserWord(0) & 2u, 2u) << "no seeds: reachable";
  ReleaseLibraryReference(mesh);

  // The build keeps its generator's settings as the physics runtime's
  // serializer writes them: the class's name and version first.
  const phx::MiddlewareClassDescriptor* described = middleware::NavigationBuildDescriptor();
  ASSERT_NE(described, nullptr);
  const std::string_view className(described->name);
  ASSERT_GT(result.settingsData.size(), 2 + className.size() + 4);
  uint16_t nameLength = 0;
  std::memcpy(&nameLength, result.settingsData.data(), 2);
  EXPECT_EQ(nameLength, className.size());
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(result.settingsData.data()) + 2, nameLength), className);
  uint32_t version = 0;
  std::memcpy(&version, result.settingsData.data() + 2 + nameLength, 4);
  EXPECT_EQ(version, described->version);

  input.descriptor.auxiliaryData.enabled = true;
  NavBuildResult withAux;
  BuildNavMesh(input, digest, &withAux);
  EXPECT_EQ(withAux.settingsData, result.settingsData) << "the same settings give the same bytes";
  EXPECT_FALSE(withAux.auxiliaryData.empty());
  NavAuxiliaryData* aux = LoadAuxiliaryData(withAux.auxiliaryData.data(), withAux.auxiliaryData.size());
  ASSERT_NE(aux, nullptr);
  EXPECT_EQ(aux->parameter, input.descriptor.auxiliaryData.parameter);
  ReleaseLibraryReference(aux);
}

// Lines blocked when they cross x = `wall` (a test's own world).
bool WallBlocks(void* context, const Float3& a, const Float3& b, const NavLineFilter&) {
  const float wall = *static_cast<const float*>(context);
  return (a.x - wall) * (b.x - wall) < 0.0f;
}

// A 4 x 4 floor whose every sample lies within the table's distances.
NavBuildInput SmallVisibilityFloor() {
  NavBuildInput input = Input({{NavGeometryCategory::Mesh, Grid("g", 4, 1.0f)}});
  NavVisibilitySettings& v = input.descriptor.visibility;
  v.enabled = true;
  v.edgeSpacing = 1.0f;
  v.maxDistance = 100.0f;
  v.minDistance = 0.01f;
  return input;
}

TEST(NavVisibilityTest, VisibleHiddenAndCells) {
  const NavBuildInput input = SmallVisibilityFloor();
  NavMeshData* mesh = Generate(input);
  float wall = 2.0f;
  struct Case {
    bool rays;
    NavLineTester lines;
    bool anyHiddenExpected;
  } cases[] = {
      {true, {&WallBlocks, &wall}, true},
      {false, {&WallBlocks, &wall}, true},
      {true, {}, true},
  };
  for (const Case& c : cases) {
    VisibilityRayTests = c.rays;
    std::vector<Float3> points;
    std::vector<NavVisibilityRecord> records;
    BuildVisibilityTable(input, mesh, {}, nullptr, &points, &records, c.lines);
    ASSERT_EQ(records.size(), 32u);
    ASSERT_GT(points.size(), 0u);
    size_t visible = 0, hidden = 0;
    for (const NavVisibilityRecord& r : records) {
      visible += r.visibleSamples.size();
      hidden += r.hiddenSamples.size();
      EXPECT_LE(r.pathCells.size(), r.hiddenSamples.size());
      for (const NavVisibilityCell& cell : r.pathCells) EXPECT_EQ(cell.hidden, 0) << "hidden path length -1";
    }
    EXPECT_EQ(visible + hidden, points.size() * records.size()) << "every sample within the distance is sorted";
    if (!c.rays || c.lines.test == nullptr) {
      // Only a face's own samples are seen.
      size_t own = 0;
      for (const NavVisibilityRecord& r : records) own += r.visibleSamples.size();
      EXPECT_EQ(own, points.size());
    } else {
      EXPECT_GT(visible, points.size());
      EXPECT_GT(hidden, 0u);
    }
  }
  VisibilityRayTests = true;
  ReleaseLibraryReference(mesh);
  EXPECT_EQ(ThreadMemoryContextCount(), 0) << "workers remove their contexts";
}

// A face's hidden samples pair one to one with its cells, those without a
// cell after them. On the flat square every walk runs straight from the
// sample to the face centre, so a cell holds that distance and the heading
// of the sample seen from the centre, and only samples farther than the
// longest walk have none. Samples past the farthest distance are in
// neither list; without path records every hidden sample has an empty cell.
TEST(NavVisibilityTest, HiddenSamplesPairWithTheirCells) {
  NavBuildInput input = SmallVisibilityFloor();
  NavVisibilitySettings& v = input.descriptor.visibility;
  v.edgeInset = 0.25f;
  v.maxDistance = 3.0f;
  v.maxPathLength = 2.0f;
  NavMeshData* mesh = Generate(input);
  const NavMeshLayer& layer = *mesh->layers[0];
  float wall = 2.0f;
  for (const bool paths : {true, false}) {
    VisibilityPathTests = paths;
    std::vector<Float3> points;
    std::vector<NavVisibilityRecord> records;
    BuildVisibilityTable(input, mesh, {}, nullptr, &points, &records, {&WallBlocks, &wall});
    VisibilityPathTests = true;
    ASSERT_EQ(records.size(), static_cast<size_t>(layer.baseFaceCount));
    size_t cells = 0, withoutCell = 0, skipped = 0;
    for (size_t f = 0; f < records.size(); ++f) {
      const NavVisibilityRecord& r = records[f];
      Vector4 centre4;
      GetFaceCentre(layer, static_cast<uint32_t>(f), &centre4);
      const Float3 c{centre4.x, centre4.y, centre4.z};
      auto distance = [&](uint16_t s) { return Length(points[s] - c); };
      std::vector<int> listed(points.size(), 0);
      for (uint16_t s : r.visibleSamples) ++listed[s];
      for (uint16_t s : r.hiddenSamples) ++listed[s];
      for (size_t s = 0; s < points.size(); ++s) {
        const bool near = distance(static_cast<uint16_t>(s)) <= v.maxDistance;
        ASSERT_EQ(listed[s], near ? 1 : 0) << "face " << f << " sample " << s;
        skipped += near ? 0 : 1;
      }
      ASSERT_LE(r.pathCells.size(), r.hiddenSamples.size());
      if (!paths) {
        ASSERT_EQ(r.pathCells.size(), r.hiddenSamples.size()) << "face " << f;
      }
      for (size_t i = 0; i < r.hiddenSamples.size(); ++i) {
        const uint16_t s = r.hiddenSamples[i];
        if (i >= r.pathCells.size()) {
          EXPECT_GT(distance(s), v.maxPathLength) << "a sample within walking reach has a cell";
          ++withoutCell;
          continue;
        }
        const NavVisibilityCell& cell = r.pathCells[i];
        EXPECT_EQ(cell.face, f);
        EXPECT_EQ(cell.hidden, 0);
        ++cells;
        if (!paths) {
          EXPECT_EQ(cell.pathLength, 0.0f);
          EXPECT_EQ(cell.approachAngle, 0.0f);
          continue;
        }
        EXPECT_NEAR(cell.pathLength, distance(s), 1e-3f) << "face " << f << " sample " << s;
        EXPECT_NEAR(cell.approachAngle, HeadingAngle({0, 0, 1}, points[s] - c), 1e-3f)
            << "face " << f << " sample " << s;
      }
    }
    EXPECT_GT(skipped, 0u);
    EXPECT_GT(cells, 0u);
    if (paths) {
      EXPECT_GT(withoutCell, 0u);
    }
  }
  ReleaseLibraryReference(mesh);
}

// Without ray tests a face sees exactly its own samples and those nearer to
// its centre than the least distance; every other sample within reach is
// hidden.
TEST(NavVisibilityTest, WithoutRayTestsOnlyOwnAndNearSamplesAreSeen) {
  NavBuildInput input = SmallVisibilityFloor();
  input.descriptor.visibility.minDistance = 2.0f;
  NavMeshData* mesh = Generate(input);
  NavLibraryWorld* graph = CreateSearchGraph(mesh);
  const NavMeshLayer& layer = *GetSection(graph, 0);
  std::vector<NavVisibilitySample> samples;
  CollectVisibilitySamples(input, graph, &samples);
  VisibilityRayTests = false;
  std::vector<NavVisibilityRecord> records;
  float wall = 100.0f;  // nothing blocks: only the switch keeps the casts off
  RunVisibilityJob(input, graph, samples, {&WallBlocks, &wall}, &records);
  VisibilityRayTests = true;
  ASSERT_EQ(records.size(), static_cast<size_t>(layer.baseFaceCount));
  size_t nearOthers = 0;
  for (size_t f = 0; f < records.size(); ++f) {
    Vector4 c4;
    GetFaceCentre(layer, static_cast<uint32_t>(f), &c4);
    const Float3 c{c4.x, c4.y, c4.z};
    std::vector<uint16_t> seen;
    for (size_t s = 0; s < samples.size(); ++s) {
      const bool own = IdIndex(static_cast<uint32_t>(samples[s].face)) == f;
      const bool near = LengthSquared(samples[s].position - c) < 2.0f * 2.0f;
      if (own || near) seen.push_back(static_cast<uint16_t>(s));
      nearOthers += !own && near;
    }
    std::vector<uint16_t> visible = records[f].visibleSamples;
    std::sort(visible.begin(), visible.end());
    EXPECT_EQ(visible, seen) << "face " << f;
    EXPECT_EQ(records[f].visibleSamples.size() + records[f].hiddenSamples.size(), samples.size());
  }
  EXPECT_GT(nearOthers, 0u);
  ReleaseLibraryReference(graph);
  ReleaseLibraryReference(mesh);
}

// A face's probes: its centre, then each corner that starts an open edge,
// moved the inset towards the centre, all raised by the eye. The square's
// two triangles share a flagged diagonal, so each has two probed corners:
// the corner its diagonal starts from has none.
TEST(NavVisibilityTest, FaceProbesStartAtTheCentreAndTheOpenEdgesCorners) {
  NavMeshData* mesh = Generate(Input({{NavGeometryCategory::Mesh, Grid("g", 1, 2.0f)}}));
  const NavMeshLayer& layer = *mesh->layers[0];
  ASSERT_EQ(layer.baseFaceCount, 2);
  const Float3 eye{0.0f, 1.5f, 0.0f};
  for (int32_t f = 0; f < 2; ++f) {
    Vector4 c4;
    GetFaceCentre(layer, static_cast<uint32_t>(f), &c4);
    const Float3 c{c4.x, c4.y, c4.z};
    std::vector<Float3> probes;
    MakeFaceProbes(layer, f, c, eye, &probes);
    const NavFace& face = layer.Face(f);
    std::vector<Float3> corners;
    for (int32_t e = 0; e < face.edgeCount; ++e) {
      const NavEdge& edge = layer.Edge(face.firstEdge + e);
      if ((edge.flags & UserEdgeFlag) == 0) corners.push_back(layer.VertexWorld(edge.startVertex));
    }
    ASSERT_EQ(face.edgeCount, 3);
    ASSERT_EQ(corners.size(), 2u) << "the diagonal is flagged";
    ASSERT_EQ(probes.size(), 3u);
    EXPECT_NEAR(Length(probes[0] - (c + eye)), 0.0f, 1e-6f);
    for (size_t i = 0; i < corners.size(); ++i) {
      const Float3 p = probes[i + 1] - eye;
      EXPECT_NEAR(Length(p - corners[i]), 0.25f, 1e-5f) << "face " << f;
      EXPECT_NEAR(Length(c - p), Length(c - corners[i]) - 0.25f, 1e-5f) << "towards the centre";
    }
    // A corner at the centre itself gives no probe.
    MakeFaceProbes(layer, f, corners[0], eye, &probes);
    EXPECT_EQ(probes.size(), 2u);
  }
  ReleaseLibraryReference(mesh);
}

// Area samples lie on a grid of the shape's spacing (its weight), laid from
// the box's corner so that its lines fall on the multiples of the spacing
// counted from the box's centre; the points inside the shape are cast down
// onto the mesh. A box from 0.5 to 3.0 with spacing 1 takes the lines at
// 0.75, 1.75 and 2.75 (the grid's first line, at -0.25, lies outside).
TEST(NavVisibilityTest, AreaSamplesOnTheSpacingGridInsideTheShape) {
  NavGeometryEntry shape = Box("weighted", {0.5f, -1, 0.5f}, {3.0f, 1, 3.0f});
  shape.value = 100;  // spacing 1
  NavBuildInput input =
      Input({{NavGeometryCategory::Mesh, Grid("g", 4, 1.0f)}, {NavGeometryCategory::WeightedShape, shape}});
  input.descriptor.visibility.edgeSamplesEnabled = false;
  NavMeshData* mesh = Generate(input);
  NavLibraryWorld* graph = CreateSearchGraph(mesh);
  std::vector<NavVisibilitySample> samples;
  CollectVisibilitySamples(input, graph, &samples);
  const float lines[3] = {0.75f, 1.75f, 2.75f};
  ASSERT_EQ(samples.size(), 9u);
  for (size_t i = 0; i < samples.size(); ++i) {
    const Float3 want{lines[i % 3], 0.0f, lines[i / 3]};
    EXPECT_NEAR(samples[i].position.x, want.x, 1e-4f) << i;
    EXPECT_NEAR(samples[i].position.y, want.y, 1e-4f) << i;
    EXPECT_NEAR(samples[i].position.z, want.z, 1e-4f) << i;
    EXPECT_EQ(samples[i].face, FindFace(graph, {want.x, 0, want.z, 0}, {0.01f, 0.5f, 0.01f, 0})) << i;
  }
  ReleaseLibraryReference(graph);
  ReleaseLibraryReference(mesh);
}

// The table's byte tally: record headers, sample entries and cells with
// their sizes and the total, as a structured record or, with structured
// logging off, as the same direct line.
TEST(NavVisibilityTest, ByteTallyInBothLogForms) {
  const NavBuildInput input = SmallVisibilityFloor();
  NavMeshData* mesh = Generate(input);
  float wall = 2.0f;
  for (const bool structured : {true, false}) {
    SetLoggingEnabled(structured);
    LogCapture log;
    std::vector<Float3> points;
    std::vector<NavVisibilityRecord> records;
    BuildVisibilityTable(input, mesh, {}, nullptr, &points, &records, {&WallBlocks, &wall});
    SetLoggingEnabled(true);
    size_t entries = 0, cells = 0;
    for (const NavVisibilityRecord& r : records) {
      entries += r.visibleSamples.size() + r.hiddenSamples.size();
      cells += r.pathCells.size();
    }
    ASSERT_GT(cells, 0u);
    const std::string line = "visibility bytes: 12 x " + std::to_string(records.size()) + ", 2 x " +
                             std::to_string(entries) + ", 16 x " + std::to_string(cells) + ", total " +
                             std::to_string(12 * records.size() + 2 * entries + 16 * cells);
    EXPECT_TRUE(log.Contains(line)) << (structured ? "structured: " : "direct: ") << line;
  }
  ReleaseLibraryReference(mesh);
}

// The hidden walk's step is the build document's: one far finer than the
// path (a float minus it is unchanged) must still end the walk, as a coarse
// one would, and mark the walks behind the wall hidden.
TEST(NavVisibilityTest, AHiddenWalkWithAStepFinerThanItsPathEnds) {
  NavBuildInput input = SmallVisibilityFloor();
  NavVisibilitySettings& v = input.descriptor.visibility;
  v.maxPathLength = 40.0f;
  v.hiddenPathLength = 0.5f;
  v.hiddenPathStep = 1e-30f;
  NavMeshData* mesh = Generate(input);
  float wall = 2.0f;
  std::vector<Float3> points;
  std::vector<NavVisibilityRecord> records;
  BuildVisibilityTable(input, mesh, {}, nullptr, &points, &records, {&WallBlocks, &wall});
  size_t hiddenWalks = 0;
  for (const NavVisibilityRecord& r : records)
    for (const NavVisibilityCell& cell : r.pathCells) hiddenWalks += cell.hidden;
  EXPECT_GT(hiddenWalks, 0u);
  ReleaseLibraryReference(mesh);
}

uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Two tables alike to the bit; the counts of hidden samples and of hidden
// walks of the first, so that a case can show it reached them.
void ExpectSameTable(const std::vector<Float3>& aPoints, const std::vector<NavVisibilityRecord>& a,
                     const std::vector<Float3>& bPoints, const std::vector<NavVisibilityRecord>& b, size_t* hidden,
                     size_t* hiddenPaths) {
  ASSERT_EQ(aPoints.size(), bPoints.size());
  for (size_t i = 0; i < aPoints.size(); ++i) {
    ASSERT_EQ(Bits(aPoints[i].x), Bits(bPoints[i].x));
    ASSERT_EQ(Bits(aPoints[i].y), Bits(bPoints[i].y));
    ASSERT_EQ(Bits(aPoints[i].z), Bits(bPoints[i].z));
  }
  ASSERT_EQ(a.size(), b.size());
  *hidden = *hiddenPaths = 0;
  for (size_t f = 0; f < a.size(); ++f) {
    ASSERT_EQ(a[f].visibleSamples, b[f].visibleSamples) << "face " << f;
    ASSERT_EQ(a[f].hiddenSamples, b[f].hiddenSamples) << "face " << f;
    ASSERT_EQ(a[f].pathCells.size(), b[f].pathCells.size()) << "face " << f;
    for (size_t c = 0; c < a[f].pathCells.size(); ++c) {
      const NavVisibilityCell &x = a[f].pathCells[c], &y = b[f].pathCells[c];
      ASSERT_EQ(x.face, y.face);
      ASSERT_EQ(Bits(x.pathLength), Bits(y.pathLength));
      ASSERT_EQ(Bits(x.approachAngle), Bits(y.approachAngle));
      ASSERT_EQ(x.hidden, y.hidden);
      *hiddenPaths += x.hidden;
    }
    *hidden += a[f].hiddenSamples.size();
  }
}

// The annotations and the links go into the table's own search graph as
// added elements: the table keeps one record per face of the mesh, the
// mesh itself is unchanged, and the annotation set's count is consumed.
TEST(NavVisibilityTest, AnnotationsAndLinksJoinTheGraphNotTheMesh) {
  const NavBuildInput input = SmallVisibilityFloor();
  NavMeshData* mesh = Generate(input);
  const int32_t faces = mesh->layers[0]->FaceCount();
  float wall = 2.0f;
  std::vector<Float3> plainPoints, points;
  std::vector<NavVisibilityRecord> plain, records;
  BuildVisibilityTable(input, mesh, {}, nullptr, &plainPoints, &plain, {&WallBlocks, &wall});

  auto* set = new NavAnnotationSet();
  NavAnnotation a;
  const float x[4] = {0.5f, 0.5f, 3.5f, 3.5f}, z[4] = {0.5f, 1.5f, 1.5f, 0.5f};
  for (int i = 0; i < 4; ++i) a.x[i] = x[i], a.y[i] = 0.0f, a.z[i] = z[i];
  a.userKey = SettingsKeyBase;
  set->items.push_back(a);
  a.disabled = -1;
  set->items.push_back(a);
  AddLibraryReference(set);  // the table consumes one
  std::vector<NavPlacedLink> links(1);
  const float linkPoints[4][3] = {{0.5f, 0, 0.5f}, {1.5f, 0, 0.5f}, {3.5f, 0, 3.5f}, {2.5f, 0, 3.5f}};
  std::memcpy(links[0].link.localPoints, linkPoints, sizeof(linkPoints));
  BuildVisibilityTable(input, mesh, links, set, &points, &records, {&WallBlocks, &wall});
  EXPECT_EQ(LibraryReferenceCount(set), 1u);
  EXPECT_EQ(mesh->layers[0]->FaceCount(), faces) << "the graph holds copies of the layers";
  ASSERT_EQ(records.size(), static_cast<size_t>(faces));
  size_t hidden = 0, hiddenPaths = 0;
  ExpectSameTable(plainPoints, plain, points, records, &hidden, &hiddenPaths);
  ReleaseLibraryReference(set);
  ReleaseLibraryReference(mesh);
}

// A floor of 1,458 faces with a wall of blocked lines across it; rings,
// path records, hidden walks and area samples all on.
NavBuildInput WalledFloor() {
  NavGeometryEntry shape = Box("weighted", {2, -1, 2}, {20, 1, 20});
  shape.value = 150;  // area samples 1.5 apart
  NavBuildInput input = Input({{NavGeometryCategory::Mesh, Grid("g", 27, 1.0f)}, {NavGeometryCategory::WeightedShape, shape}});
  NavVisibilitySettings& v = input.descriptor.visibility;
  v.enabled = true;
  v.edgeSamplesEnabled = true;
  v.edgeSpacing = 1.0f;
  v.maxDistance = 9.0f;
  v.minDistance = 0.5f;
  v.maxPathLength = 40.0f;
  v.ringHeight = 1.0f;
  v.ringRadius = 0.5f;
  v.hiddenPathLength = 2.0f;
  v.hiddenPathStep = 0.5f;
  return input;
}

// The table must not depend on how the faces were shared out: eight
// workers give the one worker's table exactly, every float to the bit.
TEST(NavVisibilityTest, EightThreadsGiveTheOneThreadTable) {
  const NavBuildInput input = WalledFloor();
  NavMeshData* mesh = Generate(input);
  float wall = 13.5f;
  auto build = [&](int32_t processors, std::vector<Float3>* points, std::vector<NavVisibilityRecord>* records) {
    SetProcessorCountOverride(processors);
    BuildVisibilityTable(input, mesh, {}, nullptr, points, records, {&WallBlocks, &wall});
    SetProcessorCountOverride(0);
  };
  std::vector<Float3> onePoints, eightPoints;
  std::vector<NavVisibilityRecord> one, eight;
  build(1, &onePoints, &one);
  build(8, &eightPoints, &eight);
  SetProcessorCountOverride(8);
  EXPECT_EQ(VisibilityThreadCount(static_cast<int32_t>(one.size())), 8) << "enough faces for eight workers";
  SetProcessorCountOverride(0);
  size_t hidden = 0, hiddenPaths = 0;
  ExpectSameTable(onePoints, one, eightPoints, eight, &hidden, &hiddenPaths);
  // The case must reach the parts that could differ: hidden samples with
  // and without a hidden walk to them.
  EXPECT_GT(hidden, 0u);
  EXPECT_GT(hiddenPaths, 0u);
  ReleaseLibraryReference(mesh);
}

// The search graph takes the generated mesh's search index over instead of
// building its own: the table must be the one a graph of a read-back copy
// (which builds its index anew) gives. A mesh moved after it was generated
// no longer fits its index, and its graph searches where it now lies.
TEST(NavVisibilityTest, GraphOfTheGeneratedMeshSearchesAsOneBuiltAnew) {
  const NavBuildInput input = WalledFloor();
  NavMeshData* mesh = Generate(input);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(SaveObject(mesh, NavSaveClass::Mesh, &bytes));
  NavMeshData* loaded = LoadMesh(bytes.data(), bytes.size());
  ASSERT_NE(loaded, nullptr);
  float wall = 13.5f;
  std::vector<Float3> aPoints, bPoints;
  std::vector<NavVisibilityRecord> a, b;
  BuildVisibilityTable(input, mesh, {}, nullptr, &aPoints, &a, {&WallBlocks, &wall});
  BuildVisibilityTable(input, loaded, {}, nullptr, &bPoints, &b, {&WallBlocks, &wall});
  size_t hidden = 0, hiddenPaths = 0;
  ExpectSameTable(aPoints, a, bPoints, b, &hidden, &hiddenPaths);
  EXPECT_GT(hiddenPaths, 0u);

  NavMeshLayer& layer = *mesh->layers[0];
  for (int32_t i = 0; i < layer.baseVertexCount; ++i) layer.vertices.At<Vector4>(i).x += 100.0f;
  NavLibraryWorld* graph = CreateSearchGraph(mesh);
  const Vector4 extents{0.5f, 1.0f, 0.5f, 0.0f};
  EXPECT_GE(FindFace(graph, {105.2f, 0.0f, 5.2f, 0.0f}, extents), 0) << "found where the faces lie now";
  EXPECT_LT(FindFace(graph, {5.2f, 0.0f, 5.2f, 0.0f}, extents), 0) << "not where they lay";
  ReleaseLibraryReference(graph);
  ReleaseLibraryReference(loaded);
  ReleaseLibraryReference(mesh);
}

TEST(NavVisibilityTest, SamplingStopsAtSixteenBitIndices) {
  NavBuildInput input = Input({{NavGeometryCategory::Mesh, Grid("g", 2, 8.0f)}});
  input.descriptor.visibility.edgeSpacing = 1.0e-4f;  // about 640,000 edge samples
  input.descriptor.visibility.edgeInset = 0.0f;
  NavMeshData* mesh = Generate(input);
  NavLibraryWorld* graph = CreateSearchGraph(mesh);
  LogCapture log;
  std::vector<NavVisibilitySample> samples;
  CollectVisibilitySamples(input, graph, &samples);
  EXPECT_EQ(samples.size(), 65536u);
  size_t warnings = 0;
  for (const LogEntry& e : log.Entries()) warnings += e.text.find("sampling stopped") != std::string::npos;
  EXPECT_EQ(warnings, 1u);
  // A spacing whose step count passes the integer range samples as finely
  // as the table holds, not at all.
  input.descriptor.visibility.edgeSpacing = 1.0e-30f;
  samples.clear();
  CollectVisibilitySamples(input, graph, &samples);
  EXPECT_EQ(samples.size(), 65536u);
  ReleaseLibraryReference(graph);
  ReleaseLibraryReference(mesh);
}

// The physics world's line test: the sight lines pass by the bodies of
// system group 0x100 and meet only layer 0 (and flagged bodies), the lines
// of a hidden walk pass by group 0x180 and meet every layer.
TEST(NavVisibilityTest, PhysicsLinesFilterBySystemGroupAndLayer) {
  struct Case {
    const char* what;
    uint32_t filterWord;
    uint32_t queryFlags;
    bool sightBlocked;
    bool walkBlocked;
  } cases[] = {
      {"plain wall", 0, 0, true, true},
      {"group 0x100", 0x100u << 16, 0, false, true},
      {"group 0x180", 0x180u << 16, 0, true, false},
      {"layer 3", 3, 0, false, true},
      {"layer 3, static-geometry flag", 3, 0x2000, true, true},
  };
  for (const Case& c : cases) {
    phx::World world(phx::WorldDesc{}, phx::WorldVersion);
    phx::QueryWorld query(&world);
    phx::Body* wall = phx::AddStaticBox(&world, {5, 1, 0}, {0.5f, 2, 2});
    wall->filterWord = c.filterWord;
    wall->queryFlags = c.queryFlags;
    const NavLineTester lines = PhysicsLineTester(&query);
    ASSERT_NE(lines.test, nullptr);
    EXPECT_EQ(lines.test(lines.context, {0, 1, 0}, {10, 1, 0}, NavSightLineFilter), c.sightBlocked) << c.what;
    EXPECT_EQ(lines.test(lines.context, {0, 1, 0}, {10, 1, 0}, NavWalkLineFilter), c.walkBlocked) << c.what;
    EXPECT_FALSE(lines.test(lines.context, {0, 1, 5}, {10, 1, 5}, NavWalkLineFilter)) << "beside the wall";
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  }
  EXPECT_EQ(PhysicsLineTester(nullptr).test, nullptr);
}

TEST(NavVisibilityTest, ThreadCountsAndRings) {
  SetProcessorCountOverride(8);
  EXPECT_EQ(VisibilityThreadCount(199), 1);
  EXPECT_EQ(VisibilityThreadCount(2000), 8);
  EXPECT_EQ(VisibilityThreadCount(450), 3);
  SetProcessorCountOverride(0);
  std::vector<Float3> offsets;
  MakeRingOffsets(2.0f, 1.0f, &offsets);
  EXPECT_EQ(offsets.size(), 9u);
  EXPECT_NEAR(offsets[0].x, 1.0f, 1e-6f);
  EXPECT_NEAR(offsets[0].y, 1.0f, 1e-6f);
  EXPECT_NEAR(offsets[2].y, -1.0f, 1e-6f);
  const std::vector<Float3> path = {{0, 0, 0}, {10, 0, 0}};
  float wall = 5.0f;
  EXPECT_FALSE(IsPathHidden(path, 10.0f, {0, 0, 0}, {0, 1, 0}, -1.0f, 1.0f, {&WallBlocks, &wall}));
  float none = 100.0f;
  EXPECT_FALSE(IsPathHidden(path, 10.0f, {20, 0, 0}, {0, 1, 0}, 5.0f, 1.0f, {&WallBlocks, &none}));
  float near = 0.5f;  // every line from behind the wall is blocked
  EXPECT_TRUE(IsPathHidden(path, 10.0f, {-1, 0, 0}, {0, 1, 0}, 5.0f, 1.0f, {&WallBlocks, &near}));
}

}  // namespace
}  // namespace engine
