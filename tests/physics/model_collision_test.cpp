/*
 * Covers the bookkeeping that decides which models and script objects the deferred cleanup looks
 * at. Changed bodies, moved models and newly registered models flag one of three lists, script
 * calls fill a removal queue, and RunDeferredCleanup consumes the flags and drops superseded queue
 * entries. The physics module connects this to scene end, model movement, the frame scheduler and
 * the script environment. The lists are static and shared by the tests, so marks or entries left
 * behind by one test would show up in the next.
 */
#include "physics/model_collision.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/jobs/frame_scheduler.h"
#include "core/objects/models/model_object.h"
#include "core/scene/model_instance.h"
#include "core/scene/scene_hooks.h"
#include "engine/script/script_environment.h"
#include "physics/model_physics.h"
#include "physics/physics_module.h"
#include "physics/physics_script_classes.h"
#include "physics/physics_settings.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

// The two markers: every list and the removal queue, or the queue alone.
TEST(ModelCollisionLists, MarkersFlagWhatTheCleanupTakes) {
  // Removal is pending after either marker, so only the three list flags tell the two apart.
  for (const bool all : {true, false}) {
    SCOPED_TRACE(all);
    ModelCollisionLists::Reset();
    if (all) {
      ModelCollisionLists::MarkAllCleanupPending();
    } else {
      ModelCollisionLists::MarkRemovalPending();
    }
    for (int32_t l = 0; l < 3; ++l) EXPECT_EQ(ModelCollisionLists::CleanupPending(l), all) << l;
    EXPECT_TRUE(ModelCollisionLists::RemovalPending());
  }
  ModelCollisionLists::Reset();
}

TEST(ModelCollisionLists, ChangedBodiesAreClassifiedIntoTheirCleanupList) {
  struct Case {
    uint8_t objectFlags;
    uint32_t descriptorFlags;
    bool secondary;
    int32_t list;
  };
  // Object flags of 8 are needed for a list at all; 9 and 0 give none. Descriptor flags of 0 then
  // lead to list 0, and 8 leads to list 2, or to list 1 for a secondary body. Descriptor flags
  // 0x8000 and 1 keep the body out, shown as -1.
  const Case cases[] = {
      {8, 0, false, 0},  {8, 8, false, 2},      {8, 8, true, 1},      {9, 0, false, -1},
      {0, 0, false, -1}, {8, 0x8000, false, -1}, {8, 1, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.objectFlags) << " " << c.descriptorFlags << " " << c.secondary);
    ModelCollisionLists::Reset();
    EXPECT_EQ(ModelCollisionLists::ClassifyChangedBody({c.objectFlags, c.descriptorFlags, c.secondary}), c.list);
    for (int32_t l = 0; l < 3; ++l) EXPECT_EQ(ModelCollisionLists::CleanupPending(l), l == c.list);
  }
  ModelCollisionLists::RunDeferredCleanup();
  EXPECT_FALSE(ModelCollisionLists::CleanupPending(0));
  EXPECT_EQ(ModelCollisionLists::ProcessedCount(0), 0) << "the last case flagged nothing";
  // This body goes to list 2. The first cleanup takes the flag down, so the second finds nothing
  // and the count stays at 1.
  ModelCollisionLists::ClassifyChangedBody({8, 8, false});
  ModelCollisionLists::RunDeferredCleanup();
  ModelCollisionLists::RunDeferredCleanup();
  EXPECT_EQ(ModelCollisionLists::ProcessedCount(2), 1) << "a flagged list is processed once";
  ModelCollisionLists::Reset();
}

// Gives the tests a script VM with the two removal functions bound and two script classes, one
// with a native physics part and one without. The VM is installed globally, so the previous one is
// kept and put back.
class RemovalQueueTest : public testing::Test {
 protected:
  void SetUp() override {
    previousVm = SetScriptVm(&vm);
    environment = new ScriptEnvironment(&vm);
    ASSERT_TRUE(ModelCollisionLists::RegisterScriptFunctions(environment));
    // The two functions are the one that queues an object and the one that marks it for removal.
    EXPECT_EQ(environment->BindGlobalFunctions(), 2);
    cls = vm.CreateClass("WithPart");
    DeclarePhysicsClass<EmptyPhysicsPart>(cls.Get());
    bare = vm.CreateClass("Bare");
    ModelCollisionLists::Reset();
  }
  void TearDown() override {
    // The queue holds counts on script objects, so it is emptied first, while the VM and the
    // environment are still there. The class references go before the environment for the same
    // reason.
    ModelCollisionLists::Reset();
    cls = ClassRef();
    bare = ClassRef();
    delete environment;
    SetScriptVm(previousVm);
  }
  ScriptRef Make(const ClassRef& c) {
    ScriptRef out;
    vm.CreateObject(vm.ObjectAllocator(), c, &out);
    return out;
  }
  // Calls through the VM by the function's hash, as a script would, so the registration made in
  // SetUp is exercised along with the queue.
  void Queue(const ScriptRef& object, int32_t value) {
    ScriptValue args[2];
    args[0].SetObject(object.Get());
    args[1].SetInt(value);
    ScriptValue result;
    EXPECT_TRUE(vm.InvokeByHash(nullptr, QueueForRemovalFunction, 2, args, &result));
  }
  ScriptVm vm;
  ScriptVm* previousVm = nullptr;
  ScriptEnvironment* environment = nullptr;
  ClassRef cls, bare;
};

