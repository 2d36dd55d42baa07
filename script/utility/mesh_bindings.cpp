/*
 * Lets scripts create, edit, pick and inspect editable meshes, and wraps native meshes, edge hits
 * and document tables as script objects. A script call enters a thunk, which resolves the object's
 * native part, reads and checks the arguments, runs the mesh operation and wraps the answer. The
 * load functions have to run before the matching objects can be made, since creation goes through
 * the weakly kept classes. Mesh objects share a counted native mesh, while edge hits and documents
 * hold copies of their own. Module start registers two classes and three global functions before
 * starting the drawing; shutdown stops the drawing first.
 */
#include "script/utility/mesh_bindings.h"

#include <atomic>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_type.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/finite_args.h"
#include "engine/script/binding_table.h"
#include "script/utility/bound_thunks.h"
#include "script/utility/editable_mesh_draw.h"
#include "script/utility/library_classes.h"
#include "script/utility/library_tables.h"
#include "script/utility/library_units.h"
#include "script/utility/mesh_descriptor.h"
#include "script/utility/mesh_document.h"
#include "script/utility/native_box.h"
#include "script/utility/query_errors.h"
#include "script/utility/utility_signatures.h"
#include "script/values/script_containers.h"
#include "script/values/script_vector.h"

namespace script {

using namespace engine;

namespace {

// The load functions fill these three and the forget functions empty them. They are weak, so
// holding them here does not keep a class alive, and each use has to allow for a class that is
// gone.
WeakRef g_meshClass;
WeakRef g_edgeHitClass;
WeakRef g_documentClass;

using EdgeHitBox = NativeBox<MeshEdgeHit>;
using DocumentBox = NativeBox<DocumentTable>;

// A mesh object's part holds one count on its mesh.
void DestroyMeshPart(ScriptNativePart* part) {
  // The part's word is cleared before the count is dropped, so nothing that runs during the
  // release can find the mesh through this part, and a second call finds null and does nothing.
  auto* mesh = static_cast<EditableMesh*>(part->word);
  part->word = nullptr;
  if (mesh != nullptr) mesh->Release();
}
// The address of this table also serves as the type mark: EditableMeshOf casts a part's word only
// when the part's holder is this very table.
const ScriptHolderTable kMeshHolder{&DestroyMeshPart};

// Hands the caller's count on the mesh to the instance. On success the native part owns that count
// and DestroyMeshPart drops it later; when the install is refused the count is dropped here, so
// the caller must not release it again.
bool InstallMesh(ScriptObject* instance, EditableMesh* mesh) {
  if (instance == nullptr || mesh == nullptr) return false;
  if (instance->InstallNativePart(&kMeshHolder, mesh)) return true;
  mesh->Release();
  return false;
}

// Gives a mesh object made without a given mesh a new empty one. If the allocation fails,
// InstallMesh sees null and construction answers false.
bool ConstructMesh(ScriptClass*, void*, ScriptObject* instance) {
  return InstallMesh(instance, new (std::nothrow) EditableMesh());
}

EditableMesh* ResolveMesh(ScriptObject* self) { return EditableMeshOf(self); }
MeshEdgeHit* ResolveEdgeHit(ScriptObject* self) { return MeshEdgeHitOf(self); }

// Vector arguments must be live vector objects of finite numbers: a vertex,
// a mesh's place or a pick ray that is not finite would reach the mesh's
// drawing and everything that takes its geometry.
bool ReadVectorArgument(const ScriptRef& ref, std::string_view what, Float3* out) {
  // The value is read into a local first, so the caller's output stays untouched when either check
  // fails. An error has then already been raised, and callers only need to leave.
  Float3 v;
  // The liveness test comes first so that the components of a null or destroyed object are not
  // read.
  if (!IsAliveObject(ref) || !ReadScriptVector3(ref, &v)) {
    RaiseArgumentError(what, "the vector is null or destroyed");
    return false;
  }
  if (!IsFinite(v)) {
    RaiseArgumentError(what, "the vector is not finite");
    return false;
  }
  *out = v;
  return true;
}

// Builds a script array of ints in the order of the values. No values give an empty array, not
// null; the reference is null only when the array could not be created.
void IntArrayObject(const std::vector<int32_t>& values, ScriptRef* out) {
  out->Reset();
  if (!NewScriptArray(out, ScriptType::Int())) return;
  ScriptArrayPayload* array = GetScriptArray(*out);
  if (array == nullptr) return;
  for (int32_t v : values) {
    ScriptValue value;
    value.SetInt(v);
    array->PushBack(value);
  }
}

void VectorObject(const Float3& value, ScriptValue* result) {
  ScriptRef out;
  NewScriptVector3(value, &out);
  ReturnObject(result, std::move(out));
}

// --- Method thunks

template <class Body>
bool MeshMethod(ScriptVm* vm, ScriptObject* self, int32_t argc, int32_t arity, ScriptValue* argv, Body&& body) {
  // Every mesh thunk below comes through here with the argument count it expects, so the way a
  // mesh is found from its object is fixed in one place.
  return RunBoundMethod<EditableMesh>(vm, self, argc, arity, argv, &ResolveMesh, body);
}

bool CloneThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return MeshMethod(vm, self, argc, 0, argv, [&](EditableMesh& m, ScriptArguments&) {
    // Clone hands over a count of its own and the wrapping object takes another. Dropping ours
    // afterwards leaves the object as the only owner, or frees the copy when no object could be
    // made.
    EditableMesh* copy = m.Clone();
    ScriptRef out;
    WrapEditableMesh(copy, &out);
    if (copy != nullptr) copy->Release();
    ReturnObject(result, std::move(out));
  });
}

bool VertexCountThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return MeshMethod(vm, self, argc, 0, argv,
                    [&](EditableMesh& m, ScriptArguments&) { ReturnInt(result, m.VertexCount()); });
}

