#pragma once
// The model collision feature (on with ModelCollisionListsEnabled): three
// lists of model nodes whose physics the module cleans up once per frame,
// the flags that say which lists need it, and the queue of objects scripts
// hand in for removal. Main thread only (the object model's callbacks, the
// frame update, the scene end and the script functions).
#include <cstdint>

#include <vector>

#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "physics/collision_layer_rebuild.h"

namespace engine {

class ModelInstance;
class ModelObject;
class ScriptEnvironment;
class ScriptObject;

// What the classification of a changed physics object reads: its own flag
// byte, the flag word of its descriptor and whether its physics sits in the
// secondary world.
struct ChangedBodyInfo {
  uint8_t objectFlags = 0;
  uint32_t descriptorFlags = 0;
  bool inSecondaryWorld = false;
};

inline constexpr uint32_t QueueForRemovalFunction = 0x79a76060;
inline constexpr uint32_t MarkForRemovalFunction = 0x0ba6b98e;

// An object registered for collision layer 3 (the removal queue's entry):
// its value says whether its record gets a body, `marked` that it was
// taken back; the slot holds what the last rebuild made for it.
struct CollisionItem {
  int32_t value = 0;
  ScriptRef object;
  bool marked = false;
  CollisionSlot slot{};
};

struct ModelCollisionLists {
  // The cleanup list a changed object belongs to (its flag is set): none
  // (-1) while its flag 1 is set, its flag 8 clear or its descriptor has a
  // bit of 0x8001; else 1 in the secondary world, 2 for descriptor flag 8,
  // else 0.
  static int32_t ClassifyChangedBody(const ChangedBodyInfo& info);
  // The object model's per-object callback: a moved model's info comes from
  // the reader, by default its model instance's (the instance's flag byte,
  // its physics list's flags, the special-model test).
  static void ClassifyChangedModel(ModelObject* model);
  using InfoReader = bool (*)(ModelObject* model, ChangedBodyInfo* out);
  static void SetInfoReader(InfoReader reader);

  // Adds a model with physics (its list prepared; none for a model marked
  // without physics) to its cleanup list: 1 for a special model, else 2 when
  // its physics list has the select bit, else 0; once per list. The model is
  // marked registered either way.
  static void RegisterModelBodies(ModelInstance* model);
  using SpecialModelTest = bool (*)(ModelInstance* model);
  static void SetSpecialModelTest(SpecialModelTest test);
  static int32_t ModelBodyCount(int32_t list);
  // The model of an entry (null once it is gone).
  static ModelInstance* ModelBodyAt(int32_t list, int32_t index);

  // Once per frame: each flagged cleanup list is processed and its flag
  // cleared: with a physics world by the collision layer rebuild (the
  // list's layer, layer 3 for the queue); without one a pending removal
  // queue only drops its superseded (marked) entries.
  static void RunDeferredCleanup();
  // The lists and the queue as the layer rebuild walks them.
  // An engine array of WeakRef.
  static EngineArray& ModelList(int32_t list);
  // Whether a list holds a reference to the model (dead ones never match a
  // live model).
  static bool IsModelListed(const EngineArray& models, const void* model);
  // Moves the reference in at the end; false when the list cannot grow.
  static bool AppendWeakRef(EngineArray& models, WeakRef&& ref);
  static std::vector<CollisionItem>& Items();
  static void SetCleanupPending(int32_t list, bool pending);
  static void SetRemovalPending(bool pending);
  // What the deferred cleanup takes next: every list's cleanup and the
  // removal queue, or the removal queue alone.
  static void MarkAllCleanupPending();
  static void MarkRemovalPending();
  // The scene end: the three model lists and the removal queue are emptied.
  static void ClearModelCollisionLists();

  // The script functions: marks the queued entry of the same native object;
  // the queue then takes a new entry of the object (one with a native part)
  // with the value.
  static void MarkForRemoval(ScriptObject* object);
  static void QueueForRemoval(ScriptObject* object, int32_t value);
  static bool RegisterScriptFunctions(ScriptEnvironment* environment);
  static void UnregisterScriptFunctions(ScriptEnvironment* environment);

  static bool CleanupPending(int32_t list);
  static bool RemovalPending();
  static int32_t RemovalCount();
  static int32_t ProcessedCount(int32_t list);
  // The value and marked state of a queued entry.
  static int32_t RemovalValue(int32_t index);
  static bool RemovalMarked(int32_t index);
  // Everything back to empty (also the counts).
  static void Reset();
};

}  // namespace engine
