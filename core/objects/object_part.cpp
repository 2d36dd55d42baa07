/*
 * Builds composite objects out of parts and takes them apart again. A PartLayout lists the part
 * entries of a descriptor and maps type indices to positions in that list;
 * CompositeObject::SetDescriptor makes or keeps one slot per entry in the same order, so an index
 * from the layout is also an index into the object's parts. A part gets its descriptor before its
 * script object, because the descriptor names the script class. DestroyPart reverses this, ending
 * the script side before the native part is deleted.
 */
#include "core/objects/object_part.h"

#include <new>

#include "core/objects/message_handlers.h"
#include "core/objects/models/model_object.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_registries.h"
#include "core/objects/script/part_script.h"
#include "core/scene/model_instance.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/class_layout.h"
#include "script/jobbindings/native_class.h"

namespace engine {

namespace {

// The VM's field write: the part's script object sees the sibling's as an
// object value (a null sibling clears the field).
void SetVmField(ScriptObject* object, int32_t fieldIndex, ScriptObject* value) {
  // A negative index must stop here, since the cast below would turn it into a very large unsigned
  // one.
  if (object == nullptr || fieldIndex < 0) return;
  platform::SetField(object, static_cast<uint32_t>(fieldIndex), ScriptValue::FromObject(value));
}

ScriptFieldSetter g_fieldSetter = &SetVmField;
DescriptorReplacedListener g_replacedListener = nullptr;

// The script object's native part stops pointing at the native object: a
// later call through it finds no native and reports a bad self.
void DetachScriptObject(ScriptRef* ref) {
  ScriptObject* object = ref->Get();
  if (object == nullptr) return;
  ScriptNativePart* part = object->NativePart();
  if (part != nullptr && part->holder != nullptr && part->holder->destroy != nullptr) part->holder->destroy(part);
}

}  // namespace

// Returns the previous setter so that a caller can put it back later.
ScriptFieldSetter SetScriptFieldSetter(ScriptFieldSetter setter) {
  ScriptFieldSetter old = g_fieldSetter;
  g_fieldSetter = setter;
  return old;
}

DescriptorReplacedListener SetDescriptorReplacedListener(DescriptorReplacedListener listener) {
  DescriptorReplacedListener old = g_replacedListener;
  g_replacedListener = listener;
  return old;
}

// ---- PartLayout -------------------------------------------------------------

PartLayout::PartLayout() {
  for (uint16_t& slot : partIndexByType) slot = NoPart;
}

PartLayout::~PartLayout() {
  // The entries were constructed in place in raw array memory, so each is destroyed by hand to
  // give up its descriptor count before the memory goes.
  for (int32_t i = 0; i < partEntries.count; ++i) EntryAt(i).~PartEntry();
  partEntries.Free(EntryWord);
}

bool PartLayout::AddPart(DescriptorBase* descriptor) {
  const int32_t index = partEntries.count;
  // Index 0xffff means no part, so the last usable index is 65534 and the list holds at most 65535
  // entries.
  if (index >= NoPart) return false;
  void* slot = partEntries.Grow(EntryWord);
  if (slot == nullptr) return false;
  auto* entry = ::new (slot) PartEntry();
  entry->descriptor.Assign(descriptor);
  const PropertyDesc* type = TypeRecordOf(descriptor);
  const TypeKey* key = type != nullptr ? type->typeKey : nullptr;
  // A descriptor without a usable key still takes its place in the list; its part is made but
  // cannot be found by type index.
  if (key == nullptr || !key->IsSet()) return true;
  // The key's value holds its own index and every ancestor's.
  for (int32_t t = 0; t < TypeSlots; ++t) {
    if (!key->HasTypeIndex(t)) continue;
    uint16_t& mapped = partIndexByType[t];
    // The first part wins a shared base. If entry 0 has type indices 2 and 5 and entry 1 has 2 and
    // 7, slots 2 and 5 give 0 and slot 7 gives 1, so a lookup of base 2 finds part 0.
    if (mapped == NoPart) mapped = static_cast<uint16_t>(index);
  }
  return true;
}

void PartLayout::Clear() {
  for (int32_t i = 0; i < partEntries.count; ++i) EntryAt(i).~PartEntry();
  // Only the count is reset; the array memory is kept for the next entries.
  partEntries.count = 0;
  for (uint16_t& slot : partIndexByType) slot = NoPart;
}

// ---- RefHolderBase ----------------------------------------------------------

void* RefHolderBase::operator new(size_t size) {
  void* block = EngineAlloc(size, alignof(std::max_align_t));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* RefHolderBase::operator new(size_t size, const std::nothrow_t&) noexcept {
  // Returns null on failure instead of throwing, and the new expression then skips the constructor
  // and yields null.
  return EngineAlloc(size, alignof(std::max_align_t));
}

void RefHolderBase::operator delete(void* block) noexcept { EngineFree(block); }

RefHolderBase::~RefHolderBase() {
  scriptObject.Reset();
  WeakRefBlock::DetachTarget(&weakBlock);
}

// The cast moves the reference, so its count passes to the member without another increment.
void RefHolderBase::ApplyDescriptor(DescriptorRef newDescriptor) { descriptor = static_cast<DescriptorRef&&>(newDescriptor); }

void RefHolderBase::SetDescriptor(DescriptorRef newDescriptor) {
  // The listener runs before the change, while the part still holds the old descriptor, so both
  // pointers it receives are alive.
  if (g_replacedListener != nullptr) {
    g_replacedListener(scriptObject.Get(), Descriptor(), newDescriptor.GetAs<DescriptorBase>());
  }
  // Goes through the virtual call with a second counted reference, so a derived class applies its
  // own settings from it.
  ApplyDescriptor(DescriptorRef(newDescriptor.Get()));
}

void RefHolderBase::CreateScriptObject() {
  const DescriptorBase* own = Descriptor();
  // Without a script class the part simply has no script object, which LinkScriptFields and
  // DestroyPart both accept.
  if (own == nullptr || !own->scriptClass) return;
  CreateWeakRefScriptObject(&scriptObject, &own->scriptClass, this, &weakBlock);
}

void RefHolderBase::ReleaseScriptObject() {
  // Detached before the reference is dropped, because scripts may hold the object longer and must
  // not reach the native part through it.
  DetachScriptObject(&scriptObject);
  scriptObject.Reset();
}

void RefHolderBase::LinkScriptFields(const EngineArray& links) {
  ScriptObject* self = scriptObject.Get();
  if (self == nullptr || self->IsDestroyed() || g_fieldSetter == nullptr) return;
  const EngineArray* siblings = owner != nullptr ? &owner->parts : nullptr;
  for (int32_t i = 0; i < links.count; ++i) {
    const ScriptFieldLink& link = ArrayAt<ScriptFieldLink>(links, i);
    ScriptObject* value = nullptr;
    // The unsigned comparison rejects negative indices as well as those past the end: -1 becomes
    // 4294967295. The value then stays null, and the field is written with null rather than
    // skipped.
    if (siblings != nullptr && static_cast<uint32_t>(link.partIndex) < static_cast<uint32_t>(siblings->count)) {
      RefHolderBase* sibling = ArrayAt<RefHolderBase*>(*siblings, link.partIndex);
      if (sibling != nullptr) value = sibling->scriptObject.Get();
    }
    g_fieldSetter(self, link.fieldIndex, value);
  }
}

bool RefHolderBase::IsOwnerInactive() const { return (owner->activationState & CompositeObject::QueuedFlag) == 0; }

ScriptRef* RefHolderBase::GetOwnerScriptRef() const { return &owner->scriptObject; }

// ---- CompositeObject --------------------------------------------------------

void* CompositeObject::operator new(size_t size) {
  void* block = EngineAlloc(size, alignof(std::max_align_t));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void CompositeObject::operator delete(void* block) noexcept { EngineFree(block); }

void CompositeObject::TearDown() {
  if ((activationState & EndedFlag) != 0) return;
  // Set before the handlers run, so a handler that asks for teardown again returns at once instead
  // of recursing.
  activationState |= EndedFlag;
  if (handlers != nullptr) handlers->Run(GetObjectEndMessageKind(), this, nullptr);
}

CompositeObject::~CompositeObject() {
  // Must come before anything is released, since the end handlers may still look up parts and the
  // script object.
  TearDown();
  // Neither the ready list nor the activation queue may keep it.
  if ((activationState & (ReadyFlag | QueuedFlag)) != 0) GetFrameScheduler().ForgetObject(this);
  // The scene's name table never keeps an object that is gone.
  UnregisterSceneObject(this);
  for (int32_t i = parts.count - 1; i >= 0; --i) DestroyPart(ArrayAt<RefHolderBase*>(parts, i));
  parts.Free(PartList::PartWord);
  layout = nullptr;
  scriptObject.Reset();
  WeakRefBlock::DetachTarget(&weakBlock);
  descriptor.Reset();
}

// Matches new entries to existing parts by type name. Going from types A, B, C to C, A, D keeps C
// and A, now at indices 0 and 1, makes D at index 2 and destroys B.
bool CompositeObject::SetDescriptor(ObjectDescriptor* newDescriptor) {
  // The new descriptor is counted before the old one goes, so that setting
  // the same descriptor again keeps it alive.
  DescriptorRef keep(newDescriptor);
  static const EngineArray kNoEntries;
  // Refers into the old descriptor's layout, which stays valid because the member is replaced only
  // near the end.
  const EngineArray& before = descriptor ? descriptor.GetAs<ObjectDescriptor>()->layout.partEntries : kNoEntries;
  PartList list{this, {}};
  bool complete = true;
  EngineArray reused;  // u8 per previous part: kept
  if (parts.count > 0 && !reused.ConstructSized(parts.count, ElementWordOf<uint8_t>())) return false;
  if (newDescriptor != nullptr) {
    const PartLayout& next = newDescriptor->layout;
    // Reserved before any part is touched, so a failure here leaves the object with its old parts
    // and descriptor.
    if (!list.parts.Reserve(next.EntryCount(), PartList::PartWord)) {
      reused.Free();
      return false;
    }
    for (int32_t i = 0; i < next.EntryCount(); ++i) {
      PartEntry* entry = &next.EntryAt(i);
      const int32_t found = FindPartEntryByTypeName(entry, before);
      RefHolderBase* old = found >= 0 && found < parts.count ? ArrayAt<RefHolderBase*>(parts, found) : nullptr;
      // The lookup returns the first entry of a type name, so with two entries of one type the
      // second finds that part already taken. It gets a new part, and the second old part is
      // destroyed below.
      if (old != nullptr && ArrayAt<uint8_t>(reused, found) == 0) {
        ArrayAt<uint8_t>(reused, found) = 1;
        old->SetDescriptor(DescriptorRef(entry->descriptor.Get()));
        list.parts.Grow(PartList::PartWord, &old);
      } else {
        RefHolderBase* made = CreateAndAddPart(&list, GetModuleClassDesc(), entry);
        // The loop goes on after a failure, so the remaining parts are still built and only the
        // result tells of the gap.
        if (made == nullptr) complete = false;
      }
    }
  }
  for (int32_t i = 0; i < parts.count; ++i) {
    if (ArrayAt<uint8_t>(reused, i) == 0) DestroyPart(ArrayAt<RefHolderBase*>(parts, i));
  }
  reused.Free();
  parts.Free(PartList::PartWord);
  // The object takes over the array built in the list; the old one has been freed, its parts
  // carried over or destroyed.
  parts = list.parts;
  descriptor = static_cast<DescriptorRef&&>(keep);
  // Points inside the descriptor, so it is good only as long as the reference stored just before
  // keeps that descriptor alive.
  layout = newDescriptor != nullptr ? &newDescriptor->layout : nullptr;
  return complete;
}

ModelInstance* CompositeObject::GetModelInstance() const {
  // The key's index of the moment (remembered, it would keep whatever a
  // call before the key's registration saw).
  const auto* part = static_cast<const ModelObject*>(FindPart(GetModelObjectTypeKey()));
  return part != nullptr ? part->model : nullptr;
}

ModelInstance* TakeModelInstance(WeakRef* object) {
  if (object == nullptr || object->IsNull()) return nullptr;
  ModelInstance* model = nullptr;
  if (auto* target = object->GetAs<CompositeObject>()) model = target->GetModelInstance();
  // The model is returned as a plain pointer, and once this reference is given up the caller has
  // no hold on the object behind it.
  object->Release();
  return model;
}

CompositeObject* GetOwnerObject(const ModelInstance* entry) {
  return entry != nullptr ? static_cast<CompositeObject*>(entry->owner) : nullptr;
}

// ---- Single parts -----------------------------------------------------------

RefHolderBase* CreatePart(PartList* list, ClassDesc* classDesc, PartEntry* entry) {
  if (entry == nullptr) return nullptr;
  // A count of its own keeps the descriptor, and the type record read through it, in use during
  // the create call.
  DescriptorRef own(entry->descriptor.Get());
  const PropertyDesc* type = TypeRecordOf(own.GetAs<DescriptorBase>());
  if (type == nullptr || type->createPart == nullptr) return nullptr;
  RefHolderBase* part = type->createPart(list, classDesc, entry);
  if (part == nullptr) return nullptr;
  // The type's defaults go first so that the entry's own descriptor can override them; in the base
  // class the second call simply replaces the first descriptor.
  part->ApplyDescriptor(DescriptorRef(type->defaultDescriptor.Get()));
  part->ApplyDescriptor(DescriptorRef(entry->descriptor.Get()));
  // Set after both descriptors were applied, so an ApplyDescriptor override cannot count on this
  // step having given it an owner during creation.
  part->SetOwner(list != nullptr ? list->owner : nullptr);
  return part;
}

RefHolderBase* CreateAndAddPart(PartList* list, ClassDesc* classDesc, PartEntry* entry) {
  RefHolderBase* part = CreatePart(list, classDesc, entry);
  // A null part gets no script object; its slot is still taken so that
  // part indices keep following the descriptor's list.
  if (part != nullptr) part->CreateScriptObject();
  if (list != nullptr && list->parts.Grow(PartList::PartWord, &part) == nullptr) {
    // A part that found no slot would belong to nobody, so it is destroyed here; a null part
    // passes through harmlessly.
    DestroyPart(part);
    return nullptr;
  }
  return part;
}

int32_t FindPartEntryByTypeName(const PartEntry* entry, const EngineArray& others) {
  const PropertyDesc* type = entry != nullptr ? TypeRecordOf(entry->descriptor.GetAs<DescriptorBase>()) : nullptr;
  if (type == nullptr) return -1;
  for (int32_t i = 0; i < others.count; ++i) {
    const PropertyDesc* other = TypeRecordOf(ArrayAt<PartEntry>(others, i).descriptor.GetAs<DescriptorBase>());
    // Types are compared by name, not by the address of their records, and the first match is
    // returned even when several entries share the name.
    if (other != nullptr && other->name == type->name) return i;
  }
  return -1;
}

void DeletePart(RefHolderBase* part) { delete part; }

void DestroyPart(RefHolderBase* part) {
  if (part == nullptr) return;
  ScriptBindingTable* table = GetPartBaseBindingTable();
  if (part->scriptObject) {
    ScriptVm* vm = GetScriptVm();
    // Invoked while the script object is still attached, so the script's destruction member can
    // reach the native part. Without a VM the call is skipped, but the detaching and deletion
    // below still happen.
    if (vm != nullptr) vm->InvokeMemberOnRef(&part->scriptObject, table->HandleAt(PartBaseDestroyMemberSlot), 0, nullptr);
  }
  part->ReleaseScriptObject();
  DeletePart(part);
}

}  // namespace engine