bool GetVertexThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return MeshMethod(vm, self, argc, 1, argv, [&](EditableMesh& m, ScriptArguments& a) {
    const int32_t v = a.Int(0);
    if (a.Failed()) return;
    Float3 world{0, 0, 0};
    // With 8 vertices, indices 0 to 7 pass while -1 and 8 raise the error. The script still gets a
    // vector object after the error, at (0, 0, 0).
    if (v < 0 || v >= m.VertexCount()) {
      RaiseArgumentErrorNumber("EditableMesh.GetVertexWorldPosition: vertex index outside the mesh", v);
    } else {
      m.GetVertexWorldPosition(v, &world);
    }
    VectorObject(world, result);
  });
}

bool SetVertexThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return MeshMethod(vm, self, argc, 2, argv, [&](EditableMesh& m, ScriptArguments& a) {
    const int32_t v = a.Int(0);
    ScriptRef vector = a.ObjectRef(1);
    if (a.Failed()) return;
    Float3 world;
    // The index is checked before the vector, so a call with both wrong reports the index alone.
    // Nothing in the mesh changes on either error.
    if (v < 0 || v >= m.VertexCount()) {
      RaiseArgumentErrorNumber("EditableMesh.SetVertexWorldPosition: vertex index outside the mesh", v);
      return;
    }
    if (ReadVectorArgument(vector, "EditableMesh.SetVertexWorldPosition", &world)) m.SetVertexWorldPosition(v, world);
  });
}

// The ray of a pick: start and direction vectors, then length.
bool ReadPickRay(ScriptArguments& a, std::string_view what, Float3* start, Float3* dir, float* length) {
  // The conversion check covers every argument read so far, including those a caller read
  // beforehand. It stands before the vector checks so that a failed conversion is not followed by
  // a second error about the vectors. Likewise a bad start vector ends the check before the
  // direction is looked at.
  ScriptRef s = a.ObjectRef(0), d = a.ObjectRef(1);
  *length = a.Float(2);
  if (a.Failed()) return false;
  return ReadVectorArgument(s, what, start) && ReadVectorArgument(d, what, dir);
}

