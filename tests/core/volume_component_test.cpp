/*
 * Tests the component that gives a scene object a trigger volume, from its registration with the
 * volume manager to the script events it raises. The fixture starts the volume module, declares
 * the event members in a script VM and lets Make build a component with a 10 x 10 square volume
 * that selects walkers. A test then moves a source, marks it dirty and runs the manager; the
 * resulting events wait in the VM's queue until PumpEvents runs them and returns their name
 * hashes. Later tests go through whole objects, whose handler table answers attachment requests
 * and transform messages by way of the volume part.
 */
#include "core/objects/volumes/volume_component.h"

#include <gtest/gtest.h>

#include "engine/log_capture.h"

#include <memory>
#include <string>
#include <vector>

#include "core/objects/models/model_attachment.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_registries.h"
#include "core/objects/volumes/volume_module.h"
#include "core/objects/volumes/volume_types.h"
#include "entity_script_support.h"
#include "entity_test_support.h"

namespace engine {
namespace {

// The address of this variable serves as the type id; its value is not used.
int kWalker = 0;
// Turns a name in a selector's list into a type id, null for a name it doesn't know.
VolumeTypeId ResolveType(std::string_view name, void*) { return name == "walker" ? &kWalker : nullptr; }

// A 10 x 10 square on the ground, from the origin.
class SquareShape : public VolumeShapeSource {
 public:
  // Replaces the triangle list with two triangles that share the diagonal from {0, 0} to {10, 10}.
  // The points are flat ground coordinates; the height comes from the descriptor's size.
  void Fill(EngineVolume* volume) override {
    ++fills;
    volume->triangles = {{{{0, 0}, {10, 0}, {10, 10}}}, {{{0, 0}, {10, 10}, {0, 10}}}};
  }
  int fills = 0;
};

// A source position that tests set directly. Nothing is notified when the field changes, so a test
// must mark the source dirty before the next manager run.
class PointAttachment : public TransformAttachment {
 public:
  bool Update(Matrix4* out) const override {
    *out = Matrix4::Translation(position);
    return true;
  }
  // Outside the square but within the grid the fixture sets up, so a new source starts with no
  // volume around it.
  Float3 position{-50, 0, -50};
};

class VolumeComponentTest : public EntityWorldsTest, public EntityScriptFixture {
 protected:
  void SetUp() override {
    EntityWorldsTest::SetUp();
    ASSERT_TRUE(InitVolumeModule());
    manager = GetVolumeManager();
    // Wide enough for the positions the tests use, from -50 to 50.
    manager->FitGridToWorld(VolumeBox{{-100, -100, -100}, {100, 100, 100}});
    manager->Selectors().SetResolver(ResolveType, nullptr);
    ClassRef cls = vm.CreateClass("Volume");
    // Each event gets a declared member and a body that does nothing, so the VM records a call for
    // it. The handles go into the volume module's own table, which outlives the fixture's VM;
    // TearDown therefore sets them back to invalid.
    for (int32_t i = 0; i < static_cast<int32_t>(VolumeEvent::Count); ++i) {
      const uint32_t hash = VolumeEventHashes[i];
      VolumeEventMember(static_cast<VolumeEvent>(i)) = ScriptVm::DeclareMember(cls->Scope(), hash, nullptr);
      vm.ImplementMember(cls->Scope(), hash,
                         [](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) { return false; });
    }
    vm.CreateObject(vm.ObjectAllocator(), cls, &volumeScript);
    ClassRef objectClass = vm.CreateClass("Walker");
    // Entry and leave events pass this object to the script, and a source without a live one is
    // left out of the list of sources inside.
    vm.CreateObject(vm.ObjectAllocator(), objectClass, &walker.scriptObject);
    walker.name = "walker-1";
    owner.name = "gate";
  }
  void TearDown() override {
    for (int32_t i = 0; i < static_cast<int32_t>(VolumeEvent::Count); ++i) {
      VolumeEventMember(static_cast<VolumeEvent>(i)) = InvalidMemberHandle;
    }
    // The module goes down first, then the queue is emptied, and the base fixture's worlds end
    // last.
    ShutdownVolumeModule();
    // Queued events hold their arguments until they run.
    vm.EventQueue().Pump();
    EntityWorldsTest::TearDown();
  }

