#pragma once
// The session's table of replicated objects that can serve as parents: it
// turns an entity's parent attachment into the 8-bit index a transform
// message carries, and an index back into an attachment.
#include <cstdint>

namespace engine {

class TransformAttachment;

// Carried when an entity has no parent the session knows; never a valid
// table index.
inline constexpr uint8_t kNoParentIndex = 255;

class ReplicatedParentTable {
 public:
  virtual ~ReplicatedParentTable() = default;
  // The index of the entry whose object's attachment is the given one, or
  // kNoParentIndex.
  virtual uint8_t IndexOf(const TransformAttachment* attachment) const = 0;
  // The attachment of an index, null for kNoParentIndex or an unknown index.
  virtual TransformAttachment* AttachmentAt(uint8_t index) const = 0;
};

}  // namespace engine
