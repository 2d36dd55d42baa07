/*
 * Tests a navigation link graph held in script objects: building it from outlines and their shared
 * edges, splicing paths into it, finding where a link crosses outlines, and sending it through a
 * bit stream. A graph is a pair of script arrays, the nodes and the seeds' node indices; nodes
 * name their neighbours by index in next and prev lists. The fixture starts the module inside its
 * own script environment before a test body makes script objects. Outlines frees outlines and
 * adjacency, while filled index and path arrays are freed by hand. Stream tests write into a
 * StreamBuffer first, then take a Reader from it.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/values/script_containers.h"
#include "world/navigation/nav_link_graph.h"
#include "world/navigation/nav_link_stream.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_script_classes.h"

namespace engine {
namespace {

// A closed outline through the points, edges in point order.
EngineArray Outline(std::initializer_list<Float3> points) {
  EngineArray outline;
  const std::vector<Float3> p(points);
  for (size_t i = 0; i < p.size(); ++i) {
    // The modulo closes the ring: three points give the edges 0-1, 1-2 and 2-0. Two points give
    // 0-1 and 1-0, which enclose nothing.
    const Segment3 edge{p[i], p[(i + 1) % p.size()]};
    outline.Grow(SegmentWord, &edge);
  }
  return outline;
}
// A horizontal quad: edges bottom (z0), right (x1), top (z1), left (x0).
EngineArray Quad(float x0, float z0, float x1, float z1, float y = 0.0f) {
  // Neighbouring quads hold their shared edge in opposite directions: the edge at x 1 is edge 1 of
  // Quad(0, 0, 1, 1), running from z 0 to 1, and edge 3 of Quad(1, 0, 2, 1), running from z 1 to
  // 0.
  return Outline({{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}});
}

// Owns a list of outlines and their adjacency and frees both at the end of its scope, so an
// outline handed to Add is not freed by the test. The list constructor links at once; after
// default construction and Add, the adjacency stays empty until Link is called or records are
// grown into it by hand.
class Outlines {
 public:
  Outlines() = default;
  Outlines(std::initializer_list<EngineArray> list) {
    for (const EngineArray& o : list) Add(o);
    Link();
  }
  void Add(const EngineArray& outline) { list.Grow(OutlineWord, &outline); }
  void Link() { BuildOutlineAdjacency(list, &adjacency); }
  ~Outlines() {
    FreeOutlineList(&list);
    FreeOutlineAdjacency(&adjacency);
  }
  EngineArray list, adjacency;
};

EngineArray Ints(std::initializer_list<int32_t> values) {
  EngineArray a;
  for (int32_t v : values) a.Grow(IndexWord, &v);
  return a;
}

// A ref that holds no script array gives an empty vector, so a missing list and an empty one look
// the same to the tests.
std::vector<int32_t> IntsOf(const ScriptRef& array) {
  std::vector<int32_t> out;
  if (const ScriptArrayPayload* a = GetScriptArray(array))
    for (int32_t i = 0; i < a->Count(); ++i) out.push_back(a->At(i).AsInt());
  return out;
}

class NavLinkGraphs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment is set before the module starts, and TearDown undoes the two in reverse
    // order. If the init assertion fails, gtest skips the test body but still runs TearDown, so
    // the previous environment comes back either way.
    previous = SetScriptEnvironment(&environment);
    ASSERT_TRUE(NavModuleInit());
    for (uint32_t hash : {NavSegmentClass, NavLinkGraphClass, NavLinkNodeClass, NavRegionNodeClass}) {
      classes.push_back(vm.CreateClass(FindNavClassInfo(hash)->name));
      OnNavScriptClassRequest(hash, classes.back().Get());
    }
  }
  void TearDown() override {
    NavModuleShutdown();
    SetScriptEnvironment(previous);
  }
  ScriptRef NewGraph() {
    ScriptRef graph;
    NewNavScriptObject(NavLinkGraphClass, &graph);
    return graph;
  }
  ScriptRef Nodes(const ScriptRef& graph) { return GetNavLinkGraph(graph)->first; }
  // The pointer outlives the temporary ref because the graph's array still holds the node; it is
  // good only as long as the graph keeps that node.
  NavPathNode* Node(const ScriptRef& graph, int32_t i) { return GetNavLinkNode(ScriptRef(NavNodeAt(Nodes(graph), i))); }
  int32_t Count(const ScriptRef& graph) { return GetScriptArray(Nodes(graph))->Count(); }
  Segment3 SegmentOf(const ScriptRef& graph, int32_t i) { return *GetNavSegment(Node(graph, i)->segment); }
  std::vector<int32_t> Next(const ScriptRef& graph, int32_t i) { return IntsOf(Node(graph, i)->next); }
  std::vector<int32_t> Prev(const ScriptRef& graph, int32_t i) { return IntsOf(Node(graph, i)->prev); }
  // A graph of chained nodes at the given x positions (segment x,0,0 - x,0,1).
  ScriptRef Chain(std::initializer_list<float> xs) {
    ScriptRef graph = NewGraph();
    NavRefPair* g = GetNavLinkGraph(graph);
    EXPECT_TRUE(NewNavNodeArray(NavLinkNodeClass, &g->first));
    EXPECT_TRUE(NewScriptIntArray(&g->second));
    int32_t i = 0;
    const int32_t n = static_cast<int32_t>(xs.size());
    for (float x : xs) {
      ScriptRef node;
      EXPECT_TRUE(NewNavLinkNode(0, Segment3{{x, 0, 0}, {x, 0, 1}}, &node));
      // Links go by index in both directions: Chain({0, 10}) gives node 0 next {1} and an empty
      // prev, node 1 an empty next and prev {0}. The seed list stays empty.
      if (i + 1 < n) GetScriptArray(GetNavLinkNode(node)->next)->PushBack(ScriptValue::FromInt(i + 1));
      if (i > 0) GetScriptArray(GetNavLinkNode(node)->prev)->PushBack(ScriptValue::FromInt(i - 1));
      GetScriptArray(g->first)->PushBack(ScriptValue::FromObject(node.Get()));
      ++i;
    }
    return graph;
  }
  // The VM comes first because the environment is built from its address. Members are destroyed in
  // reverse order, so the class refs go before the VM that made them.
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  std::vector<ClassRef> classes;
};

// A walk starts at a seed node, adds a node for each shared edge it crosses and ends with a cap,
// an edge of the last outline. The strip gives the seed, x 1, x 2 and the cap at x 3, so four
// nodes; a lone quad has nothing to cross and gives the seed and a cap.
TEST_F(NavLinkGraphs, AQuadGetsASeedAndACapAndAStripIsWalkedToItsCap) {
  {
    Outlines one{Quad(0, 0, 1, 1)};
    ScriptRef graph = NewGraph();
    EngineArray seeds = Ints({0});
    ASSERT_TRUE(BuildNavLinkGraph(one.list, one.adjacency, seeds, graph));
    ASSERT_EQ(Count(graph), 2);
    EXPECT_EQ(Next(graph, 0), std::vector<int32_t>{1});
    EXPECT_EQ(Prev(graph, 1), std::vector<int32_t>{0});
    EXPECT_EQ(IntsOf(GetNavLinkGraph(graph)->second), std::vector<int32_t>{0});
    EXPECT_FLOAT_EQ(SegmentOf(graph, 0).a.x, NavUnsetPoint.x) << "the caller writes the seed's edge";
    EXPECT_FLOAT_EQ(SegmentOf(graph, 1).b.x, 1.0f) << "the cap is the quad's first edge";
    seeds.Free();
  }
  Outlines strip{Quad(0, 0, 1, 1), Quad(1, 0, 2, 1), Quad(2, 0, 3, 1)};
  ScriptRef graph = NewGraph();
  EngineArray seeds = Ints({0});
  ASSERT_TRUE(BuildNavLinkGraph(strip.list, strip.adjacency, seeds, graph));
  ASSERT_EQ(Count(graph), 4);
  const float xs[] = {1.0f, 2.0f, 3.0f};
  const int32_t outlines[] = {1, 2, 2};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Next(graph, i), std::vector<int32_t>{i + 1});
    EXPECT_EQ(Prev(graph, i + 1), std::vector<int32_t>{i});
    const Segment3 s = SegmentOf(graph, i + 1);
    EXPECT_FLOAT_EQ(s.a.x, xs[i]);
    EXPECT_FLOAT_EQ(s.b.x, xs[i]) << "shared edges, then the cap opposite the last one";
    EXPECT_EQ(Node(graph, i + 1)->outline, outlines[i]);
  }
  seeds.Free();
}

TEST_F(NavLinkGraphs, SeedsWalkBothWaysRefuseASecondSeedAndJoinAJunctionEnteredTwice) {
  Outlines strip{Quad(0, 0, 1, 1), Quad(1, 0, 2, 1), Quad(2, 0, 3, 1)};
  {
    ScriptRef graph = NewGraph();
    // Each walk from the middle quad adds a shared edge and a cap: 1 + 2 * 2 = 5 nodes.
    EngineArray middle = Ints({1});
    ASSERT_TRUE(BuildNavLinkGraph(strip.list, strip.adjacency, middle, graph));
    EXPECT_EQ(Count(graph), 5);
    EXPECT_EQ(Next(graph, 0).size(), 2u) << "two walks from the seed";
    middle.Free();
  }
  {
    Outlines pair{Quad(0, 0, 1, 1), Quad(1, 0, 2, 1)};
    ScriptRef graph = NewGraph();
    // The walk from outline 0 reaches outline 1, itself a seed, so the build returns false. A
    // failed build can still leave nodes in the graph.
    EngineArray ends = Ints({0, 1});
    EXPECT_FALSE(BuildNavLinkGraph(pair.list, pair.adjacency, ends, graph));
    EXPECT_EQ(Count(graph), 1) << "the removed branch leaves the first seed alone";
    ends.Free();
  }
  // A (west), J, B (east), C (north of J); seeds A and B.
  Outlines t{Quad(0, 0, 1, 1), Quad(1, 0, 2, 1), Quad(2, 0, 3, 1), Quad(1, 1, 2, 2)};
  ScriptRef graph = NewGraph();
  // Nodes in build order: 0 seed A, 1 entry into J, 2 entry into C, 3 cap in C, 4 seed B, 5 the
  // step from B towards J. The second walk finds J already entered, so it links node 5 to node 2
  // and adds nothing further. The graph's seed list holds node indices, {0, 4}, not the outline
  // indices {0, 2} passed in.
  EngineArray seeds = Ints({0, 2});
  ASSERT_TRUE(BuildNavLinkGraph(t.list, t.adjacency, seeds, graph));
  ASSERT_EQ(Count(graph), 6);
  EXPECT_EQ(IntsOf(GetNavLinkGraph(graph)->second), (std::vector<int32_t>{0, 4}));
  EXPECT_EQ(Next(graph, 1), std::vector<int32_t>{2}) << "J's first entry leads north";
  EXPECT_EQ(Node(graph, 2)->outline, 3);
  EXPECT_EQ(Next(graph, 4), std::vector<int32_t>{5});
  EXPECT_EQ(Node(graph, 5)->outline, 2) << "W belongs to the walking outline";
  EXPECT_EQ(Next(graph, 5), std::vector<int32_t>{2}) << "W joins the first successor after the junction";
  EXPECT_EQ(Prev(graph, 2), (std::vector<int32_t>{1, 5}));
  seeds.Free();
}

TEST_F(NavLinkGraphs, TrianglesWithoutCapAndDeepStripsFailAndRingsFailTheRegionTree) {
  // The triangle shares its third edge, at x 1, with the quad. Its other two edges each touch an
  // end of that one, so neither can be the cap.
  Outlines tri{Quad(0, 0, 1, 1), Outline({{1, 0, 0}, {2, 0, 0.5f}, {1, 0, 1}})};
  ScriptRef graph = NewGraph();
  EngineArray seeds = Ints({0});
  EXPECT_FALSE(BuildNavLinkGraph(tri.list, tri.adjacency, seeds, graph)) << "no edge clear of the shared one";

  // A strip deeper than the walk's bound fails without exhausting the stack.
  Outlines deep;
  const int32_t n = 10000;
  for (int32_t k = 0; k < n; ++k) deep.Add(Quad(static_cast<float>(k), 0, static_cast<float>(k + 1), 1));
  // Adjacency is written by hand in place of Link: quad k meets k - 1 over its left edge, 3, and k
  // + 1 over its right edge, 1.
  for (int32_t k = 0; k < n; ++k) {
    OutlineAdjacency record;
    // Grow takes an address, so the cast gives the computed index a temporary that lives to the
    // end of the full expression. Both arrays grow in step: entry i of sharedEdges belongs to
    // entry i of neighbours.
    if (k > 0) record.neighbours.Grow(IndexWord, &(const int32_t&)(k - 1)), record.sharedEdges.Grow(IndexWord, &(const int32_t&)3);
    if (k + 1 < n) record.neighbours.Grow(IndexWord, &(const int32_t&)(k + 1)), record.sharedEdges.Grow(IndexWord, &(const int32_t&)1);
    deep.adjacency.Grow(AdjacencyWord, &record);
  }
  EXPECT_FALSE(BuildNavLinkGraph(deep.list, deep.adjacency, seeds, graph));
  ScriptRef root;
  EXPECT_FALSE(BuildNavRegionTree(deep.list, deep.adjacency, 0, &root));
  seeds.Free();

  // Four quads around the point (1, 1), each with two neighbours: a walk from quad 0 comes round
  // to it again, which a tree cannot express.
  Outlines ring{Quad(0, 0, 1, 1), Quad(1, 0, 2, 1), Quad(1, 1, 2, 2), Quad(0, 1, 1, 2)};
  EXPECT_FALSE(BuildNavRegionTree(ring.list, ring.adjacency, 0, &root));
  Outlines strip{Quad(0, 0, 1, 1), Quad(1, 0, 2, 1), Quad(2, 0, 3, 1)};
  ASSERT_TRUE(BuildNavRegionTree(strip.list, strip.adjacency, 0, &root));
  int32_t depth = 0;
  // Follows the only child down to the leaf. Each child's segment is the edge shared with its
  // parent, so the strip gives x 1 at depth 1 and x 2 at depth 2.
  for (ScriptRef node = root;;) {
    const ScriptArrayPayload* children = GetScriptArray(GetNavRegionNode(node)->second);
    ASSERT_NE(children, nullptr);
    if (children->Count() == 0) break;
    ASSERT_EQ(children->Count(), 1);
    node = ScriptRef(children->At(0).AsObject());
    ++depth;
    EXPECT_FLOAT_EQ(GetNavSegment(GetNavRegionNode(node)->first)->a.x, static_cast<float>(depth));
  }
  EXPECT_EQ(depth, 2);
}

TEST_F(NavLinkGraphs, InsertedPathsSpliceAfterTheLinkNodeAndLeaveOtherEntries) {
  struct Case {
    const char* what;
    std::initializer_list<float> chain;
    int32_t pairs, after;
    std::vector<int32_t> order;
  };
  // New nodes are appended, so indices already in the graph keep their meaning. Chain {0, 10} has
  // nodes 0 and 1; one pair becomes node 2, walked as 0, 2, 1. With three nodes and three pairs
  // the new ones are 3, 4 and 5, walked between 1 and 2.
  const Case cases[] = {
      {"one pair after node 0 of 0-1", {0, 10}, 1, 0, {0, 2, 1}},
      {"three pairs after node 1 of 0-1-2", {0, 5, 10}, 3, 1, {0, 1, 3, 4, 5, 2}},
  };
  for (const Case& c : cases) {
    ScriptRef graph = Chain(c.chain);
    EngineArray path;
    for (int32_t k = 0; k < c.pairs; ++k) {
      const Segment3 s{{100.0f + k, 0, 0}, {100.0f + k, 0, 1}};
      path.Grow(SegmentWord, &s);
    }
    InsertLinkPath(Nodes(graph), path, c.after);
    // The walk below takes element 0 of each next list; its size limit ends it if a wrong splice
    // has made a cycle.
    std::vector<int32_t> order{0};
    while (!Next(graph, order.back()).empty() && order.size() < 10) order.push_back(Next(graph, order.back())[0]);
    EXPECT_EQ(order, c.order) << c.what;
    for (size_t i = 1; i < order.size(); ++i) EXPECT_EQ(Prev(graph, order[i])[0], order[i - 1]) << c.what;
    EXPECT_EQ(Node(graph, static_cast<int32_t>(c.chain.size()))->outline, -1);
    for (int32_t k = 0; k < c.pairs; ++k) {
      const Segment3* held = GetNavSegment(Node(graph, static_cast<int32_t>(c.chain.size()) + k)->segment);
      ASSERT_NE(held, nullptr) << c.what;
      EXPECT_FLOAT_EQ(held->a.x, 100.0f + k) << c.what << ": new nodes hold the pairs in path order";
    }
    const int32_t before = Count(graph);
    EngineArray empty;
    InsertLinkPath(Nodes(graph), empty, 0);
    // The chain's last node still has no successor here, since the first splice put its nodes
    // ahead of it.
    InsertLinkPath(Nodes(graph), path, static_cast<int32_t>(c.chain.size()) - 1);
    EXPECT_EQ(Count(graph), before) << "an empty path and a node without successor change nothing";
    path.Free();
  }
  // Entries past element 0 of the link's arrays stay.
  ScriptRef graph = Chain({0, 10});
  // next is now {1, 7}. The splice puts the new node, 2, in place of element 0 only; 7 names no
  // node and serves as a marker.
  GetScriptArray(Node(graph, 0)->next)->PushBack(ScriptValue::FromInt(7));
  EngineArray path;
  const Segment3 s{{5, 0, 0}, {5, 0, 1}};
  path.Grow(SegmentWord, &s);
  InsertLinkPath(Nodes(graph), path, 0);
  EXPECT_EQ(Next(graph, 0), (std::vector<int32_t>{2, 7}));
  path.Free();
}

TEST_F(NavLinkGraphs, CrossingsComeNearFirstAndTracesKeepToTheLinkPlane) {
  // Two vertical walls across the link's rails (y 0, z 0 and 1), the far one
  // listed first.
  auto wall = [](float x) { return Outline({{x, -1, -1}, {x, 1, -1}, {x, 1, 2}, {x, -1, 2}}); };
  // The link runs from x 0 to 10, with one rail between the a ends at z 0 and one between the b
  // ends at z 1. Both pass through the inside of a wall, which spans y -1 to 1 and z -1 to 2.
  ScriptRef graph = Chain({0, 10});
  {
    Outlines walls{wall(6), wall(2)};
    Segment3 first, second;
    int32_t o1 = -1, o2 = -1;
    // The near wall has list index 1, so o1 = 1 and o2 = 0 show an order by distance, not by list
    // position.
    ASSERT_TRUE(LocateLinkCrossings(Nodes(graph), 0, walls.list, &first, &second, &o1, &o2));
    EXPECT_EQ(o1, 1);
    EXPECT_EQ(o2, 0);
    EXPECT_NEAR(first.a.x, 2.0f, 1e-4f);
    EXPECT_NEAR(second.b.x, 6.0f, 1e-4f);
    EXPECT_FALSE(LocateLinkCrossings(Nodes(graph), 1, walls.list, &first, &second, &o1, &o2)) << "no successor";
    Outlines one{wall(2)};
    EXPECT_FALSE(LocateLinkCrossings(Nodes(graph), 0, one.list, &first, &second, &o1, &o2)) << "one outline only";
    // Exactly two crossed outlines are needed: three are refused rather than cut down to the
    // nearest pair.
    Outlines three{wall(2), wall(4), wall(6)};
    EXPECT_FALSE(LocateLinkCrossings(Nodes(graph), 0, three.list, &first, &second, &o1, &o2));
    Float3 hit;
    EngineArray two = Outline({{2, -1, -1}, {2, 1, 2}});
    EXPECT_FALSE(RayHitsOutline({0, 0, 0}, {1, 0, 0}, 10.0f, two, &hit)) << "two edges never hit";
    two.Free();
  }
  // A horizontal strip from outline 0 to outline 2: the path steps over the
  // shared edges at x 1 and 2.
  const Segment3 start{{0.5f, 0, 0}, {0.5f, 0, 1}}, end{{2.5f, 0, 0}, {2.5f, 0, 1}};
  Outlines strip{Quad(0, 0, 1, 1), Quad(1, 0, 2, 1), Quad(2, 0, 3, 1)};
  EngineArray path;
  ASSERT_TRUE(TraceLinkAcrossOutlines(&path, strip.list, strip.adjacency, start, end, 0, 2));
  ASSERT_EQ(path.count, 4);
  EXPECT_NEAR(ArrayAt<Segment3>(path, 1).a.x, 1.0f, 1e-5f);
  EXPECT_NEAR(ArrayAt<Segment3>(path, 2).b.x, 2.0f, 1e-5f);
  // Setting count to 0 empties the path but keeps its storage for the next trace; the final Free
  // releases it.
  path.count = 0;
  ASSERT_TRUE(TraceLinkAcrossOutlines(&path, strip.list, strip.adjacency, start, end, 2, 2));
  EXPECT_EQ(path.count, 2) << "start and end in one outline";
  path.count = 0;
  // The exit edge at x 1 dips below the link plane at one end.
  Outlines dipped{Outline({{0, 0, 0}, {1, -0.5f, 0}, {1, 0, 1}, {0, 0, 1}}),
                  Outline({{1, -0.5f, 0}, {2, 0, 0}, {2, 0, 1}, {1, 0, 1}}), Quad(2, 0, 3, 1)};
  // The shared edge runs from (1, -0.5, 0) to (1, 0, 1) while start and end lie at y 0, so the
  // trace fails although the outlines are connected.
  EXPECT_FALSE(TraceLinkAcrossOutlines(&path, dipped.list, dipped.adjacency, start, end, 0, 2));
  path.Free();
}

// ---------------------------------------------------------------------------
// The stream

struct StreamBuffer {
  explicit StreamBuffer(TagMode mode, int32_t bytes = 4096) : data(static_cast<size_t>(bytes)) {
    writer.Init(static_cast<uint8_t>(mode));
    BitBufferView view{data.data(), bytes};
    writer.AttachBuffer(&view, 0, 0);
  }
  // Make the reader after the write: its end is the number of bits written so far, so reading on
  // is an error and does not return the zeros behind. Each call starts again at bit 0, which lets
  // a test read one stream twice. The mode has to match the writer's.
  BitReader Reader(TagMode mode) {
    BitReader reader;
    reader.Init(static_cast<uint8_t>(mode));
    ConstBitBufferView view{data.data(), static_cast<int32_t>(data.size())};
    reader.AttachBuffer(&view, 0, writer.BitsWritten());
    return reader;
  }
  std::vector<uint8_t> data;
  BitWriter writer;
};

TEST(NavQuantizedFloat, TruncatesOnWriteAndNeverReadsBackAboveTheValue) {
  struct Case {
    float lo, hi, value;
    uint32_t raw;
    float back;
  };
  // Four bits give codes 0 to 15. For 3.3 in 0..10, 3.3 / 10 * 15 = 4.95 is cut to 4 and reads
  // back as 4 / 15 * 10 = 2.667; 12 is clamped to code 15. In the reversed range (3.3 - 10) / (0 -
  // 10) * 15 = 10.05 is cut to 10 and reads back as 3.333, since cutting moves towards lo. With lo
  // equal to hi the code is 0 and lo comes back.
  const Case cases[] = {{0, 10, 10, 15, 10}, {0, 10, 3.3f, 4, 2.6666667f}, {0, 10, 12, 15, 10},
                        {10, 0, 3.3f, 10, 3.3333333f}, {5, 5, 7, 0, 5}};
  const FieldKey key = FieldKey::Make(0x1234u);
  for (const Case& c : cases) {
    StreamBuffer b(TagMode::Hashed);
    ASSERT_TRUE(WriteQuantizedFloat(key, &b.writer, c.lo, c.hi, 4, c.value));
    BitReader raw = b.Reader(TagMode::Hashed);
    uint32_t q = 99;
    ASSERT_TRUE(raw.ReadInt32C(key, 4, &q));
    EXPECT_EQ(q, c.raw) << c.value;
    BitReader r = b.Reader(TagMode::Hashed);
    float back = -1;
    ASSERT_TRUE(ReadQuantizedFloat(key, &r, c.lo, c.hi, 4, &back));
    EXPECT_NEAR(back, c.back, 1e-5f) << c.value;
  }
  StreamBuffer nan(TagMode::None);
  // NaN compares false with every number, so a clamp made of comparisons need not catch it; the
  // write still succeeds.
  ASSERT_TRUE(WriteQuantizedFloat(key, &nan.writer, 0, 10, 4, std::numeric_limits<float>::quiet_NaN()));
  BitReader r = nan.Reader(TagMode::None);
  uint32_t q = 99;
  ASSERT_TRUE(r.ReadInt32C(key, 4, &q));
  EXPECT_EQ(q, 0u) << "a NaN value writes 0";

  // Two bits where four are read: false, the reader's error flag and the
  // module's text, the destination untouched.
  StreamBuffer shortStream(TagMode::None);
  ASSERT_TRUE(shortStream.writer.WriteInt32C(key, 2, 3));
  BitReader cut;
  cut.Init(static_cast<uint8_t>(TagMode::None));
  ConstBitBufferView view{shortStream.data.data(), 1};
  // The end is set at bit 2 although the byte has more room, so the read fails at the stream's
  // limit.
  cut.AttachBuffer(&view, 0, 2);
  // Clearing first ties the text checked below to this read; clearing again at the end keeps it
  // out of later tests.
  ClearReaderErrorText();
  float untouched = -1;
  EXPECT_FALSE(ReadQuantizedFloat(key, &cut, 0, 10, 4, &untouched));
  EXPECT_EQ(untouched, -1.0f);
  EXPECT_NE(cut.errorFlag, 0);
  EXPECT_NE(std::string(GetReaderErrorText()).find("quantized float"), std::string::npos);
  ClearReaderErrorText();
}

TEST_F(NavLinkGraphs, StreamsKeepTheGraphWithinOneStepAndRefuseWhatTheyCannotHold) {
  // An empty graph: a zero count, the box, no seeds.
  {
    ScriptRef empty = Chain({});
    StreamBuffer b(TagMode::None);
    ASSERT_TRUE(WriteNavLinkGraph(&b.writer, empty));
    // Eight bits of node count, six 32-bit floats for the box and eight bits of seed count.
    EXPECT_EQ(b.writer.BitsWritten(), 8 + 192 + 8);
    BitReader r = b.Reader(TagMode::None);
    ScriptRef back = NewGraph();
    ASSERT_TRUE(ReadNavLinkGraph(&r, back));
    EXPECT_EQ(Count(back), 0);
    EXPECT_TRUE(IntsOf(GetNavLinkGraph(back)->second).empty());
  }
  // A node with empty lists costs two bits after its points.
  {
    ScriptRef one = Chain({3});
    StreamBuffer b(TagMode::None);
    ASSERT_TRUE(WriteNavLinkGraph(&b.writer, one));
    // The node adds six coordinates of 16 bits and the two list bits, 306 bits in all.
    EXPECT_EQ(b.writer.BitsWritten(), 8 + 192 + 6 * 16 + 2 + 8);
  }
  // Round trip in both tag modes.
  for (TagMode mode : {TagMode::None, TagMode::Hashed}) {
    ScriptRef graph = Chain({-3.3f, 1.25f, 7.7f});
    GetScriptArray(GetNavLinkGraph(graph)->second)->PushBack(ScriptValue::FromInt(2));
    StreamBuffer b(mode);
    ASSERT_TRUE(WriteNavLinkGraph(&b.writer, graph));
    BitReader r = b.Reader(mode);
    ScriptRef back = NewGraph();
    ASSERT_TRUE(ReadNavLinkGraph(&r, back));
    ASSERT_EQ(Count(back), 3);
    // Coordinates are stored as 16-bit fractions of the box. Along x it spans 11, so a step is 11
    // / 65535, about 0.00017; the added 1e-6 allows for float rounding. z 1 is the upper bound of
    // the box and loses no step.
    const float step = (7.7f - -3.3f) / 65535.0f;
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(SegmentOf(back, i).a.x, SegmentOf(graph, i).a.x, step + 1e-6f);
      EXPECT_NEAR(SegmentOf(back, i).b.z, 1.0f, 1e-6f);
      EXPECT_EQ(Next(back, i), Next(graph, i));
      EXPECT_EQ(Prev(back, i), Prev(graph, i));
    }
    EXPECT_EQ(IntsOf(GetNavLinkGraph(back)->second), std::vector<int32_t>{2});
  }
  // The copy goes through a stream without tags.
  ScriptRef graph = Chain({0, 2});
  ScriptRef copy;
  CopyNavLinkGraph(graph, &copy);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.Get(), graph.Get());
  EXPECT_EQ(Count(copy), 2);

  // The script function copies too, and refuses a graph beyond the copy's
  // buffer with a script error instead of a partial copy.
  ScriptMethodThunk copyThunk = nullptr;
  ScriptSignatureChecker checker = nullptr;
  ASSERT_TRUE(FindNavGlobalFunction(0x4721dc3au, &copyThunk, &checker));
  ScriptValue arg = ScriptValue::FromObject(graph.Get()), result;
  // CallThunk returns true when the call raised a script error, so false is the good outcome.
  EXPECT_FALSE(vm.CallThunk(copyThunk, nullptr, 1, &arg, &result));
  EXPECT_EQ(Count(ScriptRef(result.AsObject())), 2);
  // The counts, 50 nodes and 250 entries, and the indices up to 49 all fit in 8 bits, so it is the
  // total size that is refused: 50 * 250 entries of 8 bits take 12,500 bytes.
  std::vector<float> xs;
  for (int i = 0; i < 50; ++i) xs.push_back(static_cast<float>(i));
  ScriptRef large = NewGraph();
  {
    NavRefPair* g = GetNavLinkGraph(large);
    ASSERT_TRUE(NewNavNodeArray(NavLinkNodeClass, &g->first));
    ASSERT_TRUE(NewScriptIntArray(&g->second));
    for (float x : xs) {
      ScriptRef node;
      ASSERT_TRUE(NewNavLinkNode(0, Segment3{{x, 0, 0}, {x, 0, 1}}, &node));
      for (int k = 0; k < 250; ++k) GetScriptArray(GetNavLinkNode(node)->next)->PushBack(ScriptValue::FromInt(k % 50));
      ScriptValue element;
      element.SetObject(node.Get());
      GetScriptArray(g->first)->PushBack(element);
    }
  }
  arg = ScriptValue::FromObject(large.Get());
  EXPECT_TRUE(vm.CallThunk(copyThunk, nullptr, 1, &arg, &result)) << "too large: a script error";
  EXPECT_EQ(result.AsObject(), nullptr);
  vm.ClearError();

  // The writer refuses what 8 bits cannot hold, the reader indices past the
  // node count and a box that is not finite.
  ScriptRef wide = Chain({0, 1});
  // next is now {1, 256}, one past the largest index that 8 bits hold.
  GetScriptArray(Node(wide, 0)->next)->PushBack(ScriptValue::FromInt(256));
  StreamBuffer refused(TagMode::None);
  EXPECT_FALSE(WriteNavLinkGraph(&refused.writer, wide));
  EXPECT_TRUE(refused.writer.errorFlag);
  // Drops the 256 by shortening the list; the element left is then replaced by 9. That fits 8
  // bits, so the writer takes it, but the graph has two nodes, so the reader refuses it.
  GetScriptArray(Node(wide, 0)->next)->values.count = 1;
  ArrayAt<ScriptValue>(GetScriptArray(Node(wide, 0)->next)->values, 0).~ScriptValue();
  ::new (&ArrayAt<ScriptValue>(GetScriptArray(Node(wide, 0)->next)->values, 0)) ScriptValue(ScriptValue::FromInt(9));
  StreamBuffer outside(TagMode::None);
  ASSERT_TRUE(WriteNavLinkGraph(&outside.writer, wide));
  BitReader r = outside.Reader(TagMode::None);
  ScriptRef back = NewGraph();
  EXPECT_FALSE(ReadNavLinkGraph(&r, back));
  EXPECT_EQ(Count(back), 1) << "the node being read stays";

  // A stream that ends inside the seeds keeps every node and the seeds read
  // before the end.
  ScriptRef seeded = Chain({0, 1});
  for (int32_t seed : {1, 0}) GetScriptArray(GetNavLinkGraph(seeded)->second)->PushBack(ScriptValue::FromInt(seed));
  StreamBuffer cut(TagMode::None);
  ASSERT_TRUE(WriteNavLinkGraph(&cut.writer, seeded));
  BitReader shortReader;
  shortReader.Init(static_cast<uint8_t>(TagMode::None));
  ConstBitBufferView cutView{cut.data.data(), static_cast<int32_t>(cut.data.size())};
  // Without tags the last 8 bits are exactly the last seed: the reader gets the count and the seed
  // 1, then runs out before the 0.
  shortReader.AttachBuffer(&cutView, 0, cut.writer.BitsWritten() - 8);
  ScriptRef partial = NewGraph();
  EXPECT_FALSE(ReadNavLinkGraph(&shortReader, partial));
  EXPECT_TRUE(shortReader.errorFlag);
  EXPECT_EQ(Count(partial), 2);
  EXPECT_EQ(IntsOf(GetNavLinkGraph(partial)->second), std::vector<int32_t>{1});

  StreamBuffer infinite(TagMode::None);
  // Written field by field in the order of an empty graph: node count, box, seed count. Both
  // counts are 0, so the infinity in the box is what gets refused.
  infinite.writer.WriteInt32C(FieldKey::Make(0x33a512eeu), 8, 0);
  const float box[6] = {0, 0, 0, std::numeric_limits<float>::infinity(), 1, 1};
  infinite.writer.WriteBits(FieldKey::Make(0x67698564u), box, 192);
  infinite.writer.WriteInt32C(FieldKey::Make(0xabeecd9eu), 8, 0);
  BitReader ri = infinite.Reader(TagMode::None);
  EXPECT_FALSE(ReadNavLinkGraph(&ri, back));
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(NavLinkGraphs, TheModuleRegistersTheGraphSerializerForItsRun) {
  const ValueSerializer* serializer = FindValueSerializer(NavLinkGraphClass);
  ASSERT_NE(serializer, nullptr);
  ScriptRef graph = Chain({0, 4});
  StreamBuffer b(TagMode::Hashed);
  ASSERT_TRUE(serializer->write(&b.writer, ScriptValue::FromObject(graph.Get()), *serializer));
  EXPECT_FALSE(serializer->write(&b.writer, ScriptValue::FromInt(3), *serializer)) << "not a graph";
  // Shutdown takes the serializer out of the lookup, so the pointer found above is not used again.
  // The module is started once more because TearDown shuts it down.
  NavModuleShutdown();
  EXPECT_EQ(FindValueSerializer(NavLinkGraphClass), nullptr);
  ASSERT_TRUE(NavModuleInit());
}

}  // namespace
}  // namespace engine
