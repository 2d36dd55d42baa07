// The effect module types' runtimes: timed triggers, colour fades, node
// lights, material controllers, volume records, box volumes and model
// overrides, each against the renderer stand-ins it hands records to.
#include <gtest/gtest.h>

#include "effects/runtime/effect_component.h"

#include <cmath>
#include <memory>
#include <string>

#include "core/components/animated_model.h"
#include "core/components/effect_list.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/models/model_object.h"
#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "effects/modules/colour_fade.h"
#include "effects/modules/effect_modules.h"
#include "effects/modules/effect_triggers.h"
#include "effects/modules/material_anim.h"
#include "effects/modules/model_volumes.h"
#include "effects/modules/module_settings.h"
#include "effects/modules/node_light.h"
#include "effects/modules/volume_record.h"
#include "effects/types/catalogues.h"
#include "engine/log_capture.h"
#include "platform/animplayer/animation_player.h"

namespace engine {

namespace {

// Effect instances hold effect descriptors; parts hold the object model's.
CatalogueDescriptorRef Adopt(CatalogueDescriptor* record) { return CatalogueDescriptorRef::Adopt(record); }
// The tests pass a freshly made descriptor straight in and don't delete it themselves, so
// ownership moves to the reference returned here.
CountedRef AdoptPart(CountedObject* record) { return CountedRef::Adopt(record); }

// ----- start-up ---------------------------------------------------------------

TEST(EffectModuleTypes, SubModulesRegisterTypesFiveToNineInOrderAndStartUpRegistersTypesOneToFour) {
  // Row i of the table is checked against modules[i], so the rows must stay in registration order.
  // The last two rows have no type name, and the lookup is skipped for them.
  struct Expected {
    const char* fatalWord;
    const char* typeName;  // null: no module type of its own
  };
  const Expected table[] = {{"box volume", BoxVolumeTypeName},     {"volume record", VolumeRecordTypeName},
                            {"model override", ModelOverrideTypeName}, {"node light", NodeLightTypeName},
                            {"arc component", nullptr},             {"effect trigger", nullptr}};
  int32_t count = 0;
  const EffectSubModule* modules = GetEffectSubModules(&count);
  // This has to be an assertion that ends the test: the loop below indexes the six-row table by
  // count, and a larger count would read past its end.
  ASSERT_EQ(count, 6);
  for (int32_t i = 0; i < count; ++i) {
    EXPECT_NE(std::string(modules[i].fatalText).find(table[i].fatalWord), std::string::npos) << i;
    // The type lookup below depends on this call having run, because a sub-module registers its
    // type in its init.
    ASSERT_TRUE(modules[i].init());
    if (table[i].typeName != nullptr) {
      EXPECT_NE(GetEffectModuleClassDesc()->FindTypedMember(table[i].typeName), nullptr) << table[i].typeName;
    }
  }
  // The trigger job exists once its sub-module ran, and stays.
  EXPECT_NE(GetEffectTriggerJob(), nullptr);
  // Only the arc component and the volume record have shutdowns, run
  // last-first: the arc component's before the volume record's.
  EXPECT_NE(modules[4].shutdown, nullptr);
  EXPECT_NE(modules[1].shutdown, nullptr);
  // These are the indices left after 1 and 4: box volume, model override, node light and effect
  // trigger.
  for (int32_t i : {0, 2, 3, 5}) EXPECT_EQ(modules[i].shutdown, nullptr) << i;
  ASSERT_TRUE(InitEffectModules());
  for (const char* name : {ColourFadeTypeName, MaterialAnimTypeName, DistanceFadeTypeName, PassThroughTypeName}) {
    EXPECT_NE(GetEffectModuleClassDesc()->FindTypedMember(name), nullptr) << name;
  }
  ShutdownEffectModules();
}

// ----- timed triggers -------------------------------------------------------------

TEST(EffectModuleTypes, TriggersFireWhenTheLayerTimePassesThem) {
  // Going forward, an e equal to p fires and one equal to t does not; in reverse it is again p
  // that fires and t that does not. Because one end is open, an e on the border between two
  // consecutive steps fires once, not twice. With p, t and e equal nothing fires at 0.3, but at 0
  // the trigger fires in both directions.
  struct Case {
    bool reverse;
    float p, t, e;
    bool fires;
  };
  const Case cases[] = {{false, 0.2f, 0.5f, 0.5f, false}, {false, 0.2f, 0.5f, 0.2f, true},
                        {true, 0.5f, 0.2f, 0.5f, true},   {true, 0.5f, 0.2f, 0.2f, false},
                        {false, 0.0f, 0.0f, 0.0f, true},  {true, 0.0f, 0.0f, 0.0f, true},
                        {false, 0.3f, 0.3f, 0.3f, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(TimedTriggerFires(c.reverse, c.p, c.t, c.e), c.fires) << c.reverse << " " << c.p << " " << c.t << " " << c.e;
  }
}

TEST(EffectModuleTypes, ATriggerMadeAndDestroyedBeforeAPreparationIsNeverListed) {
  ASSERT_TRUE(InitEffectTriggerModule());
  ObjectListJob* job = GetEffectTriggerJob();
  ASSERT_NE(job, nullptr);
  // Joins left pending by earlier tests are applied first, so that the count taken next can change
  // only through this test's own trigger.
  job->ApplyPending();
  const int32_t before = job->GetCount();
  auto* trigger = new EffectTriggerObject();
  delete trigger;
  job->ApplyPending();
  // The object was made and deleted between two preparations, so its pending join must have been
  // withdrawn by the destructor. Otherwise the job would now list a dead pointer.
  EXPECT_EQ(job->GetCount(), before);
  EXPECT_EQ(job->IndexOf(trigger), -1);
  // A live one joins with the preparation and leaves at once when destroyed.
  auto* live = new EffectTriggerObject();
  // Construction only queues the join; the object has no index until ApplyPending runs.
  EXPECT_EQ(job->IndexOf(live), -1);
  job->ApplyPending();
  EXPECT_GE(job->IndexOf(live), 0);
  delete live;
  // No ApplyPending comes between the delete and this check, because leaving must not wait for the
  // next preparation.
  EXPECT_EQ(job->IndexOf(live), -1);
}

// Counting both calls lets a test tell a restart, which raises both counters, from a plain start,
// which raises one.
struct SwitchedEffect : ListedEffect {
  void OnStart() override { ++starts; }
  void OnStop(float) override { ++stops; }
  int32_t starts = 0;
  int32_t stops = 0;
};
// The descriptor is ignored, so both list entries get the same kind of effect. The unchecked cast
// in Effect() relies on that.
ListedEffect* MakeSwitched(const DescriptorBase*) { return new SwitchedEffect(); }

// An object with a model, an animated model playing "swing" (0 to 1) and an
// effect list of "sparks" and "smoke".
class TriggerObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitAnimatedModels());
    ASSERT_TRUE(InitEffectLists());
    ASSERT_TRUE(InitEffectTriggerModule());
    // The factory must be in place before CreateAll below, which makes the effects the tests later
    // cast to SwitchedEffect.
    SetListedEffectFactory({&MakeSwitched, nullptr});
    object->name = EngineString(std::string_view("swinger"));
    modelPart->model = model;
    Add(modelPart);
    auto* clips = new AnimatedModelDescriptor();
    platform::AnimationClip swing;
    swing.name = "swing";
    swing.start = 0.0f;
    swing.end = 1.0f;
    clips->AddClip(1, swing);
    animated = new AnimatedModelComponent();
    Add(animated);
    // The clips are applied before Bind, and the tests afterwards look up "swing" on the player,
    // which must exist by then.
    animated->ApplyDescriptor(AdoptPart(clips));
    animated->Bind();
    auto* list = new EffectListDescriptor();
    for (const char* name : {"sparks", "smoke"}) {
      list->entries.push_back({InternedString::FromCString(name), CountedRef::Adopt(new DescriptorBase())});
    }
    effects = new EffectListComponent();
    Add(effects);
    effects->ApplyDescriptor(AdoptPart(list));
    effects->CreateAll();
    trigger = new EffectTriggerObject();
    Add(trigger);
  }
  void TearDown() override {
    // The model belongs to the fixture and is deleted separately below, so the part lets go of it
    // before the object and its parts go.
    modelPart->model = nullptr;
    delete object;
    delete model;
    // The object is deleted first, while the list and animation modules are still up; the factory
    // and the modules are taken down after it.
    SetListedEffectFactory({});
    ShutdownEffectLists();
    ShutdownAnimatedModels();
  }
  // The link is made in both directions: the part learns its owner and the object lists the part.
  // The parameter type converts the pointer to RefHolderBase before its address goes to Grow, so
  // the stored word has the base type the list expects.
  void Add(RefHolderBase* part) {
    part->SetOwner(object);
    object->parts.Grow(ElementWordOf<RefHolderBase*>(), &part);
  }
  void SetTriggers(std::initializer_list<TimedTriggerEntry> entries) {
    auto* settings = new EffectTriggerSettings();
    settings->triggers = entries;
    trigger->ApplyDescriptor(AdoptPart(settings));
  }
  // In these tests action 0 starts an effect, 1 restarts it by a stop and then a start, and 2
  // stops it.
  static TimedTriggerEntry Entry(const char* name, float time, int32_t action) {
    TimedTriggerEntry entry;
    entry.effectName = EngineString(std::string_view(name));
    entry.time = time;
    entry.action.value = action;
    return entry;
  }
  SwitchedEffect* Effect(const char* name) const { return static_cast<SwitchedEffect*>(effects->FindByName(name)); }
  // Moves layer 0 from `from` to `to` as one animation step.
  void Step(float from, float to) {
    platform::AnimationPlayer* player = animated->Player();
    // Setting the time first makes the step independent of where the previous one ended. Step(0.3,
    // 0.6) puts the clip at 0.3 and advances it by 0.3, and the trigger's Update then sees exactly
    // that stretch.
    player->SetClipTime(player->FindClip("swing").clip, from);
    player->Advance(to - from, 1.0f);
  }