  // A component of `owner` with a square volume selecting walkers.
  void Make(VolumeComponent& c, int32_t valueA, int32_t deferRegistration = 0) {
    // valueA is the upper bound of the disable count, and size is the height of the volume: with
    // 5, a point at y = 1 is inside and one at y = 6 is not. A deferRegistration of 1 makes the
    // component start disabled.
    auto* d = new VolumeDescriptor();
    VolumeSelector* selector = NewVolumeSelector();
    selector->included = {"walker"};
    // Adopt takes over the count from creation, so the selector is not released here; the same
    // goes for the descriptor below.
    d->selector.ref = CountedRef::Adopt(selector);
    d->valueA = valueA;
    d->deferRegistration = deferRegistration;
    d->size = 5.0f;
    c.SetOwner(&owner);
    c.SetDescriptor(CountedRef::Adopt(d));
    c.scriptObject = volumeScript;
    auto* shape = new SquareShape();
    c.SetShapeSource(shape);
    // Gives up the count from new, now that the component has been handed the shape.
    CountedObject::Release(shape);
  }

  // The names of the members the queue runs, in order.
  std::vector<uint32_t> PumpEvents() {
    // The VM's list of invocations grows through a test, so what this pump ran starts at the old
    // count.
    const int32_t before = vm.InvocationCount();
    vm.EventQueue().Pump();
    std::vector<uint32_t> hashes;
    for (int32_t i = before; i < vm.InvocationCount(); ++i) hashes.push_back(vm.Invocation(i).nameHash);
    return hashes;
  }

