// The entity operations behind the entity reference class's members: boxed
// results, writes into boxed arguments, and moves, parents and local
// matrices taken from boxed matrices.
#include "core/entity/attachment_script.h"
#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/objects/script/part_script.h"
#include "script/binding/thunk.h"
#include "engine/script/values/script_object.h"
#include "script/values/script_vector.h"

namespace engine {

namespace {

constexpr const char* kInvalidArgument = "entity: invalid object argument";
constexpr const char* kNotFinite = "entity: a matrix that is not finite";

// A script's matrix with an entry that is not a number or infinite would
// reach the world matrix, every child composed from it and every component
// told of the move: refused with the module's error.
const Matrix4* FiniteMatrixOrReport(const Matrix4* matrix) {
  if (matrix == nullptr || IsFiniteMatrix(*matrix)) return matrix;
  RaiseScriptError(nullptr, kNotFinite);
  return nullptr;
}

Float3 Row(const Matrix4& m, int32_t row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

// The write into a boxed value, or the module's report when it is not one.
template <class Write>
bool WriteOrReport(const ScriptRef& target, Write write) {
  if (write(target)) return true;
  RaiseScriptError(nullptr, kInvalidArgument);
  return false;
}

bool WriteVector(const ScriptRef& target, const Float3& value) {
  return WriteOrReport(target, [&value](const ScriptRef& ref) { return WriteScriptVector3(ref, value); });
}

}  // namespace

Float3 Entity::WorldOrientation() const {
  return Quaternion::ToEulerAngles(Quaternion::FromMatrix(world_matrix_));
}

Float3 Entity::WorldScale() const { return world_matrix_.GetScale(); }

void Entity::NewWorldOrientationVector(ScriptRef* out) const { NewScriptVector3(WorldOrientation(), out); }
void Entity::NewWorldOrientation(ScriptRef* out) const { NewScriptOrientation(WorldOrientation(), out); }
void Entity::NewLocalMatrixObject(ScriptRef* out) const { CreateMatrixScriptObject(out, &local_); }
void Entity::NewWorldMatrixObject(ScriptRef* out) const { CreateMatrixScriptObject(out, &world_matrix_); }
void Entity::NewWorldPositionVector(ScriptRef* out) const { NewScriptVector3(world_matrix_.GetTranslation(), out); }
void Entity::NewWorldAxisVector(int32_t axis, ScriptRef* out) const {
  NewScriptVector3(Row(world_matrix_, axis < 0 || axis > 2 ? 0 : axis), out);
}
void Entity::NewWorldScaleVector(ScriptRef* out) const { NewScriptVector3(WorldScale(), out); }

bool Entity::WritePosition(const ScriptRef& vector) const {
  return WriteVector(vector, world_matrix_.GetTranslation());
}
bool Entity::WriteAxisX(const ScriptRef& vector) const { return WriteVector(vector, Row(world_matrix_, 0)); }
bool Entity::WriteAxisY(const ScriptRef& vector) const { return WriteVector(vector, Row(world_matrix_, 1)); }
bool Entity::WriteAxisZ(const ScriptRef& vector) const { return WriteVector(vector, Row(world_matrix_, 2)); }
bool Entity::WriteScale(const ScriptRef& vector) const { return WriteVector(vector, WorldScale()); }
bool Entity::WriteOrientationVector(const ScriptRef& vector) const { return WriteVector(vector, WorldOrientation()); }
bool Entity::WriteOrientation(const ScriptRef& orientation) const {
  const Float3 angles = WorldOrientation();
  return WriteOrReport(orientation, [&angles](const ScriptRef& ref) { return WriteScriptOrientation(ref, angles); });
}

bool Entity::MoveToFromScript(const ScriptRef& matrix) {
  const Matrix4* world = GetBoxedMatrix(&matrix);
  if (world == nullptr) {
    RaiseScriptError(nullptr, kInvalidArgument);
    return false;
  }
  if (FiniteMatrixOrReport(world) == nullptr) return false;
  const Matrix4 copy = *world;  // the move may run script code that frees the box
  MoveTo(copy, 1);
  return true;
}

void Entity::SetParentFromScript(const ScriptRef& parent, const ScriptRef& local) {
  if (Entity* target = ResolveEntityScriptRef(&parent)) {
    AttachToEntity(target);
  } else {
    ClearParentAttachment();
  }
  if (GetBoxedMatrix(&local) != nullptr) SetLocalFromScript(local, false);
}

void Entity::AttachToNodeObject(const ScriptRef& attachment, bool snap) {
  if (TransformAttachment* source = ResolveNodeAttachmentObject(&attachment)) {
    Attach(source, snap);
  } else {
    ClearParentAttachment();
  }
}

void Entity::SetLocalFromScript(const ScriptRef& local, bool externallyDriven) {
  const Matrix4* matrix = GetBoxedMatrix(&local);
  if (matrix != nullptr && FiniteMatrixOrReport(matrix) == nullptr) return;
  local_ = matrix != nullptr ? *matrix : Matrix4::Identity();
  SetBitTo(ExternallyDriven, externallyDriven);
}

}  // namespace engine