  // The initialisers run for every test before SetUp, and TearDown deletes the object and the
  // model, so no state carries over from one test to the next.
  CompositeObject* object = new CompositeObject();
  ModelObject* modelPart = new ModelObject();
  ModelInstance* model = new ModelInstance();
  AnimatedModelComponent* animated = nullptr;
  EffectListComponent* effects = nullptr;
  EffectTriggerObject* trigger = nullptr;
};

TEST_F(TriggerObjectTest, TriggersStartRestartAndStopTheNamedEffectsOnce) {
  ASSERT_NE(animated->Player(), nullptr);
  SetTriggers({Entry("sparks", 0.25f, 0), Entry("smoke", 0.5f, 1), Entry("sparks", 0.75f, 2)});
  Step(0.0f, 0.3f);
  trigger->Update();
  // Only the entry at 0.25 lies in the step from 0 to 0.3; those at 0.5 and 0.75 lie ahead of it.
  EXPECT_EQ(trigger->LastFired(), 1);
  EXPECT_TRUE(Effect("sparks")->IsRunning());
  trigger->Update();  // the same step again starts nothing new
  // The player has not moved, so Update sees the same stretch again. A start action leaves a
  // running effect alone, which keeps the counter at 1.
  EXPECT_EQ(Effect("sparks")->starts, 1);
  Step(0.3f, 0.6f);
  trigger->Update();
  EXPECT_TRUE(Effect("smoke")->IsRunning());
  // "smoke" was not running before this step, yet its stop count is 1: the restart calls the stop
  // without regard to whether the effect had started.
  EXPECT_EQ(Effect("smoke")->stops, 1);  // a restart stops, then starts
  Step(0.6f, 0.9f);
  trigger->Update();
  EXPECT_FALSE(Effect("sparks")->IsRunning());
  EXPECT_EQ(Effect("sparks")->stops, 1);
}

