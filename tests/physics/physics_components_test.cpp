// Body bindings, constraints, physics descriptors, rigid bodies, vehicles,
// ray sensors and the collision layer script functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "engine/document/tagged_binary.h"
#include "engine/log_capture.h"
#include "engine/script/script_environment.h"
#include "physics/body_binding.h"
#include "physics/collision_layers.h"
#include "core/scene/model_instance.h"
#include "physics/physics_assets.h"
#include "physics/physics_descriptors.h"
#include "physics/physics_maintenance.h"
#include "physics/physics_model.h"
#include "physics/physics_runtime.h"
#include "physics/physics_settings.h"
#include "physics/ray_sensor.h"
#include "physics/rigid_body.h"
#include "physics/vehicle.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "physics_fixture.h"

namespace engine {
namespace {

using testing_physics::MakeBox;
using testing_physics::PhysicsSceneTest;

// A VM that takes the errors the operations raise, and the log they write.
class ComponentTest : public PhysicsSceneTest {
 protected:
  // The base scene comes up first and the VM is put in place after it. The VM that was current
  // before is kept so that TearDown can put it back in the reverse order.
  void SetUp() override {
    PhysicsSceneTest::SetUp();
    previousVm = SetScriptVm(&vm);
  }
  void TearDown() override {
    // The fixture's VM is a member and ends with the fixture, so the previous one has to be
    // current again before that.
    SetScriptVm(previousVm);
    PhysicsSceneTest::TearDown();
  }
  // Reading the error also clears it, so each call covers only what happened since the last one,
  // and a second call in a row gives false. It tells whether an error was raised, not how many.
  bool ErrorRaised() {
    const bool raised = vm.GetError().code != 0;
    vm.ClearError();
    return raised;
  }
  ScriptVm vm;
  ScriptVm* previousVm = nullptr;
};

// Runs the record's own binary writer over a memory stream and copies the bytes out, since the
// stream ends with this function. The copy can be inspected with WordAt, changed, or given to a
// reader.
template <class R>
std::vector<uint8_t> Binary(const R& record) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  record.WriteBinary(writer);
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.ByteSize());
}

// The word is copied because the offset need not be aligned for a uint32_t. It comes out in the
// machine's byte order. There is no bounds check: the caller must see to it that at + 4 lies
// within the bytes.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t w = 0;
  std::memcpy(&w, bytes.data() + at, 4);
  return w;
}

// ---- binding ---------------------------------------------------------------------------

TEST_F(ComponentTest, SurfaceValuesAreCheckedAgainstTheirLimits) {
  StartScene();
  phx::Body* body = MakeBox({0, 0, 0}, {1, 1, 1}, phx::MotionDynamic, 0);
  PhysicsBodyBinding binding;
  binding.AttachBody(body);
  struct Case {
    bool first;
    float value;
    bool accepted;
    float stored;
  };
  // The rows run in order on one body. The second and third expect the value the first one stored,
  // since a refused value and a negative one both leave it. The fourth row reads the body's value
  // while the array is built, before any setter has run, so it expects the starting value.
  const Case cases[] = {
      {true, MaxSurfaceValueA, true, MaxSurfaceValueA},
      {true, MaxSurfaceValueA + 1, false, MaxSurfaceValueA},
      {true, -2.0f, true, MaxSurfaceValueA},
      {false, MaxSurfaceValueB, false, body->surfaceValueB},
      {false, 0.25f, true, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " " << c.value);
    // A new capture for each row starts the count at zero, so the check below sees only this row's
    // lines.
    LogCapture log;
    const bool ok = c.first ? binding.SetSurfaceValueA(c.value) : binding.SetSurfaceValueB(c.value);
    EXPECT_EQ(ok, c.accepted);
    // A refusal shows in three places: the false return, a script error and one log line.
    // ErrorRaised also clears the error here, so it cannot leak into the next row.
    EXPECT_EQ(ErrorRaised(), !c.accepted);
    EXPECT_EQ(log.Count(), c.accepted ? 0u : 1u);
    EXPECT_FLOAT_EQ(c.first ? binding.GetSurfaceValueA() : binding.GetSurfaceValueB(), c.stored);
    // The value is compared on the body as well as through the getter, so a binding that merely
    // remembered the number would not pass.
    EXPECT_FLOAT_EQ(c.first ? body->surfaceValueA : body->surfaceValueB, c.stored);
  }
  // With an inverse mass of zero the mass has no finite value. The getter gives 1 / StepEpsilon
  // instead of dividing by zero.
  body->inverseMass = 0.0f;
  EXPECT_FLOAT_EQ(binding.GetMass(), 1.0f / StepEpsilon);
  binding.Detach();
  body->RemoveReference();
}

TEST_F(ComponentTest, MotionTypeNamesAndTheDetachedDefaults) {
  PhysicsBodyBinding binding;
  // Without a body the getter still answers, with the fixed type's name, while a setter that needs
  // a body, as below, returns false and raises an error.
  EXPECT_EQ(binding.GetMotionTypeName().View(), FixedMotionTypeName);
  EXPECT_FALSE(binding.SetContactGroup(3)) << "no body";
  EXPECT_TRUE(ErrorRaised());
  phx::Body* body = MakeBox({0, 0, 0}, {1, 1, 1}, phx::MotionCharacter, 0);
  binding.AttachBody(body);
  // The request is turned down because of the body's type at this moment. Once the body has been
  // made keyframed, the same name is accepted a few lines further on.
  binding.SetMotionTypeName(DynamicMotionTypeName);
  EXPECT_EQ(body->motionType, phx::MotionCharacter) << "a character never becomes dynamic";
  binding.SetMotionTypeName(KeyframedMotionTypeName);
  EXPECT_EQ(binding.GetMotionTypeName().View(), KeyframedMotionTypeName);
  binding.SetMotionTypeName(DynamicMotionTypeName);
  EXPECT_EQ(body->motionType, phx::MotionDynamic);
  EXPECT_TRUE(binding.SetContactGroup(3));
  // The contact group is kept in the body's event hub entry, not in the binding, so it is looked
  // up there.
  EXPECT_EQ(BodyEventHub::Find(body)->contactGroup, 3);
  body->RemoveReference();  // the hub's removal detaches the binding
  EXPECT_EQ(binding.body, nullptr);
}