bool PickVertexThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return MeshMethod(vm, self, argc, 4, argv, [&](EditableMesh& m, ScriptArguments& a) {
    Float3 start, dir;
    float length = 0;
    // The radius is read before the ray so that the failure check inside ReadPickRay covers it
    // too; read afterwards, it would need a check of its own.
    const float radius = a.Float(3);
    if (!ReadPickRay(a, "EditableMesh.PickVertex", &start, &dir, &length)) return ReturnInt(result, -1);
    ReturnInt(result, m.PickVertex(start, dir, length, radius));
  });
}

bool PickEdgeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return MeshMethod(vm, self, argc, 4, argv, [&](EditableMesh& m, ScriptArguments& a) {
    Float3 start, dir;
    float length = 0;
    const float radius = a.Float(3);
    // Unlike the vertex and triangle picks, which answer -1 here, this one answers an object and
    // leaves the result unset when the ray cannot be read.
    if (!ReadPickRay(a, "EditableMesh.PickEdge", &start, &dir, &length)) return;
    ScriptRef out;
    NewMeshEdgeHitObject(m.PickEdge(start, dir, length, radius), &out);
    ReturnObject(result, std::move(out));
  });
}

bool PickTriangleThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return MeshMethod(vm, self, argc, 5, argv, [&](EditableMesh& m, ScriptArguments& a) {
    Float3 start, dir;
    float length = 0;
    // Both trailing arguments are read ahead of the ray for the same reason as the radius in
    // PickVertexThunk: one failure check then covers all five.
    const bool oneSided = a.Bool(3);
    const float tolerance = a.Float(4);
    if (!ReadPickRay(a, "EditableMesh.PickTriangle", &start, &dir, &length)) return ReturnInt(result, -1);
    ReturnInt(result, m.PickTriangle(start, dir, length, oneSided, tolerance));
  });
}

bool SplitEdgeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return MeshMethod(vm, self, argc, 1, argv, [&](EditableMesh& m, ScriptArguments& a) {
    ScriptObject* object = a.Object(0);
    if (a.Failed()) return;
    // The hit is looked up again from its script object, because a script may hold a hit that has
    // since been destroyed. Such a hit raises an error and answers -1, and the mesh is not
    // touched.
    const MeshEdgeHit* hit = MeshEdgeHitOf(object);
    if (hit == nullptr) {
      RaiseArgumentError("EditableMesh.SplitEdge: the edge hit is null or destroyed");
      return ReturnInt(result, -1);
    }
    ReturnInt(result, m.SplitEdge(*hit));
  });
}

// One body serves every mesh operation that takes an index and answers nothing; the member pointer
// selects the operation at compile time. The index is passed on as given, so an operation added to
// the table this way has to deal with out-of-range values itself.
template <void (EditableMesh::*Op)(int32_t)>
bool IndexActionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return MeshMethod(vm, self, argc, 1, argv, [&](EditableMesh& m, ScriptArguments& a) {
    const int32_t index = a.Int(0);
    if (!a.Failed()) (m.*Op)(index);
  });
}

template <void (EditableMesh::*Op)()>
bool ActionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return MeshMethod(vm, self, argc, 0, argv, [&](EditableMesh& m, ScriptArguments&) { (m.*Op)(); });
}

// Shared by the queries that answer a list of indices. The list is copied into a new script array
// on each call, so a script that changes the array does not change the mesh.
template <std::vector<int32_t> (EditableMesh::*Get)(int32_t) const>
bool IndexArrayThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return MeshMethod(vm, self, argc, 1, argv, [&](EditableMesh& m, ScriptArguments& a) {
    const int32_t index = a.Int(0);
    if (a.Failed()) return;
    ScriptRef out;
    IntArrayObject((m.*Get)(index), &out);
    ReturnObject(result, std::move(out));
  });
}

bool FindEdgeThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return MeshMethod(vm, self, argc, 2, argv, [&](EditableMesh& m, ScriptArguments& a) {
    const int32_t va = a.Int(0), vb = a.Int(1);
    if (!a.Failed()) ReturnInt(result, m.FindEdge(va, vb));
  });
}

