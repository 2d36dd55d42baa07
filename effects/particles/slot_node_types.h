#pragma once
// Four upload slot holder kinds are stored in node-tree documents as plain
// values, each through its own node type: the document carries the member
// but never a slot (a stored copy holds none).
#include "effects/particles/upload_tables.h"
#include "engine/document/document_node.h"

namespace engine {

// The node types of CurveSlot, RowSlotA, RowSlotB and InstanceSlot, made in
// that order at start-up (each takes the next handler id and is registered
// at its kind when that kind is free). The emitter records write their slots
// of these kinds into node trees as values of them.
const DocumentNodeType* CurveSlotNodeType();
const DocumentNodeType* RowSlotANodeType();
const DocumentNodeType* RowSlotBNodeType();
const DocumentNodeType* InstanceSlotNodeType();

// Stores a copy of the holder in `node` (its old content destroyed first).
void SetUploadSlot(const CurveSlot& holder, DocumentNode& node);
void SetUploadSlot(const RowSlotA& holder, DocumentNode& node);
void SetUploadSlot(const RowSlotB& holder, DocumentNode& node);
void SetUploadSlot(const InstanceSlot& holder, DocumentNode& node);

}  // namespace engine
