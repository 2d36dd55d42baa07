/*
 * Binds the native bone-dynamics types to the script VM, choosing everything by a BoneClass value.
 * BindingOf gathers a class's table, part size, alignment, constructor and instance hook, and the
 * registration routes hand that binding, or its part callables alone, to a ScriptClass. On a new
 * instance the constructor fills the native part and the hook then runs; for a spring set the hook
 * arms a second callable that fetches the creation settings. Class handles and the
 * creation-settings table are shared state without locks, so calls belong on one thread. The
 * OfScript lookups lead back from a script object to its native.
 */
#include "gameobjects/script/bone_classes.h"

#include <new>
#include <vector>

#include "gameobjects/bones/bone_sway.h"
#include "gameobjects/bones/cloth.h"
#include "gameobjects/bones/jiggle_bones.h"
#include "gameobjects/bones/spring_bones.h"
#include "gameobjects/bones/spring_settings.h"
#include "gameobjects/bones/track_player.h"
#include "gameobjects/bones/transform_watcher.h"
#include "gameobjects/script/embedded_native.h"

namespace engine {

// ---- back references -----------------------------------------------------------

void ClothSim::AttachScriptSelf(ScriptObject* object) { native_class_detail::BindWeakSelfTo(&selfRef, object); }
// The back reference is weak because the script object's holder already owns a count of the
// native: a strong one would close a cycle and keep both alive. The sway property getters of the
// cloth and the spring set turn this reference back into the script object they return.
void BoneSwayController::AttachScriptSelf(ScriptObject* object) {
  native_class_detail::BindWeakSelfTo(&selfRef, object);
}
void SpringBoneSet::AttachScriptSelf(ScriptObject* object) { native_class_detail::BindWeakSelfTo(&selfRef, object); }

namespace {

// The template parameters carry what differs between the held classes, the rest is common to them.
// BindingOf picks the instance hook by itself and does not read Hook, so changing HookKind alone
// leaves the registered binding as it was.
template <class T, uint32_t Hash, InstanceHookKind HookKind, BoneClass Which>
struct HeldTraits {
  using Native = T;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = Hash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = HookKind;
  static constexpr bool Finalize = false;
  // A function and not a constant, because the table is built at run time on its first request.
  static ScriptBindingTable* Table() { return GetBoneBindingTable(Which); }
  // With the nothrow form, running out of memory gives null instead of an exception, so a user of
  // this factory has to expect null.
  static T* CreateDefault() { return new (std::nothrow) T(); }
};
// A new cloth holds two counts: the creator's (the holder's) and the cloth
// list's.
struct ClothTraits : HeldTraits<ClothSim, ClothClassHash, InstanceHookKind::AttachScriptSelf, BoneClass::Cloth> {};
struct SwayTraits
    : HeldTraits<BoneSwayController, SwayControllerClassHash, InstanceHookKind::AttachScriptSelf, BoneClass::Sway> {
  static BoneSwayController* CreateDefault() { return new BoneSwayController(); }
};
struct WatcherTraits : HeldTraits<TransformWatcher, TransformWatcherClassHash, InstanceHookKind::Ignore,
                                  BoneClass::TransformWatcher> {};
struct TrackTraits
    : HeldTraits<TrackPlayer, TrackPlayerClassHash, InstanceHookKind::AttachScriptSelf, BoneClass::TrackPlayer> {};
// A new set queues itself for the spring manager's next preparation.
struct SpringTraits : HeldTraits<SpringBoneSet, SpringSetClassHash, InstanceHookKind::Ignore, BoneClass::SpringSet> {};

using ClothScript = NativeScriptClass<ClothTraits>;
using SwayScript = NativeScriptClass<SwayTraits>;
using WatcherScript = NativeScriptClass<WatcherTraits>;
using TrackScript = NativeScriptClass<TrackTraits>;
using SpringScript = NativeScriptClass<SpringTraits>;

// The two embedded classes have no NativeScriptClass to keep a handle for them, so theirs live
// here. constinit forces constant initialization, which means a static initializer elsewhere
// cannot find them unset.
constinit ClassHandle g_jiggleParamsHandle{};
constinit ClassHandle g_jiggleComponentHandle{};

size_t HolderSize() { return NativeHolderSize; }
size_t HolderAlignment() { return NativeHolderAlignment; }

// The native is built inside the instance itself, so the class and the raw memory argument go
// unused. The size callable registered beside this one must be EmbeddedSize of the same T, or the
// part would not match the room reserved for it.
template <class T>
bool ConstructEmbedded(ScriptClass*, void*, ScriptObject* instance) {
  EmbeddedNativeHolder<T>::Install(instance);
  return false;
}
template <class T>
size_t EmbeddedSize() {
  return EmbeddedNativeHolder<T>::PartSize();
}

// The hooks of the classes whose natives keep no back reference.
bool TouchInstance(ScriptRef instance) {
  instance.Reset();
  return false;
}

// Gives the native its weak way back to the new instance. The null test comes first because the
// other tests dereference the object, and the native is asked for only on a live object that has a
// native part. A null native is passed over, and the result is false on each path.
template <class Script>
bool AttachSelfHook(ScriptRef instance) {
  ScriptObject* object = instance.Get();
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return false;
  if (auto* native = static_cast<typename Script::Native*>(object->GetNativeObject())) native->AttachScriptSelf(object);
  return false;
}

// The table getters as plain functions (the binding holds one pointer).
template <BoneClass Which>
ScriptBindingTable* TableOf() {
  return GetBoneBindingTable(Which);
}

// The values set before the switch suit a held native without a back reference, and a case
// overrides just what differs. The transform watcher, for example, keeps the holder's size and
// alignment and TouchInstance, and adds its table and constructor; JiggleParams replaces the size
// as well. A new class needs a case of its own, otherwise no table or constructor is assigned.
ScriptClassBinding BindingOf(BoneClass which) {
  ScriptClassBinding binding;
  binding.nativeSize = &HolderSize;
  binding.nativeAlignment = &HolderAlignment;
  binding.instanceHook = &TouchInstance;
  switch (which) {
    case BoneClass::Cloth:
      binding.table = &TableOf<BoneClass::Cloth>;
      binding.construct = &ClothScript::ConstructNativePart;
      binding.instanceHook = &AttachSelfHook<ClothScript>;
      break;
    case BoneClass::Sway:
      binding.table = &TableOf<BoneClass::Sway>;
      binding.construct = &SwayScript::ConstructNativePart;
      binding.instanceHook = &AttachSelfHook<SwayScript>;
      break;
    case BoneClass::TransformWatcher:
      binding.table = &TableOf<BoneClass::TransformWatcher>;
      binding.construct = &WatcherScript::ConstructNativePart;
      break;
    case BoneClass::TrackPlayer:
      binding.table = &TableOf<BoneClass::TrackPlayer>;
      binding.construct = &TrackScript::ConstructNativePart;
      binding.instanceHook = &AttachSelfHook<TrackScript>;
      break;
    case BoneClass::SpringSet:
      binding.table = &TableOf<BoneClass::SpringSet>;
      binding.construct = &SpringScript::ConstructNativePart;
      // The shared hook template is not enough here: besides the back reference, the class's first
      // object callable has to be installed.
      binding.instanceHook = &SpringBoneClassHook;
      break;
    case BoneClass::JiggleParams:
      binding.table = &TableOf<BoneClass::JiggleParams>;
      // Size and constructor change together, since this part contains the native itself and not a
      // holder pointing at it.
      binding.nativeSize = &EmbeddedSize<JiggleBoneParams>;
      binding.construct = &ConstructEmbedded<JiggleBoneParams>;
      break;
    case BoneClass::JiggleComponent:
      binding.table = &TableOf<BoneClass::JiggleComponent>;
      binding.nativeSize = &EmbeddedSize<JiggleBoneComponent>;
      binding.construct = &ConstructEmbedded<JiggleBoneComponent>;
      break;
  }
  return binding;
}

// A handler is a plain function whose one argument is the class, so the BoneClass is fixed as a
// template argument instead of being captured.
template <BoneClass Which>
void DefinePath1(ScriptClass* scriptClass) {
  DefineBoneClass(Which, scriptClass);
}
// Indexed by the numeric value of BoneClass, so the order must follow the enum and not the switch
// in BindingOf: entry 1 is JiggleParams and entry 2 is Sway. kHashes and kInstanceSizes depend on
// the same order, and a class added to the enum needs an entry in each of the three.
void (*const kDefines[BoneClassCount])(ScriptClass*) = {
    &DefinePath1<BoneClass::Cloth>,           &DefinePath1<BoneClass::JiggleParams>,
    &DefinePath1<BoneClass::Sway>,            &DefinePath1<BoneClass::TransformWatcher>,
    &DefinePath1<BoneClass::TrackPlayer>,     &DefinePath1<BoneClass::JiggleComponent>,
    &DefinePath1<BoneClass::SpringSet>,
};

constexpr uint32_t kHashes[BoneClassCount] = {ClothClassHash,      JiggleParamsClassHash,    SwayControllerClassHash,
                                              TransformWatcherClassHash, TrackPlayerClassHash, JiggleComponentClassHash,
                                              SpringSetClassHash};


// ---- creation settings of spring sets ---------------------------------------------

struct CreationSettings {
  // Weak, so that an entry does not keep its script object alive. The settings are counted and are
  // let go when the entry is erased.
  WeakRef object;
  CountedRef settings;
};
std::vector<CreationSettings>& CreationTable() {
  static std::vector<CreationSettings> table;
  return table;
}
void PruneCreationTable() {
  auto& table = CreationTable();
  // Runs from the back because erasing moves the later entries down. With three entries and dead
  // ones at 1 and 2, index 2 goes first, then 1, and entry 0 is still visited. The condition
  // compares the old value before decrementing, so the body sees 2, 1, 0, and an empty table skips
  // it.
  for (size_t i = table.size(); i-- > 0;) {
    if (table[i].object.IsNull() || table[i].object.Get() == nullptr) table.erase(table.begin() + static_cast<long>(i));
  }
}

bool NothingMore(ScriptObject*) { return false; }

// Takes the native size from the same binding that registration uses, so the two cannot disagree.
// If the VM's part of an object were 32 bytes and the native part 16, the result would be 48.
template <BoneClass Which>
size_t InstanceSizeOf(const ScriptObject* object) {
  return ScriptVm::ObjectBaseSize(object) + BindingOf(Which).nativeSize();
}
constexpr BoneInstanceSizeOp kInstanceSizes[BoneClassCount] = {
    &InstanceSizeOf<BoneClass::Cloth>,           &InstanceSizeOf<BoneClass::JiggleParams>,
    &InstanceSizeOf<BoneClass::Sway>,            &InstanceSizeOf<BoneClass::TransformWatcher>,
    &InstanceSizeOf<BoneClass::TrackPlayer>,     &InstanceSizeOf<BoneClass::JiggleComponent>,
    &InstanceSizeOf<BoneClass::SpringSet>,
};


}  // namespace

uint32_t BoneClassHash(BoneClass which) { return kHashes[static_cast<int32_t>(which)]; }

// Returned by reference because path 1 fills the handle in place and unregistering releases it.
// JiggleComponent leaves the switch to reach the last return, which a value outside the enum would
// reach too.
ClassHandle& BoneClassHandle(BoneClass which) {
  switch (which) {
    case BoneClass::Cloth:
      return ClothScript::Handle();
    case BoneClass::Sway:
      return SwayScript::Handle();
    case BoneClass::TransformWatcher:
      return WatcherScript::Handle();
    case BoneClass::TrackPlayer:
      return TrackScript::Handle();
    case BoneClass::SpringSet:
      return SpringScript::Handle();
    case BoneClass::JiggleParams:
      return g_jiggleParamsHandle;
    case BoneClass::JiggleComponent:
      break;
  }
  return g_jiggleComponentHandle;
}

void DefineBoneClass(BoneClass which, ScriptClass* scriptClass) {
  RegisterScriptClassInSlot(&BoneClassHandle(which).ref, scriptClass, BindingOf(which), false);
}

void DefineBoneClassNoRef(BoneClass which, ScriptClass* scriptClass) {
  RegisterScriptClass(scriptClass, BindingOf(which));
}

void SetBoneClassCallbacks(BoneClass which, ScriptClass* scriptClass) {
  if (scriptClass == nullptr) return;
  const ScriptClassBinding binding = BindingOf(which);
  const ScriptSizeCallable size(binding.nativeSize);
  const ScriptSizeCallable alignment(binding.nativeAlignment);
  const ScriptConstructCallable construct(binding.construct);
  scriptClass->SetCallbacks(&size, &alignment, &construct);
}

void RegisterBoneClassHandler(ScriptEnvironment* environment, BoneClass which) {
  if (environment == nullptr) return;
  // This hands over a handler and defines nothing yet. The class is defined when the handler is
  // run with a ScriptClass, and that run also fills the class handle.
  const ScriptEnvironmentHandler handler(kDefines[static_cast<int32_t>(which)]);
  environment->Register(BoneClassHash(which), &handler);
}

void UnregisterBoneClassHandler(ScriptEnvironment* environment, BoneClass which) {
  if (environment != nullptr) environment->Unregister(BoneClassHash(which));
  // Done even without an environment, so the class reference is given up in both cases.
  BoneClassHandle(which).ref.Release();
}

ClothSim* ClothOfScript(ScriptObject* object) { return CountedNativeOf<ClothSim>(object); }
BoneSwayController* SwayOfScript(ScriptObject* object) { return CountedNativeOf<BoneSwayController>(object); }
TransformWatcher* WatcherOfScript(ScriptObject* object) { return CountedNativeOf<TransformWatcher>(object); }
TrackPlayer* TrackPlayerOfScript(ScriptObject* object) { return CountedNativeOf<TrackPlayer>(object); }
SpringBoneSet* SpringSetOfScript(ScriptObject* object) { return CountedNativeOf<SpringBoneSet>(object); }
// An embedded native lies in the object's own memory, so the pointer is good only while the object
// lives, and there is no separate count that could extend it.
JiggleBoneParams* JiggleParamsOfScript(ScriptObject* object) {
  return object != nullptr && !object->IsDestroyed() ? EmbeddedNativeHolder<JiggleBoneParams>::OfPart(object)
                                                     : nullptr;
}
JiggleBoneComponent* JiggleComponentOfScript(ScriptObject* object) {
  return object != nullptr && !object->IsDestroyed() ? EmbeddedNativeHolder<JiggleBoneComponent>::OfPart(object)
                                                     : nullptr;
}

BoneInstanceSizeOp BoneInstanceSizeOperation(BoneClass which) { return kInstanceSizes[static_cast<int32_t>(which)]; }

SpringBoneSettings* ForwardSpringSetSettings(ScriptObject* object, SpringBoneSettings* settings) {
  if (SpringBoneSet* set = SpringSetOfScript(object)) set->SetSettings(settings);
  return settings;
}

void ForwardSpringSetSelf(ScriptObject* object, WeakRef self) {
  // The cast moves `self` into the set, which takes over its count. If the object has no live
  // spring set, `self` gives the count back on return.
  if (SpringBoneSet* set = SpringSetOfScript(object)) set->selfRef = static_cast<WeakRef&&>(self);
}

void ForwardTrackToStart(ScriptObject* object) {
  if (TrackPlayer* player = TrackPlayerOfScript(object)) player->Rewind();
}

bool SpringBoneClassHook(ScriptRef instance) {
  ScriptObject* object = instance.Get();
  if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) return false;
  auto* set = static_cast<SpringBoneSet*>(object->GetNativeObject());
  if (set == nullptr) return false;
  set->AttachScriptSelf(object);
  // The class runs the settings step once the object's fields are set.
  if (ScriptClass* scriptClass = ScriptVm::ClassOfObject(object)) {
    // The slot belongs to the class and not to the instance, so writing the same function again
    // for a later instance changes nothing.
    scriptClass->ObjectCallable(0) = ScriptObjectCallable(&SpringBoneSecondHook);
  }
  return false;
}