bool TriangleNormalThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return MeshMethod(vm, self, argc, 1, argv, [&](EditableMesh& m, ScriptArguments& a) {
    const int32_t t = a.Int(0);
    if (a.Failed()) return;
    // (0, 1, 0) also for a triangle whose edges do not chain.
    Float3 normal{0, 1, 0};
    // The default is written again on failure because GetTriangleNormal may have changed the
    // output before giving up.
    if (!m.GetTriangleNormal(t, &normal)) normal = {0, 1, 0};
    VectorObject(normal, result);
  });
}

bool SetHighlightThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return MeshMethod(vm, self, argc, 2, argv, [&](EditableMesh& m, ScriptArguments& a) {
    const bool on = a.Bool(0);
    ScriptRef colour = a.ObjectRef(1);
    if (!a.Failed()) m.SetHighlight(on, colour);
  });
}

bool ToDocumentThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return MeshMethod(vm, self, argc, 0, argv, [&](EditableMesh& m, ScriptArguments&) {
    ScriptRef out;
    NewScriptDocumentObject(MeshToDocument(m), &out);
    ReturnObject(result, std::move(out));
  });
}

bool NameProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return RunBoundProperty<EditableMesh>(vm, self, argc, value, &ResolveMesh, [&](EditableMesh& m) {
    // The same function is both getter and setter: no arguments means a read, otherwise the value
    // holds what is being assigned. The name is copied on a write, as the view does not own its
    // text.
    if (argc == 0) return ReturnString(value, m.Name());
    std::string_view name;
    if (SetterString(vm, value, &name)) m.SetName(std::string(name));
  });
}

bool EntityProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return RunBoundProperty<EditableMesh>(vm, self, argc, value, &ResolveMesh, [&](EditableMesh& m) {
    if (argc == 0) {
      ScriptRef out;
      m.GetEntityScriptObject(&out);
      return ReturnObject(value, std::move(out));
    }
    ScriptObject* object = nullptr;
    if (!SetterObject(vm, value, &object)) return;
    // SetEntityFromScriptRef takes a pointer to a reference, so the raw object is wrapped in a
    // local one that lasts for the call.
    const ScriptRef ref(object);
    m.SetEntityFromScriptRef(&ref);
  });
}

// --- Edge hits

bool EdgeHitValidThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return RunBoundMethod<MeshEdgeHit>(vm, self, argc, 0, argv, &ResolveEdgeHit,
                                     [&](MeshEdgeHit& h, ScriptArguments&) { ReturnBool(result, h.IsValid()); });
}

bool EdgeHitPositionThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return RunBoundMethod<MeshEdgeHit>(vm, self, argc, 0, argv, &ResolveEdgeHit, [&](MeshEdgeHit& h, ScriptArguments&) {
    Float3 world{0, 0, 0};
    // A hit can outlive what it points at. An invalid hit, a mesh whose object is destroyed, or an
    // edge index past the current count all give (0, 0, 0) without an error; edge 12 on a mesh
    // with 12 edges is such a case.
    const EditableMesh* mesh = h.IsValid() ? EditableMeshOf(h.mesh.Get()) : nullptr;
    if (mesh != nullptr && h.edge < mesh->EdgeCount() && !mesh->GetEdgePointWorld(h.edge, h.t, &world)) {
      world = {0, 0, 0};
    }
    VectorObject(world, result);
  });
}

// --- Global functions

using MeshBuilder = void (*)(std::string_view, const ScriptRef&, float, ScriptRef*);