TEST_F(TriggerObjectTest, ATriggerAtZeroFiresEveryUpdateAndAnUnknownNameStartsNothing) {
  SetTriggers({Entry("sparks", 0.0f, 1), Entry("nothing", 0.0f, 0)});
  // A step of no length at time 0 is the case in which p, t and e are all zero, which fires on
  // each update instead of once.
  Step(0.0f, 0.0f);
  LogCapture capture;
  trigger->Update();
  trigger->Update();
  // Both updates restart the effect, so two updates give two starts.
  EXPECT_EQ(Effect("sparks")->starts, 2);
  // The count covers the last update only: the two updates fire four entries between them, but the
  // value is 2. The entry whose name finds no effect is counted as well.
  EXPECT_EQ(trigger->LastFired(), 2);
  EXPECT_TRUE(capture.Contains("nothing"));
  EXPECT_FALSE(Effect("smoke")->IsRunning());
  // Without an animation playing nothing fires.
  animated->Player()->Command({platform::AnimationCommand::Kind::StopAll});
  trigger->Update();
  // An update that fires nothing sets the count back to 0 and does not keep the 2 from before.
  EXPECT_EQ(trigger->LastFired(), 0);
}

// ----- colour fade ------------------------------------------------------------------

// A model of a root with two meshes under it; the effect's owner is the
// model, its node the root.
class ModelFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The third argument is the parent's index, or -1 for none. "lid" hangs under "body", which
    // hangs under "root", while "other" stands outside that tree and shows whether a change
    // spreads too far.
    model.Nodes().Add("root", 1, -1, Float3{0.0f, 0.0f, 0.0f});
    model.Nodes().Add("body", 2, 0, Float3{0.0f, 1.0f, 0.0f});
    model.Nodes().Add("lid", 3, 1, Float3{0.0f, 2.0f, 0.0f});
    model.Nodes().Add("other", 4, -1, Float3{0.0f, 0.0f, 0.0f});
    for (int32_t i = 0; i < 4; ++i) {
      SceneNode* node = model.Nodes().At(i);
      node->hasMesh = true;
      // The item vector and itemCount are kept in step by hand here; a change to one needs the
      // same change to the other.
      node->items.resize(1);
      node->itemCount = 1;
      node->colour = 0xff000000u;  // opaque black
    }
    // The hook is a lambda without captures, so it can reach the model only through this static
    // pointer, which is set before the hook is installed.
    g_model = &model;
    EffectOwnerHooks hooks;
    hooks.modelOf = [](EffectOwner*) { return g_model; };
    previous = SetEffectOwnerHooks(hooks);
  }
  void TearDown() override {
    // The earlier hooks go back before the pointer is cleared, so the fixture's lambda is no
    // longer installed when g_model becomes null.
    SetEffectOwnerHooks(previous);
    g_model = nullptr;
  }
  SceneNode* Node(int32_t i) { return model.Nodes().At(i); }
  // The model's address serves as the owner. The modelOf hook ignores its argument and returns
  // g_model, so finding the model does not read through this pointer.
  EffectOwner* Owner() { return reinterpret_cast<EffectOwner*>(&model); }

  static inline ModelInstance* g_model = nullptr;
  ModelInstance model;
  EffectOwnerHooks previous;
};

using ColourFadeTest = ModelFixture;

TEST_F(ColourFadeTest, AZeroTargetWithoutGradientFadesOnlyTheByteValue) {
  auto* settings = new ColourFadeSettings();
  // The target colour keeps its default and no gradient is given, which leaves the byte value as
  // the only thing to fade.
  settings->fadeByteValue = true;
  settings->targetByteValue = 200;
  settings->fadeDuration = 1.0f;
  settings->applyToAllMeshes = true;
  ColourFadeModule fade;
  fade.SetDescriptor(Adopt(settings));
  // The fade runs from this level, 100, to 200, so half-way is 100 + 0.5 * 100 = 150.
  Node(0)->meshLevel = 100;
  Node(1)->hideWord = 0x4000000u;  // keeps its draw items as they are
  // Setting the flag on all four nodes beforehand means that a cleared flag can only come from the
  // fade's own write.
  for (int32_t i = 0; i < 4; ++i) Node(i)->items[0].flags = DrawItem::LevelCurrent;
  fade.attachNode = Node(0);
  fade.OnAttach(Owner(), nullptr);
  fade.Start();
  // A step draws with the time gathered so far and adds its own dt afterwards. The first step
  // therefore shows the start value, and the second shows the 0.5 left by the first.
  fade.Step(0.5f);  // c = 0
  fade.Step(0.5f);  // c = 0.5
  EXPECT_EQ(Node(0)->meshLevel, 150);
  // This node started at 0, not 100, and still reads 150: one level is worked out from the attach
  // node's start and written to the whole subtree, not faded per node.
  EXPECT_EQ(Node(2)->meshLevel, 150);  // the whole subtree
  EXPECT_EQ(Node(3)->meshLevel, 0);    // not under the root
  EXPECT_EQ(Node(2)->items[0].flags & DrawItem::LevelCurrent, 0);
  EXPECT_EQ(Node(1)->meshLevel, 150);
  EXPECT_EQ(Node(1)->items[0].flags & DrawItem::LevelCurrent, DrawItem::LevelCurrent);
  EXPECT_EQ(Node(3)->items[0].flags & DrawItem::LevelCurrent, DrawItem::LevelCurrent);
  EXPECT_EQ(Node(0)->colour, 0xff000000u);  // the colour is left alone
  // Zero here confirms that the colour path was skipped, not merely that it wrote the old colour
  // again.
  EXPECT_EQ(fade.appliedColour, 0u);
}