TEST_F(ComponentTest, BodyTypesPackedValuesAndContactNotices) {
  phx::Body* body = MakeBox({0, 0, 0}, {1, 1, 1}, phx::MotionDynamic, 0);
  phx::Body* other = MakeBox({0, 3, 0}, {1, 1, 1}, phx::MotionCharacter, 0);
  PhysicsBodyBinding binding;
  binding.AttachBody(body);
  // One name sets two things: the quality class on the body and the collide-with-static mark in
  // its hub entry. Both have to be checked.
  binding.SetBodyTypeName(QualityModeName9);
  EXPECT_EQ(body->qualityClass, 9);
  EXPECT_EQ(BodyEventHub::Find(body)->collideWithStatic, 1);
  {
    LogCapture log;
    // An unknown name logs one line and leaves the quality class at 9, but the collide-with-static
    // mark still drops from 1 to 0.
    binding.SetBodyTypeName("no such type");
    EXPECT_EQ(log.Count(), 1u);
  }
  EXPECT_EQ(body->qualityClass, 9) << "an unknown name changes nothing";
  EXPECT_EQ(BodyEventHub::Find(body)->collideWithStatic, 0);
  // 2.0f has the bits 0x40000000, and the upper sixteen of them are 0x4000.
  binding.SetPackedValue(2.0f);
  EXPECT_EQ(body->packedValue, 0x4000) << "the upper half of the float's bits";

  // Notices are posted for the script object; the other body is reached
  // weakly, so it may go before the event runs.
  ClassRef cls = vm.CreateClass("Body");
  ScriptRef self;
  vm.CreateObject(vm.ObjectAllocator(), cls, &self);
  binding.scriptObject.Assign(self.Get());
  // The queue may already hold events, so the notices are counted from here: one for the contact
  // and one for its end.
  const int32_t before = vm.EventQueue().PendingCount();
  BodyEventHub::Find(body)->contacts.Forward(other, {0, 1, 0}, {0, 1, 0}, 2.0f);
  BodyEventHub::Find(body)->contacts.ForwardEnd();
  EXPECT_EQ(vm.EventQueue().PendingCount(), before + 2);
  // The other body is released while both notices are still queued, so the pump below runs them
  // after the test has let go of it.
  other->RemoveReference();
  vm.EventQueue().Pump();

  // The modifier scales contacts with characters only, and goes with its body.
  auto* modifier = new CharacterContactModifier(body, 0.5f, 2.0f);
  phx::Body* plain = MakeBox({0, -3, 0}, {1, 1, 1}, phx::MotionDynamic, 0);
  phx::Body* character = MakeBox({0, -3, 0}, {1, 1, 1}, phx::MotionCharacter, 0);
  // Here the modifier's body comes first in the pair, and in the character's event below it comes
  // second. The modifier has to find its own body in either place.
  phx::ContactEvent withPlain{{body, plain}, {}, {}};
  modifier->ContactProcess(withPlain);
  EXPECT_EQ(withPlain.scaled, 0);
  phx::ContactEvent withCharacter{{character, body}, {}, {}};
  modifier->ContactProcess(withCharacter);
  EXPECT_EQ(withCharacter.scaled, 1);
  // The other side's scale is the constructor's last argument, 2.
  EXPECT_FLOAT_EQ(withCharacter.otherScale.x, 2.0f);
  modifier->RemoveReference();  // the body's registration keeps it
  plain->RemoveReference();
  character->RemoveReference();
  // The binding was never detached by hand. The body's end must clear its pointer, which the next
  // check reads.
  body->RemoveReference();
  EXPECT_EQ(binding.body, nullptr);
}

// A layer given by number or by name is the body's whole filter word, and
// its world filters the body again at once: a box resting on the floor
// drops through it once its new layer does not meet the floor's.
TEST_F(ComponentTest, ALayerByNumberOrNameRefiltersTheBodyInItsWorld) {
  StartScene();
  phx::Body* floor = MakeBox({0, 0, 0}, {5, 0.5f, 5}, phx::MotionFixed, 2);
  phx::Body* box = MakeBox({0, 1.2f, 0}, {0.5f, 0.5f, 0.5f}, phx::MotionDynamic, 2);
  Primary()->AddBody(floor, 1);
  Primary()->AddBody(box, 1);
  // Half a second of steps. The floor's top is at 0.5 and the box is 0.5 from centre to face, so
  // its centre settles near 1.0, down from 1.2. The limit of 0.8 leaves room for the solver.
  for (int i = 0; i < 30; ++i) Primary()->Step(1.0f / 60);
  EXPECT_GT(box->GetTransform().position.y, 0.8f) << "resting on the floor";

  // 32 is the first number past the last layer, 31, and -1 lies below the first. The third row has
  // a valid layer but no body.
  const struct {
    int32_t layer;
    phx::Body* body;
  } refused[] = {{32, box}, {-1, box}, {5, nullptr}};
  for (const auto& r : refused) {
    EXPECT_FALSE(PhysicsBodyDrive::SetBodyLayer(r.layer, r.body)) << r.layer;
    EXPECT_EQ(box->filterWord, 2u) << "a number past the 32 layers changes nothing";
  }
  ASSERT_TRUE(PhysicsBodyDrive::SetBodyLayer(3, box));
  // The box had no group bits, so the word is the layer number alone.
  EXPECT_EQ(box->filterWord, 3u);

  CollisionLayerTable::SetName(5, "ghost");
  // The floor is on layer 2. Turning this pair off is what makes the box fall once it is on layer
  // 5.
  CollisionLayerTable::GetFilter()->DisableLayerPair(5, 2);
  PhysicsBodyBinding binding;
  binding.AttachBody(box);
  binding.SetLayerName("ghost");
  EXPECT_EQ(box->filterWord, 5u);
  // A body of a jointed model keeps its system group under a new layer, or
  // it would start colliding with the bodies it is jointed to.
  const uint32_t group = 7u << 16;
  // 7 << 16 puts the group above the layer bits. With layer 5 the word is now 0x70005.
  box->filterWord |= group;
  // An unknown name does not keep the old layer: it puts the body on layer 2, with the group bits
  // left as they were.
  binding.SetLayerName("not a layer");
  EXPECT_EQ(box->filterWord, group | 2u);
  // Both words are on layer 2, which collides with itself, as the next line shows for a word
  // without a group. It is the shared group 7 that keeps these two apart.
  EXPECT_FALSE(CollisionLayerTable::GetFilter()->WordsCollide(box->filterWord, group | 2u)) << "its jointed sibling";
  EXPECT_TRUE(CollisionLayerTable::GetFilter()->WordsCollide(box->filterWord, 2u));
  binding.SetLayerName("ghost");
  EXPECT_EQ(box->filterWord, group | 5u);
  // One more second, during which the box leaves its resting height of about 1.0 and passes
  // through the floor.
  for (int i = 0; i < 60; ++i) Primary()->Step(1.0f / 60);
  EXPECT_LT(box->GetTransform().position.y, -1.0f) << "the floor no longer holds it";
  // The layer table is static and outlives the test, so the name and the disabled pair must be
  // taken back or later tests would find them.
  CollisionLayerTable::Reset();
  // The binding lets go of the box before the test gives up its reference.
  binding.AttachBody(nullptr);
  box->RemoveReference();
  floor->RemoveReference();
}

// A limit that cannot be used does not stop the constraint. Create puts the default in its place,
// reports that once and goes on, and the corrected number is written back into the settings.
TEST_F(ComponentTest, AnOutOfRangeConstraintSettingFallsBackToItsDefault) {
  StartScene();
  phx::Body* body = MakeBox({0, 2, 0}, {1, 1, 1}, phx::MotionDynamic, 0);
  Primary()->AddBody(body, 1);
  BodyConstraintSettings settings;
  settings.planeMin = 0.0f;
  LogCapture log;
  ASSERT_TRUE(settings.Create(body, {0, 3, 0}, {0, 1, 0}, {1, 0, 0}));
  EXPECT_EQ(log.Count(), 1u);
  EXPECT_TRUE(ErrorRaised());
  EXPECT_FLOAT_EQ(settings.planeMin, -60.0f);
  ASSERT_NE(settings.constraint, nullptr);
  EXPECT_EQ(settings.constraint->world, Primary());
  // The settings hold degrees and the constraint's data holds radians, so -60 becomes about
  // -1.047.
  EXPECT_FLOAT_EQ(settings.constraint->data.planeMin, -60.0f * kDegreesToRadians);
  // Remove takes the constraint out of the world but keeps the settings' pointer to it. Whether it
  // is active therefore has to be read from constraint->world and not from the pointer.
  EXPECT_TRUE(settings.Remove());
  EXPECT_TRUE(Primary()->constraints.empty());
  ASSERT_NE(settings.constraint, nullptr) << "disabled, still held";
  EXPECT_EQ(settings.constraint->world, nullptr);
  EXPECT_TRUE(settings.Remove()) << "a disabled constraint is left as it is";
  EXPECT_FALSE(ErrorRaised());
  body->RemoveReference();
}

// ---- descriptors -----------------------------------------------------------------------