// Shared by the box and quad builders, which differ only in the function given as template
// argument. A call refused at the start or a failed argument leaves before anything is built, with
// the result unset.
template <MeshBuilder Build>
bool BuilderThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 3, argv)) return true;
  ScriptArguments a(vm, argv);
  // Copied because the view does not own its characters and the name is needed until the build is
  // done.
  const std::string name(a.String(0).View());
  ScriptRef position = a.ObjectRef(1);
  // The half size scales every vertex of the new mesh.
  const float size = FiniteFloatArg(a, 2, "a mesh cannot be built with a size that is not finite");
  if (a.Failed()) return true;
  ScriptRef out;
  // If the position is unusable, the build has raised its error and left the reference null; the
  // call still ends through EndCall.
  Build(name, position, size, &out);
  ReturnObject(result, std::move(out));
  return EndCall(vm);
}

bool SetDrawModeThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments a(vm, argv);
  const int32_t mode = a.Int(0);
  if (a.Failed()) return true;
  SetMeshDrawMode(mode);
  return EndCall(vm);
}

struct MeshFunction {
  uint32_t hash;
  ScriptMethodThunk thunk;
  ScriptSignatureChecker checker;
};
// Each row's position is the template index of its binder in kMeshBinders. A new function needs a
// row here, a binder at the same position there, and a higher loop limit in
// InitEditableMeshModule; shutdown walks this table by itself.
const MeshFunction kMeshFunctions[3] = {
    {kCreateBoxMeshHash, &BuilderThunk<&CreateBoxMeshObject>, sig::kMeshBuilder},
    {kCreateQuadMeshHash, &BuilderThunk<&CreateQuadMeshObject>, sig::kMeshBuilder},
    {kSetMeshDrawModeHash, &SetDrawModeThunk, sig::kVoidInt},
};

// A handler receives only the global class and cannot be told which function to bind, so each row
// gets its own instance with the index compiled in.
template <int32_t Index>
void BindMeshFunction(ScriptClass* globalClass) {
  if (globalClass == nullptr) return;
  const MeshFunction& f = kMeshFunctions[Index];
  ScriptVm::BindMethod(globalClass->Scope(), f.hash, f.thunk, f.checker, nullptr);
}
void (*const kMeshBinders[3])(ScriptClass*) = {&BindMeshFunction<0>, &BindMeshFunction<1>, &BindMeshFunction<2>};

using MeshFactory = EditableMesh* (*)(const std::string&, const Float3&, float);

// The position is checked before the factory runs, so a bad one costs no mesh. The factory's count
// is dropped once the object has taken its own, which also frees the mesh when wrapping failed.
void BuildMeshObject(MeshFactory factory, std::string_view what, std::string_view name, const ScriptRef& position,
                     float size, ScriptRef* out) {
  out->Reset();
  Float3 at;
  if (!ReadVectorArgument(position, what, &at)) return;
  EditableMesh* mesh = factory(std::string(name), at, size);
  WrapEditableMesh(mesh, out);
  if (mesh != nullptr) mesh->Release();
}

}  // namespace

// ---------------------------------------------------------------------------

void LoadEditableMeshClass(ScriptClass* c) {
  if (c == nullptr) return;
  c->SetNativePartCallbacks(&ConstructMesh);
  g_meshClass.Assign(c);
}
void ForgetEditableMeshClass() { g_meshClass.Release(); }

void LoadMeshEdgeHitClass(ScriptClass* c) {
  if (c == nullptr) return;
  EdgeHitBox::SetCallbacks(c);
  g_edgeHitClass.Assign(c);
}
void ForgetMeshEdgeHitClass() { g_edgeHitClass.Release(); }

void LoadDocumentObjectClass(ScriptClass* c) {
  if (c == nullptr) return;
  DocumentBox::SetCallbacks(c);
  g_documentClass.Assign(c);
}
void ForgetDocumentObjectClass() { g_documentClass.Release(); }

// Gives a borrowed pointer without adding a count; it is good only while something else keeps the
// mesh. Null comes back for a null or destroyed object, one without a native part, and one whose
// part belongs to another kind of native.
EditableMesh* EditableMeshOf(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  return part != nullptr && part->holder == &kMeshHolder ? static_cast<EditableMesh*>(part->word) : nullptr;
}

