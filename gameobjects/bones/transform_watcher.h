#pragma once
// The transform watcher behind its script class: it watches the parent
// attachment of an entity and tells how far the attachment moved and
// turned since the moment it was attached (or, attached with reset, since
// the identity). Attaching to a null, destroyed or unbound object, or to an
// entity without a parent attachment, clears the attachment; without one,
// and while the attachment reports itself invalid, both measures are taken
// against the rest state itself (zero changes).
//
// Script thread only; the count is atomic.
#include <cstdint>

#include "core/entity/transform_attachment.h"
#include "engine/math.h"
#include "engine/weak_ref.h"

namespace engine {

class ScriptRef;

// The three angles (radians) of a rotation built as FromAngles builds it:
// about x, then y, then z.
Float3 MatrixAngles(const Matrix4& m);

class TransformWatcher {
 public:
  TransformWatcher() = default;
  TransformWatcher(const TransformWatcher&) = delete;
  TransformWatcher& operator=(const TransformWatcher&) = delete;

  void AddRef() { AtomicIncrement(&refCount); }
  static void Release(TransformWatcher* watcher);
  static TransformWatcher* Create();

  // `object` is an entity's script object (the entity reference class).
  void Attach(const ScriptRef* object, bool reset);
  // The attachment's world matrix, or the rest matrix without a valid one.
  void GetWorldMatrix(Matrix4* out) const;
  Float3 TranslationDelta() const;
  Float3 RotationDelta() const;
  // The same as new vector objects.
  void GetTranslationDelta(ScriptRef* out) const;
  void GetRotationDelta(ScriptRef* out) const;

  int32_t refCount = 1;
  AttachmentRef attachment;
  Matrix4 restMatrix;
  Float3 restAngles{0.0f, 0.0f, 0.0f};
};

}  // namespace engine