// Queuing an object again supersedes its earlier entry, which the next
// frame's cleanup drops; objects without a native part are not queued.
TEST_F(RemovalQueueTest, ARequeuedObjectsEarlierEntryIsDropped) {
  // The queue becomes a with 1, b with 2 and a with 3, while plain is refused, which makes three
  // entries. Queuing a again marks entry 0, and the cleanup removes it and keeps the order of the
  // others, leaving the values 2 and 3.
  const ScriptRef a = Make(cls), b = Make(cls), plain = Make(bare);
  Queue(a, 1);
  Queue(b, 2);
  Queue(a, 3);
  Queue(plain, 4);
  ASSERT_EQ(ModelCollisionLists::RemovalCount(), 3);
  EXPECT_TRUE(ModelCollisionLists::RemovalMarked(0));
  EXPECT_FALSE(ModelCollisionLists::RemovalMarked(2));
  EXPECT_TRUE(ModelCollisionLists::RemovalPending());
  ModelCollisionLists::RunDeferredCleanup();
  ASSERT_EQ(ModelCollisionLists::RemovalCount(), 2);
  EXPECT_EQ(ModelCollisionLists::RemovalValue(0), 2);
  EXPECT_EQ(ModelCollisionLists::RemovalValue(1), 3);
  EXPECT_FALSE(ModelCollisionLists::RemovalPending());

  ScriptValue arg;
  arg.SetObject(b.Get());
  ScriptValue result;
  // Marking b flags its entry without adding one, so the next cleanup leaves only a's entry with
  // the value 3.
  EXPECT_TRUE(vm.InvokeByHash(nullptr, MarkForRemovalFunction, 1, &arg, &result));
  ModelCollisionLists::RunDeferredCleanup();
  EXPECT_EQ(ModelCollisionLists::RemovalCount(), 1);
  ModelCollisionLists::ClearModelCollisionLists();
  EXPECT_EQ(ModelCollisionLists::RemovalCount(), 0) << "the scene end empties the queue";
  // The one count left is the local reference a.
  EXPECT_EQ(a->refCount, 1) << "the queue's counts are released";
}

// The feature's four registrations happen only with the setting on, and
// the shutdown takes every one of them out.
// A model of three nodes, the last two with a triangle each when `meshes`.
std::unique_ptr<ModelInstance> MakeModel(const ModelResource* resource, bool meshes) {
  std::unique_ptr<ModelInstance> model(ModelInstance::FromResource(resource, Matrix4(), 1));
  if (meshes) {
    // Node 0 stays without triangles, so a model with meshes has exactly two parts that can get a
    // shape.
    for (int32_t i = 1; i < 3; ++i) model->Nodes().At(i)->meshTriangles = {{0, 0, 0}, {2, 0, 0}, {0, 4, 1}};
  }
  return model;
}

// Node 0 is the root with parent -1, and the other two hang directly under it.
ModelResource ThreeNodes() {
  ModelResource resource;
  for (int i = 0; i < 3; ++i) {
    ModelNodeTemplate t;
    t.name = i == 0 ? "root" : i == 1 ? "a" : "b";
    t.parent = i == 0 ? -1 : 0;
    resource.nodes.push_back(static_cast<ModelNodeTemplate&&>(t));
  }
  return resource;
}