TEST(PhysicsDescriptors, RecordsAreLedByTheirWords) {
  // The words are spelled out as numbers, not taken from the classes' constants, so that changing
  // a constant shows up here as a change of the format.
  EXPECT_EQ(WordAt(Binary(VehicleDesc()), 0), 0xff384ce8u);
  EXPECT_EQ(WordAt(Binary(PhysicsModelDesc()), 0), 0xc0f82221u);
  EXPECT_EQ(WordAt(Binary(RigidBodyDesc()), 0), 0x3076f8b7u);
  EXPECT_EQ(WordAt(Binary(RigidBodyDesc()), 4), 0xffffffffu) << "no shape";
  // Eight bytes: the record's own word and the word 0xffffffff that stands where a shape would
  // begin.
  EXPECT_EQ(Binary(RigidBodyDesc()).size(), 8u);
  EXPECT_EQ(WordAt(Binary(SphereShapeDesc()), 0), 0x153fdcf8u);
  EXPECT_EQ(WordAt(Binary(BoxShapeDesc()), 0), 0xe623422eu);
  // The plain base shape has no fields of its own and writes a single word of zero.
  EXPECT_EQ(Binary(ShapeDesc()), std::vector<uint8_t>(4, 0));

  VehicleDesc desc;
  desc.wheels.wheels.push_back({InternedString::FromCString("front"), WheelParams{}});
  const std::vector<uint8_t> bytes = Binary(desc);
  MemoryStream stream(bytes.data(), bytes.size());
  TaggedBinaryReader reader(stream);
  uint32_t word = 0, count = 0;
  // The record is taken apart by hand in the order it was written: vehicle word, wheel count, then
  // for the wheel its name, its word, seven floats, the axle and two flags. A field moved or added
  // on the writer's side breaks the reads that follow it.
  reader.ReadTag(&word);
  reader.ReadUInt(&count);
  EXPECT_EQ(count, 1u);
  EngineString name;
  reader.ReadString(&name);
  reader.ReadTag(&word);
  EXPECT_EQ(word, WheelParams::Tag);
  float f[7];
  for (float& v : f) reader.ReadFloat(&v);
  // These start with values other than the expected ones, 0, true and false, so a read that stores
  // nothing is noticed.
  int32_t axle = -1;
  bool handbrake = false, steers = true;
  reader.ReadInt(&axle);
  reader.ReadBool(&handbrake);
  reader.ReadBool(&steers);
  const float expected[7] = {0, 0, 10, 0, 1, 1, 0};
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(f[i], expected[i]) << i;
  EXPECT_EQ(axle, 0);
  EXPECT_TRUE(handbrake);
  EXPECT_FALSE(steers);
  // Checked after the last read, so one look covers all the reads above.
  EXPECT_FALSE(reader.Failed());
}

TEST(PhysicsDescriptors, AVehicleReadsBackAndRefusesBrokenWheels) {
  VehicleDesc desc;
  WheelParams rear;
  // The values differ from a wheel's defaults, so a reader that skipped them could not pass by
  // leaving the defaults in place.
  rear.torqueShare = 3;
  rear.steers = true;
  desc.wheels.wheels.push_back({InternedString::FromCString("rear"), rear});
  desc.chassisPartName = EngineString("body");
  desc.engineTorqueScale = 2.5f;
  const std::vector<uint8_t> good = Binary(desc);
  {
    MemoryStream stream(good.data(), good.size());
    TaggedBinaryReader reader(stream);
    VehicleDesc back;
    ASSERT_TRUE(back.ReadBinary(reader));
    ASSERT_EQ(back.wheels.wheels.size(), 1u);
    EXPECT_EQ(back.wheels.wheels[0].name.View(), "rear");
    EXPECT_FLOAT_EQ(back.wheels.wheels[0].params.torqueShare, 3);
    EXPECT_TRUE(back.wheels.wheels[0].params.steers);
    EXPECT_EQ(back.chassisPartName.View(), "body");
    EXPECT_FLOAT_EQ(back.engineTorqueScale, 2.5f);
  }
  // The wheel word sits after the vehicle word, the count and the name.
  std::vector<uint8_t> wrongWord = good;
  // Eight bytes for the vehicle word and the count, four for the name's length and four for its
  // letters, so the wheel's word starts at byte 16. The name has no terminator or padding. The
  // assertion below guards this sum, since a changed layout would corrupt some other byte.
  const size_t wheelWord = 8 + 4 + 4;  // the name "rear" after its length word
  ASSERT_EQ(WordAt(wrongWord, wheelWord), WheelParams::Tag);
  // One changed bit is enough for the word to miss WheelParams::Tag.
  wrongWord[wheelWord] ^= 1;
  std::vector<uint8_t> tooMany = good;
  // The count sits in bytes 4 to 7, lowest byte first, so 01 00 00 00 becomes ff ff 00 00.
  tooMany[4] = 0xff;
  tooMany[5] = 0xff;  // 65535 wheels in a few bytes
  for (const auto* bytes : {&wrongWord, &tooMany}) {
    MemoryStream stream(bytes->data(), bytes->size());
    TaggedBinaryReader reader(stream);
    VehicleDesc back;
    EXPECT_FALSE(back.ReadBinary(reader));
    EXPECT_LE(back.wheels.wheels.size(), 1u) << "nothing grows past the data";
  }
}

// In the node tree a wheel is named by its key or its name child, and may
// start from an earlier wheel's values; an entry naming no wheel is skipped.
TEST(PhysicsDescriptors, NodeTreeWheelsAreFoundByName) {
  const std::string_view text =
      "wheels = {\n"
      "  front = { mass = 20.0, steers = true }\n"
      "  \"\" = { name = \"rear\", type = \"front\", width = 0.3 }\n"
      "  \"\" = { mass = 99.0 }\n"
      "  \"\" = { name = \"spare\", type = \"nowhere\" }\n"
      "}\n";
  DocumentNode root;
  DocumentTextError error;
  ASSERT_TRUE(ParseDocumentText(text, root, error)) << FormatDocumentTextError(error).CStr();
  VehicleDesc desc;
  desc.ReadNode(root);
  const auto& wheels = desc.wheels.wheels;
  // The four entries give three wheels in the order of the text. "rear" takes mass 20 and steers
  // from "front" and then puts its own width over that.
  ASSERT_EQ(wheels.size(), 3u) << "the entry without a name is no wheel";
  EXPECT_EQ(wheels[0].name.View(), "front");
  EXPECT_EQ(wheels[1].name.View(), "rear");
  EXPECT_FLOAT_EQ(wheels[1].params.mass, 20.0f) << "from its template";
  EXPECT_TRUE(wheels[1].params.steers);
  EXPECT_FLOAT_EQ(wheels[1].params.width, 0.3f);
  EXPECT_EQ(wheels[2].name.View(), "spare");
  EXPECT_FLOAT_EQ(wheels[2].params.mass, 10.0f) << "an unknown template leaves the defaults";
}

TEST(PhysicsDescriptors, ARigidBodyShapeTravelsInEveryFormat) {
  ShapeClassRegistry& registry = ShapeClassRegistry::Get();
  RigidBodyDesc desc;
  ShapeDesc* box = registry.Create(BoxShapeDescTypeName);
  ASSERT_NE(box, nullptr);
  // Three different sizes, so that a format which mixes up the axes cannot pass.
  static_cast<BoxShapeDesc*>(box)->sizeX = 1;
  static_cast<BoxShapeDesc*>(box)->sizeY = 2;
  static_cast<BoxShapeDesc*>(box)->sizeZ = 3;
  desc.SetShape(box);
  // The description holds its own reference to the shape. Setting the same shape again must leave
  // that count balanced, because the release below gives up the test's reference and only the
  // description's remains.
  desc.SetShape(box);  // the same shape again keeps it alive
  CountedObject::Release(box);
  ASSERT_NE(desc.Shape(), nullptr);

  const std::vector<uint8_t> bytes = Binary(desc);
  MemoryStream stream(bytes.data(), bytes.size());
  TaggedBinaryReader reader(stream);
  RigidBodyDesc fromBinary;
  ASSERT_TRUE(fromBinary.ReadBinary(reader));
  MemberDocument member;
  // The other two formats are tried from the same description, so a difference between the results
  // comes from the format and not from the input.
  desc.WriteMember(member);
  RigidBodyDesc fromMember;
  fromMember.ReadMember(&member);
  DocumentNode node;
  desc.WriteNode(node);
  RigidBodyDesc fromNode;
  fromNode.ReadNode(node);
  for (const RigidBodyDesc* back : {&fromBinary, &fromMember, &fromNode}) {
    // The cast checks that each reader made a box from the stored data and not just some shape.
    const auto* read = dynamic_cast<const BoxShapeDesc*>(back->Shape());
    ASSERT_NE(read, nullptr);
    EXPECT_FLOAT_EQ(read->sizeX, 1);
    EXPECT_FLOAT_EQ(read->sizeY, 2);
    EXPECT_FLOAT_EQ(read->sizeZ, 3);
  }
}