MeshEdgeHit* MeshEdgeHitOf(ScriptObject* object) { return EdgeHitBox::Of(ScriptRef(object)); }

// The object takes a count of its own and the caller keeps the one it had. With the class not
// loaded or already gone, or with a null mesh, the reference stays null and no count changes.
void WrapEditableMesh(EditableMesh* mesh, ScriptRef* out) {
  out->Reset();
  auto* meshClass = g_meshClass.GetAs<ScriptClass>();
  ScriptVm* vm = meshClass != nullptr ? meshClass->Vm() : nullptr;
  if (vm == nullptr || mesh == nullptr) return;
  ScriptConstructionRecord record;
  record.initializer = [mesh](ScriptObject* instance, void*) {
    // The count is added before the install because InstallMesh gives it up on refusal. Starting
    // from the caller's 1, it goes to 2 and stays there on success, or returns to 1.
    mesh->AddRef();
    return InstallMesh(instance, mesh);
  };
  vm->CreateObjectWith(vm->ObjectAllocator(), ClassRef::FromClass(meshClass), &record, out);
}

void NewMeshEdgeHitObject(const MeshEdgeHit& hit, ScriptRef* out) {
  // The hit is copied to the heap for the object, so the caller's may be a temporary, as it is in
  // PickEdgeThunk.
  EdgeHitBox::New(g_edgeHitClass, new (std::nothrow) MeshEdgeHit(hit), out);
}

void NewScriptDocumentObject(const DocumentTable& table, ScriptRef* out) {
  DocumentBox::New(g_documentClass, new (std::nothrow) DocumentTable(table), out);
}

const DocumentTable* DocumentObjectOf(ScriptObject* object) { return DocumentBox::Of(ScriptRef(object)); }

void CreateBoxMeshObject(std::string_view name, const ScriptRef& position, float size, ScriptRef* out) {
  BuildMeshObject(&EditableMesh::CreateBox, "CreateBoxMesh", name, position, size, out);
}

void CreateQuadMeshObject(std::string_view name, const ScriptRef& position, float size, ScriptRef* out) {
  BuildMeshObject(&EditableMesh::CreateQuad, "CreateQuadMesh", name, position, size, out);
}

// The answer is that of the drawing step alone. Without an environment nothing is registered, yet
// the descriptor member is still added and the drawing still started.
bool InitEditableMeshModule() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  // 1.
  RegisterLibraryClass(environment, kEditableMeshClass);
  // 2.
  AddDefaultMeshDescriptorMember(GetMeshUiClassDesc());
  // 3.
  RegisterLibraryClass(environment, kMeshEdgeHitClass);
  // 4.
  if (environment != nullptr) {
    // Hash and binder are paired by index here, so the two arrays must keep the same order;
    // otherwise a function would be bound when another one's hash is asked for.
    for (int32_t i = 0; i < 3; ++i) {
      const ScriptEnvironmentHandler binder(kMeshBinders[i]);
      environment->RegisterHash(kMeshFunctions[i].hash, &binder);
    }
  }
  // 5.
  return StartEditableMeshModule();
}

// Drawing stops before the classes are removed, so the draw callback does not run against a
// library that is half taken down.
void ShutdownEditableMeshModule() {
  StopEditableMeshModule();
  UnregisterLibraryClass(kEditableMeshClass);
  UnregisterLibraryClass(kMeshEdgeHitClass);
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    for (const MeshFunction& f : kMeshFunctions) environment->Unregister(f.hash);
  }
}