  VolumeManager* manager = nullptr;
  ScriptRef volumeScript;
  CompositeObject owner;
  CompositeObject walker;
};

// The hashes are indexed by event, so these two are events 0 and 1; the tests below use indices 2
// to 5 for entering and leaving.
constexpr uint32_t kDisabledHash = VolumeEventHashes[0];
constexpr uint32_t kEnabledHash = VolumeEventHashes[1];

TEST_F(VolumeComponentTest, DisableCountStaysInItsBoundsAndOnlyTheEdgesRaiseEvents) {
  // Traced for the first case: the bound is 2, so the count goes 0, 1, 2, 1. Leaving 0 raises the
  // disabled event, the second disable and the enable raise nothing, and the enabled event waits
  // for a return to 0. With a bound of 1 the second disable leaves the count at 1.
  const struct {
    const char* name;
    int32_t valueA;
    std::vector<char> steps;  // d: Disable, e: Enable
    std::vector<uint32_t> events;
    int32_t count;
  } cases[] = {
      {"two disables, one enable", 2, {'d', 'd', 'e'}, {kDisabledHash}, 1},
      {"back to enabled", 2, {'d', 'd', 'e', 'e'}, {kDisabledHash, kEnabledHash}, 0},
      {"second disable at the default bound", 1, {'d', 'd'}, {kDisabledHash}, 1},
      {"enable at the minimum", 1, {'e'}, {}, 0},
      {"a cycle", 1, {'d', 'e', 'd'}, {kDisabledHash, kEnabledHash, kDisabledHash}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new component for each case, so every count starts at 0.
    VolumeComponent component;
    Make(component, c.valueA);
    ASSERT_NE(component.volume, nullptr);
    ASSERT_GE(component.volumeId, 0);
    for (char step : c.steps) step == 'd' ? component.Disable() : component.Enable();
    EXPECT_EQ(PumpEvents(), c.events);
    EXPECT_EQ(component.disableCount, c.count);
    // The volume is registered with the manager exactly while the count is 0. Otherwise the id is
    // negative, and the manager gives null for it.
    EXPECT_EQ(component.volumeId >= 0, c.count == 0);
    EXPECT_EQ(manager->Volume(component.volumeId) != nullptr, c.count == 0);
  }
}

TEST_F(VolumeComponentTest, DeferredRegistrationStartsDisabled) {
  VolumeComponent component;
  Make(component, 1, 1);
  EXPECT_EQ(component.disableCount, 1);
  EXPECT_EQ(component.volumeId, -1);
  component.Enable();
  EXPECT_GE(component.volumeId, 0);
  // Starting disabled raises no disabled event of its own; the first event is the one from Enable.
  EXPECT_EQ(PumpEvents(), std::vector<uint32_t>{kEnabledHash});
}

TEST_F(VolumeComponentTest, EnterAndLeaveReachTheScriptWithTheSourceNameAndObject) {
  VolumeComponent component;
  Make(component, 1);
  auto* where = new PointAttachment();
  const VolumeTypeId chain[] = {&kWalker};
  const int16_t source = manager->AddSource(where, chain, false, &walker);
  ASSERT_GE(source, 0);
  manager->Run();
  // The first run places the source outside, which is not a change worth an event.
  EXPECT_TRUE(PumpEvents().empty());

  LogCapture capture;
  where->position = {5, 1, 5};
  manager->MarkSourceDirty(source);
  manager->Run();
  // The entry is logged under the volume's owner first, then the source.
  bool logged = false;
  for (const LogEntry& e : capture.Entries()) {
    // Other lines may be captured too, so the entry is picked out by its level, its two arguments
    // and the walker's name.
    if (e.level != 3 || e.arguments.size() != 2 || e.arguments[1] != "walker-1") continue;
    EXPECT_EQ(e.arguments[0], std::string(owner.GetName().View()));
    logged = true;
  }
  EXPECT_TRUE(logged);
  EXPECT_TRUE(component.HasSourcesInside());
  EXPECT_FALSE(component.IsObjectInside(&walker));  // no transform-holding part: no source of its own
  std::vector<CompositeObject*> inside;
  component.GetSourcesInside(&inside);
  EXPECT_EQ(inside, std::vector<CompositeObject*>{&walker});
  // Marks where this pump's calls will begin in the VM's list, so that before + 1 below is the
  // second of the two events, the one with index 4.
  const int32_t before = vm.InvocationCount();
  EXPECT_EQ(PumpEvents(), (std::vector<uint32_t>{VolumeEventHashes[2], VolumeEventHashes[4]}));
  const platform::VmInvocation& entered = vm.Invocation(before + 1);
  EXPECT_EQ(entered.object, volumeScript.Get());
  ASSERT_EQ(entered.argc, 2);
  EXPECT_EQ(entered.arguments[0].text.View(), "walker-1");
  EXPECT_EQ(entered.arguments[1].object, walker.scriptObject.Get());

  // Above the volume's height: out again.
  where->position = {5, 6, 5};
  manager->MarkSourceDirty(source);
  manager->Run();
  // Leaving mirrors entering: entry raised events 2 and 4, and leaving raises 5 before 3.
  EXPECT_EQ(PumpEvents(), (std::vector<uint32_t>{VolumeEventHashes[5], VolumeEventHashes[3]}));
  EXPECT_EQ(component.CountSourcesInside(), 0);

  // A source whose object has no live script object is not listed.
  where->position = {5, 1, 5};
  manager->MarkSourceDirty(source);
  manager->Run();
  vm.KillObject(walker.scriptObject.Get());
  // The list still holds the walker from the earlier call, so an empty result also shows that the
  // function clears what it is given.
  component.GetSourcesInside(&inside);
  EXPECT_TRUE(inside.empty());
  // The source is taken out of the manager before the test drops its own count on the attachment
  // it reads.
  manager->RemoveSource(source);
  TransformAttachment::Release(where);
}

TEST_F(VolumeComponentTest, VolumeQueriesFollowThePlacement) {
  VolumeComponent component;
  // Queries on a component without a volume are allowed and answer false or 0.
  EXPECT_FALSE(component.ContainsPoint(1, 1, 1)) << "no volume";
  EXPECT_EQ(component.GetVolumeValue(), 0.0f);
  Make(component, 1);
  EXPECT_TRUE(component.ContainsPoint(1, 1, 1));
  EXPECT_FALSE(component.ContainsPoint(11, 1, 1));
  EXPECT_TRUE(component.ContainsVectorObject(Vector({2, 1, 2})));
  EXPECT_FALSE(component.ContainsVectorObject(Vector({2, 7, 2}))) << "above the height";
  EXPECT_FALSE(component.ContainsVectorObject(volumeScript)) << "not a vector";
  EXPECT_FALSE(component.ContainsVectorObject(ScriptRef()));
  EXPECT_FLOAT_EQ(component.GetVolumeValue(), 5.0f);

  component.SetVolumeTransform(Matrix4::Translation({20, 0, 0}));
  EXPECT_FALSE(component.ContainsPoint(1, 1, 1));
  EXPECT_TRUE(component.ContainsPoint(21, 1, 1));
  // The square starts at x = 0, and the placement adds 20.
  EXPECT_NEAR(component.GetBounds().min.x, 20.0f, 1e-5f);
  std::vector<VolumeTriangle> ground;
  component.GetGroundTriangles(&ground);
  ASSERT_EQ(ground.size(), 2u);
  // The second corner of the first triangle is {10, 0}; the inverse of a shift by 20 takes its x
  // to 10 - 20 = -10.
  EXPECT_NEAR(ground[0].points[1].x, -10.0f, 1e-5f);  // through the inverse placement

  component.DetachVolume();
  EXPECT_EQ(component.volume, nullptr);
  EXPECT_EQ(component.volumeId, -1);
  EXPECT_FALSE(component.ContainsPoint(21, 1, 1));
}

TEST_F(VolumeComponentTest, AnOwnedVolumeMovesWithItsEntity) {
  // Made as the object model makes it: its entity first, then the shape.
  VolumeComponent component;
  // Make sets the same owner again later; it is needed here already because OnCreate runs before
  // it.
  component.SetOwner(&owner);
  component.OnCreate(nullptr);
  Make(component, 1);
  Entity* entity = component.GetEntity();
  ASSERT_NE(entity, nullptr);
  ASSERT_TRUE(component.ownsVolume);
  ASSERT_TRUE(component.ContainsPoint(1, 1, 1));
  // A move of the entity (marked to hand it on) takes the volume along.
  entity->SetWorldMatrix(Matrix4::Translation({40, 0, 0}));
  ASSERT_NE(entity->Flags() & Entity::PushDirtyToChildren, 0u);
  // Setting the matrix marks the entity, and this update passes the move on to the volume, so the
  // checks come after it.
  entity->UpdateTransform();
  EXPECT_FALSE(component.ContainsPoint(1, 1, 1));
  EXPECT_TRUE(component.ContainsPoint(41, 1, 1));
}

TEST_F(VolumeComponentTest, AttachmentFollowsTheComponentAndStopsWhenItDies) {
  // On the heap, so that the test can end the component while the attachment lives on.
  auto component = std::make_unique<VolumeComponent>();
  Make(*component, 1);
  component->GetEntity()->SetWorldMatrix(Matrix4::Translation({3, 4, 5}));
  AttachmentRef attachment = component->CreateAttachment(AttachmentRef());
  ASSERT_TRUE(attachment);
  Matrix4 m;
  ASSERT_TRUE(attachment->Evaluate(&m));
  // The y of the entity's position {3, 4, 5}.
  EXPECT_NEAR(m.GetTranslation().y, 4.0f, 1e-5f);
  EXPECT_EQ(attachment->GetParentEntity(), component->GetEntity());
  // Given back, the same attachment is kept.
  EXPECT_EQ(component->CreateAttachment(attachment).Get(), attachment.Get());

  component.reset();
  // The attachment outlives what it followed: it turns invalid and answers false or null from then
  // on.
  EXPECT_FALSE(attachment->IsValid());
  Matrix4 untouched = Matrix4::Translation({9, 9, 9});
  EXPECT_FALSE(attachment->Evaluate(&untouched));
  EXPECT_EQ(attachment->GetParentEntity(), nullptr);
}

TEST_F(VolumeComponentTest, EventsOfAGoneScriptObjectOnlyReleaseAndRetargetingKeepsTheLink) {
  VolumeComponent component;
  Make(component, 1);
  auto* where = new PointAttachment();
  where->position = {5, 1, 5};
  const VolumeTypeId chain[] = {&kWalker};
  // The source is added while already inside the square, so the first run counts as an entry.
  const int16_t source = manager->AddSource(where, chain, false, &walker);
  manager->Run();  // entry events queued
  // The component's script object dies before the queue runs.
  vm.KillObject(volumeScript.Get());
  // The queued events are used up without a call, since the object they were meant for is dead.
  EXPECT_TRUE(PumpEvents().empty());
  manager->RemoveSource(source);
  TransformAttachment::Release(where);

  // Following the same component again keeps the attachment valid.
  AttachmentRef attachment = component.CreateAttachment(AttachmentRef());
  auto* followed = dynamic_cast<VolumeAttachment*>(attachment.Get());
  ASSERT_NE(followed, nullptr);
  // Following the component it already follows must not end with the attachment dropped from that
  // component.
  followed->Follow(&component);
  EXPECT_TRUE(followed->IsValid());
  EXPECT_EQ(followed->Followed(), &component);
}

// An object of the shared handler table with one volume part.
CompositeObject* SpawnVolumeObject(const char* type) {
  // Built from the inside out: the part gets its type record before its key is resolved, the
  // layout then takes the part, and the registry's type takes the object descriptor as its
  // default. After each hand-over the count from new is released. The object is then created by
  // type name, as an ordinary spawn would be.
  auto* part = new VolumeDescriptor();
  part->typeRecord = FindVolumePartType(type_names::VolumeDescriptor);
  part->ResolveTypeKey();
  auto* object = new ObjectDescriptor();
  object->layout.AddPart(part);
  DescriptorBase::Release(part);
  DeclareObjectType(type, object);
  // Constructing the reference directly adds a count, unlike Adopt, so the release on the next
  // line balances the one from new.
  GetObjectTypeRegistry()->FindType(type)->defaultDescriptor = CountedRef(object);
  DescriptorBase::Release(object);
  ObjectSource source;
  source.name = type;
  return CreateObjectFromSourceAs(type, &source);
}

// Sends the request through the object's handlers and returns what they left in out, null when
// none answered. The call uses up one count on the candidate, so callers add one first. The
// request points at locals, which is fine because the handlers run before this returns.
AttachmentRef RequestAttachment(CompositeObject* object, TransformAttachment* candidate) {
  AttachmentRef out;
  EngineString name("any");
  CreateAttachmentRequest request{&name, candidate, &out};
  object->handlers->Run(GetCreateAttachmentMessageKind(), object, &request);
  return out;
}

TEST_F(VolumeComponentTest, ObjectsAnswerAttachmentRequestsAndTransformMessagesThroughTheirVolume) {
  CompositeObject* object = SpawnVolumeObject("volume handler object");
  ASSERT_NE(object, nullptr);
  auto* component = object->FindPartAs<VolumeComponent>(GetVolumeDescriptorTypeKey());
  ASSERT_NE(component, nullptr);

  AttachmentRef made = RequestAttachment(object, nullptr);
  auto* attachment = dynamic_cast<VolumeAttachment*>(made.Get());
  ASSERT_NE(attachment, nullptr);
  EXPECT_EQ(attachment->Followed(), component);
  EXPECT_EQ(attachment->GetTargetObject(), object);
  EXPECT_EQ(attachment->GetTargetName().View(), object->GetName().View());
  // Whatever counts were taken while the handlers ran are gone again; the returned reference is
  // the single holder.
  EXPECT_EQ(made->RefCount(), 1);
  // A volume attachment offered back is reused, its offsets dropped; another
  // kind is not, and the candidate's count comes back in both cases.
  made->SetFlagsAndOffsets(0x3, Matrix4::Translation({1, 0, 0}), Matrix4::Translation({0, 1, 0}));
  made->AddRef();
  EXPECT_EQ(RequestAttachment(object, made.Get()).Get(), made.Get());
  EXPECT_EQ(made->Flags(), 0u);
  EXPECT_EQ(made->RefCount(), 1);
  // A candidate of the model's kind, which the volume's creator must pass over in favor of a new
  // volume attachment.
  AttachmentRef other = AttachmentRef::Adopt(new ModelNodeAttachment());
  other->AddRef();
  AttachmentRef replaced = RequestAttachment(object, other.Get());
  EXPECT_NE(dynamic_cast<VolumeAttachment*>(replaced.Get()), nullptr);
  EXPECT_EQ(other->RefCount(), 1);

  // The transform message reaches the volume and lets the run go on, as it
  // does for an object without one.
  EXPECT_TRUE(object->handlers->Run(GetTransformMessageKind(), object, nullptr));
  // Shares the handler table but has no parts, so the handlers find no volume: the transform
  // message still runs through and an attachment request gets null.
  CompositeObject bare;
  bare.handlers = object->handlers;
  EXPECT_TRUE(bare.handlers->Run(GetTransformMessageKind(), &bare, nullptr));
  EXPECT_FALSE(RequestAttachment(&bare, nullptr));
  DestroyObject(object);
  EXPECT_FALSE(made->IsValid());
  // The attachment is still held here after its object is gone, so it must answer null and not an
  // old pointer.
  EXPECT_EQ(made->GetTargetObject(), nullptr);
}

// The end of an object lets go of its holder's entity: a child attached to
// it stays where it stands, parentless, and the entity, while another
// holder still counts it, keeps no link, child or component of the object.
TEST_F(VolumeComponentTest, DestroyingTheObjectLetsItsEntitysChildrenGoWhereTheyStand) {
  CompositeObject* object = SpawnVolumeObject("volume child object");
  ASSERT_NE(object, nullptr);
  auto* component = object->FindPartAs<VolumeComponent>(GetVolumeDescriptorTypeKey());
  ASSERT_NE(component, nullptr);
  Entity* entity = component->GetEntity();
  ASSERT_NE(entity, nullptr);
  entity->SetWorldMatrix(Matrix4::Translation({4, 0, 0}));
  OwnedEntity parent;
  // The entity sits in the middle of a chain, with a parent above and a child below, so both links
  // have to be undone.
  ASSERT_TRUE(entity->AttachToEntity(parent.get()));
  OwnedEntity child;
  child->SetWorldMatrix(Matrix4::Translation({4, 2, 0}));
  ASSERT_TRUE(child->AttachToEntity(entity));
  entity->AddRef();  // another holder of the entity, as a script's would be

  DestroyObject(object);
  EXPECT_EQ(child->GetParentEntity(), nullptr);
  // The child was 2 units above the entity. Its world position stays the same without a parent, so
  // its placement was not left relative to the entity.
  EXPECT_TRUE(child->WorldMatrix().NearlyEquals(Matrix4::Translation({4, 2, 0}), 1e-5f));
  EXPECT_EQ(entity->GetParentEntity(), nullptr);
  EXPECT_EQ(entity->ChildCount(), 0);
  EXPECT_EQ(entity->ComponentCount(), 0);
  EXPECT_EQ(entity->Flags() & Entity::ExternallyDriven, 0u);
  // Drops the extra count taken above, which kept the entity readable for these checks.
  entity->Release();
}

TEST(ObjectHandlerTableTest, VariationSetUpRunsBeforeThePartsAtTheDefaultPriority) {
  int32_t count = 0;
  const MessageHandlerEntry* setup = GetObjectHandlerTable()->Handlers(GetObjectSetupMessageKind(), &count);
  // The module components add theirs to the same kind once they started
  // (another test may have started them): the variation's and the model
  // object's are among them, in priority order.
  ASSERT_GE(count, 2);
  // The entry in front has priority 1000; since lower numbers run first, the loop can check that
  // no later entry has a smaller one.
  EXPECT_EQ(setup[0].priority, 1000u);
  bool atDefault = false;
  for (int32_t i = 1; i < count; ++i) {
    EXPECT_LE(setup[i - 1].priority, setup[i].priority);
    atDefault = atDefault || setup[i].priority == MessageHandlerTable::DefaultPriority;
  }
  EXPECT_TRUE(atDefault);
  // Model, volume: one attachment creator each.
  GetObjectHandlerTable()->Handlers(GetCreateAttachmentMessageKind(), &count);
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace engine