// The path is looked at only while nothing is resolved. Code that changes the path of a resolved
// asset must call Reset, or Get goes on returning the old one.
TEST(PhysicsDescriptors, AModelAssetResolvesOnceThroughTheCache) {
  PhysicsModelDesc desc;
  EXPECT_EQ(desc.asset.Get(), nullptr);
  EXPECT_FALSE(desc.asset.IsResolved()) << "an empty path asks nothing of the cache";
  static const int value = 7;
  // Enters the asset in the cache under the name "crate", which is where Get finds it below
  // without reading a file.
  phx::PhysicsAsset* made = CreatePhysicsAssetWithValue(EngineString("crate"), &value);
  ASSERT_NE(made, nullptr);
  desc.asset.path = EngineString("crate");
  EXPECT_EQ(desc.asset.Get(), made);
  EXPECT_TRUE(desc.asset.IsResolved());
  desc.asset.path = EngineString("../outside");
  EXPECT_EQ(desc.asset.Get(), made) << "resolved until reset";
  desc.asset.Reset();
  EXPECT_EQ(desc.asset.Get(), nullptr) << "a path that leaves the asset folder is refused";
  // The cache is static, so the made asset has to be cleared out for later tests.
  PhysicsAssetCache::Clear();
}

// ---- rigid bodies ------------------------------------------------------------------------

TEST_F(ComponentTest, RigidBodiesAreMadeFromTheirShapeAndJoinTheKeyframedSystem) {
  ASSERT_TRUE(RegisterRigidBodyModule());
  StartScene();
  auto* desc = new RigidBodyDesc();
  ShapeDesc* box = ShapeClassRegistry::Get().Create(BoxShapeDescTypeName);
  static_cast<BoxShapeDesc*>(box)->sizeX = 2;
  static_cast<BoxShapeDesc*>(box)->sizeY = 4;
  static_cast<BoxShapeDesc*>(box)->sizeZ = 6;
  desc->SetShape(box);
  CountedObject::Release(box);
  {
    // The component lives in its own block because the check after it needs the component gone,
    // and because the module must not shut down while a component of its kind is still alive.
    RigidBodyComponent rigid;
    rigid.SetShapeAsset(desc);
    rigid.motionTypeName = EngineString(DynamicMotionTypeName);
    ASSERT_TRUE(rigid.CreateBody(nullptr, true));
    ASSERT_NE(rigid.body, nullptr);
    auto* shape = static_cast<phx::BoxShape*>(rigid.body->GetShape());
    ASSERT_EQ(shape->type, phx::ShapeType::Box);
    // The description holds full sizes and the shape holds half extents in another axis order:
    // sizes x, y, z of 2, 4, 6 become z / 2, x / 2, y / 2, which is 3, 1, 2.
    EXPECT_FLOAT_EQ(shape->halfExtents.x, 3);  // sizeZ
    EXPECT_FLOAT_EQ(shape->halfExtents.y, 1);  // sizeX
    EXPECT_FLOAT_EQ(shape->halfExtents.z, 2);  // sizeY
    EXPECT_EQ(rigid.body->GetWorld(), Primary());
    // A component makes its body once. A second call returns false and raises an error.
    EXPECT_FALSE(rigid.CreateBody(nullptr, true));
    EXPECT_TRUE(ErrorRaised());

    ObjectListJob* system = GetKeyframedBodySystem();
    rigid.SetMotionTypeName(KeyframedMotionTypeName);
    // Joining and leaving the keyframed list are only queued by the change of type. The list
    // itself changes when the pending entries are applied, so IndexOf would give the old answer
    // before this call.
    system->ApplyPending();
    EXPECT_EQ(system->IndexOf(&rigid), 0);
    EXPECT_EQ(rigid.body->motionType, phx::MotionKeyframed);
    rigid.SetMotionTypeName(DynamicMotionTypeName);
    system->ApplyPending();
    EXPECT_EQ(system->IndexOf(&rigid), -1);
  }
  EXPECT_TRUE(Primary()->bodies.empty()) << "the component takes its body with it";
  CountedObject::Release(desc);
  UnregisterRigidBodyModule();
}

// A shape size that is not finite, read from a record or reached through
// the entity's scale, makes a body without a shape: the world's sweeps and
// bounds never see it.
TEST_F(ComponentTest, ShapeSizesThatAreNotFiniteMakeNoShape) {
  ASSERT_TRUE(RegisterRigidBodyModule());
  StartScene();
  struct Case {
    const char* type;
    float size;
    float scale;
  };
  // The first two sizes are not finite in themselves. The third is a valid float, but 3e38 * 10
  // overflows to infinity. The last row is the ordinary case that must get its shape.
  const Case cases[] = {{SphereShapeDescTypeName, std::nanf(""), 1.0f},
                        {BoxShapeDescTypeName, INFINITY, 1.0f},
                        {SphereShapeDescTypeName, 3e38f, 10.0f},
                        {BoxShapeDescTypeName, 1.0f, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.size));
    RigidBodyDesc written;
    ShapeDesc* shape = ShapeClassRegistry::Get().Create(c.type);
    if (auto* sphere = dynamic_cast<SphereShapeDesc*>(shape)) sphere->radius = c.size;
    if (auto* box = dynamic_cast<BoxShapeDesc*>(shape)) box->sizeX = box->sizeY = box->sizeZ = c.size;
    written.SetShape(shape);
    CountedObject::Release(shape);
    const std::vector<uint8_t> bytes = Binary(written);
    MemoryStream stream(bytes.data(), bytes.size());
    TaggedBinaryReader reader(stream);
    auto* desc = new RigidBodyDesc();
    // The reader accepts the size as it stands, even when it is not a number. The refusal comes
    // later, when the shape is to be made, where the scale is known too.
    ASSERT_TRUE(desc->ReadBinary(reader));
    {
      RigidBodyComponent rigid;
      rigid.SetShapeAsset(desc);
      Matrix4 start = Matrix4::Identity();
      // The scale sits on the diagonal of the start matrix, which is how an entity's scale reaches
      // the shape.
      start.m[0][0] = start.m[1][1] = start.m[2][2] = c.scale;
      // A refused shape does not make the creation fail: there is still a body, so callers must be
      // ready for GetShape to return null.
      ASSERT_TRUE(rigid.CreateBody(&start, true));
      ASSERT_NE(rigid.body, nullptr);
      EXPECT_EQ(rigid.body->GetShape() != nullptr, std::isfinite(c.size * c.scale));
    }
    CountedObject::Release(desc);
  }
  UnregisterRigidBodyModule();
}

// ---- vehicles ----------------------------------------------------------------------------