TEST_F(ColourFadeTest, ANodeWithoutMeshLogsBothStartRecordsWithTheirThreeTexts) {
  auto* settings = new ColourFadeSettings();
  settings->fadeByteValue = true;
  // The target is not zero, so the colour fade takes part beside the byte value, and each of the
  // two reports the missing mesh.
  settings->targetColour = Color{1.0f, 0.0f, 0.0f, 1.0f};
  settings->attachNodeName = EngineString(std::string_view("lid"));
  ColourFadeModule fade;
  fade.SetDescriptor(Adopt(settings));
  fade.name = EngineString(std::string_view("glow"));
  // This must come before Start, which takes the initial values from the mesh and is where the
  // records are logged.
  Node(0)->hasMesh = false;
  fade.attachNode = Node(0);
  fade.OnAttach(Owner(), nullptr);
  LogCapture capture;
  fade.Start();
  const std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 2u);
  for (const LogEntry& entry : entries) {
    EXPECT_EQ(entry.level, 5u);
    EXPECT_EQ(entry.function, "ColourFadeModule::Start");
    ASSERT_EQ(entry.arguments.size(), 3u);
    EXPECT_EQ(entry.arguments[0], OwnerName(Owner()).View());
    EXPECT_EQ(entry.arguments[1], "glow");
    EXPECT_EQ(entry.arguments[2], "lid");
  }
  EXPECT_NE(entries[0].message, entries[1].message);  // the byte value's, then the colour's
  // Without a mesh there is no colour to read, so the initial colour stays at zero instead of
  // taking the node's opaque black.
  EXPECT_EQ(fade.initialColour.w, 0.0f);
}

TEST_F(ColourFadeTest, TimeRunsBackAndForthAndANegativeDurationGoesStraightToTheTarget) {
  auto* settings = new ColourFadeSettings();
  settings->targetColour = Color{1.0f, 0.0f, 0.0f, 1.0f};
  settings->fadeDuration = 1.0f;
  settings->pingPong = true;
  ColourFadeModule fade;
  fade.SetDescriptor(Adopt(settings));
  fade.attachNode = Node(0);
  fade.OnAttach(Owner(), nullptr);
  fade.Start();
  // Direction and time are set directly to put the fade close to its start while it runs
  // backwards, without stepping through a full cycle.
  fade.forward = false;
  fade.elapsed = 0.1f;
  fade.Step(0.3f);  // dt > elapsed backwards: turns forward at 0
  EXPECT_TRUE(fade.forward);
  // The whole 0.3 counts forward from 0 after the turn; the 0.1 used up on the way back is not
  // subtracted, which would have given 0.2.
  EXPECT_FLOAT_EQ(fade.elapsed, 0.3f);
  EXPECT_EQ(Node(0)->colour, 0xff000000u);  // c = 0: the initial colour

  auto* straight = new ColourFadeSettings();
  straight->targetColour = Color{1.0f, 0.0f, 0.0f, 1.0f};
  // With a negative duration the first step already writes the target, where a positive one would
  // still show the initial colour.
  straight->fadeDuration = -0.01f;
  straight->fadeByteValue = true;
  straight->targetByteValue = 300;  // saturated, then masked into the byte: 44
  ColourFadeModule once;
  once.SetDescriptor(Adopt(straight));
  once.attachNode = Node(1);
  once.OnAttach(Owner(), nullptr);
  once.Start();
  once.Step(0.1f);
  // The colour is packed as alpha, red, green and blue from the high byte down, so opaque red is
  // 0xffff0000.
  EXPECT_EQ(Node(1)->colour, 0xffff0000u);
  // The value is not limited to 255: it wraps to 300 - 256 = 44.
  EXPECT_EQ(Node(1)->meshLevel, 44);
  EXPECT_EQ(Node(0)->colour, 0xff000000u);  // owner only: parameter below 0
}

TEST_F(ColourFadeTest, AReplayOfItsComponentRunsTheFadeAgainFromItsStart) {
  auto* settings = new ColourFadeSettings();
  settings->targetColour = Color{1.0f, 0.0f, 0.0f, 1.0f};
  settings->fadeDuration = 1.0f;
  auto* fade = new ColourFadeModule();
  fade->SetDescriptor(Adopt(settings));
  fade->attachNode = Node(0);
  fade->OnAttach(Owner(), nullptr);
  EffectComponent component;
  component.AddInstance(fade);
  fade->Play();
  // Drawing comes before the time is added, so two updates of 0.5 would show only half the fade.
  // The third draws the full target, and the fourth makes sure the fade has ended.
  for (int i = 0; i < 4; ++i) fade->UpdateIfActive(Owner(), 0.5f);
  EXPECT_EQ(Node(0)->colour, 0xffff0000u);
  // The end time is remembered, not assumed, since the last step may carry it past the duration.
  // The check only asks that it stops growing.
  const float over = fade->elapsed;
  fade->UpdateIfActive(Owner(), 0.5f);
  EXPECT_EQ(fade->elapsed, over) << "the fade is over";
  component.ReplayPlaying();
  // The replay reaches the instance even though its fade had ended, and it resets the time at
  // once, before any update.
  EXPECT_EQ(fade->elapsed, 0.0f);
  fade->UpdateIfActive(Owner(), 0.5f);
  EXPECT_FLOAT_EQ(fade->elapsed, 0.5f) << "running again";
}