bool SpringBoneSecondHook(ScriptObject* object) {
  SpringBoneSettings* settings = SpringSetCreationSettings(object);
  if (settings == nullptr) return true;
  SpringBoneSet* set = SpringSetOfScript(object);
  if (set == nullptr) return true;
  // Adopting skips the rebuild that SetSettings performs in ForwardSpringSetSettings. A new set is
  // already queued for the spring manager's next preparation.
  set->AdoptSettings(settings);
  if (ScriptClass* scriptClass = ScriptVm::ClassOfObject(object)) {
    scriptClass->ObjectCallable(1) = ScriptObjectCallable(&NothingMore);
    scriptClass->ObjectCallable(2) = ScriptObjectCallable(&NothingMore);
  }
  return false;
}

// Keeps at most one entry per object: an existing entry is overwritten, or erased for null
// settings, and the append is reached only when the loop found none. Dead entries are pruned on
// each call with an object, because nothing else here shrinks the table on its own.
void SetSpringSetCreationSettings(ScriptObject* object, SpringBoneSettings* settings) {
  if (object == nullptr) return;
  PruneCreationTable();
  auto& table = CreationTable();
  for (size_t i = 0; i < table.size(); ++i) {
    if (table[i].object.Get() != object) continue;
    if (settings == nullptr) {
      table.erase(table.begin() + static_cast<long>(i));
    } else {
      table[i].settings.Assign(settings);
    }
    return;
  }
  if (settings == nullptr) return;
  CreationSettings entry;
  AssignWeak(&entry.object, object);
  entry.settings.Assign(settings);
  table.push_back(static_cast<CreationSettings&&>(entry));
}

SpringBoneSettings* SpringSetCreationSettings(ScriptObject* object) {
  if (object == nullptr) return nullptr;
  // Made from its settings: the VM keeps them with the object.
  if (auto* made = dynamic_cast<SpringBoneSettings*>(ScriptVm::CreationDescriptorOf(object))) return made;
  // A null object was turned away above, so an entry whose object has died, and which therefore
  // yields null, cannot match. The pointer returned is borrowed from the entry; a caller that
  // keeps it must take a count.
  for (const CreationSettings& entry : CreationTable()) {
    if (entry.object.Get() == object) return entry.settings.GetAs<SpringBoneSettings>();
  }
  return nullptr;
}

}  // namespace engine
