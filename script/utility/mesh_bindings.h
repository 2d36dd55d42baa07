#pragma once
// The script side of editable meshes: the mesh and edge-hit classes (a mesh
// object's native part holds one count on its mesh), their tables, the
// builder and draw-mode functions, the document object a mesh is written
// into, and the module start-up and shutdown the library start-up calls.
#include <cstdint>

#include "engine/document/document_node.h"
#include "engine/script/values/script_object.h"
#include "script/utility/editable_mesh.h"

namespace engine {
class ScriptClass;
class ScriptEnvironment;
}  // namespace engine

namespace script {

inline constexpr uint32_t kEditableMeshClassHash = 0x2a6e0abau;
inline constexpr uint32_t kMeshEdgeHitClassHash = 0x83e49035u;
inline constexpr uint32_t kCreateBoxMeshHash = 0x21137bb1u;
inline constexpr uint32_t kCreateQuadMeshHash = 0x2f306156u;
inline constexpr uint32_t kSetMeshDrawModeHash = 0xc432fb00u;

// Class handlers 0x2a6e0aba and 0x83e49035, the MeshDescriptor type of the
// UI class descriptor (nothing while no getter is installed, see
// mesh_descriptor.h), the three hashed handlers and the draw hook. Always
// true.
bool InitEditableMeshModule();
// Removes the two classes and forgets them; the hashed handlers, the member
// and the draw hook stay.
void ShutdownEditableMeshModule();

// The loaders of the two classes (native-part callables, the class kept).
void LoadEditableMeshClass(engine::ScriptClass* meshClass);
void ForgetEditableMeshClass();
void LoadMeshEdgeHitClass(engine::ScriptClass* edgeHitClass);
void ForgetMeshEdgeHitClass();

// The mesh of a live mesh object, the hit of a live edge-hit object; null
// otherwise.
EditableMesh* EditableMeshOf(engine::ScriptObject* object);
MeshEdgeHit* MeshEdgeHitOf(engine::ScriptObject* object);
// A new mesh object bound to `mesh` (its holder takes a count); null out
// without the class.
void WrapEditableMesh(EditableMesh* mesh, engine::ScriptRef* out);
// A new edge-hit object holding a copy of `hit`.
void NewMeshEdgeHitObject(const MeshEdgeHit& hit, engine::ScriptRef* out);

// The builders as scripts call them: a new mesh object, or null (and an
// argument error) for a null or destroyed position.
void CreateBoxMeshObject(std::string_view name, const engine::ScriptRef& position, float size,
                         engine::ScriptRef* out);
void CreateQuadMeshObject(std::string_view name, const engine::ScriptRef& position, float size,
                          engine::ScriptRef* out);

// The document class mesh documents are wrapped in (registered elsewhere):
// its loader and the wrapper.
void LoadDocumentObjectClass(engine::ScriptClass* documentClass);
void ForgetDocumentObjectClass();
void NewScriptDocumentObject(const engine::DocumentTable& table, engine::ScriptRef* out);
const engine::DocumentTable* DocumentObjectOf(engine::ScriptObject* object);

}  // namespace script
