#pragma once
// Composite scene objects and their parts.
//
// A CompositeObject is made of typed parts, each created from a part
// descriptor that content data names by type. Every part derives from
// RefHolderBase: it holds its descriptor (counted), its own weak-reference
// block, its script object and its owner. The object's descriptor
// (ObjectDescriptor) holds the part list and the PartLayout that maps each
// of the 384 type indices to the index of the part of that type (or of a
// type derived from it), so that any module finds an object's part of a
// type with two loads and one comparison, without a lock.
//
// Threads: objects, parts and script objects are made, changed and
// destroyed on the script thread; descriptor and weak-block counts are
// atomic, so descriptors and weak references may be shared with workers.
// Lookups only read; the layout and the parts array must not change while
// another thread looks up.
#include <cstdint>
#include <new>

#include "core/jobs/frame_scheduler.h"
#include "core/objects/ref_ptr_holder.h"
#include "core/reflection/class_desc.h"
#include "core/reflection/descriptor.h"
#include "core/reflection/type_key.h"
#include "engine/weak_ref.h"
#include "engine/array.h"
#include "engine/string.h"
#include "engine/script/values/script_object.h"

namespace engine {

class CompositeObject;
class MessageHandlerTable;
class ModelInstance;

// A descriptor reference: counted, atomic; the release that leaves the count
// below 1 deletes the descriptor. Passed by value, it belongs to the callee.
using DescriptorRef = CountedRef;

// One entry of an object descriptor's part list.
struct PartEntry {
  uintptr_t ownerWord = 0;  // for the list's owner
  DescriptorRef descriptor;  // a DescriptorBase of a declared part type
};

// The part list of an object descriptor and its map from type index to
// part index. A new layout has no entries and every map slot reserved.
struct PartLayout {
  static constexpr int32_t TypeSlots = TypeKey::MaxTypes;  // 384
  static constexpr uint16_t NoPart = 0xffff;
  static constexpr uint32_t EntryWord = ElementWordOf<PartEntry>();

  EngineArray partEntries;  // PartEntry
  // Held in place, so that a lookup reads the entry straight from the
  // layout.
  uint16_t partIndexByType[TypeSlots];

  PartLayout();
  ~PartLayout();
  PartLayout(const PartLayout&) = delete;
  PartLayout& operator=(const PartLayout&) = delete;

  int32_t EntryCount() const { return partEntries.count; }
  PartEntry& EntryAt(int32_t index) const { return ArrayAt<PartEntry>(partEntries, index); }
  // The part index for a type index; NoPart for an unmapped type or an
  // index outside 0..383.
  uint16_t PartIndexFor(int32_t typeIndex) const {
    if (static_cast<uint32_t>(typeIndex) >= static_cast<uint32_t>(TypeSlots)) return NoPart;
    return partIndexByType[typeIndex];
  }

  // Appends an entry for a part descriptor (a count of its own) and maps the
  // type indices of its type's key (its own and its bases') that no earlier
  // part maps. False when memory runs out or the list is full.
  bool AddPart(DescriptorBase* descriptor);
  // Empties the list and resets the map.
  void Clear();
};

// The descriptor of composite objects: every object made from it shares its
// layout.
class ObjectDescriptor : public DescriptorBase {
 public:
  ObjectDescriptor() = default;
  ~ObjectDescriptor() override = default;

  PartLayout layout;
};

// The list of parts being built for an owner.
struct PartList {
  static constexpr uint32_t PartWord = 0x8000008u;  // RefHolderBase*, alignment 8

  CompositeObject* owner = nullptr;
  EngineArray parts;  // RefHolderBase*
};

// Root of the part classes: the counted descriptor.
using RefPtrHolder = BasicRefPtrHolder<DescriptorRef>;

// The base of every object part, also of other subsystems' part classes.
class RefHolderBase : public RefPtrHolder {
 public:
  RefHolderBase() noexcept = default;
  // Releases the script object, clears the weak block's target (every
  // WeakRef to the part reads null from then on) and drops the part's share
  // of it, then releases the descriptor.
  ~RefHolderBase() override;

  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;

