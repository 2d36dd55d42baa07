#include "gameobjects/bones/transform_watcher.h"

#include <cmath>
#include <new>

#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "engine/script/values/script_object.h"
#include "script/values/script_vector.h"

namespace engine {

Float3 MatrixAngles(const Matrix4& m) {
  // Row 0 is (cy cz, cy sz, -sy); rows 1 and 2 end in sx cy and cx cy.
  const float sy = std::fmax(-1.0f, std::fmin(1.0f, -m.m[0][2]));
  return {std::atan2(m.m[1][2], m.m[2][2]), std::asin(sy), std::atan2(m.m[0][1], m.m[0][0])};
}

void TransformWatcher::Release(TransformWatcher* watcher) {
  if (watcher != nullptr && AtomicDecrement(&watcher->refCount) < 1) delete watcher;
}

TransformWatcher* TransformWatcher::Create() { return new (std::nothrow) TransformWatcher(); }

void TransformWatcher::Attach(const ScriptRef* object, bool reset) {
  Entity* entity = ResolveEntityScriptRef(object);
  attachment.Assign(entity != nullptr ? entity->GetParentAttachment() : nullptr);
  if (reset) {
    restMatrix = Matrix4::Identity();
    restAngles = {0.0f, 0.0f, 0.0f};
    return;
  }
  GetWorldMatrix(&restMatrix);
  restAngles = MatrixAngles(restMatrix);
}

void TransformWatcher::GetWorldMatrix(Matrix4* out) const {
  // An attachment that follows a model's node evaluates to the node's world
  // matrix, which holds the model's placement already: combining it with
  // the model's world matrix once more would count the placement twice.
  const TransformAttachment* source = attachment.Get();
  if (source == nullptr || !source->Evaluate(out)) *out = restMatrix;
}

Float3 TransformWatcher::TranslationDelta() const {
  Matrix4 current;
  GetWorldMatrix(&current);
  return current.GetTranslation() - restMatrix.GetTranslation();
}

Float3 TransformWatcher::RotationDelta() const {
  Matrix4 current;
  GetWorldMatrix(&current);
  return MatrixAngles(current) - restAngles;
}

void TransformWatcher::GetTranslationDelta(ScriptRef* out) const { NewScriptVector3(TranslationDelta(), out); }
void TransformWatcher::GetRotationDelta(ScriptRef* out) const { NewScriptVector3(RotationDelta(), out); }

}  // namespace engine
