#pragma once
// Which body of the scene's query world stands for an object: a body's
// owner link names a script object, and through that script object's
// transform holder the scene object it belongs to. Scripts that sweep an
// object and cameras that look past the object they follow ask here. The
// physics module hands both questions to their askers at its start-up and
// takes them back at its shutdown.
namespace engine {

class CompositeObject;
class ScriptObject;
class TransformAttachment;
namespace phx {
class Body;
class World;
}  // namespace phx

// The first body of the world (in its order) whose owner is `owner`; else
// the first whose owner leads to the same scene object as `owner` does.
// Null for a null owner and when no body answers.
phx::Body* FindBodyOfScriptObject(const phx::World& world, ScriptObject* owner);
// The first body whose owner leads to `object`; null for a null object.
phx::Body* FindBodyOfSceneObject(const phx::World& world, const CompositeObject* object);

// The same over the scene's query world (null without one).
phx::Body* SceneBodyOfScriptObject(ScriptObject* owner);
// The body of the object an attachment follows (its target object).
const phx::Body* SceneBodyOfAttachmentTarget(TransformAttachment* target);

// The collider of the entity an orbit camera follows, which its probe
// ignores (views/orbit_camera.cpp asks here): the body of the attachment's
// target object while the sources are installed, else null.
using OrbitColliderSource = const phx::Body* (*)(TransformAttachment* target);
void SetOrbitColliderSource(OrbitColliderSource source);
OrbitColliderSource GetOrbitColliderSource();

void InstallObjectBodySources();
void RemoveObjectBodySources();

}  // namespace engine
