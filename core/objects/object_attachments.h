#pragma once
// Transform sources that follow objects of the object model: the object
// itself (its model object part's transform, else its first transform
// holder's) or a named node of its model. Objects are found by name in the
// scene's object table, which objects join when they are placed and leave
// before they go.
#include <cstdint>
#include <string_view>

#include "core/entity/transform_attachment.h"
#include "engine/string.h"

namespace engine {

namespace phx {
struct RayHit;
struct SceneNode;
class QueryWorld;
}  // namespace phx

class CompositeObject;
class ScriptObject;
class TransformHolder;

// The scene's objects by name; one object per name (a second one with the
// same name replaces the first). Main thread.
bool RegisterSceneObject(CompositeObject* object);
void UnregisterSceneObject(CompositeObject* object);
CompositeObject* FindSceneObject(std::string_view name);
// Told, in the order added, when an object leaves the scene's table (it is
// about to go). Main thread.
using SceneObjectGoneHandler = void (*)(CompositeObject* object);
void AddSceneObjectDestroyedHandler(SceneObjectGoneHandler handler);
// The first entry of that handler; false when there was none.
bool RemoveSceneObjectDestroyedHandler(SceneObjectGoneHandler handler);
int32_t SceneObjectDestroyedHandlerCount();

// The transform source of an object: its transform holder part, or null.
TransformHolder* ObjectTransformHolder(const CompositeObject* object);

// An attachment that follows `object` (weakly: it stops answering once the
// object is gone), or the node of that name of the object's model when
// `node` is not empty. One count for the caller; null for a null object or
// when memory runs out.
TransformAttachment* NewObjectAttachment(CompositeObject* object, std::string_view node);
// The same kind following nothing (a node received without its target); one
// count for the caller, null when memory runs out.
TransformAttachment* NewTargetlessObjectAttachment();
// NewObjectAttachment for an existing node only: null when the object has
// no model or the model no node of that name.
TransformAttachment* CreateNodeAttachment(CompositeObject* object, std::string_view node);
// Runs the creators of the object type's create-attachment list in order,
// each offered `candidate` (its count is taken: released on every path);
// the result of the last creator that made or took one, or null (also for
// an object without handlers).
TransformAttachment* RunNodeAttachmentCreators(CompositeObject* object, const EngineString& nodeName,
                                               TransformAttachment* candidate);
// The attachment of the node a physics body stands for (its tree's name for
// the node's index, else its own name; a null node names the object
// itself): the creators of the object's type, else CreateNodeAttachment.
TransformAttachment* CreateNodeAttachmentForNode(CompositeObject* object, const phx::SceneNode* node);
// "object\node", or "object/node" when there is no backslash (the object
// name keeps a forward slash before a backslash); without a separator the
// whole text names the object and the node name is empty.
void SplitNodePath(std::string_view path, std::string_view* objectName, std::string_view* nodeName);
// The object of the path's name, then the creators of its type, else
// CreateNodeAttachment. Null when no object has that name or its model no
// node of the named one.
TransformAttachment* CreateAttachmentFromPath(std::string_view path);
// Follows `object` through an uncounted pointer (the caller keeps the object
// alive while the attachment is used): its base is the object's transform,
// its target object the object. Valid while the pointer is set and the
// object has a transform source.
TransformAttachment* NewObjectFollowAttachment(CompositeObject* object);
// The scene object behind a live script object (through its transform
// holder, else through the resolver a world sets for the objects whose
// model it keeps apart from them), or null.
CompositeObject* SceneObjectOfScriptObject(ScriptObject* object);
using SceneObjectResolver = CompositeObject* (*)(ScriptObject* object);
void SetSceneObjectResolver(SceneObjectResolver resolver);
// An attachment at a ray hit (one count for the caller): on a scene object's
// body it follows the hit node (null when the node cannot be evaluated) with
// a pre-offset that puts it on the hit frame now; a static hit gives a fixed
// frame. The frame faces along the normal, or up (logged) without one. Null
// without a hit.
TransformAttachment* NewAttachmentFromRayHit(const phx::RayHit& hit);
// Casts down from the evaluated position over the ground probe length; on a
// hit the pre-offset becomes the translation onto it (replacing the old
// one). Nothing for an invalid attachment, no world or no hit.
void SnapToGround(TransformAttachment* attachment, const phx::QueryWorld* world);
// An attachment that follows the volume manager's source of that id (the
// tracking list's ids); it answers while the source exists.
TransformAttachment* NewIdAttachment(int32_t id);

}  // namespace engine