TEST_F(ColourFadeTest, GradientPositionsAtTheEndUseTheLastEntryTwice) {
  ColourGradientTable table;
  // Entry i holds i in x, so a sampled x tells directly which entries were blended and by how
  // much.
  for (int32_t i = 0; i < 256; ++i) table.entries[i] = Vector4{static_cast<float>(i), 0.0f, 0.0f, 255.0f};
  table.scale = 1.0f;
  EXPECT_FLOAT_EQ(SampleColourGradient(table, 300.0f).x, 255.0f);
  EXPECT_FLOAT_EQ(SampleColourGradient(table, 255.5f).x, 255.0f);
  EXPECT_FLOAT_EQ(SampleColourGradient(table, 0.2f).x, 0.0f);  // x = 0: entry 0 alone
  // Samples sit half an entry lower than the position: 10.75 - 0.5 = 10.25, a quarter of the way
  // from entry 10 to entry 11. By the same rule 0.2 falls below zero and is held at entry 0, and
  // 255.5 lands on entry 255.
  EXPECT_FLOAT_EQ(SampleColourGradient(table, 10.75f).x, 10.25f);
  // A plain cast of NaN or of a float outside the int range is undefined in C++, so the helper has
  // to settle these inputs itself: NaN gives 0 and the others stop at the limits.
  EXPECT_EQ(SaturatingToInt(std::nanf("")), 0);
  EXPECT_EQ(SaturatingToInt(1e20f), INT32_MAX);
  EXPECT_EQ(SaturatingToInt(-1e20f), INT32_MIN);
}

// ----- node light ----------------------------------------------------------------------

TEST_F(ModelFixture, NodeLightConesLightDataAndMovement) {
  auto* settings = new NodeLightSettings();
  settings->nodeName = EngineString(std::string_view("body"));
  settings->searchOwnerModel = true;
  settings->lightParamB = 0.0f;
  // Cone colours are on a 0 to 255 scale. The 300 is chosen to pass the top of it, and the alpha
  // of 0 shows whether alpha is used.
  settings->coneA.coneColour = Color{300.0f, 16.0f, 1.0f, 0.0f};
  settings->lightValues = {{1, 2, 3, 4}};
  NodeLightModule light;
  light.SetDescriptor(Adopt(settings));
  light.OnAttach(Owner(), nullptr);
  light.Attach();
  ASSERT_TRUE(light.attached);
  EXPECT_EQ(light.AttachedNode(), Node(1));

  const Float3 d = light.GetEntryDirection(0);
  const float s45 = std::sin(3.14159265f / 4.0f);
  EXPECT_NEAR(d.x, 0.0f, 1e-6f);
  EXPECT_NEAR(d.y, -s45, 1e-6f);
  EXPECT_NEAR(d.z, s45, 1e-6f);
  // Red wraps to 300 - 256 = 44, which is 0x2c; 16 is 0x10 and 1 is 0x01. The alpha byte is 0xff
  // although the setting holds 0.
  EXPECT_EQ(light.GetEntryColour(0), 0xff2c1001u);
  platform::LightData data;
  light.FillLightData(&data);
  // A range set to zero comes out as a small positive number, so the light data does not carry a
  // zero there.
  EXPECT_FLOAT_EQ(data.ranges[2], 0.0001f);
  EXPECT_FLOAT_EQ(data.ranges[0], 10.0f);
  EXPECT_FLOAT_EQ(data.colourA.y, 16.0f / 255.0f);

  platform::GetLightSystem().Clear();
  light.CheckMoved();
  // Attaching already cached the node's place, so the first check after it finds no movement and
  // notifies nobody.
  EXPECT_EQ(platform::GetLightSystem().Notifications(), 0);
  Node(1)->world.SetTranslation(Float3{0.0f, 1.001f, 0.0f});  // below the threshold
  light.CheckMoved();
  EXPECT_EQ(platform::GetLightSystem().Notifications(), 0);
  Node(1)->world.SetTranslation(Float3{0.0f, 3.0f, 0.0f});
  light.CheckMoved();
  EXPECT_EQ(platform::GetLightSystem().Notifications(), 1);
  EXPECT_EQ(platform::GetLightSystem().LastChanged(), &light);
  light.CheckMoved();  // the new place is cached
  EXPECT_EQ(platform::GetLightSystem().Notifications(), 1);

  // A missing node is logged and detaches.
  auto* missing = new NodeLightSettings();
  *missing = *settings;
  // Only the node name differs from the first settings. The copy is made while the light still
  // holds those, before SetSettings replaces them.
  missing->nodeName = EngineString(std::string_view("absent"));
  LogCapture capture;
  // On an attached light new settings take effect at once: the node is searched for again, and the
  // old attachment does not survive a failed search.
  light.SetSettings(Adopt(missing));
  EXPECT_FALSE(light.attached);
  EXPECT_EQ(light.AttachedNode(), nullptr);
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_TRUE(capture.Contains("found no node"));
  EXPECT_EQ(capture.Entries()[0].level, 5u);
  EXPECT_EQ(capture.Entries()[0].arguments.size(), 2u);  // the owner model's name and the owner node's
}

// ----- material animation ---------------------------------------------------------

