/*
 * Runs the editable-mesh script module inside a script VM, reaching it as a script does, by hashes
 * of global functions, methods and properties, and then checks the C++ mesh behind the script
 * object. The fixture makes the vector, document, mesh and edge-hit classes by hand, starts the
 * module and binds its global functions, and afterwards resets the settings that live outside the
 * VM. A refused argument shows up in the VM's error code and not as a failed call, so tests read
 * that code and clear it before the next step.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/script/script_environment.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/editable_mesh_draw.h"
#include "script/utility/library_classes.h"
#include "script/utility/mesh_bindings.h"
#include "script/utility/mesh_descriptor.h"
#include "script/utility/mesh_document.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace engine {
namespace {

// The registry is made on the first call and is never freed, so a type declared in it stays there
// from one test to the next. A check on its contents has to hold whichever tests ran before.
TypeRecordRegistry* TestUiClassDesc() {
  static TypeRecordRegistry* registry = new TypeRecordRegistry("MeshBindingUi", NoneTypeName);
  return registry;
}

struct MeshBindingTest : ::testing::Test {
  ScriptVm vm;
  // Holds a pointer to the VM, so it is declared after it: members are destroyed in reverse order
  // and the VM goes last.
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  ClassRef vectorClass, meshClass, hitClass, documentClass;

  void SetUp() override {
    // The environment is a process-wide setting; the one in place before is kept so that TearDown
    // can put it back.
    previous = SetScriptEnvironment(&environment);
    vectorClass = vm.CreateClass("Vector3");
    SetScriptVectorCallbacks(vectorClass.Get());
    // Vector() makes its objects from this class, so the class has to be set before a test builds
    // any argument.
    SetScriptVectorClass(vectorClass.Get());
    documentClass = vm.CreateClass("Document");
    script::LoadDocumentObjectClass(documentClass.Get());
    // Comes before the module starts, because starting it declares the descriptor type in the
    // registry this getter returns.
    script::SetUiClassDescGetter(&TestUiClassDesc);
    ASSERT_TRUE(script::InitEditableMeshModule());
    // The environment builds the classes with the handlers the module
    // registered; here they run on classes made by hand.
    meshClass = vm.CreateClass("EditableMesh");
    hitClass = vm.CreateClass("MeshEdgeHit");
    script::SetUpLibraryClass(script::kEditableMeshClass, meshClass.Get());
    script::SetUpLibraryClass(script::kMeshEdgeHitClass, hitClass.Get());
    // Comes after the module has registered its three functions; Call() with a null target finds
    // them through this binding.
    environment.BindGlobalFunctions();
  }
  void TearDown() override {
    // The draw mode is not part of the VM, so a mode set by one test would otherwise still be in
    // force in the next.
    script::SetMeshDrawMode(0);
    script::ShutdownEditableMeshModule();
    script::ForgetDocumentObjectClass();
    script::SetUiClassDescGetter(nullptr);
    // The class belongs to this fixture's VM, which dies right after TearDown; left set, the
    // global pointer would dangle.
    SetScriptVectorClass(nullptr);
    SetScriptEnvironment(previous);
  }

  ScriptValue Vector(Float3 v) {
    ScriptRef ref;
    NewScriptVector3(v, &ref);
    return ScriptValue::FromObject(ref.Get());
  }
  // A null target calls a global function, any other a method of that object. The expectation
  // covers only that the call was carried out: a call with bad arguments still passes it, so
  // callers that care about script errors must look at vm.GetError() themselves.
  ScriptValue Call(ScriptObject* target, uint32_t hash, std::vector<ScriptValue> args) {
    ScriptValue result;
    EXPECT_TRUE(vm.InvokeByHash(target, hash, static_cast<int32_t>(args.size()), args.data(), &result)) << hash;
    return result;
  }
  // Size 1 about the origin puts edge 0 at y = z = 1 with its middle at x = 0. The pick rays and
  // the split checks below rely on these places.
  ScriptRef Box() {
    const ScriptValue r =
        Call(nullptr, script::kCreateBoxMeshHash, {ScriptValue::FromString("box"), Vector({0, 0, 0}), ScriptValue::FromFloat(1)});
    return ScriptRef(r.AsObject());
  }
};

TEST_F(MeshBindingTest, TheModuleRegistersBothClassesAndThreeFunctionsAndTheShutdownRemovesThem) {
  EXPECT_EQ(environment.HandlerCount(script::kEditableMeshClassHash), 1);
  EXPECT_EQ(environment.HandlerCount(script::kMeshEdgeHitClassHash), 1);
  for (uint32_t hash : {script::kCreateBoxMeshHash, script::kCreateQuadMeshHash, script::kSetMeshDrawModeHash})
    EXPECT_EQ(environment.HandlerCount(hash), 1) << hash;
  // TearDown shuts the module down again after this, so a second shutdown in a row must do no
  // harm.
  script::ShutdownEditableMeshModule();
  EXPECT_EQ(environment.HandlerCount(script::kEditableMeshClassHash), 0);
  EXPECT_EQ(environment.HandlerCount(script::kMeshEdgeHitClassHash), 0);
  for (uint32_t hash : {script::kCreateBoxMeshHash, script::kCreateQuadMeshHash, script::kSetMeshDrawModeHash})
    EXPECT_EQ(environment.HandlerCount(hash), 0) << hash;
  ScriptRef out;
  script::NewScriptEditableMesh(&out);
  EXPECT_FALSE(out);  // the class is gone
}

TEST_F(MeshBindingTest, ScriptsBuildPickAndSplitThroughTheMembers) {
  ScriptRef box = Box();
  script::EditableMesh* mesh = script::EditableMeshOf(box.Get());
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->SelfScriptObject().Get(), box.Get());  // the bind hook's self reference
  EXPECT_EQ(Call(box.Get(), 0x0ff5a625u, {}).AsInt(), 8);
  const ScriptValue quad = Call(nullptr, script::kCreateQuadMeshHash,
                                {ScriptValue::FromString("quad"), Vector({0, 0, 0}), ScriptValue::FromFloat(1)});
  EXPECT_EQ(script::EditableMeshOf(quad.AsObject())->TriangleCount(), 2);

  // Straight down onto the middle of edge 0 (V0 to V1 along x at y = z = 1).
  const ScriptValue hit = Call(box.Get(), 0xadc9b0d0u,
                               {Vector({0, 5, 1}), Vector({0, -1, 0}), ScriptValue::FromFloat(10), ScriptValue::FromFloat(0.1f)});
  const script::MeshEdgeHit* edgeHit = script::MeshEdgeHitOf(hit.AsObject());
  ASSERT_NE(edgeHit, nullptr);
  EXPECT_EQ(edgeHit->edge, 0);
  EXPECT_NEAR(edgeHit->t, 0.5f, 1e-4f);
  EXPECT_TRUE(Call(hit.AsObject(), 0x52ddb65fu, {}).AsBool());
  // The split takes the whole hit object and answers the index of the vertex it adds: with
  // vertices 0 to 7 present the new one is 8, and the count becomes 9.
  EXPECT_EQ(Call(box.Get(), 0xf4e3c844u, {hit}).AsInt(), 8);
  EXPECT_EQ(mesh->VertexCount(), 9);
  const ScriptValue edges = Call(box.Get(), 0x85e050a1u, {ScriptValue::FromInt(8)});
  EXPECT_EQ(GetScriptArray(ScriptRef(edges.AsObject()))->Count(), 4);  // two halves, two across the faces
  // Asking for (1, 2) and for (2, 1) must give the same answer, so the order of the pair does not
  // matter.
  EXPECT_EQ(Call(box.Get(), 0x44eb3deeu, {ScriptValue::FromInt(1), ScriptValue::FromInt(2)}).AsInt(),
            Call(box.Get(), 0x44eb3deeu, {ScriptValue::FromInt(2), ScriptValue::FromInt(1)}).AsInt());

  // An edge pick that finds nothing still gives an edge-hit object {null, -1, 0}.
  const ScriptValue miss = Call(box.Get(), 0xadc9b0d0u,
                                {Vector({50, 5, 50}), Vector({0, -1, 0}), ScriptValue::FromFloat(10), ScriptValue::FromFloat(0.1f)});
  ASSERT_NE(script::MeshEdgeHitOf(miss.AsObject()), nullptr);
  EXPECT_EQ(script::MeshEdgeHitOf(miss.AsObject())->edge, -1);
  EXPECT_FALSE(Call(miss.AsObject(), 0x52ddb65fu, {}).AsBool());
  // A miss may be handed straight to the split: its edge of -1 gives -1 back and the call itself
  // still succeeds.
  EXPECT_EQ(Call(box.Get(), 0xf4e3c844u, {miss}).AsInt(), -1);
}

TEST_F(MeshBindingTest, BadArgumentsAreScriptErrorsAndReadNothing) {
  ScriptRef box = Box();
  // Vertex outside the mesh: an error and the zero vector.
  const ScriptValue v = Call(box.Get(), 0x9772752cu, {ScriptValue::FromInt(99)});
  EXPECT_NE(vm.GetError().code, 0);
  // Starts at ones so that a zero can only have come from the vector that was read.
  Float3 p{1, 1, 1};
  EXPECT_TRUE(ReadScriptVector3(ScriptRef(v.AsObject()), &p));
  EXPECT_EQ(p.x, 0.0f);
  vm.ClearError();
  // A destroyed position vector: no mesh and an error.
  ScriptValue dead = Vector({0, 0, 0});
  // The value still refers to an object, but one that has been destroyed, which is a different
  // case from passing null.
  vm.KillObject(dead.AsObject());
  const ScriptValue none =
      Call(nullptr, script::kCreateBoxMeshHash, {ScriptValue::FromString("x"), dead, ScriptValue::FromFloat(1)});
  EXPECT_EQ(none.AsObject(), nullptr);
  EXPECT_NE(vm.GetError().code, 0);
  vm.ClearError();
  // A self that holds no mesh is reported for properties as for methods.
  ScriptValue name;
  // Taking the getter from the mesh class lets it run on a self that is no mesh. It returns true
  // even so; the failure is told only by the error code.
  EXPECT_TRUE(vm.FindMember(meshClass->Scope(), 0xc3634219u).getter(&vm, dead.AsObject(), 0, &name));
  EXPECT_NE(vm.GetError().code, 0);
}

TEST_F(MeshBindingTest, ValuesThatAreNotFiniteAreScriptErrorsAndChangeNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A builder's place or size: no mesh at all.
  const struct {
    Float3 at;
    float size;
  } builds[] = {{{nan, 0, 0}, 1.0f}, {{0, inf, 0}, 1.0f}, {{0, 0, 0}, nan}, {{0, 0, 0}, -inf}};
  for (uint32_t builder : {script::kCreateBoxMeshHash, script::kCreateQuadMeshHash}) {
    for (const auto& b : builds) {
      // Without this the error of the build before would satisfy the check on this one.
      vm.ClearError();
      const ScriptValue r =
          Call(nullptr, builder, {ScriptValue::FromString("bad"), Vector(b.at), ScriptValue::FromFloat(b.size)});
      EXPECT_EQ(r.AsObject(), nullptr) << std::hex << builder << " " << b.size;
      EXPECT_NE(vm.GetError().code, 0) << std::hex << builder << " " << b.size;
    }
  }
  vm.ClearError();

  // A vertex moved to no place keeps its place; a pick ray that is not
  // finite picks nothing.
  ScriptRef box = Box();
  script::EditableMesh* mesh = script::EditableMeshOf(box.Get());
  // A copy and not a reference, since the next call is aimed at this very element.
  const Float3 before = mesh->Geometry().vertices[0];
  Call(box.Get(), 0x45cdab7du, {ScriptValue::FromInt(0), Vector({nan, 0, 0})});
  EXPECT_NE(vm.GetError().code, 0);
  EXPECT_TRUE(IsFinite(mesh->Geometry().vertices[0]));
  EXPECT_EQ(mesh->Geometry().vertices[0].x, before.x);
  vm.ClearError();
  EXPECT_EQ(Call(box.Get(), 0x99bf632cu, {Vector({0, inf, 1}), Vector({0, -1, 0}), ScriptValue::FromFloat(10),
                                          ScriptValue::FromFloat(0.1f)})
                .AsInt(),
            -1);
  // The error beside the -1 shows that the ray was refused, and did not just find nothing.
  EXPECT_NE(vm.GetError().code, 0);
  vm.ClearError();

  // A float field that is given no number keeps its value, and the edge
  // pass keeps its width.
  for (float bad : {nan, inf}) {
    ScriptValue width = ScriptValue::FromFloat(bad);
    vm.SetProperty(box.Get(), 0x47281b4au, &width);
    EXPECT_NE(vm.GetError().code, 0) << bad;
    // 3 is the width a new mesh starts with, so neither bad value was stored.
    EXPECT_EQ(mesh->selectedEdgeWidth, 3.0f) << bad;
    vm.ClearError();
  }
  ScriptValue width;
  // A finite width goes through the same setter, which shows that the refusals above came from the
  // values and not from a property that cannot be set.
  width = ScriptValue::FromFloat(5.0f);
  vm.SetProperty(box.Get(), 0x47281b4au, &width);
  EXPECT_EQ(vm.GetError().code, 0);
  EXPECT_EQ(mesh->selectedEdgeWidth, 5.0f);

  // An edge hit's fraction that is not finite is refused, so a split made
  // with the hit still puts its vertex on the edge.
  const ScriptValue hit = Call(box.Get(), 0xadc9b0d0u,
                               {Vector({0, 5, 1}), Vector({0, -1, 0}), ScriptValue::FromFloat(10), ScriptValue::FromFloat(0.1f)});
  ASSERT_NE(script::MeshEdgeHitOf(hit.AsObject()), nullptr);
  // The hit keeps its fraction of 0.5 through all three refusals. An infinite or NaN fraction that
  // got in would make the split place a vertex that is not finite.
  for (float bad : {inf, -inf, nan}) {
    ScriptValue t = ScriptValue::FromFloat(bad);
    vm.SetProperty(hit.AsObject(), 0x09f9c688u, &t);
    EXPECT_NE(vm.GetError().code, 0) << bad;
    vm.ClearError();
  }
  const int32_t made = Call(box.Get(), 0xf4e3c844u, {hit}).AsInt();
  // Has to stop the test on failure, because the result is used as an index below and -1 would
  // become a huge size_t.
  ASSERT_GE(made, 0);
  for (const Float3& vertex : mesh->Geometry().vertices) EXPECT_TRUE(IsFinite(vertex));
  EXPECT_NEAR(mesh->Geometry().vertices[static_cast<size_t>(made)].x, 0.0f, 1e-3f) << "the middle of the edge";
}

TEST_F(MeshBindingTest, PropertiesDrawModeAndTheDocumentForm) {
  ScriptRef box = Box();
  script::EditableMesh* mesh = script::EditableMeshOf(box.Get());
  ScriptValue name = ScriptValue::FromString("crate");
  vm.SetProperty(box.Get(), 0xc3634219u, &name);
  EXPECT_EQ(mesh->Name(), "crate");
  ScriptValue on = ScriptValue::FromBool(true);
  vm.SetProperty(box.Get(), 0x30cd8094u, &on);
  EXPECT_TRUE(mesh->drawWhenFiltered);
  ScriptValue width;
  vm.GetProperty(box.Get(), 0x47281b4au, &width);
  EXPECT_EQ(width.AsFloat(), 3.0f);

  // The mode is read back through the module's own getter, which shows that the script call
  // changed the state outside the VM.
  Call(nullptr, script::kSetMeshDrawModeHash, {ScriptValue::FromInt(2)});
  EXPECT_EQ(script::GetMeshDrawMode(), 2);

  const ScriptValue doc = Call(box.Get(), 0xdc2d89d5u, {});
  const DocumentTable* table = script::DocumentObjectOf(doc.AsObject());
  ASSERT_NE(table, nullptr);
  script::MeshGeometry geometry;
  EngineString texture;
  // Goes through the whole chain, from mesh to document object to table to geometry; equality at
  // the end means that no array was lost or reordered on the way.
  ASSERT_TRUE(script::ReadMeshDocument(*table, &geometry, &texture));
  EXPECT_TRUE(geometry == mesh->Geometry());
}

TEST_F(MeshBindingTest, TheModuleDeclaresTheDescriptorTypeInTheUiClassDescriptorOnce) {
  ASSERT_TRUE(script::InitEditableMeshModule());  // a second start adds nothing
  TypeRecordRegistry* ui = TestUiClassDesc();
  // Still one, although the fixture of each test that ran earlier in this process started the
  // module on the same registry.
  ASSERT_EQ(ui->TypeCount(), 1);
  const MemberDesc* type = ui->FindType(script::kMeshDescriptorTypeName);
  ASSERT_NE(type, nullptr);
  // The record comes with a count that belongs to the caller, hence the release below.
  RecordDescriptor* made = CreateRecord(type);
  EXPECT_NE(dynamic_cast<script::MeshDescriptor*>(made), nullptr);
  CountedObject::Release(made);
}

TEST_F(MeshBindingTest, AMeshObjectTakesTheDescriptorItsFirstFieldHoldsOnce) {
  ScriptRef box = Box();
  script::EditableMesh* mesh = script::EditableMeshOf(box.Get());
  // The bind hook put the class's object callable in place.
  ASSERT_FALSE(meshClass->ObjectCallable(0).IsEmpty());
  int32_t before = 0;
  // Answers true each time it runs and counts the runs. It sits in slot 1 to show whether that
  // slot is run or replaced.
  const ScriptObjectCallable counting([&before](ScriptObject*) { return ++before > 0; });
  meshClass->ObjectCallable(1) = counting;
  // Without a declared field nothing is taken.
  EXPECT_TRUE(vm.RunObjectCallable(box.Get()));
  EXPECT_EQ(mesh->Descriptor(), nullptr);

  // The first field declared on the class, so it is the one SetField reaches as index 0 below.
  platform::LayoutOf(meshClass.Get())->AddMember("descriptor", platform::FieldMember, ScriptType());
  EXPECT_TRUE(vm.RunObjectCallable(box.Get()));  // declared but empty
  script::MeshDescriptor* descriptor = script::CreateMeshDescriptor();
  descriptor->textureName = EngineString::FromCString("stone");
  ASSERT_EQ(platform::SetField(box.Get(), 0, ScriptValue::FromPointer(static_cast<void*>(descriptor))), 0);
  // False marks the run that took the descriptor; the runs with nothing to take answered true.
  EXPECT_FALSE(vm.RunObjectCallable(box.Get()));
  CountedObject::Release(descriptor);  // the mesh holds its own count
  ASSERT_NE(mesh->Descriptor(), nullptr);
  EXPECT_EQ(mesh->Descriptor()->textureName.View(), "stone");
  EXPECT_EQ(mesh->VertexCount(), 8);  // the geometry is the mesh's own
  // Both further slots now hold the unit's fixed callable.
  EXPECT_FALSE(meshClass->ObjectCallable(1)(box.Get()));
  EXPECT_FALSE(meshClass->ObjectCallable(2)(box.Get()));
  // None of the runs above reached slot 1, and by the time the slot was called directly the
  // counting callable had been replaced.
  EXPECT_EQ(before, 0);
  // The ref keeps the object's memory valid after the kill, so the callable can still be run on
  // it; it answers true, as when there is nothing to take.
  vm.KillObject(box.Get());
  EXPECT_TRUE(vm.RunObjectCallable(box.Get()));
}

}  // namespace
}  // namespace engine
