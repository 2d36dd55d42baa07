#pragma once
// Node attachment objects: script objects of the node attachment class
// (NameHash 0x8c68a61d) whose native part holds one count of a
// TransformAttachment, so scripts can hand a transform source to the
// entity operations that attach to it.
#include <cstdint>

#include "core/entity/transform_attachment.h"

namespace engine {

class ClassRef;
class ScriptObject;
class ScriptRef;
class TransformLink;

namespace platform {
class ScriptObjectAllocator;
class ScriptVm;
}  // namespace platform

inline constexpr uint32_t NodeAttachmentClassHash = 0x8c68a61du;

// The class slot of the node attachment class (empty while none is
// registered).
WeakRef& NodeAttachmentClassSlot();

// Fills a new object's native part with a transform link holding a count of
// `attachment` (null allowed). False when the object has no room for a part
// or memory runs out.
bool InitNodeAttachmentPart(ScriptObject* object, TransformAttachment* attachment);
// The transform link of a live node attachment object, or null.
TransformLink* ResolveTransformLinkObject(ScriptObject* object);
// The attachment held by a transform-link object (null for another object
// or a link attached to nothing): what other modules read links through.
TransformAttachment* TransformLinkAttachmentOf(ScriptObject* link);
// The attachment of a node attachment object; null for a null, destroyed
// or foreign object and for one that holds none.
TransformAttachment* ResolveNodeAttachmentObject(const ScriptRef* ref);
// Replaces the attachment of a node attachment object (a count of the new
// one is taken, the old one released). False for a null, destroyed or
// foreign object.
bool SetNodeAttachment(ScriptObject* object, TransformAttachment* attachment);
// A new node attachment object for `attachment` in the process-wide
// environment; false (out null) without the class, a VM or an attachment.
bool NewNodeAttachmentObject(TransformAttachment* attachment, ScriptRef* out);
// The same for a new fixed attachment at `m` (the object holds its count).
bool NewFixedNodeAttachmentObject(const Matrix4& m, ScriptRef* out);
// The same holding no attachment yet (a node value about to be filled).
bool NewEmptyNodeAttachmentObject(ScriptRef* out);
// A new node attachment object for `attachment` (null allowed) in a class
// the caller names, by that class's VM or by a given VM with its object
// allocator. False (out null) for no class, one whose native part has no
// room for a link, or no VM.
bool NewNodeAttachmentObjectInClass(const ClassRef& scriptClass, TransformAttachment* attachment, ScriptRef* out);
bool NewNodeAttachmentObjectWith(platform::ScriptVm* vm, platform::ScriptObjectAllocator* allocator,
                                 const ClassRef& scriptClass, TransformAttachment* attachment, ScriptRef* out);

}  // namespace engine
