/*
 * Checks the component that holds a list of named effects on an owner object. A test builds a
 * descriptor of name and type pairs, Make turns it into a component on a fresh owner, and the
 * instances, made through an installed factory, write what reaches them to a log that the test
 * compares as text. Besides the calls on instances, the tests follow the component through the
 * update job, which marks the owner as handed on, and the later pass that activates it or gives it
 * to a target. The factory, random source, hand-off, attachment service and log pointer are
 * process-wide, so they are set and taken back around their use.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components_test_support.h"
#include "core/components/component_messages.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/message_handlers.h"
#include "core/scene/model_instance.h"

namespace engine {
namespace {

using comptest::Owner;

// Null outside a test: an instance that is released then logs nothing instead of writing to a
// vector that is gone.
std::vector<std::string>* g_log = nullptr;
void Note(const std::string& line) {
  if (g_log != nullptr) g_log->push_back(line);
}

// Effect types by their type record's name; instances log what reaches them.
struct TestEffect : ListedEffect {
  // The count of living instances lets the fixture prove at the end that each one was released.
  explicit TestEffect(std::string t) : type(std::move(t)) { ++live; }
  ~TestEffect() override { --live; }
  void OnStart() override { Note("start " + std::string(name.View())); }
  void OnStop(float) override { Note("stop " + std::string(name.View())); }
  void Trigger() override { Note("trigger " + std::string(name.View())); }
  void SetFloat(float v) override { Note("float " + std::string(name.View()) + " " + std::to_string(v)); }
  void OnPause(int32_t r) override { Note("pause " + std::string(name.View()) + " " + std::to_string(r)); }
  void OnUnpause(int32_t r) override { Note("unpause " + std::string(name.View()) + " " + std::to_string(r)); }
  // The list gives an instance up through this call, so the object deletes itself here and must
  // not be touched afterwards. The line is logged first because it needs the name.
  void Release() override {
    Note("release " + std::string(name.View()));
    delete this;
  }
  // Counted and then passed on to the base, which stores it. An instance kept through a change of
  // descriptor reaches 2: once when made and once for the new list.
  void TakeDescriptor(DescriptorRef d) override {
    ++descriptorsTaken;
    ListedEffect::TakeDescriptor(static_cast<DescriptorRef&&>(d));
  }
  // True by default, which is what puts a component with such an instance into the update job.
  bool WantsUpdates() override { return wants; }
  void FrameUpdate(CompositeObject*, float) override {
    ++frameUpdates;
    // Needs owningList, which Make sets for the instances it creates. Those made later by
    // AddInstance or SetDescriptor have it null, so keepOwner must stay false on them.
    if (keepOwner) owningList->flags |= EffectListComponent::KeepBit;
  }
  void SetVariation(uint64_t block, int32_t value, float s, uint8_t f) override {
    // Holds just the latest call's values, so a test sees which record won but not how many were
    // applied.
    variationBlock = block;
    variationValue = value;
    scale = s;
    flag = f;
  }
  std::string type;
  int32_t descriptorsTaken = 0;
  int32_t frameUpdates = 0;
  bool wants = true;
  bool keepOwner = false;
  EffectListComponent* owningList = nullptr;
  uint64_t variationBlock = 0;
  int32_t variationValue = 0;
  float scale = 0.0f;
  uint8_t flag = 0;
  static inline int live = 0;
};

// Gives the same record for the same name, so two descriptors made apart still agree on their
// type. The records are held by pointer and so keep their addresses while the vector grows, and
// they last until the process ends.
PropertyDesc* TypeRecord(const char* name) {
  static std::vector<std::unique_ptr<PropertyDesc>> records;
  for (auto& r : records) {
    if (r->name.View() == name) return r.get();
  }
  records.push_back(std::make_unique<PropertyDesc>());
  records.back()->name = EngineString(std::string_view(name));
  return records.back().get();
}

// Makes a new descriptor at each call. A list built twice from the same pairs thus has equal types
// but different descriptors, which is how the reconciliation test can tell whether an instance
// took the new one.
DescriptorRef Effect(const char* type) {
  auto* d = new DescriptorBase();
  d->typeRecord = TypeRecord(type);
  return CountedRef::Adopt(d);
}

ListedEffect* MakeInstance(const DescriptorBase* effect) { return new TestEffect(std::string(EffectTypeName(effect))); }
DescriptorBase* MakeDescriptor(std::string_view type, const DocumentTable&) {
  auto* d = new DescriptorBase();
  d->typeRecord = TypeRecord(std::string(type).c_str());
  return d;
}
// Fixes the random source so that scales can be worked out by hand.
float Quarter() { return 0.25f; }

// Returned as a plain pointer so that a test can still add variations; Make then adopts it, and
// the caller must not delete it.
EffectListDescriptor* ListOf(std::initializer_list<std::pair<const char*, const char*>> entries) {
  auto* d = new EffectListDescriptor();
  for (const auto& [name, type] : entries) d->entries.push_back({InternedString::FromCString(name), Effect(type)});
  return d;
}

class EffectListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log;
    ASSERT_TRUE(InitEffectLists());
    // Must be in place before Make, whose CreateAll gets its instances from it.
    SetListedEffectFactory({&MakeInstance, &MakeDescriptor});
    SetEffectListRandom(&Quarter);
  }
  void TearDown() override {
    // The component and its instances go first, while the log, the factory and the effect lists
    // are still there. The live count at the end relies on this.
    owner.reset();
    SetListedEffectFactory({});
    SetEffectListRandom(nullptr);
    SetEffectOwnerHandOff(nullptr);
    ShutdownEffectLists();
    g_log = nullptr;
    EXPECT_EQ(TestEffect::live, 0);
  }
  EffectListComponent* Make(EffectListDescriptor* d) {
    // A second call within a test replaces the owner, which destroys the previous component with
    // its instances.
    owner = std::make_unique<Owner>();
    auto* c = new EffectListComponent();
    owner->Add(c);
    c->ApplyDescriptor(CountedRef::Adopt(d));
    c->CreateAll();
    for (ListedEffect* e : c->instances) static_cast<TestEffect*>(e)->owningList = c;
    // Drops whatever was logged while the old list went and the new one was made, so a test starts
    // from an empty log.
    log.clear();
    return c;
  }
  std::vector<std::string> Take() {
    // Swapping hands the lines over and empties the log, so each comparison covers only the calls
    // since the last one.
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }

  std::vector<std::string> log;
  std::unique_ptr<Owner> owner;
};

TEST_F(EffectListTest, ByNameOperationsActOnTheFirstInstanceOfTheName) {
  // The third instance repeats the name "a". Lookups by name stop at the first, and the whole-list
  // calls in this test leave the third alone too, so the log never shows more than one "a" per
  // call.
  EffectListComponent* c = Make(ListOf({{"a", "Glow"}, {"b", "Glow"}, {"a", "Spark"}}));
  ASSERT_EQ(c->GetCount(), 3);
  c->PlayAll();
  EXPECT_EQ(Take(), (std::vector<std::string>{"start a", "start b"}));
  c->RestartAll();
  EXPECT_EQ(Take(), (std::vector<std::string>{"stop a", "start a", "stop b", "start b"}));
  c->Stop("a");
  c->Stop("a");  // no longer running: nothing
  c->Play("missing");
  c->Trigger("b");
  c->Play("a");
  EXPECT_EQ(Take(), (std::vector<std::string>{"stop a", "trigger b", "start a"}));
  EXPECT_FALSE(c->GetItemAt(2)->IsRunning()) << "the second 'a' was never touched";
  c->TriggerAll();
  c->StopAll();
  EXPECT_EQ(Take(), (std::vector<std::string>{"trigger a", "trigger b", "stop a", "stop b"}));
  EXPECT_EQ(c->GetItemAt(-1), nullptr);
  // An index below 0 or equal to the count gives null.
  EXPECT_EQ(c->GetItemAt(3), nullptr);
  EXPECT_EQ(c->GetNames(), (std::vector<std::string_view>{"a", "b", "a"}));
  EXPECT_EQ(c->FindEntryIndex("b"), 1);
  EXPECT_EQ(c->FindEntryIndex("z"), -1);
}

TEST_F(EffectListTest, PausingTwiceAndResumingOnceLeavesEveryInstanceUnpaused) {
  EffectListComponent* c = Make(ListOf({{"a", "Glow"}, {"b", "Glow"}}));
  c->PauseAll();
  // The pause is a flag and not a count: the second call logs nothing, and one resume undoes both.
  c->PauseAll();
  c->ResumeAll();
  for (ListedEffect* e : c->instances) EXPECT_EQ(e->flags & ListedEffect::PausedAllBit, 0);
  // Pausing the whole list reports the reason as -1.
  EXPECT_EQ(Take(), (std::vector<std::string>{"pause a -1", "pause b -1", "unpause a -1", "unpause b -1"}));
  c->Pause("a", 1);
  c->Pause("a", 1);
  c->Unpause("a", 0);  // another reason: nothing
  // Reaches only instances paused for this reason: "b" was not, so it logs nothing.
  c->ResumeAllFor(1);
  EXPECT_EQ(Take(), (std::vector<std::string>{"pause a 1", "unpause a 1"}));
}

// The whole-list forms of the effect system reach every instance, running
// or not; StopAll stops only the running ones.
TEST_F(EffectListTest, WholeListStopFloatAndActivityReachEveryInstance) {
  EffectListComponent* c = Make(ListOf({{"a", "Glow"}, {"b", "Glow"}}));
  EXPECT_FALSE(c->AnyActive());
  c->Play("b");
  EXPECT_TRUE(c->AnyActive()) << "one running instance is enough";
  // Discards the start of "b" so that the next comparison holds stops only.
  Take();
  c->StopAll();
  EXPECT_EQ(Take(), (std::vector<std::string>{"stop b"}));
  c->StopEach();
  EXPECT_EQ(Take(), (std::vector<std::string>{"stop a", "stop b"}));
  EXPECT_FALSE(c->AnyActive());
  c->SetAllFloat(0.5f);
  EXPECT_EQ(Take(), (std::vector<std::string>{"float a 0.500000", "float b 0.500000"}));
}

TEST_F(EffectListTest, VariationsGiveTheLastMatchingRecordWithAScaleOfAtLeastTheMinimum) {
  auto* d = ListOf({{"a", "Glow"}, {"b", "Glow"}});
  // With the random value at 0.25 this record would give 2 + 4 x 0.25 = 3, but the next one for
  // "a" comes later and wins.
  d->variations.push_back({EngineString(std::string_view("a")), 7, 1, 2.0f, 4.0f, 1});
  d->variations.push_back({EngineString(std::string_view("a")), 9, 2, 1.0f, 2.0f, 0});
  // Gives -3 + 1 x 0.25 = -2.75, which is raised to MinimumScale.
  d->variations.push_back({EngineString(std::string_view("b")), 5, 3, -3.0f, 1.0f, 1});
  EffectListComponent* c = Make(d);
  auto* a = static_cast<TestEffect*>(c->GetItemAt(0));
  EXPECT_EQ(a->variationBlock, 9u);
  EXPECT_EQ(a->variationValue, 2);
  EXPECT_FLOAT_EQ(a->scale, 1.5f) << "1 + 2 x 0.25";
  EXPECT_EQ(a->flag, 0);
  auto* b = static_cast<TestEffect*>(c->GetItemAt(1));
  EXPECT_FLOAT_EQ(b->scale, EffectListComponent::MinimumScale);
}

TEST_F(EffectListTest, ReconciliationKeepsInstancesByNameAndType) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> before;
    std::vector<std::pair<const char*, const char*>> after;
    std::vector<int> keptFrom;  // per new entry: the old index kept, -1 new
    std::vector<std::string> released;
  };
  // An old instance is kept when both name and type match, wherever it stood, and it can serve one
  // new entry only. In "one old of two new" the first entry takes it and the second gets a new
  // instance. With equal names twice, the old ones are taken in their order.
  const Case cases[] = {
      {"identical", {{"a", "Glow"}, {"b", "Spark"}}, {{"a", "Glow"}, {"b", "Spark"}}, {0, 1}, {}},
      {"reordered", {{"a", "Glow"}, {"b", "Spark"}}, {{"b", "Spark"}, {"a", "Glow"}}, {1, 0}, {}},
      {"type changed", {{"a", "Glow"}, {"b", "Spark"}}, {{"a", "Smoke"}, {"b", "Spark"}}, {-1, 1}, {"stop a", "release a"}},
      {"removed", {{"a", "Glow"}, {"b", "Spark"}}, {{"b", "Spark"}}, {1}, {"stop a", "release a"}},
      {"same name twice", {{"a", "Glow"}, {"a", "Glow"}}, {{"a", "Glow"}, {"a", "Glow"}}, {0, 1}, {}},
      {"one old of two new", {{"a", "Glow"}}, {{"a", "Glow"}, {"a", "Glow"}}, {0, -1}, {}},
      {"empty", {{"a", "Glow"}, {"b", "Spark"}}, {}, {}, {"stop a", "release a", "stop b", "release b"}},
  };
  for (const Case& k : cases) {
    auto* before = new EffectListDescriptor();
    for (const auto& [n, t] : k.before) before->entries.push_back({InternedString::FromCString(n), Effect(t)});
    EffectListComponent* c = Make(before);
    // Only the first instance runs, which lets the test see that a kept one goes on running. In
    // the "empty" case "b" was never started, yet it still gets its stop before its release.
    c->GetItemAt(0)->Start();
    std::vector<ListedEffect*> old = c->instances;
    auto* after = new EffectListDescriptor();
    for (const auto& [n, t] : k.after) after->entries.push_back({InternedString::FromCString(n), Effect(t)});
    log.clear();
    // The component adopts the new descriptor and keeps it alive, so the test can go on reading
    // after->entries below.
    c->SetDescriptor(CountedRef::Adopt(after));
    ASSERT_EQ(c->GetCount(), static_cast<int32_t>(k.after.size())) << k.what;
    for (size_t i = 0; i < k.keptFrom.size(); ++i) {
      auto* e = static_cast<TestEffect*>(c->GetItemAt(static_cast<int32_t>(i)));
      if (k.keptFrom[i] >= 0) {
        EXPECT_EQ(e, old[static_cast<size_t>(k.keptFrom[i])]) << k.what << " entry " << i;
        EXPECT_EQ(e->descriptorsTaken, 2) << k.what << ": the kept instance took the new descriptor";
      } else {
        EXPECT_EQ(std::find(old.begin(), old.end(), e), old.end()) << k.what << " entry " << i;
      }
      EXPECT_EQ(e->descriptor.GetAs<DescriptorBase>(), after->entries[i].effect.GetAs<DescriptorBase>()) << k.what;
    }
    EXPECT_EQ(Take(), k.released) << k.what;
    if (!k.keptFrom.empty() && k.keptFrom[0] == 0) {
      EXPECT_TRUE(c->GetItemAt(0)->IsRunning()) << k.what << ": a kept instance keeps running";
    }
  }
}

TEST_F(EffectListTest, TheUpdateHandsTheOwnerOnOnceUntilRestartEach) {
  EffectListComponent* c = Make(ListOf({{"a", "Glow"}}));
  EXPECT_EQ(GetEffectListJob()->IndexOf(c), 0) << "an instance wants updates";
  EXPECT_NE(c->flags & EffectListComponent::InJobBit, 0);
  // The owner is ready, so the frame scheduler activates it once it is
  // queued (the scheduler is not in deferred mode here).
  GetFrameScheduler().AddReady(owner->object, false);
  const auto activated = [&] { return (owner->object->activationState & CompositeObject::ActivatedFlag) != 0; };
  // The cast is valid because the installed factory makes nothing but TestEffect.
  auto* a = static_cast<TestEffect*>(c->GetItemAt(0));
  c->flags |= EffectListComponent::HandOnBit;
  a->keepOwner = true;
  // The instance sets KeepBit during this update, which holds the owner back for this round.
  c->UpdateJobWork();
  ProcessEffectListOwners();
  EXPECT_FALSE(activated()) << "an instance kept the owner this time";
  a->keepOwner = false;
  c->UpdateJobWork();
  c->UpdateJobWork();  // handed on: nothing
  // Two updates reached the instance, not three: once the owner is handed on, the component skips
  // its instances. RestartEach lifts that, and the count goes to 3.
  EXPECT_EQ(a->frameUpdates, 2);
  ProcessEffectListOwners();
  EXPECT_TRUE(activated());
  GetFrameScheduler().FinishActivations();
  c->RestartEach();
  c->UpdateJobWork();
  EXPECT_EQ(a->frameUpdates, 3);

  // With a target the owner goes to the target, and running instances trigger.
  Owner target("target");
  // Set after the update has marked the owner but before the pass runs: the target is looked at
  // only in ProcessEffectListOwners.
  c->SetTarget(target.object);
  // Static, so that the lambda can reach it without a capture.
  static std::vector<std::pair<CompositeObject*, CompositeObject*>>* handed = nullptr;
  std::vector<std::pair<CompositeObject*, CompositeObject*>> pairs;
  handed = &pairs;
  SetEffectOwnerHandOff([](CompositeObject* t, CompositeObject* o) { handed->push_back({t, o}); });
  // Only a running instance is triggered at the hand-over, and the log is cleared so that its
  // start does not count.
  a->Start();
  log.clear();
  ProcessEffectListOwners();
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first, target.object);
  EXPECT_EQ(Take(), (std::vector<std::string>{"trigger a"}));
  SetEffectOwnerHandOff(nullptr);
  // The target dies at the end of this test body, but the component lives until TearDown, so it
  // must let go of the pointer first.
  c->SetTarget(nullptr);
}

TEST_F(EffectListTest, AnOwnerHandedToATargetThatTakesNobodyIsActivated) {
  // No hand-off is installed: the target has no entry for the owner, which
  // is activated as without a target rather than left handed on.
  SetEffectOwnerHandOff(nullptr);
  EffectListComponent* c = Make(ListOf({{"a", "Glow"}}));
  Owner target("target");
  c->SetTarget(target.object);
  GetFrameScheduler().AddReady(owner->object, false);
  c->flags |= EffectListComponent::HandOnBit;
  c->UpdateJobWork();
  // The update only marks the owner here; the pass that follows decides what becomes of it.
  ASSERT_NE(c->flags & EffectListComponent::HandedOnBit, 0);
  ProcessEffectListOwners();
  EXPECT_NE(owner->object->activationState & CompositeObject::ActivatedFlag, 0u);
  GetFrameScheduler().FinishActivations();
  c->SetTarget(nullptr);
}

TEST_F(EffectListTest, AnOwnerWhosePartWentIsNotHandedOn) {
  EffectListComponent* c = Make(ListOf({{"a", "Glow"}}));
  FrameScheduler& scheduler = GetFrameScheduler();
  scheduler.AddReady(owner->object, false);
  scheduler.FinishActivations();
  c->flags |= EffectListComponent::HandOnBit;
  c->UpdateJobWork();
  // The owner goes between being queued and the pass, so the pass must find its entry gone rather
  // than reach a freed object.
  owner.reset();
  ProcessEffectListOwners();
  EXPECT_EQ(scheduler.activationChanged, 0) << "nothing was activated";
}

TEST_F(EffectListTest, ClearLeavesTheJobDeferredAndAFreedComponentLeavesNoEntry) {
  EffectListComponent* c = Make(ListOf({{"a", "Glow"}}));
  ObjectListJob* job = GetEffectListJob();
  c->Clear();
  EXPECT_EQ(c->GetCount(), 0);
  EXPECT_EQ(Take(), (std::vector<std::string>{"stop a", "release a"}));
  // Clearing the list does not take the component out of the job at once; the entry waits for
  // ApplyPending.
  EXPECT_EQ(job->IndexOf(c), 0);
  // Kept only as an address to search for; it is never dereferenced after the owner goes.
  void* freed = c;
  owner.reset();
  // Destroying the component removes its entry immediately, before ApplyPending, so the job never
  // holds a pointer to a freed one.
  EXPECT_EQ(job->IndexOf(freed), -1);
  job->ApplyPending();
  EXPECT_EQ(job->GetCount(), 0);
}

TEST_F(EffectListTest, AllDoneOrEmptyIsSomeInstanceDone) {
  EffectListComponent* c = Make(ListOf({{"a", "Glow"}, {"b", "Glow"}}));
  c->PlayAll();
  EXPECT_FALSE(c->AllDoneOrEmpty());
  c->Stop("b");
  EXPECT_TRUE(c->AllDoneOrEmpty()) << "one instance done is enough";
  c->Clear();
  EXPECT_TRUE(c->AllDoneOrEmpty());
}

struct Attached {
  std::string effect;
  CompositeObject* owner;
  SceneNode* node;
};
std::vector<Attached>* g_attached = nullptr;
void RecordAttach(const InternedString& effect, CompositeObject* owner, SceneNode* node) {
  // Does not check for null, so the service must be installed only while g_attached points to a
  // vector.
  g_attached->push_back({std::string(effect.View()), owner, node});
}

TEST_F(EffectListTest, AttachToNodeNamesTheNodeElseTheModelsOwnNode) {
  EffectListComponent* c = Make(ListOf({{"a", "Glow"}}));
  SceneNodeTree& nodes = owner->model->Nodes();
  // Added under the model's own key, so that OwnNode has a node to return.
  nodes.Add("root", owner->model->Key(), -1, Float3{});
  nodes.Add("hand", 7, 0, Float3{});
  SceneNode* root = owner->model->OwnNode();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(c->GetRootNode(), root);
  std::vector<Attached> attached;
  g_attached = &attached;
  c->AttachToNode("spark", "hand");  // no service: nothing
  SetEffectAttachmentService(&RecordAttach);
  c->AttachToNode("spark", "hand");
  c->AttachToNode("smoke", "no such node");
  // The service is removed before the vector pointer is cleared, since RecordAttach writes through
  // it.
  SetEffectAttachmentService(nullptr);
  g_attached = nullptr;
  // Three calls but two records: the first came before a service was installed.
  ASSERT_EQ(attached.size(), 2u);
  EXPECT_EQ(attached[0].effect, "spark");
  EXPECT_EQ(attached[0].owner, owner->object);
  EXPECT_EQ(attached[0].node, nodes.FindByName("hand"));
  EXPECT_EQ(attached[1].effect, "smoke");
  EXPECT_EQ(attached[1].node, root) << "an unknown node name falls back to the model's own node";
  // A component with no owner has no model to ask, so the root node is null.
  EffectListComponent modelless;
  EXPECT_EQ(modelless.GetRootNode(), nullptr);
}

TEST_F(EffectListTest, AddInstanceAndRemoveAt) {
  EffectListComponent* c = Make(ListOf({{"a", "Glow"}}));
  // The new entry is named after its type, which is why "Spark" is found below at index 1.
  ListedEffect* added = c->AddInstance("Spark", DocumentTable());
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(c->GetCount(), 2);
  EXPECT_EQ(c->FindEntryIndex("Spark"), 1);
  EXPECT_EQ(EffectTypeName(added->descriptor.GetAs<DescriptorBase>()), "Spark");
  c->RemoveAt(0);
  // Beyond the end: ignored, with nothing logged.
  c->RemoveAt(5);
  // Removing an instance that is not running releases it without a stop, whereas Clear also sends
  // one. The added instance then moves down to index 0.
  EXPECT_EQ(Take(), (std::vector<std::string>{"release a"}));
  EXPECT_EQ(c->GetItemAt(0), added);
}

TEST_F(EffectListTest, HandlersAndTheCallbackKey) {
  MessageHandlerTable table;
  RegisterEffectListHandlers(&table);
  const struct {
    int32_t kind;
    uint32_t priority;
  } expected[] = {{PauseAllMessageKind(), 10000},         {ResumeAllMessageKind(), 10000},
                  {ResumeForReasonMessageKind(), 10000}, {PauseForReasonMessageKind(), 10000},
                  {ComponentStartMessageKind(), 100000}, {ComponentPrepareMessageKind(), 100000},
                  {ComponentEndMessageKind(), 10000}};
  for (const auto& k : expected) {
    int32_t count = 0;
    const MessageHandlerEntry* entries = table.Handlers(k.kind, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(entries[0].priority, k.priority);
  }
  // The key has its top bit set.
  EXPECT_NE(EffectListCallbackKey() & static_cast<int32_t>(0x80000000u), 0);
  EXPECT_TRUE(GetFrameScheduler().postScriptCallables.Remove(EffectListCallbackKey()))
      << "the pass is listed under the key";
  EXPECT_TRUE(GetFrameScheduler().postScriptCallables.AddWithKey(EffectListCallbackKey(),
                                                                 FrameCallableList::Function([] {})) != NoCallbackKey);

  // Built by hand and not with Make, because here the start message must be what creates the
  // instances.
  owner = std::make_unique<Owner>();
  auto* c = new EffectListComponent();
  owner->Add(c);
  c->ApplyDescriptor(CountedRef::Adopt(ListOf({{"a", "Glow"}})));
  table.Run(ComponentStartMessageKind(), owner->object, nullptr);
  EXPECT_EQ(c->GetCount(), 1);
  const int32_t reason = 0;
  // The message carries a pointer to the reason; reason 0 sets PausedBit0.
  table.Run(PauseForReasonMessageKind(), owner->object, const_cast<int32_t*>(&reason));
  EXPECT_NE(c->GetItemAt(0)->flags & ListedEffect::PausedBit0, 0);
  table.Run(ComponentEndMessageKind(), owner->object, nullptr);
  // The end message empties the list again, so the owner is left with a component without
  // instances.
  EXPECT_EQ(c->GetCount(), 0);
}

}  // namespace
}  // namespace engine