  // Applies a descriptor's settings (the reference belongs to the callee).
  // The base keeps it in `descriptor`.
  virtual void ApplyDescriptor(DescriptorRef descriptor);
  // Replaces the part's descriptor: notifies the script side, then applies
  // a counted copy. Classes with extra state override it and call the base
  // first.
  virtual void SetDescriptor(DescriptorRef descriptor);
  // The two object events the entity module dispatches to a part of its
  // type: one with the event's argument, one with the owning object.
  virtual void OnObjectEvent(void* /*argument*/) {}
  virtual void OnObjectEventWithOwner(CompositeObject* /*object*/) {}

  void SetOwner(CompositeObject* object) { owner = object; }
  CompositeObject* Owner() const { return owner; }
  ScriptRef* GetScriptRef() { return &scriptObject; }
  WeakRefBlock** WeakBlockSlot() { return &weakBlock; }
  DescriptorBase* Descriptor() const { return descriptor.GetAs<DescriptorBase>(); }

  // Creates the script object when the descriptor names a script class; its
  // native part holds a weak reference to the part.
  void CreateScriptObject();
  // Detaches and releases the script object.
  void ReleaseScriptObject();
  // Sets reference fields of the script object to the script objects of
  // sibling parts: pairs {field index, part index}. Nothing without a live
  // script object.
  void LinkScriptFields(const EngineArray& links);

  // True when the owner was neither queued for activation nor activated.
  // The owner must be set.
  bool IsOwnerInactive() const;
  // The owner's script object reference. The owner must be set.
  ScriptRef* GetOwnerScriptRef() const;

  WeakRefBlock* weakBlock = nullptr;
  ScriptRef scriptObject;
  CompositeObject* owner = nullptr;
};

// A pair of LinkScriptFields.
struct ScriptFieldLink {
  int32_t fieldIndex;
  int32_t partIndex;
};

// Field writes of a script object: the script VM's side of LinkScriptFields
// (the VM's own field write unless another is installed; none: nothing is
// set).
using ScriptFieldSetter = void (*)(ScriptObject* object, int32_t fieldIndex, ScriptObject* value);
ScriptFieldSetter SetScriptFieldSetter(ScriptFieldSetter setter);
// Told when a part's descriptor is replaced (script object, old, new).
using DescriptorReplacedListener = void (*)(ScriptObject* object, const DescriptorBase* before,
                                            const DescriptorBase* after);
DescriptorReplacedListener SetDescriptorReplacedListener(DescriptorReplacedListener listener);

// An object is activated through the frame scheduler: made ready when its
// set-up is done, then activated at once or, in deferred-activation mode, at
// the scheduler's next processing. Its state word holds the scheduler's bits
// and the end bit.
class CompositeObject : public ActivatableObject {
 public:
  static constexpr uint32_t ActivatedFlag = ActivatedBit;
  static constexpr uint32_t QueuedFlag = ActivationQueuedBit;
  static constexpr uint32_t ActivatingFlag = ActivatingBit;
  static constexpr uint32_t ReadyFlag = ReadyListBit;
  // The end handlers ran (TearDown).
  static constexpr uint32_t EndedFlag = 0x10;

  CompositeObject() noexcept = default;
  CompositeObject(const CompositeObject&) = delete;
  CompositeObject& operator=(const CompositeObject&) = delete;
  // Tears the object down (when nothing did before), destroys the parts
  // (last first), then drops the descriptor.
  ~CompositeObject() override;

  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;

  virtual const EngineString& GetName() const { return name; }
  void Activate() override {}
  // The object's own set-up step, between the class's two set-up kinds.
  virtual void OnSetUp(void* /*argument*/) {}