TEST(ModelCollisionLists, ModelsWithPhysicsJoinTheirListOnce) {
  ModelCollisionLists::Reset();
  const ModelResource resource = ThreeNodes();
  auto plain = MakeModel(&resource, true);
  auto selected = MakeModel(&resource, true);
  auto special = MakeModel(&resource, true);
  auto bare = MakeModel(&resource, false);
  auto excluded = MakeModel(&resource, true);
  excluded->flags |= ModelNoPhysicsFlag;
  // The select bit sends a model to list 2 and the special model test sends it to list 1; a model
  // with neither goes to list 0.
  ModelPhysics::ListOf(selected.get())->flags |= ModelPhysicsList::SelectBit;
  static ModelInstance* specialModel = nullptr;
  specialModel = special.get();  // this run's model, also when the test repeats
  ModelCollisionLists::SetSpecialModelTest([](ModelInstance* m) { return m == specialModel; });

  // The plain model comes twice in this row, and the second registration must not add another
  // entry.
  for (ModelInstance* m : {plain.get(), selected.get(), special.get(), bare.get(), excluded.get(), plain.get()}) {
    ModelCollisionLists::RegisterModelBodies(m);
  }
  ModelCollisionLists::RegisterModelBodies(nullptr);
  for (int32_t l = 0; l < 3; ++l) EXPECT_TRUE(ModelCollisionLists::CleanupPending(l)) << "a listed model marks its layer " << l;
  // The registrations above left all three flags up, so they are lowered to show that repeating
  // one, or offering a model without meshes, raises none.
  for (int32_t l = 0; l < 3; ++l) ModelCollisionLists::SetCleanupPending(l, false);
  ModelCollisionLists::RegisterModelBodies(plain.get());
  ModelCollisionLists::RegisterModelBodies(bare.get());
  for (int32_t l = 0; l < 3; ++l) EXPECT_FALSE(ModelCollisionLists::CleanupPending(l)) << "nothing new listed in " << l;
  ASSERT_EQ(ModelCollisionLists::ModelBodyCount(0), 1) << "a model is listed once";
  EXPECT_EQ(ModelCollisionLists::ModelBodyAt(0, 0), plain.get());
  ASSERT_EQ(ModelCollisionLists::ModelBodyCount(1), 1);
  EXPECT_EQ(ModelCollisionLists::ModelBodyAt(1, 0), special.get());
  ASSERT_EQ(ModelCollisionLists::ModelBodyCount(2), 1);
  EXPECT_EQ(ModelCollisionLists::ModelBodyAt(2, 0), selected.get());
  EXPECT_NE(plain->flags & ModelBodiesRegisteredFlag, 0u);
  EXPECT_EQ(bare->flags & ModelBodiesRegisteredFlag, 0u) << "no mesh part: no physics";
  EXPECT_EQ(excluded->flags & ModelBodiesRegisteredFlag, 0u);

  ModelPhysicsList* list = ModelPhysics::ListOf(plain.get());
  EXPECT_NE(list->flags & ModelPhysicsList::PreparedBit, 0u);
  // The entries are for nodes 1 and 2; the root has no triangles and gets no entry.
  ASSERT_EQ(list->entries.size(), 2u);
  EXPECT_EQ(list->entries[0].part, 1);
  // The triangle spans 0 to 4 in y and 0 to 1 in z, so the box has a half extent of 2 in y and its
  // centre is at 0.5 in z.
  auto* box = static_cast<phx::BoxShape*>(list->entries[1].shape);
  EXPECT_FLOAT_EQ(box->halfExtents.y, 2.0f);
  EXPECT_FLOAT_EQ(list->entries[1].offset.GetTranslation().z, 0.5f) << "the box sits on its triangles";

  // The list does not keep the model alive. Its entry stays in place and reads null, which is why
  // the successor below lands at index 1 and the count is 2.
  plain.reset();
  EXPECT_EQ(ModelCollisionLists::ModelBodyAt(0, 0), nullptr) << "a model that went reads null";
  // A new model is listed even beside a dead one's reference.
  auto successor = MakeModel(&resource, true);
  ModelCollisionLists::RegisterModelBodies(successor.get());
  ASSERT_EQ(ModelCollisionLists::ModelBodyCount(0), 2);
  EXPECT_EQ(ModelCollisionLists::ModelBodyAt(0, 1), successor.get());
  ModelCollisionLists::ClearModelCollisionLists();
  for (int32_t l = 0; l < 3; ++l) EXPECT_EQ(ModelCollisionLists::ModelBodyCount(l), 0);
  // The test function is global state like the lists, so it is taken out before the model it
  // compares with goes away.
  ModelCollisionLists::SetSpecialModelTest(nullptr);
  ModelCollisionLists::Reset();
  ModelPhysics::Reset();
}

