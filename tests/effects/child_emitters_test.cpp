/*
 * Checks how a parent emitter finds and drives the child emitters its settings name. LinkChildren
 * resolves the death, collision and continuous lists against the sibling emitters, fills the
 * parent's child arrays and flags the children it takes. FireChildren and FireCollisionChildren
 * then spawn into those children for one parent particle, while UpdateParticles goes over the
 * parent's ring and reports spawn totals to the children's listeners. Children must be linked
 * before anything is fired, and the tests restart a child's core before spawning into it. GPU
 * children are added directly and held by count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/particles/emitter_instance.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/gpu_emitter.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/runtime/effect_instance.h"
#include "engine/document/document_node.h"
#include "engine/log_capture.h"

namespace engine {
namespace {

class Children : public ::testing::Test {
 protected:
  // Runs after the test body but before the members are destroyed, so owner_ still exists while
  // its emitters are released. The table is shared between tests and is emptied for the next one.
  ~Children() override {
    for (EmitterInstance* e : made_) EmitterInstance::Release(e);
    GetEmitterTable().Clear();
  }
  // The settings are not copied: a test may change them after this call and the emitter follows.
  // They must therefore live as long as the emitter is in use.
  EmitterInstance* Make(const char* name, EmitterSettings* settings) {
    EmitterInstance* e = CreateEmitterInstance(&owner_, settings, name, nullptr, nullptr);
    made_.push_back(e);
    return e;
  }
  // A dead particle of the parent (age past 1), not yet fired.
  static ParticleRecord Dead() {
    ParticleRecord p{};
    p.age = 1.5f;
    p.size = 1.0f;
    p.velocity = Float3{0.0f, 0.0f, 2.0f};
    return p;
  }
  TimedEffectInstance owner_;
  std::vector<EmitterInstance*> made_;
};

TEST_F(Children, AChildIsLinkedOnceAcrossListsAndParents) {
  EmitterSettings parentSettings;
  // The name appears in two of a's lists and in b's, but one link is made: a's death entry wins,
  // its continuous entry is passed over, and b finds the child taken. An entry naming no sibling
  // is skipped without using a slot.
  parentSettings.deathChildren.push_back(ChildEntry{EngineString("spark"), 3});
  parentSettings.continuousChildren.push_back(ChildEntry{EngineString("spark"), 0});
  parentSettings.collisionChildren.push_back(ChildEntry{EngineString("missing"), 1});
  EmitterSettings otherSettings;
  otherSettings.deathChildren.push_back(ChildEntry{EngineString("spark"), 1});
  EmitterSettings childSettings;
  EmitterInstance* a = Make("a", &parentSettings);
  EmitterInstance* b = Make("b", &otherSettings);
  EmitterInstance* spark = Make("spark", &childSettings);
  const std::vector<EmitterInstance*> siblings = {a, b, spark};
  EXPECT_EQ(a->LinkChildren(siblings), 1u);
  EXPECT_EQ(b->LinkChildren(siblings), 0u);
  EXPECT_EQ(a->eventChildCount, 1);
  EXPECT_EQ(a->continuousChildCount, 0);
  EXPECT_EQ(a->childTriggerCounts[0], 3);
  EXPECT_EQ(b->eventChildCount, 0);
  EXPECT_EQ(spark->stateFlags & (EmitterChild | EmitterChildOnDeath), EmitterChild | EmitterChildOnDeath);
  EXPECT_TRUE(a->HasChildren(ChildOnDeath));
  EXPECT_FALSE(a->HasChildren(ChildContinuous));

  // More children than the list holds: the first twelve, the rest logged.
  EmitterSettings crowded;
  // Sized once, because the emitters keep pointers to its elements and growth would move them. It
  // holds one more than the limit, and the loop's inclusive bound uses them all.
  std::vector<EmitterSettings> leaves(MaxCpuChildren + 1);
  std::vector<EmitterInstance*> all;
  for (int32_t i = 0; i <= MaxCpuChildren; ++i) {
    const std::string name = "leaf" + std::to_string(i);
    crowded.deathChildren.push_back(ChildEntry{EngineString(name), 1});
    all.push_back(Make(name.c_str(), &leaves[static_cast<size_t>(i)]));
  }
  EmitterInstance* root = Make("root", &crowded);
  // Starts after the emitters are made, so the count covers the linking alone.
  LogCapture capture;
  EXPECT_EQ(root->LinkChildren(all), static_cast<uint32_t>(MaxCpuChildren));
  EXPECT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Entries()[0].level, 4u);
  EXPECT_EQ(all.back()->stateFlags & EmitterChild, 0);
}

TEST_F(Children, AReadEmittersLinkListsNameTheChildrenItsInstanceLinks) {
  // The stored lists, as an emitter document carries them: entries keyed by
  // name, each naming a sibling emitter and its link value.
  auto list = [](std::initializer_list<std::pair<const char*, int32_t>> entries) {
    DocumentTable table;
    for (const auto& [emitter, value] : entries) {
      DocumentTable entry;
      entry.SetChild(std::string_view("text"), DocumentNode::FromString(emitter));
      entry.SetChild(std::string_view("number"), DocumentNode::FromInt(value));
      table.SetChild(std::string_view(emitter), entry.ToNode());
    }
    return table.ToNode();
  };
  DocumentTable links;
  links.SetChild(std::string_view("firstLinks"), list({{"smoke", 7}}));
  links.SetChild(std::string_view("secondLinks"), list({{"spark", 2}}));
  links.SetChild(std::string_view("thirdLinks"), list({{"ember", 4}, {"absent", 1}}));
  DocumentTable document;
  document.SetChild(std::string_view("links"), links.ToNode());
  EmitterSettings parentSettings;
  // If the read appended to the list instead of replacing it, the size below would be 3.
  parentSettings.deathChildren.push_back(ChildEntry{EngineString("stale"), 9});
  parentSettings.ReadDocument(document);
  ASSERT_EQ(parentSettings.deathChildren.size(), 2u) << "the read's lists replace the running ones";
  EXPECT_EQ(parentSettings.deathChildren[0].spawnCount, 4);

  EmitterSettings plain;
  EmitterInstance* parent = Make("parent", &parentSettings);
  EmitterInstance* smoke = Make("smoke", &plain);
  EmitterInstance* spark = Make("spark", &plain);
  EmitterInstance* ember = Make("ember", &plain);
  // Four entries, three links: no sibling is called absent. The parent stands in its own sibling
  // list, but no entry names it.
  EXPECT_EQ(parent->LinkChildren({parent, smoke, spark, ember}), 3u);
  ASSERT_EQ(parent->continuousChildCount, 1);
  EXPECT_EQ(parent->continuousChildren[0], smoke);
  ASSERT_EQ(parent->eventChildCount, 2);
  EXPECT_EQ(parent->eventChildren[0], spark);  // collisions first
  EXPECT_EQ(parent->childTriggerCounts[0], 2);
  EXPECT_EQ(parent->eventChildren[1], ember);
  EXPECT_EQ(parent->childTriggerCounts[1], 4);
  // Both children share the event array; this flag tells the death child from the collision child.
  EXPECT_NE(ember->stateFlags & EmitterChildOnDeath, 0u);
  EXPECT_EQ(spark->stateFlags & EmitterChildOnDeath, 0u);
}

// What a read parent hands to the child its dying particle feeds: its own
// feed factor, or the particle's size when the child's life block says so;
// a factor at most EPS spawns nothing.
TEST_F(Children, AReadChildTakesTheParentsFeedFactorOrTheParticlesSize) {
  // The last column gives what the child's particle must carry: the parent's 0.5, or the dying
  // particle's 0.25 and not the product 0.125. With a factor of 0 nothing spawns, yet the particle
  // is still marked as fired.
  struct Case {
    const char* name;
    const char* factor;
    const char* takesSize;
    int32_t spawned;
    float secondSize;
  };
  const Case cases[] = {
      {"the parent's factor", "0.5", "false", 1, 0.5f},
      {"the particle's size", "0.5", "true", 1, 0.25f},
      {"a factor of zero", "0.0", "false", 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = [](const std::string& text, EmitterSettings& into) {
      DocumentNode node;
      DocumentTextError error;
      ASSERT_TRUE(ParseDocumentText(text, node, error)) << error.message.CStr();
      into.ReadDocument(node.GetTable());
    };
    EmitterSettings parentSettings;
    read(std::string("firstFactor = ") + c.factor +
             "\nlinks = { thirdLinks = { feed = { text = \"child\"\n number = 1 } } }",
         parentSettings);
    EmitterSettings childSettings;
    read(std::string("life = { flaggedRange = { flagB = ") + c.takesSize + " } }", childSettings);
    EmitterInstance* parent = Make("parent", &parentSettings);
    EmitterInstance* child = Make("child", &childSettings);
    ASSERT_EQ(parent->LinkChildren({parent, child}), 1u);
    child->RestartCore();
    ParticleRecord p = Dead();
    p.size = 0.25f;
    parent->FireChildren(p, ParticleViewSet{}, 0.016f);
    EXPECT_EQ(p.firedEvents, 1u);
    ASSERT_EQ(child->particles.Count(), c.spawned);
    if (c.spawned > 0) {
      EXPECT_FLOAT_EQ(child->particles.At(0).secondSize, c.secondSize);
    }
    // This case's settings die with the loop body, so its emitters are released here. Clearing
    // made_ keeps the destructor from releasing them a second time, and the table is emptied
    // before the next case makes emitters of the same names.
    for (EmitterInstance* e : made_) EmitterInstance::Release(e);
    made_.clear();
    GetEmitterTable().Clear();
  }
}

// A file's emitters may name each other: a link that would close a ring is
// refused, so the references are released and the walks down the children
// end.
TEST_F(Children, ALinkThatWouldCloseARingIsRefused) {
  EmitterSettings aSettings, bSettings, cSettings;
  aSettings.continuousChildren.push_back(ChildEntry{EngineString("b"), 0});
  bSettings.deathChildren.push_back(ChildEntry{EngineString("c"), 1});
  bSettings.continuousChildren.push_back(ChildEntry{EngineString("a"), 0});
  cSettings.collisionChildren.push_back(ChildEntry{EngineString("a"), 1});
  EmitterInstance* a = Make("a", &aSettings);
  EmitterInstance* b = Make("b", &bSettings);
  EmitterInstance* c = Make("c", &cSettings);
  // The order of the calls decides which link is refused: a takes b, b takes c, and from then on a
  // link to a from either would close the ring.
  const std::vector<EmitterInstance*> siblings = {a, b, c};
  EXPECT_EQ(a->LinkChildren(siblings), 1u);
  EXPECT_EQ(b->LinkChildren(siblings), 1u) << "c, but not a, which drives b";
  EXPECT_EQ(c->LinkChildren(siblings), 0u) << "a drives c through b";
  EXPECT_EQ(b->continuousChildCount, 0);
  EXPECT_EQ(c->eventChildCount, 0);
  EXPECT_EQ(a->stateFlags & EmitterChild, 0u);
  a->Restart();  // walks a, b, c once each
}

TEST_F(Children, DeathChildrenRetryTheirDrawAndMarkTinySpawns) {
  EmitterSettings parentSettings;
  parentSettings.deathChildren.push_back(ChildEntry{EngineString("spark"), 2});
  EmitterSettings childSettings;
  // A failed draw leaves the particle unfired, to try again in the next frame. At 0.5 over 40
  // frames, a particle that never fires is practically out of the question.
  childSettings.childProbability = 0.5f;
  EmitterInstance* parent = Make("parent", &parentSettings);
  EmitterInstance* spark = Make("spark", &childSettings);
  ASSERT_EQ(parent->LinkChildren({parent, spark}), 1u);
  spark->RestartCore();
  ParticleViewSet views;
  std::vector<ParticleRecord> dying(20, Dead());
  int32_t firstFrame = 0;
  for (int frame = 0; frame < 40; ++frame) {
    for (ParticleRecord& p : dying) parent->FireChildren(p, views, 0.016f);
    // Each firing spawns 2 particles, so half the count is the number of parent particles that
    // fired. This test does not update the child, so none of its particles has aged away.
    if (frame == 0) firstFrame = spark->particles.Count() / 2;
  }
  // Every particle fired once, not all of them in the first frame.
  EXPECT_EQ(spark->particles.Count(), 40);
  EXPECT_LT(firstFrame, 20);
  EXPECT_GT(firstFrame, 0);
  for (const ParticleRecord& p : dying) EXPECT_EQ(p.firedEvents, 1u);
  EXPECT_EQ(spark->particles.At(0).position.z, 0.0f);
  EXPECT_FLOAT_EQ(spark->direction.z, 1.0f);  // along the parent particle's velocity

  // A size factor at most EPS (the parent's scale, inheritance off) marks
  // the particle and spawns nothing.
  childSettings.childProbability = 2.0f;
  parentSettings.scale = 0.0f;
  ParticleRecord p = Dead();
  const int32_t before = spark->particles.Count();
  parent->FireChildren(p, views, 0.016f);
  EXPECT_EQ(p.firedEvents, 1u);
  EXPECT_EQ(spark->particles.Count(), before);
  // A living particle fires no death child.
  ParticleRecord alive = Dead();
  alive.age = 0.5f;
  // With the scale back at 1 and the draw certain, the age of 0.5 is the one thing holding the
  // child back.
  parentSettings.scale = 1.0f;
  parent->FireChildren(alive, views, 0.016f);
  EXPECT_EQ(alive.firedEvents, 0u);
}

// A child stands wherever its last spawn left it; fired at a particle, all
// its particles start at that particle, not along the way from there.
TEST_F(Children, ChildrenSpawnWhereTheParticleIs) {
  EmitterSettings parentSettings;
  parentSettings.deathChildren.push_back(ChildEntry{EngineString("spark"), 4});
  parentSettings.collisionChildren.push_back(ChildEntry{EngineString("chip"), 4});
  EmitterSettings childSettings;
  EmitterInstance* parent = Make("parent", &parentSettings);
  EmitterInstance* spark = Make("spark", &childSettings);
  EmitterInstance* chip = Make("chip", &childSettings);
  ASSERT_EQ(parent->LinkChildren({parent, spark, chip}), 2u);
  spark->RestartCore();
  chip->RestartCore();
  ParticleViewSet views;
  ParticleRecord dying = Dead();
  dying.position = Float3{10.0f, 0.0f, 0.0f};
  parent->FireChildren(dying, views, 0.016f);
  // Alive at age 0.5 and given no position of its own, so the chips can get x = 20 from the
  // contact point in the call alone.
  ParticleRecord bouncing = Dead();
  bouncing.age = 0.5f;
  parent->FireCollisionChildren(bouncing, views, Float3{20.0f, 0.0f, 0.0f}, 0.016f);
  const struct {
    EmitterInstance* child;
    float x;
  } cases[] = {{spark, 10.0f}, {chip, 20.0f}};
  for (const auto& c : cases) {
    ASSERT_EQ(c.child->particles.Count(), 4) << c.child->name.View();
    // All four are compared, since particles spread along the way from the child's last place
    // would leave some of them short of x.
    for (int32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(c.child->particles.At(i).position.x, c.x) << c.child->name.View();
  }
}

// Keeps the reports in the order they come, so a test compares both how many there were and what
// each one said.
struct HeardCounts : EmitterListener {
  void OnSpawned(EmitterInstance*, int32_t spawned) override { counts.push_back(spawned); }
  std::vector<int32_t> counts;
};

// The frame driver never updates a child, so its listeners hear from the
// parent after every particle update: the death children the death total,
// the continuous children the continuous total, collision children nothing.
TEST_F(Children, ParentsTellTheirChildrensListeners) {
  EmitterSettings parentSettings;
  parentSettings.deathChildren.push_back(ChildEntry{EngineString("spark"), 2});
  parentSettings.collisionChildren.push_back(ChildEntry{EngineString("flash"), 1});
  parentSettings.continuousChildren.push_back(ChildEntry{EngineString("trail"), 0});
  EmitterSettings childSettings;
  EmitterInstance* parent = Make("parent", &parentSettings);
  EmitterInstance* spark = Make("spark", &childSettings);
  EmitterInstance* flash = Make("flash", &childSettings);
  EmitterInstance* trail = Make("trail", &childSettings);
  ASSERT_EQ(parent->LinkChildren({parent, spark, flash, trail}), 3u);
  parent->Initialize(nullptr);
  spark->RestartCore();
  HeardCounts sparkHeard, flashHeard, trailHeard;
  spark->listeners.push_back(&sparkHeard);
  flash->listeners.push_back(&flashHeard);
  trail->listeners.push_back(&trailHeard);
  // Two dead particles at 2 spawns each make the 4 that the first update reports.
  ASSERT_TRUE(parent->particles.Push(Dead()));
  ASSERT_TRUE(parent->particles.Push(Dead()));
  ParticleViewSet views;
  parent->UpdateParticles(views, 0.016f);
  parent->particles.Clear();
  parent->UpdateParticles(views, 0.016f);  // an empty ring still tells them, with 0
  EXPECT_EQ(sparkHeard.counts, (std::vector<int32_t>{4, 0}));
  EXPECT_EQ(trailHeard.counts, (std::vector<int32_t>{0, 0}));
  EXPECT_TRUE(flashHeard.counts.empty());
  // The listeners are locals of this test and end before the fixture releases the emitters, so the
  // raw pointers are taken out first.
  for (EmitterInstance* e : {spark, flash, trail}) e->listeners.clear();
}

TEST_F(Children, GpuChildrenAreDrivenByTheirParent) {
  EmitterSettings parentSettings;
  GpuEmitterDescriptor gpuSettings;
  GpuEmitterDescriptor localSettings;
  localSettings.run.localSpace = true;
  EmitterInstance* parent = Make("parent", &parentSettings);
  std::vector<GpuEmitter*> gpu;
  // The first emitter is the local-space one; the other four are alike, one more than a parent
  // takes.
  for (int i = 0; i < 5; ++i) {
    auto* e = new GpuEmitter();
    e->name = i == 0 ? "local" : "gpu";
    e->settings = i == 0 ? &localSettings : &gpuSettings;
    gpu.push_back(e);
  }
  LogCapture capture;
  EXPECT_FALSE(parent->AddGpuChild(gpu[0], ChildOnDeath, 1));
  EXPECT_TRUE(capture.Contains("own space"));
  gpu[1]->registryIndex = 17;
  gpu[1]->name = "sparks";
  // Drops the refusal's message, so the count of 1 below belongs to this link.
  capture.Clear();
  EXPECT_TRUE(parent->AddGpuChild(gpu[1], ChildOnDeath, 4));
  EXPECT_EQ(gpu[1]->flags & GpuEmitterDriven, GpuEmitterDriven);
  // The link names the child by its registry slot and its name.
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Entries()[0].level, 3u);
  EXPECT_TRUE(capture.Contains("17"));
  EXPECT_TRUE(capture.Contains("sparks"));
  // A driven GPU child takes no second link, even one of another kind to the same parent.
  EXPECT_FALSE(parent->AddGpuChild(gpu[1], ChildContinuous, 0));  // already driven
  EXPECT_TRUE(parent->AddGpuChild(gpu[2], ChildOnCollision, 1));
  EXPECT_TRUE(parent->AddGpuChild(gpu[3], ChildOnCollision, 1));
  EXPECT_FALSE(parent->AddGpuChild(gpu[4], ChildOnDeath, 1));  // three at most
  EXPECT_EQ(parent->eventGpuChildCount, 3);
  EXPECT_EQ(parent->eventGpuChildren[0].onDeath, 1);
  EXPECT_EQ(parent->eventGpuChildren[1].onDeath, 0);
  // One count is the creating test's, the other the parent's; ReleaseGpuChildren gives back the
  // parent's, which leaves the loop below to release the last.
  EXPECT_EQ(gpu[1]->RefCount(), 2);
  EXPECT_TRUE(parent->HasChildren(ChildOnCollision));
  parent->ReleaseGpuChildren(false);
  EXPECT_EQ(gpu[1]->RefCount(), 1);
  for (GpuEmitter* e : gpu) {
    // The descriptors are locals of this test, so they are detached before the emitters go.
    e->settings = nullptr;
    GpuEmitter::Release(e);
  }
}

}  // namespace
}  // namespace engine