TEST(VehicleSetupTest, TorqueSharesAndDriverInput) {
  struct Case {
    std::vector<float> shares;
    std::vector<float> expected;
    size_t warnings;
  };
  // The shares are divided by their sum: 1 and 3 add up to 4 and give 0.25 and 0.75. When the sum
  // is zero there is nothing to divide by, so every share stays zero and one warning is logged.
  const Case cases[] = {{{1, 3}, {0.25f, 0.75f}, 0}, {{0, 0, 0}, {0, 0, 0}, 1}};
  for (const Case& c : cases) {
    VehicleDesc desc;
    for (float s : c.shares) {
      WheelParams p;
      p.torqueShare = s;
      desc.wheels.wheels.push_back({InternedString(), p});
    }
    LogCapture log;
    const std::vector<float> got = VehicleSetup::TorqueShares(desc);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.expected[i]);
    EXPECT_EQ(log.Count(), c.warnings);
  }
  phx::VehicleDriverInput input;
  const float values[2] = {0.5f, 2.0f};
  // Steering changes its sign, from 0.5 to -0.5, and a throttle of 2 is cut to the upper bound.
  // The last two arguments land in the bytes in swapped order: 7 in byte 1 and 9 in byte 0.
  ApplyDriverInput(&input, values, 7, 9);
  EXPECT_FLOAT_EQ(input.steering, -0.5f);
  EXPECT_FLOAT_EQ(input.throttle, UpperThrottleBound);
  EXPECT_EQ(input.bytes[1], 7);
  EXPECT_EQ(input.bytes[0], 9);
  ApplyDriverInput(&input, nullptr, 1, 2);
  EXPECT_FLOAT_EQ(input.steering, -0.5f) << "no input object keeps the last values";
}