  // The end of the object's life as its parts see it: the class's end
  // handlers run, while every part is still there. Only the first call
  // does anything, however often teardown is asked for.
  void TearDown();

  // Builds the parts from a new descriptor (counted; null clears them):
  // parts whose type stays in the list are kept and given the new entry's
  // descriptor, missing ones are created, the others destroyed. False when
  // a part could not be made (its slot stays null) or memory ran out.
  bool SetDescriptor(ObjectDescriptor* newDescriptor);

  int32_t PartCount() const { return parts.count; }
  RefHolderBase* PartAt(int32_t index) const {
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(parts.count) ? ArrayAt<RefHolderBase*>(parts, index)
                                                                             : nullptr;
  }
  // The part of a type (or derived from it), found through the layout:
  // null for an unmapped type, an empty slot or a key that is not set.
  RefHolderBase* FindPart(int32_t typeIndex) const {
    if (layout == nullptr) return nullptr;
    const uint32_t index = layout->PartIndexFor(typeIndex);
    // NoPart is never below the count (a list holds fewer parts).
    if (index >= static_cast<uint32_t>(parts.count)) return nullptr;
    return ArrayAt<RefHolderBase*>(parts, static_cast<int32_t>(index));
  }
  // The key's type index is the last element of its path (a key that is
  // not set has none).
  RefHolderBase* FindPart(const TypeKey* key) const {
    if (key == nullptr || key->indices.count <= 0) return nullptr;
    return FindPart(static_cast<int32_t>(ArrayAt<uint16_t>(key->indices, key->indices.count - 1)));
  }
  template <class T>
  T* FindPartAs(const TypeKey* key) const {
    return static_cast<T*>(FindPart(key));
  }

  // The model instance of the object's model-object part, or null.
  ModelInstance* GetModelInstance() const;

  WeakRefBlock** WeakBlockSlot() { return &weakBlock; }

  DescriptorRef descriptor;  // an ObjectDescriptor
  ScriptRef scriptObject;
  EngineArray parts;  // RefHolderBase*, in the order of the descriptor's part list
  const PartLayout* layout = nullptr;
  WeakRefBlock* weakBlock = nullptr;
  EngineString name;
  // The handlers of the object's class (not owned; null: none).
  const MessageHandlerTable* handlers = nullptr;
};

// The model instance of an object reached through a weak reference; the
// reference is released and cleared on every path.
ModelInstance* TakeModelInstance(WeakRef* object);
// The object an entry of the engine's scene (a model instance, as the
// scene's lookups return them) belongs to; null for a null entry or one that
// no object owns.
CompositeObject* GetOwnerObject(const ModelInstance* entry);

// ---- Single parts ------------------------------------------------------------

// A part of the entry's type: the type's create-part function, then the
// type's default descriptor and the entry's descriptor applied in that
// order; its owner is the list's owner. Null when the entry names no part
// type or the type makes no part.
RefHolderBase* CreatePart(PartList* list, ClassDesc* classDesc, PartEntry* entry);
// CreatePart, the script object when the part's descriptor names a script
// class, and the part appended to the list (also a null part, whose slot
// stays empty). Returns the part.
RefHolderBase* CreateAndAddPart(PartList* list, ClassDesc* classDesc, PartEntry* entry);
// The index of the first entry of `others` whose type has the entry's type
// name; -1 when none has.
int32_t FindPartEntryByTypeName(const PartEntry* entry, const EngineArray& others);
// Deletes a part (null is ignored).
void DeletePart(RefHolderBase* part);
// The script side first (the part's destruction member is invoked, the
// script object detached and released), then the part is deleted.
void DestroyPart(RefHolderBase* part);

// The type record of a descriptor (null for null).
inline const PropertyDesc* TypeRecordOf(const DescriptorBase* descriptor) {
  return descriptor != nullptr ? descriptor->typeRecord : nullptr;
}

}  // namespace engine
