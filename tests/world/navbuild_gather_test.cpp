/*
 * Checks how scene objects and caller items become the nine category lists of a NavBuildInput:
 * which list an object goes into, what is copied from it, and which entries are culled afterwards.
 * The tests mostly fill a small scene by hand, run GatherNavGeometry on it and look at the lists
 * or the captured log. One builds the scene view from engine scene nodes first, and the last
 * hashes the result for a large mixed scene. A scene holds raw pointers, so the builders that own
 * its objects and meshes have to outlive each gather.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "engine/log_capture.h"
#include "tests/world/navbuild_fixture.h"
#include "world/navbuild/nav_geometry.h"

namespace engine {
namespace {

// A scene of objects, each with a one-triangle mesh of its own resource.
struct SceneBuilder {
  NavScene scene;
  // Owned through unique_ptr so that the raw pointers put into `scene` stay good when these
  // vectors grow.
  std::vector<std::unique_ptr<NavSceneObject>> objects;
  std::vector<std::unique_ptr<NavSceneMesh>> meshes;

  // Appends an object whose mesh is one triangle reaching one unit from `at` along x and z. The
  // returned pointer lasts as long as the builder, so a test can still adjust the object before it
  // gathers.
  NavSceneObject* Add(const char* name, const char* properties, Float3 at = {0, 0, 0}, bool usable = true) {
    auto mesh = std::make_unique<NavSceneMesh>();
    mesh->usable = usable;
    NavSceneMeshPart part;
    part.vertices = {at, {at.x + 1, at.y, at.z}, {at.x, at.y, at.z + 1}};
    part.triangles = {0, 1, 2};
    mesh->parts.push_back(part);
    auto object = std::make_unique<NavSceneObject>();
    object->name = EngineString(name);
    object->properties = EngineString(properties);
    object->hasMesh = true;
    object->meshResource = static_cast<int32_t>(scene.resources.size());
    object->partCount = 1;
    scene.resources.push_back(mesh.get());
    scene.objects.push_back(object.get());
    meshes.push_back(std::move(mesh));
    objects.push_back(std::move(object));
    return objects.back().get();
  }

  NavBuildInput Gather(const std::vector<NavGeometryItem>& additions = {},
                       const std::vector<NavGeometryItem>& replacements = {},
                       const NavBuildSettings& settings = {}) {
    NavBuildInput input;
    GatherNavGeometry(&input, scene, {}, additions, replacements, settings);
    return input;
  }
};

TEST(NavGatherTest, ClassificationRulesInOrder) {
  struct Case {
    const char* properties;
    uint32_t flags1;
    // Tested against the layer mask 1 passed in the loop below, so 1 means an excluded layer and 0
    // an allowed one.
    uint64_t layers;
    // Decides for objects that carry no deciding key: empty properties give category 0 when this
    // is set and -1 when it is not.
    bool untagged;
    int32_t category;
  } cases[] = {
      {"includeVolume;walkable", 0, 0, true, 3},  // the first rule wins
      {"convexShape;seed", 0, 0, true, 4},
      {"convexObject;navType", 0, 0, true, 2},
      {"convexObjectAlt", 0, 0, false, -1},  // without navType it falls through
      {"seed", 0, 0, true, 1},
      {"weightedArea", 0, 0, true, 5},
      {"connectionFilter", 0, 0, true, 6},  // no number: the primary filter
      {"connectionFilter;number=primary", 0, 0, true, 6},
      {"connectionFilter;number=other", 0, 0, true, 7},
      {"plainFilterVolume", 4, 0, true, 8},  // flag bit 2 does not stop rules 1 to 8
      {"walkableForced", 4, 0, true, -1},
      {"walkable", 0, 1, false, 0},  // excluded layer, but walkable
      {"walkableForced;excluded", 0, 0, false, 0},
      {"excluded", 0, 0, true, -1},
      {"", 0, 1, true, -1},  // excluded layer
      {"", 8, 0, true, -1},
      {"notWalkable", 0, 0, true, -1},
      {"", 0, 0, true, 0},
      {"", 0, 0, false, -1},
  };
  for (const Case& c : cases) {
    NavSceneObject object;
    object.properties = EngineString(c.properties);
    object.flags1 = c.flags1;
    object.layers = c.layers;
    const NodeProperties properties(c.properties);
    EXPECT_EQ(ClassifyNavObject(object, properties, c.untagged, 1), c.category) << c.properties;
  }
  NavSceneObject layered;
  // This bit alone keeps out an object that would otherwise be category 0, as the case with empty
  // properties and `untagged` set shows.
  layered.flags2 = 0x40000;
  EXPECT_EQ(ClassifyNavObject(layered, NodeProperties(""), true, 0), -1);

  // The walkable test alone asks only the walkability rules: category keys
  // do not answer it.
  const struct {
    const char* properties;
    uint32_t flags1;
    bool untagged;
    bool walkable;
  } walkable[] = {
      {"includeVolume;walkable", 0, false, true},
      {"seed", 0, true, true},
      {"seed", 0, false, false},
      {"plainFilterVolume;walkableForced", 4, true, false},
      {"excluded;walkableForced", 0, false, true},
  };
  for (const auto& w : walkable) {
    NavSceneObject object;
    object.properties = EngineString(w.properties);
    object.flags1 = w.flags1;
    // The layer mask is 0, so layers play no part here. `seed` with `untagged` set is walkable,
    // although ClassifyNavObject puts the same object into category 1.
    EXPECT_EQ(IsWalkableNavObject(object, NodeProperties(w.properties), w.untagged, 0), w.walkable) << w.properties;
  }
}

TEST(NavGatherTest, TypeMasks) {
  EXPECT_EQ(NavTypeMaskFromName(NavTypeNameA), 1u);
  EXPECT_EQ(NavTypeMaskFromName(NavTypeNameB), 4u);
  EXPECT_EQ(NavTypeMaskFromName("other"), 0u);
  const char* none = nullptr;
  EXPECT_EQ(NavTypeMaskFromCString(&none), 0u);
  EXPECT_EQ(NavTypeMaskFromProperties(NodeProperties("number=large")), 0u) << "only with navType";
  // `number` is read only beside `navType`: the same `number=large` gives 0 on its own and 4 here.
  EXPECT_EQ(NavTypeMaskFromProperties(NodeProperties("navType;number=large")), 4u);
  for (int t = 0; t < 3; ++t) EXPECT_NE(NavTypeMaskFromName(NavTypeNameOf(t)), 2u);
}

TEST(NavGatherTest, EmptySceneGivesNineEmptyLists) {
  SceneBuilder b;
  const NavBuildInput input = b.Gather();
  ASSERT_EQ(input.categories.size(), 9u);
  for (const auto& list : input.categories) EXPECT_TRUE(list.empty());
}

TEST(NavGatherTest, MissingMeshesAreNamedTenTimesThenCounted) {
  LogCapture log;
  SceneBuilder b;
  // Twelve is two over the limit of ten named lines, so the single `are not named` line comes into
  // play beside the total.
  for (int i = 0; i < 12; ++i) b.Add(("broken" + std::to_string(i)).c_str(), "walkable", {}, false);
  b.Add("fine", "walkable");
  const NavBuildInput input = b.Gather();
  EXPECT_EQ(input.categories[0].size(), 1u);
  size_t named = 0, further = 0;
  bool total = false;
  for (const LogEntry& e : log.Entries()) {
    // `usable mesh` is also the start of `usable meshes`, so the level check covers the total line
    // as well as the ten named ones.
    const bool mesh = e.text.find("usable mesh") != std::string::npos;
    if (e.text.find("has no usable mesh") != std::string::npos) ++named;
    if (e.text.find("are not named") != std::string::npos) ++further;
    if (e.text.find("12 objects without usable meshes") != std::string::npos) total = true;
    if (mesh) {
      EXPECT_EQ(e.level, 2u) << e.text;  // the build goes on without them
    }
  }
  EXPECT_EQ(named, 10u);
  EXPECT_EQ(further, 1u);
  EXPECT_TRUE(total);
}

TEST(NavGatherTest, ValuesNamesAndPartsAreCopied) {
  SceneBuilder b;
  NavBuildSettings settings;
  auto& named = settings.traversal.namedNumbers.entries.emplace_back();
  named.name = InternedString::FromCString("doors");
  named.record.number = 9;
  NavSceneOwner owner;
  owner.name = EngineString("house");
  NavSceneObject* walk = b.Add("floor", "walkable;navType;number=large");
  b.Add("gate", "connectionFilter;number=other;filterName=doors");
  // Without `number` the gap goes into category 6, and a filter name that the settings do not list
  // gives the value -1.
  b.Add("gap", "connectionFilter;filterName=none");
  // An owned object resolves its mesh in its owner's table; a triangle
  // indexing past its part is left out.
  NavSceneMesh ownMesh;
  NavSceneMeshPart part;
  part.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  part.triangles = {0, 1, 2, 0, 1, 7};
  // The same part twice. Its second triangle asks for vertex 7 of three and is dropped, which
  // leaves one triangle per part.
  ownMesh.parts = {part, part};
  owner.resources.push_back(&ownMesh);
  NavSceneObject owned;
  owned.name = EngineString("step");
  owned.properties = EngineString("walkable");
  owned.hasMesh = true;
  // Slot 0 of the scene's own table is the floor's mesh, so a lookup in the wrong table would show
  // up as three vertices where six are expected.
  owned.meshResource = 0;
  owned.partCount = 2;
  owned.owner = &owner;
  b.scene.objects.push_back(&owned);
  const NavBuildInput input = b.Gather({}, {}, settings);
  ASSERT_EQ(input.categories[0].size(), 2u);
  EXPECT_EQ(input.categories[0][0].value, 4);
  EXPECT_TRUE(input.categories[0][0].name.Equals(walk->name.CStr()));
  const NavGeometryEntry& step = input.categories[0][1];
  EXPECT_TRUE(step.name.Equals("step (house)"));
  EXPECT_EQ(step.vertices.size(), 6u);
  // Indices are rebased when parts are joined: the second part starts after three vertices, so its
  // 0, 1, 2 become 3, 4, 5.
  EXPECT_EQ(step.indices, (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(input.categories[7].size(), 1u);
  EXPECT_EQ(input.categories[7][0].value, 9);
  ASSERT_EQ(input.categories[6].size(), 1u);
  EXPECT_EQ(input.categories[6][0].value, -1);
  EXPECT_FLOAT_EQ(step.boundsMax.x, 1.0f);
}

TEST(NavGatherTest, CallerItemsReplacementsAndCulling) {
  SceneBuilder b;
  b.Add("far", "walkable", {50, 0, 50});
  b.Add("near", "walkable", {1, 0, 1});
  std::vector<NavGeometryItem> additions(3);
  additions[0].category = 1;
  additions[0].entry = navbuild_test::Box("seed", {1, 0, 1}, {2, 1, 2});
  additions[1].category = 0;
  additions[1].entry.name = EngineString("hollow");  // no vertices: culled
  additions[2].category = 12;                         // skipped
  std::vector<NavGeometryItem> replacements(2);
  for (int i = 0; i < 2; ++i) {
    replacements[i].category = 3;
    // Both volume boxes span 0 to 5 in x and z, which takes in the object at 1 and leaves out the
    // one at 50.
    replacements[i].entry = navbuild_test::Box(i == 0 ? "v0" : "v1", {0, -1, 0}, {5, 5, 5});
  }
  LogCapture log;
  const NavBuildInput input = b.Gather(additions, replacements);
  ASSERT_EQ(input.categories[3].size(), 2u) << "two replacements clear the category once";
  EXPECT_TRUE(log.Contains("2 replacement items, 1 categories replaced"));
  ASSERT_EQ(input.categories[0].size(), 1u);
  EXPECT_TRUE(input.categories[0][0].name.Equals("near"));
  EXPECT_EQ(input.categories[1].size(), 1u);

  // Without volumes the scene box decides.
  b.scene.boundsMin = {-10, -10, -10};
  // The replacements are not passed to the next gather, so category 3 is empty there and this box
  // of -10 to 10 does the culling.
  b.scene.boundsMax = {10, 10, 10};
  const NavBuildInput plain = b.Gather();
  ASSERT_EQ(plain.categories[0].size(), 1u);
  EXPECT_TRUE(plain.categories[0][0].name.Equals("near"));
}

TEST(NavGatherTest, CullingMovesTheLastEntryIntoTheHoleAndNamesAreCut) {
  // The lists' order is part of the build digest, so a culled entry's place
  // is taken by the list's last entry, which is then tested in turn.
  SceneBuilder b;
  b.scene.boundsMin = {-10, -10, -10};
  b.scene.boundsMax = {10, 10, 10};
  std::vector<NavGeometryItem> additions(5);
  const char* names[] = {"out0", "in1", "in2", "out3", "in4"};
  for (size_t i = 0; i < additions.size(); ++i) {
    const float at = names[i][0] == 'o' ? 50.0f : static_cast<float>(i);
    additions[i].entry = navbuild_test::Box(names[i], {at, 0, at}, {at + 1, 1, at + 1});
  }
  const NavBuildInput input = b.Gather(additions);
  std::vector<std::string> kept;
  for (const NavGeometryEntry& entry : input.categories[0]) kept.emplace_back(entry.name.CStr());
  // in4 takes the place of out0 and is tested there, in1 and in2 stay, and out3 is by then the
  // last entry and simply goes. A removal that kept the order would give in1, in2, in4.
  EXPECT_EQ(kept, (std::vector<std::string>{"in4", "in1", "in2"}));

  // A scene object's name with its owner's is cut to the name buffer.
  NavSceneOwner owner;
  owner.name = EngineString(std::string(300, 'o').c_str());
  NavSceneObject* named = b.Add(std::string(200, 'n').c_str(), "walkable");
  // With an owner set, the mesh is looked up in the owner's table, so it has to be entered there
  // as well, as slot 0.
  owner.resources.push_back(b.scene.resources.back());
  named->owner = &owner;
  named->meshResource = 0;
  const NavBuildInput owned = b.Gather();
  ASSERT_EQ(owned.categories[0].size(), 1u);
  const std::string_view name = owned.categories[0][0].name.View();
  EXPECT_LT(name.size(), 256u);
  // With the check above this pins the length to exactly 255. Uncut, 200 letters, a space, the
  // brackets and 300 more letters would make 503.
  EXPECT_GE(name.size(), 255u);
  EXPECT_EQ(name.substr(0, 200), std::string(200, 'n'));
}

TEST(NavGatherTest, BoundsPassOverCoordinatesOfNoNumber) {
  // Eight vertices go four at a time; the one of no number comes after the
  // extremes in the same positions and must not wipe them.
  SceneBuilder b;
  std::vector<NavGeometryItem> additions(1);
  NavGeometryEntry& entry = additions[0].entry;
  // Comparisons with NaN are false, so whether a minimum keeps its old value or takes the NaN
  // depends on the order of its operands.
  const float nan = std::nanf("");
  // The first vertex holds the lowest x and the highest z. The NaN vertex is the fifth, first in
  // the second group of four, so it meets exactly those values. The ninth vertex is left over
  // after the two groups.
  entry.vertices = {{-5, 0, 7}, {0, 0, 0}, {1, 1, 1}, {0, 1, 0}, {nan, nan, nan}, {1, 0, 1}, {0, 0, 1}, {1, -2, 0},
                    {0.5f, 0.5f, 0.5f}};
  const NavBuildInput input = b.Gather(additions);
  ASSERT_EQ(input.categories[0].size(), 1u);
  const NavGeometryEntry& bounded = input.categories[0][0];
  EXPECT_EQ(bounded.boundsMin.x, -5.0f);
  EXPECT_EQ(bounded.boundsMin.y, -2.0f);
  EXPECT_EQ(bounded.boundsMin.z, 0.0f);
  EXPECT_EQ(bounded.boundsMax.x, 1.0f);
  EXPECT_EQ(bounded.boundsMax.y, 1.0f);
  EXPECT_EQ(bounded.boundsMax.z, 7.0f);
}

TEST(NavGatherTest, ExtrudedAreaEntry) {
  AreaShape shape;
  shape.name = EngineString("yard");
  shape.triangles = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
  shape.baseHeight = 2.0f;
  shape.boxMin = {0, 0, 0};
  shape.boxMax = {1, 3, 1};
  shape.rotation = Quaternion{0, 0, 0, 2};  // normalised first
  NavGeometryItem item;
  MakeExtrudedAreaEntry(shape, "weight=-1", 0.5f, &item);
  EXPECT_EQ(item.category, 5);
  // Each of the six points appears once at the bottom and once at the top. The 12 indices are four
  // triangles, two for each of these faces, and leave none for side walls.
  EXPECT_EQ(item.entry.vertices.size(), 12u);
  EXPECT_EQ(item.entry.indices.size(), 12u);
  // A weight of -1 takes the fallback of 0.5, which is stored in hundredths as 50.
  EXPECT_EQ(item.entry.value, 50);
  EXPECT_FLOAT_EQ(item.entry.vertices[0].y, 2.0f);
  // Vertex 3 is the first point again, now at the top: base height 2 plus the box's height of 3.
  EXPECT_FLOAT_EQ(item.entry.vertices[3].y, 5.0f);
  // A quarter turn about y (normalised first) takes the point (1, h, 0) to
  // (0, h, -1): the rotation is applied about the origin, no translation.
  AreaShape turned = shape;
  const float half = std::sqrt(0.5f);
  // The factor 3 makes the length 3. Normalised, y and w are both the cosine of 45 degrees, half
  // of the quarter turn.
  turned.rotation = Quaternion{0, 3 * half, 0, 3 * half};
  NavGeometryItem rotated;
  MakeExtrudedAreaEntry(turned, "", 0.5f, &rotated);
  ASSERT_EQ(rotated.entry.vertices.size(), 12u);
  EXPECT_NEAR(rotated.entry.vertices[1].x, 0.0f, 1e-5f);
  EXPECT_NEAR(rotated.entry.vertices[1].y, 2.0f, 1e-5f);
  EXPECT_NEAR(rotated.entry.vertices[1].z, -1.0f, 1e-5f);
  NavGeometryItem weighted;
  MakeExtrudedAreaEntry(shape, "weight=2", 0.5f, &weighted);
  EXPECT_EQ(weighted.entry.value, 200);
  // A weight past the integer range keeps to the range's end; a default
  // that is no number gives no weight.
  for (auto [text, fallback, value] : {std::tuple{"weight=1e38", 0.5f, INT32_MAX},
                                       std::tuple{"weight=-1", std::nanf(""), 0},
                                       std::tuple{"weight=-1", -1e38f, INT32_MIN}}) {
    NavGeometryItem far;
    // 1e38 times 100 is past the float range, and converting such a value or a NaN to an integer
    // is undefined in C++, so it has to be limited before the conversion.
    MakeExtrudedAreaEntry(shape, text, fallback, &far);
    EXPECT_EQ(far.entry.value, value) << text << " " << fallback;
  }
}

}  // namespace
}  // namespace engine

#include "core/scene/scene.h"
#include "world/navbuild/nav_scene_view.h"

namespace engine {
namespace {

TEST(NavSceneViewTest, NodesWithMeshesBecomeObjects) {
  Scene scene;
  SceneNodeTree& nodes = scene.WorldNodes();
  SceneNode* floor = nodes.At(nodes.Add("floor", 1, -1, Float3{}));
  floor->hasMesh = true;
  floor->properties = EngineString("walkable");
  // The mesh triangles are in node space. The view has to apply this translation, which is what
  // the x values of 11 below check.
  floor->world = Matrix4::Translation({10, 0, 0});
  // More triangles than one u16-indexed part holds.
  for (int t = 0; t < 30000; ++t) floor->meshTriangles.insert(floor->meshTriangles.end(), {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
  nodes.At(nodes.Add("empty", 2, -1, Float3{}));  // no mesh: no object
  SceneNode* hidden = nodes.At(nodes.Add("hidden", 3, -1, Float3{}));
  hidden->hasMesh = true;
  // The node still becomes an object of the view, and it is the gather that leaves it out: two
  // objects, but one walkable entry.
  hidden->hideWord = 0x4;
  hidden->meshTriangles = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};

  NavSceneStorage view;
  MakeNavSceneView(scene, &view);
  ASSERT_EQ(view.scene.objects.size(), 2u);
  const NavSceneObject& object = *view.scene.objects[0];
  // 30000 triangles have 90000 corners, more than the 65536 values of a 16-bit index, so they are
  // split over two parts.
  EXPECT_EQ(object.partCount, 2);
  EXPECT_FLOAT_EQ(view.scene.boundsMax.x, 11.0f);
  NavBuildInput input;
  GatherNavGeometry(&input, view.scene, {}, {}, {}, NavBuildSettings{});
  ASSERT_EQ(input.categories[0].size(), 1u) << "the hidden node is not walkable";
  // The gather joins the two parts again, and no triangle may be lost at the split: 30000 times 3.
  EXPECT_EQ(input.categories[0][0].indices.size(), 90000u);
  EXPECT_FLOAT_EQ(input.categories[0][0].vertices[1].x, 11.0f);
}

}  // namespace
}  // namespace engine

#include <cmath>
#include <cstring>
#include <limits>

namespace engine {
namespace {

// A mixed scene whose gathering is summed up byte by byte: floors of many
// triangles, objects of several parts (empty ones, odd vertex counts,
// degenerate triangles, corners past their part, a part beyond 16-bit
// indices), every category, an owner, a container, caller items, and
// vertices holding NaN and both zeros, whose order decides the boxes.
struct MixedScene {
  NavScene scene;
  std::vector<std::unique_ptr<NavSceneMesh>> meshes;
  std::vector<std::unique_ptr<NavSceneObject>> objects;
  NavSceneOwner owner;
  NavSceneObject container;
  // A fixed start gives the same scene on each run. The expected hashes depend on the sequence of
  // draws, so adding, removing or reordering a call that draws changes the data of what comes
  // after it.
  uint32_t seed = 12345;

  // Relies on unsigned wrap-around, which is well defined, and drops the low eight bits, the least
  // varied ones in a generator of this kind.
  uint32_t Next() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  }
  // Gives steps of 0.01 from -100 to 100, which stay inside the scene box of 150 set in the
  // constructor.
  float Coordinate() { return static_cast<float>(Next() % 20001) / 100.0f - 100.0f; }

  // `corners` need not be a multiple of three. With no vertices no corners are added, which also
  // avoids a modulo by zero.
  NavSceneMeshPart RandomPart(size_t vertices, size_t corners) {
    NavSceneMeshPart part;
    // Values in braces are evaluated from left to right, so x, y and z are drawn in a fixed order.
    // As plain function arguments their order would be up to the compiler.
    for (size_t i = 0; i < vertices; ++i) part.vertices.push_back({Coordinate(), Coordinate(), Coordinate()});
    for (size_t k = 0; k < corners && vertices > 0; ++k) part.triangles.push_back(uint16_t(Next() % vertices));
    return part;
  }
  // A flat grid of 51 by 51 vertices and 5000 triangles. The highest index is 2600, so the 16-bit
  // casts lose nothing.
  static NavSceneMeshPart Floor(float y) {
    NavSceneMeshPart part;
    constexpr int cells = 50;
    for (int j = 0; j <= cells; ++j)
      for (int i = 0; i <= cells; ++i) part.vertices.push_back({float(i), y, float(j)});
    for (int j = 0; j < cells; ++j)
      for (int i = 0; i < cells; ++i) {
        const auto a = uint16_t(j * (cells + 1) + i), c = uint16_t(a + cells + 1);
        part.triangles.insert(part.triangles.end(), {a, c, uint16_t(a + 1), uint16_t(a + 1), c, uint16_t(c + 1)});
      }
    return part;
  }

  // A `partCount` of -1 means as many parts as are given; other values let an object ask for more
  // or fewer than its mesh holds. With `inScene` false the mesh still goes into the scene's table,
  // but the object is not listed and has to be reached through a container.
  NavSceneObject* Add(const char* name, const char* properties, std::vector<NavSceneMeshPart> parts,
                      int32_t partCount = -1, bool inScene = true) {
    auto mesh = std::make_unique<NavSceneMesh>();
    mesh->parts = std::move(parts);
    auto object = std::make_unique<NavSceneObject>();
    object->name = EngineString(name);
    object->properties = EngineString(properties);
    object->hasMesh = true;
    // Counted on the mesh, because `parts` has already been moved from.
    object->partCount = partCount >= 0 ? partCount : static_cast<int32_t>(mesh->parts.size());
    object->meshResource = static_cast<int32_t>(scene.resources.size());
    scene.resources.push_back(mesh.get());
    if (inScene) scene.objects.push_back(object.get());
    meshes.push_back(std::move(mesh));
    objects.push_back(std::move(object));
    return objects.back().get();
  }

  MixedScene() {
    scene.boundsMin = {-150, -150, -150};
    scene.boundsMax = {150, 150, 150};
    for (int o = 0; o < 3; ++o) Add("floor", "walkable", {Floor(float(o))});
    // The empty part must not shift the indices of the parts behind it. Corner counts of 20 and
    // 301 leave two and one corners that make no triangle.
    Add("parts", "walkable;navType;number=ground", {RandomPart(5, 30), {}, RandomPart(7, 20), RandomPart(64, 301)});
    NavSceneMeshPart odd = RandomPart(9, 12);
    odd.triangles.insert(odd.triangles.end(), {3, 3, 3, 0, 0, 1, 2, 9, 1, 4});  // degenerate, past the part, a spare corner
    Add("odd", "walkable", {odd, RandomPart(3, 3)}, 5);  // more parts asked for than held
    Add("cut", "walkable", {RandomPart(6, 9), RandomPart(6, 9)}, 1);
    // 65537 vertices are one more than 16-bit indices can reach.
    NavSceneMeshPart wide = RandomPart(0x10001, 0);
    // These corners lie at both ends of the index range and around 0x8000, where reading them as
    // signed 16-bit values would turn them negative.
    wide.triangles = {0, 0xfffe, 1, 2, 0xffff, 3, 0x8000, 0x7fff, 0x10};
    Add("wide", "walkable", {wide});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    NavSceneMeshPart signs;
    // 0.0 and -0.0 compare equal, so which of them ends up in a box depends on the order of the
    // comparisons, and NaN adds the same dependence. Seven vertices make one group of four with
    // three left over.
    signs.vertices = {{0.0f, -0.0f, nan}, {-0.0f, 0.0f, 1}, {nan, 2, -0.0f}, {1, nan, 0.0f},
                      {-0.0f, -0.0f, 0.0f}, {0.0f, nan, -0.0f}, {3, 1, 2}};
    signs.triangles = {0, 1, 2, 3, 4, 5, 6, 0, 1};
    Add("signs", "walkable", {signs, signs});
    Add("one", "walkable", {signs});
    Add("seed", "seed", {RandomPart(4, 3)});
    // Puts an entry into category 3, so the culling goes by its box and not by the scene's.
    Add("volume", "includeVolume;walkable", {RandomPart(8, 0)});
    // At 500 it lies outside both the volume, whose points stay within 100, and the scene box.
    Add("far", "walkable", {{{{500, 500, 500}, {501, 500, 500}, {500, 500, 501}}, {0, 1, 2}}});
    Add("rock", "convexObject;navType;number=large", {RandomPart(10, 12)});
    Add("hull", "convexShape", {RandomPart(10, 0)});
    Add("area", "weightedArea", {RandomPart(4, 6)});
    Add("gate", "connectionFilter;filterName=doors", {RandomPart(4, 6)});
    Add("bars", "connectionFilter;number=other;filterName=none", {RandomPart(4, 6)});
    Add("mark", "plainFilterVolume", {RandomPart(4, 6)});
    Add("wall", "notWalkable", {RandomPart(4, 6)});
    Add("hidden", "walkable", {RandomPart(4, 6)})->flags1 = 0x4;
    Add("broken", "walkable", {RandomPart(4, 6)});
    // `back()` is the mesh of the object just added, so this line has to follow that call
    // directly.
    meshes.back()->usable = false;
    NavSceneObject* empty = Add("empty", "walkable", {});
    empty->partCount = 2;
    NavSceneObject* owned = Add("owned", "walkable", {});
    auto ownMesh = std::make_unique<NavSceneMesh>();
    ownMesh->parts = {RandomPart(12, 24), RandomPart(5, 6)};
    owner.name = EngineString("house");
    owner.resources.push_back(ownMesh.get());
    meshes.push_back(std::move(ownMesh));
    // Points into this MixedScene, which therefore has to stay where it was built. After a move
    // the object would still point at the old owner.
    owned->owner = &owner;
    owned->meshResource = 0;
    owned->partCount = 2;
    // Listed in the container alone, so it is gathered only when the container is passed along.
    container.children.push_back(Add("child", "walkable", {RandomPart(6, 12)}, -1, false));
    NavSceneObject* skipped = Add("skipped child", "walkable", {RandomPart(6, 12)}, -1, false);
    skipped->flags2 = 0x10;
    container.children.push_back(skipped);
  }
};

// Mixes in each byte with an xor and a multiplication, so the order of the bytes matters and not
// only which bytes occur.
uint64_t Fingerprint(const NavBuildInput& input) {
  uint64_t hash = 14695981039346656037ull;
  auto bytes = [&](const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  };
  // Counts go in ahead of the data they describe, so moving a byte from one name or list to the
  // next changes the hash. They are hashed as they lie in memory, which ties the expected numbers
  // to one byte order.
  auto number = [&](uint64_t n) { bytes(&n, sizeof(n)); };
  bytes(&input.boundsMin, sizeof(Float3));
  bytes(&input.boundsMax, sizeof(Float3));
  number(input.categories.size());
  for (const auto& list : input.categories) {
    number(list.size());
    for (const NavGeometryEntry& entry : list) {
      number(entry.name.Length());
      bytes(entry.name.View().data(), entry.name.Length());
      // As bytes 0.0 and -0.0 differ, and a NaN can match itself; a comparison of floats would
      // give neither.
      bytes(&entry.boundsMin, sizeof(Float3));
      bytes(&entry.boundsMax, sizeof(Float3));
      number(entry.vertices.size());
      if (!entry.vertices.empty()) bytes(entry.vertices.data(), entry.vertices.size() * sizeof(Float3));
      number(entry.indices.size());
      if (!entry.indices.empty()) bytes(entry.indices.data(), entry.indices.size() * sizeof(int32_t));
      // Going through uint32_t keeps -1 as 0xffffffff and does not extend the sign over the upper
      // four bytes.
      number(static_cast<uint32_t>(entry.value));
    }
  }
  return hash;
}

// However the copy is done, the gathered lists keep every byte: order,
// values, the boxes (NaN and signed zeros included) and the culling.
TEST(NavGatherTest, GatheredListsKeepTheirBytes) {
  MixedScene m;
  NavBuildSettings settings;
  auto& named = settings.traversal.namedNumbers.entries.emplace_back();
  named.name = InternedString::FromCString("doors");
  named.record.number = 7;
  std::vector<NavGeometryItem> additions(2);
  additions[0].category = 0;
  additions[0].entry = navbuild_test::Grid("added", 3, 2.0f, -5.0f, -5.0f);
  additions[1].category = 4;
  additions[1].entry = navbuild_test::Box("added box", {-1, -1, -1}, {1, 1, 1});
  std::vector<NavGeometryItem> replacements(1);
  replacements[0].category = 8;
  replacements[0].entry = navbuild_test::Box("replaced", {0, 0, 0}, {1, 1, 1});

  NavBuildInput input;
  // The list of containers may hold a null, which has to be passed over.
  GatherNavGeometry(&input, m.scene, {&m.container, nullptr}, additions, replacements, settings);
  ASSERT_EQ(input.categories.size(), 9u);
  // Three floors, parts, odd, cut, wide, signs, one, owned, the container's child and the added
  // grid.
  EXPECT_EQ(input.categories[0].size(), 12u);
  // Valid for exactly this scene and this order of calls. A change here means that either the
  // gathered bytes or the scene itself has changed.
  EXPECT_EQ(Fingerprint(input), 9898155673299899656ull);

  NavBuildInput plain;
  GatherNavGeometry(&plain, m.scene, {}, {}, {}, NavBuildSettings{});
  // The same scene without the container, the caller items and the named numbers, so `mark` stays
  // in category 8 and the child is absent.
  EXPECT_EQ(Fingerprint(plain), 160735905283085892ull);
}

}  // namespace
}  // namespace engine