ScriptBindingTable* GetEditableMeshTable() {
  // The static is filled once, on the first call. Slots 0 to 26 are methods and 27 to 37
  // properties, which makes the 38 of the template argument; an entry added or removed means
  // changing that number and the slots after it.
  static ScriptBindingTableOf<38> table([](ScriptBindingTableOf<38>& t) {
    using M = EditableMesh;
    t.AddMethod(0x996d0f52u, &CloneThunk, sig::kMesh, t.Slot(0));
    t.AddMethod(0x0ff5a625u, &VertexCountThunk, sig::kInt, t.Slot(1));
    t.AddMethod(0x9772752cu, &GetVertexThunk, sig::kVector3Int, t.Slot(2));
    t.AddMethod(0x45cdab7du, &SetVertexThunk, sig::kVoidIntVector3, t.Slot(3));
    t.AddMethod(0x99bf632cu, &PickVertexThunk, sig::kIntPick, t.Slot(4));
    t.AddMethod(0xadc9b0d0u, &PickEdgeThunk, sig::kEdgeHitPick, t.Slot(5));
    t.AddMethod(0xeb11ca51u, &PickTriangleThunk, sig::kIntPickSided, t.Slot(6));
    t.AddMethod(0xf4e3c844u, &SplitEdgeThunk, sig::kIntEdgeHit, t.Slot(7));
    t.AddMethod(0xaf945d45u, &IndexActionThunk<&M::RemoveTriangle>, sig::kVoidInt, t.Slot(8));
    t.AddMethod(0x3dd5b010u, &IndexActionThunk<&M::SelectVertex>, sig::kVoidInt, t.Slot(9));
    t.AddMethod(0xa3871595u, &IndexActionThunk<&M::DeselectVertex>, sig::kVoidInt, t.Slot(10));
    t.AddMethod(0x8b734ccau, &ActionThunk<&M::ClearVertexSelection>, sig::kVoid, t.Slot(11));
    t.AddMethod(0x61d0eb12u, &IndexActionThunk<&M::SelectEdge>, sig::kVoidInt, t.Slot(12));
    t.AddMethod(0x527319d8u, &IndexActionThunk<&M::DeselectEdge>, sig::kVoidInt, t.Slot(13));
    t.AddMethod(0x1f3242cdu, &IndexActionThunk<&M::SelectTriangle>, sig::kVoidInt, t.Slot(14));
    t.AddMethod(0xfafb441du, &IndexActionThunk<&M::DeselectTriangle>, sig::kVoidInt, t.Slot(15));
    t.AddMethod(0xa7868c6bu, &ActionThunk<&M::ClearEdgeSelection>, sig::kVoid, t.Slot(16));
    t.AddMethod(0x59b97da9u, &ActionThunk<&M::ClearTriangleSelection>, sig::kVoid, t.Slot(17));
    // Declared to answer any object, where the list methods below answer
    // an array.
    t.AddMethod(0x41b28996u, &IndexArrayThunk<&M::GetEdgeVertices>, sig::kObjectInt, t.Slot(18));
    t.AddMethod(0x44eb3deeu, &FindEdgeThunk, sig::kIntIntInt, t.Slot(19));
    t.AddMethod(0x85e050a1u, &IndexArrayThunk<&M::GetVertexEdges>, sig::kObjectInt, t.Slot(20));
    t.AddMethod(0xd83ffec4u, &TriangleNormalThunk, sig::kVector3Int, t.Slot(21));
    // The same query as slot 18 under a second hash, here declared to answer an array.
    t.AddMethod(0x1c964ea7u, &IndexArrayThunk<&M::GetEdgeVertices>, sig::kArrayInt, t.Slot(22));
    t.AddMethod(0xbbaa5b15u, &IndexArrayThunk<&M::GetTriangleEdges>, sig::kArrayInt, t.Slot(23));
    t.AddMethod(0x83d07fa2u, &IndexArrayThunk<&M::GetTriangleVertices>, sig::kArrayInt, t.Slot(24));
    t.AddMethod(0xf2437d39u, &SetHighlightThunk, sig::kVoidBoolColour, t.Slot(25));
    t.AddMethod(0xdc2d89d5u, &ToDocumentThunk, sig::kDocument, t.Slot(26));
    constexpr uint32_t kPlain = ScriptPropertyPlainField;
    constexpr ScriptPropertyThunk fill = &ObjectFieldProperty<M, &ResolveMesh, &M::fillColour>;
    constexpr ScriptPropertyThunk edge = &ObjectFieldProperty<M, &ResolveMesh, &M::edgeColour>;
    constexpr ScriptPropertyThunk floatValue = &FloatFieldProperty<M, &ResolveMesh, &M::floatProperty>;
    // The width sizes the selected edges' bands in the draw: it takes finite
    // numbers only.
    constexpr ScriptPropertyThunk width = &FiniteFloatFieldProperty<M, &ResolveMesh, &M::selectedEdgeWidth>;
    constexpr ScriptPropertyThunk pass = &BoolFieldProperty<M, &ResolveMesh, &M::passFlag>;
    constexpr ScriptPropertyThunk filtered = &BoolFieldProperty<M, &ResolveMesh, &M::drawWhenFiltered>;
    constexpr ScriptPropertyThunk bounds = &BoolFieldProperty<M, &ResolveMesh, &M::drawBounds>;
    constexpr ScriptPropertyThunk padding = &ObjectFieldProperty<M, &ResolveMesh, &M::boundsPadding>;
    constexpr ScriptPropertyThunk intValue = &IntFieldProperty<M, &ResolveMesh, &M::intProperty>;
    // Each property passes one thunk as both getter and setter. The nine up to slot 35 work
    // directly on a field of the mesh and are marked as plain fields.
    t.AddProperty(0xf47ec1b2u, fill, fill, kPlain, t.Slot(27));
    t.AddProperty(0x87950be4u, edge, edge, kPlain, t.Slot(28));
    t.AddProperty(0x03da0b5du, floatValue, floatValue, kPlain, t.Slot(29));
    t.AddProperty(0x47281b4au, width, width, kPlain, t.Slot(30));
    t.AddProperty(0xd00831fbu, pass, pass, kPlain, t.Slot(31));
    t.AddProperty(0x30cd8094u, filtered, filtered, kPlain, t.Slot(32));
    t.AddProperty(0xb2beedb1u, bounds, bounds, kPlain, t.Slot(33));
    t.AddProperty(0x32d85379u, padding, padding, kPlain, t.Slot(34));
    t.AddProperty(0x04c33ba0u, intValue, intValue, kPlain, t.Slot(35));
    // Name and entity go through mesh functions instead of a bare field, hence the different flag.
    t.AddProperty(0xc3634219u, &NameProperty, &NameProperty, ScriptPropertyNativeAccessors, t.Slot(36));
    t.AddProperty(0x9a5e2683u, &EntityProperty, &EntityProperty, ScriptPropertyNativeAccessors, t.Slot(37));
  });
  return &table;
}

