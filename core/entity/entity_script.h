#pragma once
// Entities as scripts see them: objects of the entity reference class whose
// native part holds a weak reference to the entity, so a script object
// never keeps its entity alive and reads it as gone once it is torn down.
//
// The class itself is registered by the entity module's script bindings,
// which store it in EntityRefClassSlot and give it the native part's size
// and alignment below.
#include <cstddef>

#include "engine/weak_ref.h"

namespace engine {

class Entity;
class TransformAttachment;
class ScriptObject;
class ScriptRef;
struct ScriptNativePart;

// The class slot of the entity reference class (a weak reference to the
// registered ScriptClass; empty while no class is registered).
WeakRef& EntityRefClassSlot();

// The native part: the holder table of entity references, then the
// WeakRef itself in the part's second word.
size_t EntityRefNativeSize();
size_t EntityRefNativeAlignment();
// Fills a new object's native part with a weak reference to `entity` and
// marks the object as having one. False when the object has no room.
bool InitEntityRefNativePart(ScriptObject* object, void* nativePart, Entity* entity);

// The entity behind a reference: null for a null, destroyed or foreign
// object (one whose native part is not an entity reference) and for an
// entity that is gone.
Entity* ResolveEntityScriptRef(const ScriptRef* ref);
Entity* ResolveEntityObject(ScriptObject* object);
// The parent attachment of the entity behind a reference when it exists and
// its validity test passes, else null.
TransformAttachment* ResolveEntityParentAttachment(const ScriptRef* ref);

// A new entity reference object for `entity` in the process-wide script
// environment. `out` is null for a null entity, without an environment or
// without the registered class; true when an object was made.
bool NewEntityScriptObject(Entity* entity, ScriptRef* out);

}  // namespace engine