TEST_F(ComponentTest, AVehicleIsSetUpAndAddedAsAnAction) {
  StartScene();
  phx::Body* chassis = MakeBox({0, 1, 0}, {1, 0.5f, 2}, phx::MotionDynamic, 5);
  auto* vehicle = new phx::Vehicle(chassis);
  VehicleDesc desc;
  WheelParams front;
  front.steers = true;
  // A wheel's handbrake flag is on by default, as the second wheel shows below, so it has to be
  // turned off here.
  front.handbrake = false;
  front.torqueShare = 1;
  desc.wheels.wheels = {{InternedString::FromCString("fl"), front}, {InternedString::FromCString("rl"), WheelParams{}}};
  desc.engineTorqueScale = 0;
  const Matrix4 wheels[2] = {Matrix4::Translation({1, 0, 2}), Matrix4::Translation({1, 0, -2})};
  const Vector4 frame[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  // The description has two wheels but only one matrix is announced, so the set-up is refused. The
  // count of one action below shows that this call added nothing to the world.
  EXPECT_FALSE(VehicleSetup::SetUpVehicle(desc, wheels, 1, Matrix4::Translation({0, 1, 0}), vehicle, frame, true));
  ASSERT_TRUE(VehicleSetup::SetUpVehicle(desc, wheels, 2, Matrix4::Translation({0, 1, 0}), vehicle, frame, true));
  // The flags are stored per wheel in the order of the description, with "fl" first and "rl"
  // second.
  EXPECT_EQ(vehicle->parts.steers, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(vehicle->parts.handbrakes, (std::vector<uint8_t>{0, 1}));
  // The engine's scale of zero carries through to the torque.
  EXPECT_FLOAT_EQ(vehicle->parts.maxTorque, 0.0f);
  // The mounting point is relative to the chassis node: the wheel is at height 0 and the chassis
  // at 1, which gives -1.
  EXPECT_FLOAT_EQ(vehicle->parts.hardpoints[0].y, -1.0f);
  // The wheels take over the chassis body's filter word, 5, so they collide as the chassis does.
  EXPECT_EQ(vehicle->wheelCollisionFilter, 5u);
  ASSERT_EQ(Primary()->actions.size(), 1u);
  vehicle->input.steering = 1.0f;
  // The vehicle has no step of its own in this test. It moves because the world runs its actions,
  // so the steering angles below appear only after this call.
  Primary()->Step(1.0f / 60);
  EXPECT_FLOAT_EQ(vehicle->wheelStates[0].steeringAngle, MaxSteeringAngle);
  EXPECT_FLOAT_EQ(vehicle->wheelStates[1].steeringAngle, 0.0f);
  vehicle->RemoveReference();
  chassis->RemoveReference();
}

// SetUpVehicle and its separate steps must give the same vehicle. A value changed in one path only
// shows up in the comparison at the end.
TEST_F(ComponentTest, AVehicleAssembledStepByStepMatchesTheWholeSetUp) {
  StartScene();
  phx::Body* chassis = MakeBox({0, 1, 0}, {1, 0.5f, 2}, phx::MotionDynamic, 5);
  VehicleDesc desc;
  WheelParams front;
  front.steers = true;
  front.handbrake = false;
  front.torqueShare = 1;
  front.radius = 0.4f;
  WheelParams rear;
  rear.handbrake = true;
  rear.torqueShare = 3;
  // 0x101 does not fit into one byte. The vehicle keeps the low byte, so the axle becomes 1.
  rear.axle = 0x101;
  desc.wheels.wheels = {{InternedString::FromCString("fl"), front}, {InternedString::FromCString("rl"), rear}};
  desc.engineTorqueScale = 2;
  const Matrix4 wheels[2] = {Matrix4::Translation({1, 0, 2}), Matrix4::Translation({1, 0, -2})};
  const Matrix4 chassisNode = Matrix4::Translation({0, 1, 0});
  const Vector4 frame[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  auto* whole = new phx::Vehicle(chassis);
  ASSERT_TRUE(VehicleSetup::SetUpVehicle(desc, wheels, 2, chassisNode, whole, frame, false));
  EXPECT_TRUE(Primary()->actions.empty()) << "without addToWorld nothing joins the world";
  auto* steps = new phx::Vehicle(chassis);
  // The whole set-up has no gravity argument, but the steps need one. The two agree only when the
  // steps get the primary world's gravity.
  const Vector4 gravity = Primary()->desc.gravity;
  VehicleSetup::SetUpData(desc, 2, gravity, frame, steps);
  VehicleSetup::SetUpInput(steps);
  VehicleSetup::SetUpSteering(desc, steps);
  VehicleSetup::SetUpEngine(desc, gravity, steps);
  VehicleSetup::SetUpTransmission(desc, steps);
  VehicleSetup::SetUpBrakes(desc, steps);
  VehicleSetup::SetUpSuspension(wheels, 2, chassisNode, gravity, steps);
  VehicleSetup::SetUpAerodynamics(gravity, steps);
  VehicleSetup::SetUpVelocityDamper(steps);
  VehicleSetup::SetUpWheelCollision(steps);
  VehicleSetup::SetUpExtraB(steps);
  const phx::VehicleParts& a = whole->parts;
  const phx::VehicleParts& b = steps->parts;
  // The steps are first held against known numbers. The comparison alone would also pass if both
  // paths were wrong in the same way.
  EXPECT_EQ(b.steers, (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(b.handbrakes, (std::vector<uint8_t>{0, 1}));
  ASSERT_EQ(b.brakes.size(), 2u);
  EXPECT_EQ(b.brakes[1].handbrake, 1);
  EXPECT_EQ(b.torqueShares, (std::vector<float>{0.25f, 0.75f}));
  // The torque grows with the length of gravity and with the description's scale, which is 2 here.
  EXPECT_FLOAT_EQ(b.maxTorque, Length(gravity) * EngineTorqueFactor * 2);
  ASSERT_EQ(steps->data.wheels.size(), 2u);
  EXPECT_EQ(steps->data.wheels[1].axle, 1) << "the axle's low byte";
  EXPECT_FLOAT_EQ(steps->data.wheels[0].values[5], 2 * Length(gravity));
  EXPECT_EQ(steps->input.flag, 1);
  EXPECT_EQ(steps->wheelCollisionFilter, 5u);
  // Every field the whole set-up gives, the steps give alike.
  EXPECT_EQ(a.steers, b.steers);
  EXPECT_EQ(a.handbrakes, b.handbrakes);
  EXPECT_EQ(a.torqueShares, b.torqueShares);
  EXPECT_FLOAT_EQ(a.maxTorque, b.maxTorque);
  EXPECT_FLOAT_EQ(a.transmissionValue, b.transmissionValue);
  EXPECT_FLOAT_EQ(a.handbrakeTorque, b.handbrakeTorque);
  // The sizes must agree before the loop, since it uses one index for both vehicles.
  ASSERT_EQ(a.hardpoints.size(), b.hardpoints.size());
  for (size_t i = 0; i < a.hardpoints.size(); ++i) {
    EXPECT_FLOAT_EQ(a.hardpoints[i].z, b.hardpoints[i].z);
    EXPECT_FLOAT_EQ(a.suspensionDirections[i].y, b.suspensionDirections[i].y);
    EXPECT_FLOAT_EQ(a.suspensionStrengths[i], b.suspensionStrengths[i]);
    EXPECT_FLOAT_EQ(a.suspensionDamping[i], b.suspensionDamping[i]);
  }
  EXPECT_FLOAT_EQ(a.extraGravity.y, b.extraGravity.y);
  EXPECT_FLOAT_EQ(a.fastSpinDamping, b.fastSpinDamping);
  EXPECT_FLOAT_EQ(a.extraValues[0], b.extraValues[0]);
  EXPECT_FLOAT_EQ(a.extraValues[1], b.extraValues[1]);
  ASSERT_EQ(whole->wheelStates.size(), steps->wheelStates.size());
  EXPECT_FLOAT_EQ(whole->wheelStates[1].suspensionLength, steps->wheelStates[1].suspensionLength);
  whole->RemoveReference();
  steps->RemoveReference();
  chassis->RemoveReference();
}

TEST_F(ComponentTest, AVehicleComponentDrivesItsWheelNodes) {
  StartScene();
  ModelInstance car;
  // The third argument is the parent's index, -1 for the root, so both wheels hang below node 0,
  // the body.
  car.Nodes().Add("body", 1, -1, {0, 1, 0});
  car.Nodes().Add("fl", 2, 0, {1, 0.5f, 2});
  car.Nodes().Add("rl", 3, 0, {1, 0.5f, -2});
  car.Nodes().At(0)->local = Matrix4::Translation({0, 1, 0});
  // Local to the body node: 1 - 0.5 gives the height of 0.5 in the model that was passed to Add.
  car.Nodes().At(1)->local = Matrix4::Translation({1, -0.5f, 2});
  car.Nodes().At(2)->local = Matrix4::Translation({1, -0.5f, -2});
  phx::PhysicsAsset asset;
  // The asset calls the body "rb_body" while the description asks for "body". The vehicle has to
  // bridge that when it looks for its chassis.
  ASSERT_TRUE(asset.Parse("body rb_body box 1 0.5 2 0 1 0 100\n"));
  PhysicsModelComponent physics;
  physics.motionTypeName = EngineString(DynamicMotionTypeName);
  ASSERT_TRUE(physics.Create(&asset, nullptr, true));
  auto* desc = new VehicleDesc();
  WheelParams front;
  front.steers = true;
  front.torqueShare = 1;
  front.radius = 0.5f;
  desc->wheels.wheels = {{InternedString::FromCString("fl"), front}, {InternedString::FromCString("rl"), WheelParams{}}};
  desc->chassisPartName = EngineString("body");
  {
    VehicleComponent broken;
    broken.physicsModel.Assign(&physics);
    auto* missing = new VehicleDesc();
    missing->wheels.wheels = {{InternedString::FromCString("nowhere"), WheelParams{}}};
    missing->chassisPartName = EngineString("body");
    // Adopt takes over the reference made by new, so the description is not released by hand. The
    // same goes for the working component below.
    broken.vehicleAsset = CountedRef::Adopt(missing);
    EXPECT_FALSE(broken.Create(&car)) << "a wheel without its node";
  }
  VehicleComponent component;
  component.physicsModel.Assign(&physics);
  component.vehicleAsset = CountedRef::Adopt(desc);
  ASSERT_TRUE(component.Create(&car));
  ASSERT_NE(component.vehicle, nullptr);
  EXPECT_EQ(component.vehicle->chassis, physics.GetBody(0)) << "found through the prefix";
  EXPECT_EQ(Primary()->actions.size(), 1u);
  const float input[2] = {0.5f, 2.0f};
  component.SetDriverInput(input);
  component.UpdateWheels();
  EXPECT_FLOAT_EQ(component.vehicle->input.steering, -0.5f);
  EXPECT_FLOAT_EQ(component.vehicle->input.throttle, UpperThrottleBound);
  Primary()->Step(1.0f / 60);
  component.UpdateWheels();
  EXPECT_GT(component.vehicle->wheelStates[0].spinAngle, 0.0f) << "the engine spins a wheel in the air";
  // The wheel's node starts at height 0.5 in the model and is moved down by the suspension's
  // length, which is the full travel because nothing is under the wheel.
  EXPECT_FLOAT_EQ(car.Nodes().At(2)->world.GetTranslation().y, 0.5f - phx::VehicleSuspensionTravel)
      << "down by the suspension length: hanging at full travel";
  // The wheels go with the model: each frame starts from the node's pose in
  // the model as it is, not as it was when the vehicle was made.
  car.SetWorldMatrix(Matrix4::Translation({10, 0, 0}));
  component.UpdateWheels();
  // The node's own x of 1 plus the model's new 10.
  EXPECT_FLOAT_EQ(car.Nodes().At(2)->world.GetTranslation().x, 11.0f);
  EXPECT_FLOAT_EQ(car.Nodes().At(2)->world.GetTranslation().y, 0.5f - phx::VehicleSuspensionTravel);
  // No step runs between these two updates, so the suspension's length is the same. An update that
  // started from its own last result would move the wheel down a second time.
  component.UpdateWheels();
  EXPECT_FLOAT_EQ(car.Nodes().At(2)->world.GetTranslation().y, 0.5f - phx::VehicleSuspensionTravel)
      << "the suspension is not applied twice";
  car.SetWorldMatrix(Matrix4::Identity());

  // On the model's entity the entity's pass drives the vehicle, here from
  // the two fields of a script input object.
  ClassRef inputClass = vm.CreateClass("DriverInput");
  platform::LayoutOf(inputClass.Get())->AddMember("steering", platform::FieldMember, ScriptType());
  platform::LayoutOf(inputClass.Get())->AddMember("throttle", platform::FieldMember, ScriptType());
  ScriptRef inputObject;
  vm.CreateObject(vm.ObjectAllocator(), ClassRef::FromClass(inputClass.Get()), &inputObject);
  ScriptValue v;
  v.SetFloat(-0.25f);
  ASSERT_EQ(platform::SetField(inputObject.Get(), 0, v), 0);
  // The throttle is given as an int on purpose: a pair of a float and an int must count as two
  // numbers. Had it been turned away, the steering would not reach 0.25 below.
  v.SetInt(0);
  ASSERT_EQ(platform::SetField(inputObject.Get(), 1, v), 0);
  // The array given earlier is withdrawn, so that the values seen below can only come from the
  // script object.
  component.SetDriverInput(nullptr);
  component.driverInputObject = inputObject;
  Entity* entity = Entity::Create("car", nullptr);
  // Calling Create again on a component that already has a vehicle replaces it. The old action
  // must leave the world, which the count of one checks, and the component now also joins the
  // entity.
  ASSERT_TRUE(component.Create(&car, entity));
  EXPECT_EQ(Primary()->actions.size(), 1u) << "the new vehicle replaced the old one";
  ASSERT_EQ(entity->ComponentCount(), 1);
  entity->ComponentAt(0)->OnTransformChanged(nullptr);
  EXPECT_FLOAT_EQ(component.vehicle->input.steering, 0.25f);
  EXPECT_FLOAT_EQ(component.vehicle->input.throttle, 0.0f);
  v.SetString("fast");
  ASSERT_EQ(platform::SetField(inputObject.Get(), 1, v), 0);
  // Written straight into the vehicle, so that a kept value, 0.75, can be told from the 0 that the
  // last pass stored.
  component.vehicle->input.throttle = 0.75f;
  entity->ComponentAt(0)->OnTransformChanged(nullptr);
  EXPECT_FLOAT_EQ(component.vehicle->input.throttle, 0.75f) << "an input that is not two numbers keeps the last values";
  // This field is a float by its type, so checking types alone would let it through. The value
  // itself has to be looked at.
  v.SetFloat(std::nanf(""));
  ASSERT_EQ(platform::SetField(inputObject.Get(), 1, v), 0);
  entity->ComponentAt(0)->OnTransformChanged(nullptr);
  EXPECT_FLOAT_EQ(component.vehicle->input.throttle, 0.75f) << "no number is no input either";
  {
    // A second vehicle on the same entity, in a block of its own so that its destructor runs
    // before the last count.
    VehicleComponent passing;
    passing.physicsModel.Assign(&physics);
    passing.vehicleAsset = component.vehicleAsset;
    ASSERT_TRUE(passing.Create(&car, entity));
    EXPECT_EQ(entity->ComponentCount(), 2);
  }
  EXPECT_EQ(entity->ComponentCount(), 1) << "a vehicle leaves its entity with its end";
  entity->SetWorld(nullptr, true);
  entity->Release();
}

// ---- ray sensors ---------------------------------------------------------------------------

// An attachment that follows a matrix the test moves.
class MovedAttachment : public TransformAttachment {
 public:
  bool Update(Matrix4* out) const override {
    *out = where;
    return true;
  }
  Matrix4 where;
};

TEST_F(ComponentTest, ARaySensorCastsOnceUntilTheEntityMoves) {
  ASSERT_TRUE(RegisterRaySensorModule());
  StartScene();
  phx::Body* wall = phx::AddStaticBox(Primary(), {0, 0, 2}, {1, 1, 0.5f});
  Entity* entity = Entity::Create();
  auto* attachment = new MovedAttachment();
  ASSERT_TRUE(entity->Attach(attachment, false));
  RaySensorComponent sensor;
  sensor.rayLength = 3.0f;
  sensor.watched.Assign(entity);
  // The sensor's clock is the time passed in. With a second between casts, 0.5 is too early and
  // 1.0 is due.
  sensor.Update(0.5f);
  EXPECT_EQ(sensor.casts, 0) << "the first cast waits for the interval";
  sensor.Update(1.0f);
  EXPECT_EQ(sensor.casts, 1);
  EXPECT_TRUE(sensor.hitRecord.hit.HasHit());
  EXPECT_EQ(sensor.lastHit, 1);
  sensor.Update(5.0f);
  EXPECT_EQ(sensor.casts, 1) << "no move, no cast";
  attachment->where = Matrix4::Translation({0, 0, 0.5f});
  // The cast has long been due at this time, but the entity is only 0.5 from where it was at the
  // last cast. Time and distance must both be enough.
  sensor.Update(10.0f);
  EXPECT_EQ(sensor.casts, 1) << "moved less than one unit";
  attachment->where = Matrix4::Translation({0, 5, 0.5f});
  // The wait runs from the last cast and not from the last update: the update at 10.0 made no
  // cast, so this one may, half a second later. From a height of 5 the ray passes over the wall.
  sensor.Update(10.5f);
  EXPECT_EQ(sensor.casts, 2);
  EXPECT_FALSE(sensor.hitRecord.hit.HasHit());
  // Nothing pumps the queue in this test, so both calls are still in it.
  EXPECT_EQ(vm.EventQueue().PendingCount(), 2) << "the begin and the end of the hit";
  attachment->where = Matrix4::Translation({0, 10, 0.5f});
  // The last cast was at 10.5, so the next is due at 11.5, however far the entity has moved.
  sensor.Update(11.0f);
  EXPECT_EQ(sensor.casts, 2) << "not due until a second after the last cast";

  attachment->where = Matrix4::Identity();
  sensor.Update(20.0f);
  ASSERT_TRUE(sensor.hitRecord.hit.HasHit());
  // Taken after the new hit has queued its own call, so that the check below sees only what
  // switching the sensor off adds.
  const int32_t queued = vm.EventQueue().PendingCount();
  sensor.SetEnabled(true);
  sensor.SetEnabled(false);
  EXPECT_FALSE(sensor.hitRecord.hit.HasHit()) << "disabling clears the record";
  EXPECT_EQ(vm.EventQueue().PendingCount(), queued) << "and posts no end call";

  ClassRef cls = vm.CreateClass("Wall");
  ScriptRef owner;
  vm.CreateObject(vm.ObjectAllocator(), cls, &owner);
  wall->ownerObject = owner.Get();
  ScriptObject* const ignored[] = {nullptr, owner.Get()};
  sensor.SetIgnoreList(ignored, 2);
  EXPECT_EQ(sensor.ownFilter.ignored.size(), 1u) << "null entries are skipped";
  // From z = -1 a ray of length 3 still reaches z = 2, where the wall stands, so it is the ignore
  // list and not the distance that makes it miss.
  attachment->where = Matrix4::Translation({0, 0, -1});
  sensor.Update(30.0f);
  EXPECT_FALSE(sensor.hitRecord.hit.HasHit()) << "the cast passes by an ignored owner";
  // An empty list removes the earlier entries, and the wall can be hit again.
  sensor.SetIgnoreList(nullptr, 0);
  attachment->where = Matrix4::Identity();
  sensor.Update(40.0f);
  EXPECT_TRUE(sensor.hitRecord.hit.HasHit());
  // The wall holds a plain pointer and stays in the world, while the owner ends with this test, so
  // the pointer is cleared first.
  wall->ownerObject = nullptr;
  TransformAttachment::Release(attachment);
  entity->Release();
  UnregisterRaySensorModule();
}

// The module marks objects named for the sensors through the query-flag
// hooks while it is registered, with the bit its sensors' filters carry.
TEST(RaySensorFlagTest, TheModuleMarksObjectsNamedForTheSensorsWhileRegistered) {
  const uint32_t bit = GetRaySensorFlag();
  ASSERT_NE(bit, 0u);
  EXPECT_EQ(GetRaySensorFlag(), bit) << "one bit for every caller";
  // The sensor is made before the module is registered and carries the bit all the same. The flag
  // belongs to its filter and does not depend on the hook.
  RaySensorComponent sensor;
  EXPECT_EQ(sensor.ownFilter.flags, bit | phx::DefaultQueryFilterFlags);

  ASSERT_TRUE(RegisterRaySensorModule());
  ASSERT_TRUE(RegisterRaySensorModule()) << "a second start keeps one hook";
  // Counted after both registrations. Together they added one hook, so the two shutdowns below
  // must also take away just one.
  const int32_t hooks = QueryFlagHookCount();
  struct Case {
    const char* name;
    uint64_t before;
    uint64_t after;
  };
  // A mark is added to the flags and never replaces them. The second row starts with a flag above
  // the lower 32 bits, which would be lost if the flags passed through a 32-bit word.
  const Case cases[] = {
      {"crate_sensed", 0, bit},
      {"sensed", 0x1000000000ull, 0x1000000000ull | bit},  // other flags stay
      {"crate", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    QueryFlagRecord record{c.before};
    RunQueryFlagHooks(c.name, &record);
    EXPECT_EQ(record.flags, c.after) << c.name;
  }
  // Hooks must cope with a null record. The call only has to return.
  RunQueryFlagHooks("sensed", nullptr);
  UnregisterRaySensorModule();
  UnregisterRaySensorModule();
  EXPECT_EQ(QueryFlagHookCount(), hooks - 1) << "the shutdown takes its hook back";
  QueryFlagRecord after;
  RunQueryFlagHooks("crate_sensed", &after);
  EXPECT_EQ(after.flags, 0u);
}

// The sensors' own filter meets the layers its mask names and the bodies
// the module marked, whatever their layer; a model's bodies are marked by
// their names.
TEST_F(ComponentTest, TheSensorsFilterMeetsItsLayersAndTheMarkedBodies) {
  ASSERT_TRUE(RegisterRaySensorModule());
  RaySensorComponent sensor;
  const uint32_t bit = GetRaySensorFlag();
  struct Case {
    const char* layer;
    uint32_t flags;
    bool met;
  };
  // "Dynamic" is met by its layer alone, while "Static" and "Camera" are met only with the
  // sensors' bit. The last row carries some other flag, which does not count.
  const Case cases[] = {
      {"Dynamic", 0, true},      {"Static", 0, false}, {"Static", bit, true},
      {"Trigger", 0, false},     {"Camera", bit, true}, {"Static", 0x1000, false},
  };
  for (const Case& c : cases) {
    phx::BodyDesc d;
    d.filterWord = static_cast<uint32_t>(CollisionLayerTable::IndexOf(c.layer));
    // The body is on the stack and joins no world, as the filter reads only its words.
    phx::Body body(d);
    body.queryFlags = c.flags;
    EXPECT_EQ(sensor.ownFilter.AcceptsBody(body), c.met) << c.layer << " " << c.flags;
  }
  phx::PhysicsAsset asset;
  ASSERT_TRUE(asset.Parse("body crate_sensed box 0.5 0.5 0.5 0 1 0 1\nbody crate box 0.5 0.5 0.5 0 3 0 1\n"));
  PhysicsModelComponent model;
  // The marks are set while the model makes its bodies, so the module has to be registered before
  // this call.
  ASSERT_TRUE(model.Create(&asset, nullptr, false));
  EXPECT_EQ(model.GetBody(0)->queryFlags & bit, bit);
  EXPECT_EQ(model.GetBody(1)->queryFlags & bit, 0u);
  EXPECT_TRUE(sensor.ownFilter.AcceptsBody(*model.GetBody(0))) << "marked, on the default layer";
  EXPECT_FALSE(sensor.ownFilter.AcceptsBody(*model.GetBody(1)));
  UnregisterRaySensorModule();
}

// ---- collision layer functions ----------------------------------------------------------------

TEST_F(ComponentTest, TheLayerFunctionsEditTheTable) {
  ScriptEnvironment environment(&vm);
  ASSERT_TRUE(RegisterCollisionLayerFunctions(&environment));
  EXPECT_EQ(environment.BindGlobalFunctions(), 5);
  // Gives back whether the VM could run the call. What the layer function itself returned lands in
  // a local result and is dropped, so the effects have to be read from the table.
  auto call = [&](uint32_t hash, std::vector<const char*> names) {
    std::vector<ScriptValue> args(names.size());
    for (size_t i = 0; i < names.size(); ++i) args[i].SetString(names[i]);
    ScriptValue result;
    return vm.InvokeByHash(nullptr, hash, static_cast<int32_t>(args.size()), args.data(), &result);
  };
  int32_t free = 0;
  for (int i = 0; i < CollisionLayerCount; ++i) free += CollisionLayerTable::GetName(i).Empty() ? 1 : 0;
  // One call more than there are free layers. The last one finds the table full and still counts
  // as a call that ran. The same name may be added many times.
  for (int i = 0; i < free + 1; ++i) EXPECT_TRUE(call(AddCollisionLayerFunction, {"extra"}));
  int32_t extra = 0;
  for (int i = 0; i < CollisionLayerCount; ++i) extra += CollisionLayerTable::GetName(i).View() == "extra" ? 1 : 0;
  EXPECT_EQ(extra, free) << "a full table takes no 33rd layer";
  // Frees the layers filled above and puts the pairs back, so that the pair checks start from a
  // known table.
  call(ResetCollisionLayersFunction, {});
  CollisionLayerTable::SetName(5, "five");
  EXPECT_TRUE(call(EnableLayerPairFunction, {"no such layer", "five"}));
  EXPECT_TRUE(CollisionLayerTable::GetFilter()->LayersCollide(2, 5)) << "an unknown name edits layer 2";
  EXPECT_TRUE(call(DisableLayerPairFunction, {"no such layer", "five"}));
  EXPECT_FALSE(CollisionLayerTable::GetFilter()->LayersCollide(2, 5));
  UnregisterCollisionLayerFunctions(&environment);
  CollisionLayerTable::Reset();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST_F(ComponentTest, ObjectTablesAndLaunchedSpheres) {
  // StartScene has not run yet, so there is no world to put a sphere in. The result is null and
  // not an error.
  EXPECT_EQ(SpawnSphereBody({0, 0, 0}, {1, 0, 0}), nullptr) << "no world";
  StartScene();
  phx::Body* sphere = SpawnSphereBody({0, 2, 0}, {3, 0, 0});
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(sphere->GetWorld(), Primary());
  EXPECT_FLOAT_EQ(sphere->GetLinearVelocity().x, 3.0f);
  EXPECT_TRUE(sphere->IsActive());

  auto* box = new phx::BoxShape({1, 1, 1, 0});
  std::vector<PlacedObject> objects(2);
  // Both objects point to the same shape. The test keeps its own reference from new until the end,
  // so the shape outlives every table made here.
  for (PlacedObject& o : objects) o.shapes[0] = box;
  objects[1].placement.position = {5, 0, 0, 0};
  // The limit itself is already too large, so valid ids end at MaxObjectTableId - 1. A refused
  // call creates no slots.
  EXPECT_FALSE(PhysicsObjectTables::SetObjectTable(objects, MaxObjectTableId, true)) << "an id past the limit";
  EXPECT_EQ(PhysicsObjectTables::SlotCount(true), 0);
  ASSERT_TRUE(PhysicsObjectTables::SetObjectTable(objects, 3, true));
  // Slots are counted from 0, so id 3 needs four of them.
  EXPECT_EQ(PhysicsObjectTables::SlotCount(true), 4);
  // Two objects but one group, and the world below gains one fixed body for both, not one for
  // each.
  EXPECT_EQ(PhysicsObjectTables::GroupCount(3, true), 1);
  EXPECT_EQ(Primary()->bodies.size(), 2u) << "the sphere and the second table's fixed body";
  PhysicsObjectTables::ClearObjectTable(3, true);
  EXPECT_EQ(Primary()->bodies.size(), 1u);

  // A smaller id later resizes the table: the slots past it leave the world.
  ASSERT_TRUE(PhysicsObjectTables::SetObjectTable(objects, 3, true));
  // Setting id 1 cuts the table from four slots to two, so slot 3 and its body go although nobody
  // cleared them. Code that fills several slots should therefore set the highest id last.
  ASSERT_TRUE(PhysicsObjectTables::SetObjectTable(objects, 1, true));
  EXPECT_EQ(PhysicsObjectTables::SlotCount(true), 2);
  EXPECT_EQ(PhysicsObjectTables::GroupCount(3, true), 0);
  EXPECT_EQ(PhysicsObjectTables::GroupCount(1, true), 1);
  EXPECT_EQ(PhysicsObjectTables::GroupCount(0, true), 0) << "a new slot starts empty";
  EXPECT_EQ(Primary()->bodies.size(), 2u) << "the sphere and slot 1's fixed body only";
  EXPECT_TRUE(PhysicsObjectTables::SetObjectTable({}, 0, true)) << "no objects";
  EXPECT_EQ(PhysicsObjectTables::SlotCount(true), 2) << "an empty call leaves the table";
  box->RemoveReference();
}

}  // namespace
}  // namespace engine