TEST(EffectModuleTypes, MaterialControllersTakeTheirValuesByName) {
  // The address of this int serves as a non-null owner; its value plays no part in the test.
  int ownerObject = 0;
  auto* frames = new MaterialAnimSettings();
  // Kind 1 makes a frame controller, the default kind an offset controller, and kind 2 none at
  // all, as the three parts of this test show.
  frames->controllerKind.value = 1;
  MaterialAnimModule frameModule;
  frameModule.SetDescriptor(Adopt(frames));
  frameModule.OnAttach(reinterpret_cast<EffectOwner*>(&ownerObject), nullptr);
  frameModule.Start();
  auto* frameController = dynamic_cast<platform::FrameController*>(frameModule.controller);
  ASSERT_NE(frameController, nullptr);
  EXPECT_TRUE(frameController->IsEnabled());
  // The frame controller takes the value whatever the name is, and rounds it to the nearest frame:
  // 2.4 gives 2, and 2.5 goes up to 3.
  frameModule.SetParameter("anything", 2.4f);
  EXPECT_EQ(frameController->frame, 2);
  frameModule.SetParameter("anything", 2.5f);
  EXPECT_EQ(frameController->frame, 3);

  auto* offsets = new MaterialAnimSettings();
  offsets->offsetParams.rateA = 0.5f;
  MaterialAnimModule offsetModule;
  offsetModule.SetDescriptor(Adopt(offsets));
  offsetModule.OnAttach(reinterpret_cast<EffectOwner*>(&ownerObject), nullptr);
  offsetModule.Start();
  auto* offsetController = dynamic_cast<platform::OffsetController*>(offsetModule.controller);
  ASSERT_NE(offsetController, nullptr);
  offsetController->timeBase = 4.0f;
  offsetController->now = 10.0f;
  offsetModule.SetParameter(MaterialAnimModule::RateNameA, 1.0f);
  // Before the rate changes, the movement made at the old rate is folded into the offset: (10 - 4)
  // * 0.5 = 3. The time base then moves to now, so the new rate counts from here and the offset
  // does not jump.
  EXPECT_FLOAT_EQ(offsetController->offsetA, 3.0f);
  EXPECT_FLOAT_EQ(offsetController->timeBase, 10.0f);
  EXPECT_FLOAT_EQ(offsetController->rateA, 1.0f);
  // The offset controller goes by name, unlike the frame controller, and drops a name it does not
  // know.
  offsetModule.SetParameter("unknown", 7.0f);
  EXPECT_FLOAT_EQ(offsetController->offsetA, 3.0f);
  offsetModule.SetParameter(MaterialAnimModule::OffsetNameB, 2.0f);
  EXPECT_FLOAT_EQ(offsetController->offsetB, 2.0f);
  offsetModule.Disable();
  EXPECT_FALSE(offsetController->IsEnabled());

  auto* none = new MaterialAnimSettings();
  none->controllerKind.value = 2;
  MaterialAnimModule noController;
  noController.SetDescriptor(Adopt(none));
  noController.OnAttach(reinterpret_cast<EffectOwner*>(&ownerObject), nullptr);
  noController.Start();
  // With no controller made, enabling and setting a parameter must both do nothing instead of
  // reaching through the null pointer.
  noController.Enable();
  noController.SetParameter(MaterialAnimModule::OffsetNameA, 1.0f);
  EXPECT_EQ(noController.controller, nullptr);
}

// ----- volume records ------------------------------------------------------------------

TEST(EffectModuleTypes, VolumeRecordValuesConvertAsTheRecordNeeds) {
  // The 5 stands for a value outside the known kinds. In both tables it converts to the same
  // result as 1, so an unknown value falls back to that case and not to 0.
  const int32_t tri[][2] = {{0, 2}, {1, 0}, {2, 1}, {5, 0}};
  for (const auto& c : tri) EXPECT_EQ(VolumeTriSwitchValue(c[0]), c[1]) << c[0];
  const int32_t modes[][2] = {{0, 0}, {1, 1}, {2, 2}, {5, 1}};
  for (const auto& c : modes) EXPECT_EQ(VolumeResourceModeValue(c[0]), c[1]) << c[0];
}

