#pragma once
// What the map benchmarks' markers stand on: a fixed attachment, link objects
// that carry their attachment in their native part, and the class callables
// a marker class needs on the movie runtime stand-in.
#include <cstddef>

#include "core/entity/transform_attachment.h"
#include "platform/scriptvm/script_vm.h"

namespace engine::bench {

class BenchAttachment : public TransformAttachment {
 public:
  bool Update(Matrix4* out) const override {
    *out = matrix;
    return true;
  }
  Matrix4 matrix;
};

// Link objects carry their attachment in their native part.
inline void DropLink(ScriptNativePart*) {}
inline constexpr ScriptHolderTable LinkHolder = {&DropLink};

inline TransformAttachment* LinkOf(ScriptObject* link) {
  ScriptNativePart* part = link->NativePart();
  return part != nullptr && part->holder == &LinkHolder ? static_cast<TransformAttachment*>(part->word) : nullptr;
}

inline size_t PartSize() { return sizeof(ScriptNativePart); }
inline size_t PartAlignment() { return alignof(ScriptNativePart); }
inline bool NoConstruct(ScriptClass*, void*, ScriptObject*) { return false; }

inline bool HeadingOf(ScriptObject*, Matrix4* out) {
  *out = Matrix4();
  return true;
}

}  // namespace engine::bench