// A registered model that moves flags its own cleanup list through the
// callback the module puts on the object model's moved list; hidden and
// unregistered models flag none.
TEST(ModelCollisionLists, AMovedRegisteredModelFlagsItsCleanupList) {
  ScriptVm vm;
  ScriptVm* previousVm = SetScriptVm(&vm);
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ModelCollisionListsEnabled.SetValue(true);
  const size_t before = ModelMovedCallables().size();
  ASSERT_TRUE(PhysicsModule::Init(nullptr));
  // Init adds one callback to the moved list, and the cases below reach the cleanup flags only
  // through that list.
  ASSERT_EQ(ModelMovedCallables().size(), before + 1);
  ModelCollisionLists::Reset();
  const ModelResource resource = ThreeNodes();
  auto plain = MakeModel(&resource, true);
  auto selected = MakeModel(&resource, true);
  auto hidden = MakeModel(&resource, true);
  auto unlisted = MakeModel(&resource, true);
  ModelPhysics::ListOf(selected.get())->flags |= ModelPhysicsList::SelectBit;
  for (ModelInstance* m : {plain.get(), selected.get(), hidden.get()}) ModelCollisionLists::RegisterModelBodies(m);
  // Hidden is set after the registration, so this model is on a list and still must flag nothing
  // when it moves.
  hidden->flags |= 1;
  struct Case {
    ModelInstance* model;
    int32_t list;
  };
  const Case cases[] = {{plain.get(), 0}, {selected.get(), 2}, {hidden.get(), -1}, {unlisted.get(), -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // Registering the models raised flags too, so they are lowered before each case and what is
    // seen afterwards comes from the move alone.
    for (int32_t l = 0; l < 3; ++l) ModelCollisionLists::SetCleanupPending(l, false);
    ModelObject object;
    object.model = c.model;
    // What a model object does when its transform changed.
    auto& moved = ModelMovedCallables();
    for (size_t i = 0; i < moved.size(); ++i) moved[i](&object);
    // The model belongs to its unique_ptr. The object only borrows the pointer for the callbacks
    // and lets go of it before it is destroyed.
    object.model = nullptr;
    for (int32_t l = 0; l < 3; ++l) EXPECT_EQ(ModelCollisionLists::CleanupPending(l), l == c.list);
  }
  PhysicsModule::Shutdown(nullptr);
  ModelCollisionListsEnabled.SetValue(false);
  ModelCollisionLists::Reset();
  ModelPhysics::Reset();
  SetScriptEnvironment(previous);
  SetScriptVm(previousVm);
}

TEST(ModelCollisionLists, TheModuleRegistersTheFeatureOnlyWhenEnabled) {
  ScriptVm vm;
  ScriptVm* previousVm = SetScriptVm(&vm);
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  // These counts are taken before any Init. Both passes are measured against them, and each
  // Shutdown has to bring them back, or the second pass would start from a wrong base.
  const int32_t sceneEnd = SceneHookCount(SceneHookList::SceneEnd);
  const size_t moved = ModelMovedCallables().size();
  const int32_t preGraph = GetFrameScheduler().preGraphFunctions.count;
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    ModelCollisionListsEnabled.SetValue(on);
    ASSERT_TRUE(PhysicsModule::Init(nullptr));
    // With the setting on, each of the feature's registrations adds exactly one; with it off,
    // none.
    const int32_t added = on ? 1 : 0;
    // The body target queues' clear is on the list either way.
    EXPECT_EQ(SceneHookCount(SceneHookList::SceneEnd), sceneEnd + added + 1);
    EXPECT_EQ(ModelMovedCallables().size(), moved + added);
    // The step schedule is set before every graph either way.
    EXPECT_EQ(GetFrameScheduler().preGraphFunctions.count, preGraph + added + 1);
    EXPECT_EQ(environment.HandlerCount(QueueForRemovalFunction), added);
    EXPECT_EQ(environment.HandlerCount(MarkForRemovalFunction), added);
    EXPECT_EQ(phx::Engine::ModelCollisionEnabled(), on);
    // A listed model: the shutdown gives back its reference and the list's
    // storage.
    const ModelResource resource = ThreeNodes();
    auto model = MakeModel(&resource, true);
    // Registering directly works with the setting off as well, so the shutdown has a listed model
    // to give back in both passes.
    ModelCollisionLists::RegisterModelBodies(model.get());
    ASSERT_EQ(ModelCollisionLists::ModelBodyCount(0), 1);
    EXPECT_EQ((*model->WeakBlockSlot())->Count(), 3) << "its own share, its physics list's and the model list's";
    PhysicsModule::Shutdown(nullptr);
    EXPECT_EQ(ModelCollisionLists::ModelBodyCount(0), 0);
    EXPECT_EQ(ModelCollisionLists::ModelList(0).items, nullptr) << "the storage is freed";
    // Two of the three shares, the physics list's and the model list's, have to be returned by the
    // shutdown while the model itself is still alive.
    EXPECT_EQ((*model->WeakBlockSlot())->Count(), 1) << "only the model's own share is left";
    EXPECT_EQ(SceneHookCount(SceneHookList::SceneEnd), sceneEnd);
    EXPECT_EQ(ModelMovedCallables().size(), moved);
    EXPECT_EQ(GetFrameScheduler().preGraphFunctions.count, preGraph);
    EXPECT_EQ(environment.HandlerCount(QueueForRemovalFunction), 0);
    EXPECT_FALSE(phx::Engine::ModelCollisionEnabled());
  }
  ModelCollisionListsEnabled.SetValue(false);
  SetScriptEnvironment(previous);
  SetScriptVm(previousVm);
}

}  // namespace
}  // namespace engine