TEST_F(ModelFixture, AVolumeRecordIsWidenedLoggedAndFollowsItsNode) {
  // The record table is shared by the whole process, so it is emptied before and after the test to
  // keep indices and counts predictable.
  platform::GetVolumeRecordTable().Clear();
  auto* settings = new VolumeRecordModuleSettings();
  settings->box.origin = Float3{0.0f, 1.0f, 0.0f};
  // The x extent of 0 makes the box flat. That is what triggers the log record and the widening.
  settings->box.extent = Float3{0.0f, 2.0f, 3.0f};
  settings->triSwitch.value = 1;
  VolumeRecordModule volume;
  volume.name = EngineString(std::string(300, 'v'));
  volume.SetDescriptor(Adopt(settings));
  volume.attachNode = Node(1);  // at (0, 1, 0)
  LogCapture capture;
  volume.OnAttach(Owner(), Node(1));
  ASSERT_TRUE(volume.HasRecord());
  platform::VolumeRecord* record = volume.Record();
  ASSERT_EQ(capture.Count(), 1u);
  const LogEntry collapsed = capture.Entries()[0];
  EXPECT_EQ(collapsed.level, 4u);
  ASSERT_EQ(collapsed.arguments.size(), 4u);  // the node's name and the three extents before widening
  EXPECT_EQ(collapsed.arguments[0], "body");
  EXPECT_EQ(std::stof(collapsed.arguments[1]), 0.0f);
  EXPECT_EQ(std::stof(collapsed.arguments[3]), 3.0f);
  // Only the flat axis is raised to the minimum; y keeps its 2.
  EXPECT_FLOAT_EQ(record->box.extent.x, VolumeMinExtent);
  EXPECT_FLOAT_EQ(record->box.extent.y, 2.0f);
  // The 300-character name is cut to the 259 characters the record keeps.
  EXPECT_EQ(std::string(record->name).size(), 259u);
  // The setting 1 is stored in its converted form, 0, as in the conversion test above.
  EXPECT_EQ(record->triSwitch, 0);
  EXPECT_NEAR(record->box.origin.y, 1.0f, 1e-5f);
  volume.OnPlay();
  EXPECT_TRUE(volume.Record()->enabled);

  // The owner moves: the record follows on the next frame.
  Node(1)->world.SetTranslation(Float3{5.0f, 1.0f, 0.0f});
  const int32_t updates = platform::GetVolumeRecordTable().SpatialUpdates();
  volume.FollowOwner();
  EXPECT_NEAR(volume.Record()->box.origin.x, 5.0f, 1e-5f);
  EXPECT_EQ(platform::GetVolumeRecordTable().SpatialUpdates(), updates + 1);
  // Refilling the record after a move must keep its enabled state, or a playing volume would
  // switch off whenever its node moved.
  EXPECT_TRUE(volume.Record()->enabled);
  volume.FollowOwner();  // unchanged: no refill
  EXPECT_EQ(platform::GetVolumeRecordTable().SpatialUpdates(), updates + 1);
  // An owner node without a parent is ignored.
  volume.attachNode = Node(0);
  Node(0)->world.SetTranslation(Float3{9.0f, 0.0f, 0.0f});
  volume.FollowOwner();
  // Node 0 has moved to x = 9, yet no refill follows, because it has no parent.
  EXPECT_EQ(platform::GetVolumeRecordTable().SpatialUpdates(), updates + 1);
  platform::GetVolumeRecordTable().Clear();
}

TEST_F(ModelFixture, HidingAVolumeRecordsInstanceTurnsItsRecordOffAndShowingOnAgain) {
  platform::GetVolumeRecordTable().Clear();
  VolumeRecordModule volume;
  volume.SetDescriptor(Adopt(new VolumeRecordModuleSettings()));
  volume.OnAttach(Owner(), Node(0));
  volume.Play();
  ASSERT_TRUE(volume.Record()->enabled);
  // Per reason, and for all: the record is on only while nothing hides it.
  volume.Hide(0);
  EXPECT_FALSE(volume.Record()->enabled);
  volume.Show(0);
  EXPECT_TRUE(volume.Record()->enabled);
  volume.HideAll();
  EXPECT_FALSE(volume.Record()->enabled);
  volume.Show(1);  // not hidden for that reason: nothing changes
  // HideAll still holds: showing for one reason must not lift it.
  EXPECT_FALSE(volume.Record()->enabled);
  volume.ShowAll();
  EXPECT_TRUE(volume.Record()->enabled);
  platform::GetVolumeRecordTable().Clear();
}

// A playing instance that goes leaves its record switched off and no longer
// naming its node, and its slot to the next record.
TEST_F(ModelFixture, AVolumeRecordOfAnInstanceThatGoesIsSwitchedOff) {
  platform::GetVolumeRecordTable().Clear();
  // The index is kept outside the block, because the module that knows it is destroyed at the
  // block's end and its slot is examined afterwards.
  int32_t index = -1;
  {
    VolumeRecordModule volume;
    volume.SetDescriptor(Adopt(new VolumeRecordModuleSettings()));
    volume.attachNode = Node(1);
    volume.OnAttach(Owner(), Node(1));
    volume.Play();
    index = volume.recordIndex;
    ASSERT_TRUE(volume.Record()->enabled);
    ASSERT_NE(volume.Record()->ownerNode, nullptr);
  }
  const platform::VolumeRecord* record = platform::GetVolumeRecordTable().At(index);
  // The slot itself stays in the table after its module has gone; it is switched off and kept for
  // reuse, so other records keep their indices.
  ASSERT_NE(record, nullptr);
  EXPECT_FALSE(record->enabled);
  EXPECT_EQ(record->ownerNode, nullptr);
  // The next instance takes the freed slot: playing effects one after the
  // other does not grow the table.
  {
    VolumeRecordModule next;
    next.SetDescriptor(Adopt(new VolumeRecordModuleSettings()));
    next.attachNode = Node(1);
    next.OnAttach(Owner(), Node(1));
    next.Play();
    EXPECT_EQ(next.recordIndex, index);
    EXPECT_EQ(platform::GetVolumeRecordTable().Count(), index + 1);
  }
  platform::GetVolumeRecordTable().Clear();
}

TEST_F(ModelFixture, VolumeRecordsPast256KeepTheirOwnIndex) {
  platform::GetVolumeRecordTable().Clear();
  // The table is filled at indices 0 to 299, which makes the module's own record number 300.
  for (int32_t i = 0; i < 300; ++i) platform::GetVolumeRecordTable().Add(platform::VolumeRecord{});
  VolumeRecordModule volume;
  volume.SetDescriptor(Adopt(new VolumeRecordModuleSettings()));
  volume.OnAttach(Owner(), Node(0));
  EXPECT_EQ(volume.recordIndex, 300);
  volume.OnPlay();
  EXPECT_TRUE(platform::GetVolumeRecordTable().At(300)->enabled);
  // An index cut to one byte would turn 300 into 44 and enable that record, so it has to remain
  // off.
  EXPECT_FALSE(platform::GetVolumeRecordTable().At(300 - 256)->enabled);
  platform::GetVolumeRecordTable().Clear();
}