ScriptBindingTable* GetMeshEdgeHitTable() {
  // Two methods and three properties fill the five slots. The properties can be written, so a
  // script may change a hit before passing it to a split, and thunks that use a hit cannot assume
  // it is still as the pick left it.
  static ScriptBindingTableOf<5> table([](ScriptBindingTableOf<5>& t) {
    using H = MeshEdgeHit;
    t.AddMethod(0x52ddb65fu, &EdgeHitValidThunk, sig::kBool, t.Slot(0));
    t.AddMethod(0x69550509u, &EdgeHitPositionThunk, sig::kVector3, t.Slot(1));
    constexpr ScriptPropertyThunk mesh = &ObjectFieldProperty<H, &ResolveEdgeHit, &H::mesh>;
    constexpr ScriptPropertyThunk edge = &IntFieldProperty<H, &ResolveEdgeHit, &H::edge>;
    // A split places its vertex at the fraction along the edge: a fraction
    // that is not finite would put a vertex at no place.
    constexpr ScriptPropertyThunk t_ = &FiniteFloatFieldProperty<H, &ResolveEdgeHit, &H::t>;
    t.AddProperty(0x433944d4u, mesh, mesh, ScriptPropertyPlainField, t.Slot(2));
    t.AddProperty(0x79d62cbcu, edge, edge, ScriptPropertyPlainField, t.Slot(3));
    t.AddProperty(0x09f9c688u, t_, t_, ScriptPropertyPlainField, t.Slot(4));
  });
  return &table;
}

}  // namespace script