// ----- box volumes and model overrides ----------------------------------------------

TEST(EffectModuleTypes, BoxVolumeEntriesFromSizeScaleAndUnknownKinds) {
  BoxVolumeModuleSettings settings;
  settings.shape.mode = 1;
  settings.shape.fromSize.size = 2.0f;
  settings.centre = Float3{1.0f, 2.0f, 3.0f};
  platform::BoxVolumeEntry entry = MakeBoxVolumeEntry(settings, "owner", "instance");
  EXPECT_EQ(entry.fromSize, 1);
  // The extent is twice the size times the half extent, 2 * 2 = 4, and the origin is the centre
  // minus size times half extent. The origin is thus a corner, and the box lies evenly around the
  // centre.
  EXPECT_FLOAT_EQ(entry.box.extent.x, 4.0f * BoxHalfExtent.x);
  EXPECT_FLOAT_EQ(entry.box.origin.z, 3.0f - 2.0f * BoxHalfExtent.z);
  settings.paramA = 0.0f;
  // A scale of zero is replaced by a small positive value.
  EXPECT_FLOAT_EQ(MakeBoxVolumeEntry(settings, "owner", "instance").scale, BoxScaleEpsilon);
  settings.shape.mode = 7;  // a kind the binary stream can carry
  settings.paramA = 1.0f;
  entry = MakeBoxVolumeEntry(settings, "owner", "instance");
  EXPECT_EQ(entry.fromSize, 0);
  EXPECT_FLOAT_EQ(entry.box.extent.x, platform::BoxShape{}.extent.x);
  // An unknown kind gives the default box shape; the centre (1, 2, 3) set above is not used for
  // it.
  EXPECT_FLOAT_EQ(entry.box.origin.x, platform::BoxShape{}.origin.x);
}

TEST_F(ModelFixture, BoxVolumesRegisterShowAndHide) {
  platform::GetBoxVolumeTable().Clear();
  BoxVolumeModule box;
  auto* settings = new BoxVolumeModuleSettings();
  settings->nodeName = EngineString(std::string_view("nowhere"));
  LogCapture capture;
  box.SetSettings(Adopt(settings));  // before registration: only stored
  EXPECT_EQ(platform::GetBoxVolumeTable().Count(), 0);
  box.Register("owner");
  // The missing node is reported once, when registering and not when the settings are stored, and
  // the volume still gets its entry.
  ASSERT_EQ(capture.Count(), 1u);
  EXPECT_EQ(capture.Entries()[0].arguments, std::vector<std::string>{"nowhere"});
  ASSERT_EQ(box.entryIndex, 0);
  box.Hide();
  // Hiding only clears the flag; the entry and its index stay, so Show can turn the same entry on
  // again.
  EXPECT_EQ(platform::GetBoxVolumeTable().At(0)->enabled, 0);
  box.Show();
  EXPECT_EQ(platform::GetBoxVolumeTable().At(0)->enabled, 1);
  platform::GetBoxVolumeTable().Clear();
  // The box still holds index 0 while the table is now empty. Show compares the index with the
  // table before using it and drops it.
  box.Show();  // beyond the table: unregistered
  EXPECT_EQ(box.entryIndex, -1);
}

TEST_F(ModelFixture, ModelOverridesAreSharedPerTypeAndAFullTableRefusesOnce) {
  platform::ReleaseModelOverrideTables();
  auto* settings = new ModelOverrideModuleSettings();
  // The override colour is set on a 0 to 255 scale and stored from 0 to 1, so 255 arrives as 1.
  settings->overrideColour = Color{255.0f, 0.0f, 0.0f, 255.0f};
  ModelOverrideModule first;
  ModelOverrideModule second;
  first.SetDescriptor(Adopt(settings));
  second.SetDescriptor(first.descriptor);
  first.OnAttach(Owner(), nullptr);
  second.OnAttach(Owner(), nullptr);
  first.Start();
  second.Start();
  platform::ModelOverrideTable& table = platform::GetModelOverrideTable(&model);
  // The entry is keyed by module type and not by instance, so the second Start finds the first
  // one's override and adds nothing.
  EXPECT_EQ(table.Count(), 1);
  ASSERT_NE(table.Find(ModelOverrideModule::TypeKey()), nullptr);
  platform::ModelOverride* shared = table.Find(ModelOverrideModule::TypeKey())->override;
  EXPECT_FLOAT_EQ(shared->colour.x, 1.0f);
  EXPECT_EQ(shared->active, 1);
  first.Stop();
  // One Stop turns the shared override off although the second module is still started; the users
  // are not counted.
  EXPECT_EQ(shared->active, 0);

  platform::ReleaseModelOverrideTables();
  // The tables were just released, so the model's table is fetched afresh; the earlier table and
  // shared names must not be used from here on.
  platform::ModelOverrideTable& full = platform::GetModelOverrideTable(&model);
  // Three foreign keys fill the table. They are negative to stay apart from the module type's own
  // key.
  for (int32_t key : {-11, -12, -13}) full.Append(key, new platform::ModelOverride());
  LogCapture capture;
  first.Start();
  first.Start();
  EXPECT_EQ(full.Count(), 3);
  EXPECT_EQ(full.Find(ModelOverrideModule::TypeKey()), nullptr);
  size_t refusals = 0;
  for (size_t i = 0; i < capture.Count(); ++i) refusals += 1;
  // Start is called twice, but the refusal is logged only the first time. Every captured record is
  // counted, so any other message would fail the test as well.
  EXPECT_EQ(refusals, 1u);
  platform::ReleaseModelOverrideTables();
}

}  // namespace

}  // namespace engine
