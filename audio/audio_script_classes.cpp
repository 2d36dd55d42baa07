/*
 * Exposes the audio system to scripts as five classes: sound instance, sound emitter, listener and
 * two components. Registering a class stores a handler with the environment; the handler, given a
 * script class, builds a binding of constructor, instance hook and member table and registers it
 * with that class's weak slot. Script calls then arrive at functions that resolve the native self,
 * read and check their arguments, act, and finish with EndCall; they return true early when a call
 * is refused. The weak slots are shared state: CreateSoundInstanceObject reads the sound slot when
 * it is given no class.
 */
#include "audio/audio_script_classes.h"

#include <cmath>
#include <new>

#include "audio/audio_listener.h"
#include "audio/audio_zones.h"
#include "audio/emitter_component.h"
#include "audio/sound_emitter.h"
#include "audio/sound_instance.h"
#include "core/objects/script/part_script.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/class_registration.h"
#include "script/binding/finite_args.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"

namespace engine {

namespace {

using V = ScriptVm;
using O = ScriptObject;
using S = ScriptValue;

// One weak slot for each class id, reached through AudioClassRef. BindAudioClass hands a slot on
// for filling and UnregisterAudioClass releases it. A weak slot does not keep its script class
// alive, so code that reads one must cope with an empty result.
WeakRef g_classRefs[static_cast<int32_t>(AudioClassId::Count)];
// Indexed by the numeric value of AudioClassId, as is kHandlers, so both lists must follow the
// order of the enum. The array takes its size from the initialiser: an id added to the enum
// without an entry here would still compile and then read past the end.
constexpr uint32_t kHashes[] = {SoundInstanceClassHash, SoundEmitterClassHash, ListenerClassHash,
                                TriggerComponentClassHash, EmitterComponentClassHash};

// These are constexpr because CheckSignatureOf takes them as template arguments in the tables
// below.
constexpr ExpectedType kEmitterObject = expect::Class(SoundEmitterClassHash);
constexpr ExpectedType kSoundObject = expect::Class(SoundInstanceClassHash);
constexpr ExpectedType kSceneObject = expect::Class(SceneObjectClassHash);

InternedString Intern(const EngineString& text) { return InternedString::FromText(text.GetView()); }

// ---- native parts -----------------------------------------------------------------

// Counted natives: {holder, pointer}; the holder's destroy drops the count.
void DestroySoundPart(ScriptNativePart* part) {
  // Gives back the count the part has held since ConstructSound or CreateSoundInstanceObject
  // installed it. The sound lives on while something else still holds a count.
  SoundInstance::Release(static_cast<SoundInstance*>(part->word));
  part->word = nullptr;
}
const ScriptHolderTable kSoundHolder{&DestroySoundPart};

// An emitter is not counted: the part owns it, so it is deleted outright. The pointer leaves the
// part before the delete, so a lookup made through the part while the destructor runs finds null
// and not a half-destroyed emitter.
void DestroyEmitterPart(ScriptNativePart* part) {
  auto* emitter = static_cast<SoundEmitterObject*>(part->word);
  part->word = nullptr;
  delete emitter;
}
const ScriptHolderTable kEmitterHolder{&DestroyEmitterPart};

void DestroyListenerPart(ScriptNativePart* part) {
  AudioListener::Release(static_cast<AudioListener*>(part->word));
  part->word = nullptr;
}
const ScriptHolderTable kListenerHolder{&DestroyListenerPart};

// An instance stores just the {holder, pointer} pair, whichever of the classes it belongs to, and
// the native object is allocated on its own. One size and one alignment therefore serve all the
// bindings.
size_t PartSize() { return sizeof(ScriptNativePart); }
size_t PartAlignment() { return alignof(void*); }

// The count that comes with Create passes to the part, so there is no AddRef here and
// DestroySoundPart does the matching Release. Releasing it here would leave the part with a
// pointer it holds no count on.
bool ConstructSound(ScriptClass*, void*, O* instance) {
  instance->InstallNativePart(&kSoundHolder, SoundInstance::Create());
  return false;
}
bool ConstructEmitter(ScriptClass*, void*, O* instance) {
  instance->InstallNativePart(&kEmitterHolder, new (std::nothrow) SoundEmitterObject());
  return false;
}
// The part takes over the new listener's first count, so nothing here adds or drops one;
// DestroyListenerPart gives it back through Release.
bool ConstructListener(ScriptClass*, void*, O* instance) {
  instance->InstallNativePart(&kListenerHolder, new (std::nothrow) AudioListener());
  return false;
}
// The components attach themselves later through a weak holder.
bool ConstructComponent(ScriptClass*, void*, O* instance) {
  instance->InstallNativePart(WeakHolder::Table(), nullptr);
  return false;
}

// Tells the sound which script object wraps it; CreateSoundInstanceObject makes the same call for
// the sounds it wraps. An instance with no sound behind it is passed over.
bool HookSound(ScriptRef instance) {
  if (auto* sound = instance.GetNativeAs<SoundInstance>()) sound->BindScriptObject(instance.Get());
  return false;
}
// The VM's fixed callables once an emitter has its source: nothing more to
// take.
bool SourceTaken(ScriptObject*) { return false; }

// Run by the VM once an emitter object is complete: the record it was made
// from (a counted object, one count taken) becomes the emitter's source,
// and the class's two other callables become the fixed ones. True (nothing
// taken) when the object was made from none.
bool TakeEmitterSource(ScriptObject* object) {
  CountedObject* made = ScriptVm::CreationDescriptorOf(object);
  if (made == nullptr) return true;
  if (auto* emitter = ScriptRef(object).GetNativeAs<SoundEmitterObject>()) emitter->SetSource(made);
  // The callables sit on the class and not on the object, so the first emitter to get its source
  // changes slots 1 and 2 for all emitters of that class, and later ones write the same values
  // again. Slot 0 stays as HookEmitter set it, ready for the next emitter.
  if (ScriptClass* scriptClass = ScriptVm::ClassOfObject(object)) {
    const ScriptObjectCallable fixed(&SourceTaken);
    scriptClass->ObjectCallable(1) = fixed;
    scriptClass->ObjectCallable(2) = fixed;
  }
  return false;
}

// Prepares an emitter for two later steps. EmitterCreateSound turns the weak self reference into
// the owner of each new sound; it is weak because the script object owns the emitter, and a strong
// one would make a cycle that keeps both alive. Callable 0 leads the VM to TakeEmitterSource once
// the object is complete. The outer test has to come first, since WeakBlockSlot is called through
// the instance.
bool HookEmitter(ScriptRef instance) {
  if (instance) {
    if (auto* emitter = instance.GetNativeAs<SoundEmitterObject>()) {
      emitter->selfRef.Assign(instance.Get(), instance->WeakBlockSlot());
    }
    if (ScriptClass* scriptClass = ScriptVm::ClassOfObject(instance.Get())) {
      scriptClass->ObjectCallable(0) = ScriptObjectCallable(&TakeEmitterSource);
    }
  }
  return false;
}
bool HookListener(ScriptRef instance) {
  if (auto* listener = instance.GetNativeAs<AudioListener>()) listener->BindScriptObject(instance.Get());
  return false;
}

// The components' script objects reach their part through a weak holder.
template <class T>
void* ResolvePart(O* self) {
  // The holder's pointer comes back as void* and stands for a RefHolderBase, so the cast must name
  // that type first and only then step down to T. Casting straight from void* to T* would miss any
  // offset between the base and the component. Null is passed on as null.
  void* part = ResolveWeakSelf(self);
  return part != nullptr ? static_cast<T*>(static_cast<RefHolderBase*>(part)) : nullptr;
}

// A level, parameter or fade time goes on into the mix, where one that is
// no finite number makes every sound on its bus or event no number.
constexpr const char* kNotFiniteValue = "an audio level or parameter must be a finite number";
constexpr const char* kNotFiniteFade = "an audio fade time must be a finite number";

// A volume slider: finite, and not so large that its gain is not (the gain
// grows as a power of the slider and leaves the float range near 14).
float SliderArg(ScriptArguments& args, int32_t index) {
  const float slider = FiniteFloatArg(args, index, "a volume slider must be a finite number");
  // The Failed test comes first so that a slider already refused as not finite keeps its own
  // message and is not fed to GainFromSlider. A refused slider is still returned, so callers must
  // test Failed before they use it.
  if (!args.Failed() && !std::isfinite(GainFromSlider(slider))) args.Refuse("a volume slider's gain is not finite");
  return slider;
}

// ---- sound instance ---------------------------------------------------------------

template <bool (SoundInstance::*Query)() const>
bool SoundQuery(V* vm, O* self, int32_t argc, S* argv, S* result) {
  // The query is a template argument, so each one becomes its own function with the plain
  // signature AddMethod takes. The pointer is set by BeginMethodCall and may be used only after
  // that call has succeeded.
  SoundInstance* sound;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &sound)) return true;
  ReturnBool(result, (sound->*Query)());
  return EndCall(vm);
}

// Reads all its arguments first and tests Failed once, because args remembers a refusal while the
// later reads go ahead. Nothing may touch the sound above that test, so that a refused call
// changes nothing: with a good name, a target of 0.5 and an infinite fade, the call returns at the
// test and SetParameter is not reached. The other functions with arguments follow the same order.
bool SoundSetParameter(V* vm, O* self, int32_t argc, S* argv, S*) {
  SoundInstance* sound;
  if (!BeginMethodCall(vm, self, argc, 3, argv, &sound)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  const float target = FiniteFloatArg(args, 1, kNotFiniteValue);
  const float fade = FiniteFloatArg(args, 2, kNotFiniteFade);
  if (args.Failed()) return true;
  sound->SetParameter(Intern(name), target, fade);
  return EndCall(vm);
}

bool SoundPlay(V* vm, O* self, int32_t argc, S* argv, S*) {
  SoundInstance* sound;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &sound)) return true;
  sound->Play();
  return EndCall(vm);
}

bool SoundStop(V* vm, O* self, int32_t argc, S* argv, S*) {
  SoundInstance* sound;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &sound)) return true;
  ScriptArguments args(vm, argv);
  const bool immediate = args.Bool(0);
  if (args.Failed()) return true;
  sound->Stop(immediate);
  return EndCall(vm);
}

bool SoundEventAction(V* vm, O* self, int32_t argc, S* argv, S*) {
  SoundInstance* sound;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &sound)) return true;
  sound->InvokeEventAction();
  return EndCall(vm);
}

// Registered as both getter and setter. With argc 0 it is a read and value is where the result
// goes; otherwise value holds what the script assigns. Assigning something other than a string
// leaves the name as it was, and the call still ends normally.
bool SoundEventName(V* vm, O* self, int32_t argc, S* value) {
  SoundInstance* sound;
  if (!BeginPropertyCall(vm, self, argc, value, &sound)) return true;
  if (argc == 0) {
    ReturnString(value, sound->GetEventName().View());
  } else if (const EngineString* text = value->AsString()) {
    sound->SetEventName(Intern(*text));
  }
  return EndCall(vm);
}

// Follows the argc rule of SoundEventName. A write has no type branch here: whatever ToObjectRef
// makes of the value becomes the object to follow.
bool SoundFollow(V* vm, O* self, int32_t argc, S* value) {
  SoundInstance* sound;
  if (!BeginPropertyCall(vm, self, argc, value, &sound)) return true;
  if (argc == 0) {
    ReturnObject(value, ScriptRef(sound->GetFollowObject()));
  } else {
    sound->SetFollowObject(value->ToObjectRef());
  }
  return EndCall(vm);
}

// Serves the on/off properties of a sound by the argc rule of SoundEventName. The getter and
// setter are template arguments, so a new switch needs only another AddProperty entry and no
// function of its own.
template <bool (SoundInstance::*Get)() const, void (SoundInstance::*Set)(bool)>
bool SoundSwitch(V* vm, O* self, int32_t argc, S* value) {
  SoundInstance* sound;
  if (!BeginPropertyCall(vm, self, argc, value, &sound)) return true;
  if (argc == 0) {
    ReturnBool(value, (sound->*Get)());
  } else {
    (sound->*Set)(value->AsBool());
  }
  return EndCall(vm);
}

// ---- emitter object ---------------------------------------------------------------

bool EmitterGetEventName(V* vm, O* self, int32_t argc, S* argv, S* result) {
  SoundEmitterObject* emitter;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &emitter)) return true;
  ReturnString(result, GetEmitterEventName(emitter).View());
  return EndCall(vm);
}

// Makes a new sound set up from this emitter and returns it wrapped in a script object. If no
// sound or no object could be made, the script gets an empty reference and the call is not
// refused.
bool EmitterCreateSound(V* vm, O* self, int32_t argc, S* argv, S* result) {
  SoundEmitterObject* emitter;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &emitter)) return true;
  SoundInstance* sound = SoundInstance::Create();
  ScriptRef made;
  if (sound != nullptr) {
    // Settings and owner go in before the script object is made, so no script can reach the sound
    // while it is half set up. The owner comes from the weak reference that HookEmitter stored.
    ApplyEmitterSettings(emitter, sound);
    sound->SetOwnerObject(ScriptRef::FromWeak(emitter->selfRef));
    CreateSoundInstanceObject(&made, sound);
    // Create gave one count and the initializer in CreateSoundInstanceObject adds a second, so
    // these two steps go 1, 2 and, after this line, 1, which belongs to the script object. When no
    // object was made, this line takes the count from 1 to 0 and the sound is not leaked.
    SoundInstance::Release(sound);
  }
  ReturnObject(result, static_cast<ScriptRef&&>(made));
  return EndCall(vm);
}

// ---- listener and module-wide functions -------------------------------------------

template <int32_t Arity>
bool BeginListener(V* vm, O* self, int32_t argc, S* argv, AudioListener** listener) {
  // The module-wide functions come through here too: self must still resolve to a listener, even
  // where the pointer then goes unused. Arity has to agree with the number of arguments in the
  // signature the table gives for the same function.
  return BeginMethodCall(vm, self, argc, Arity, argv, listener);
}

bool ListenerPlayOneShot(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<1>(vm, self, argc, argv, &l)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef emitter = args.ObjectRef(0);
  if (args.Failed()) return true;
  PlayOneShot(emitter);
  return EndCall(vm);
}

bool ListenerStopUnowned(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<1>(vm, self, argc, argv, &l)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef owner = args.ObjectRef(0);
  if (args.Failed()) return true;
  StopUnownedByOwner(owner);
  return EndCall(vm);
}

bool ListenerSetUnownedParameter(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<2>(vm, self, argc, argv, &l)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  const float value = FiniteFloatArg(args, 1, kNotFiniteValue);
  if (args.Failed()) return true;
  SetUnownedParameter(name.View(), value);
  return EndCall(vm);
}

bool ListenerFollow(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<1>(vm, self, argc, argv, &l)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef object = args.ObjectRef(0);
  if (args.Failed()) return true;
  l->Follow(object);
  return EndCall(vm);
}

bool ListenerGetFollowed(V* vm, O* self, int32_t argc, S* argv, S* result) {
  AudioListener* l;
  if (!BeginListener<0>(vm, self, argc, argv, &l)) return true;
  ReturnObject(result, l->GetFollowed());
  return EndCall(vm);
}

bool ListenerSetSnapshot(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<1>(vm, self, argc, argv, &l)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  l->SetSnapshot(name.View());
  return EndCall(vm);
}

bool ListenerStopSnapshot(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<0>(vm, self, argc, argv, &l)) return true;
  l->StopSnapshot();
  return EndCall(vm);
}

bool ListenerSetMixParameter(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<3>(vm, self, argc, argv, &l)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  const float value = FiniteFloatArg(args, 1, kNotFiniteValue);
  const float fade = FiniteFloatArg(args, 2, kNotFiniteFade);
  if (args.Failed()) return true;
  l->SetMixParameter(name.View(), value, fade);
  return EndCall(vm);
}

bool ListenerGetBusSlider(V* vm, O* self, int32_t argc, S* argv, S* result) {
  AudioListener* l;
  if (!BeginListener<1>(vm, self, argc, argv, &l)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& bus = args.String(0);
  if (args.Failed()) return true;
  // The interned string is a temporary that lasts to the end of this statement, which covers the
  // call that reads its view. Keeping the view in a variable for a later statement would let it
  // outlive that string.
  ReturnFloat(result, GetBusVolumeSlider(Intern(bus).View()));
  return EndCall(vm);
}

// Reads the number with SliderArg and not FiniteFloatArg, since a finite slider can still give a
// gain that is not finite. ListenerSetMasterSlider does the same for the master volume.
bool ListenerSetBusSlider(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<2>(vm, self, argc, argv, &l)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& bus = args.String(0);
  const float slider = SliderArg(args, 1);
  if (args.Failed()) return true;
  SetBusVolumeSlider(Intern(bus).View(), slider);
  return EndCall(vm);
}

bool ListenerSetMasterSlider(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<1>(vm, self, argc, argv, &l)) return true;
  ScriptArguments args(vm, argv);
  const float slider = SliderArg(args, 0);
  if (args.Failed()) return true;
  SetMasterVolumeSlider(slider);
  return EndCall(vm);
}

// Two members scripts call that have no effect here; their arguments are
// still checked.
bool ListenerNoOpStringFloat(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<2>(vm, self, argc, argv, &l)) return true;
  ScriptArguments args(vm, argv);
  // Called for the type check alone, so the results are dropped. Float is enough where the acting
  // members use FiniteFloatArg, because this number goes nowhere near the mix.
  args.String(0);
  args.Float(1);
  if (args.Failed()) return true;
  return EndCall(vm);
}

bool ListenerNoOpBool(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<1>(vm, self, argc, argv, &l)) return true;
  ScriptArguments args(vm, argv);
  args.Bool(0);
  if (args.Failed()) return true;
  return EndCall(vm);
}

bool ListenerBusFade(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<3>(vm, self, argc, argv, &l)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& bus = args.String(0);
  const float level = FiniteFloatArg(args, 1, kNotFiniteValue);
  const float fade = FiniteFloatArg(args, 2, kNotFiniteFade);
  if (args.Failed()) return true;
  l->StartBusFade(bus.View(), level, fade);
  return EndCall(vm);
}

bool ListenerSecondaryCommand(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<1>(vm, self, argc, argv, &l)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  SecondaryAudioCommand(name.View());
  return EndCall(vm);
}

// For module-wide functions that take nothing and return nothing. The listener is resolved only to
// check that the call was made on one.
template <void (*Function)()>
bool ListenerPlain(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<0>(vm, self, argc, argv, &l)) return true;
  Function();
  return EndCall(vm);
}

// Unlike ListenerPlain, this acts on the very listener the script made the call on.
template <void (AudioListener::*Member)()>
bool ListenerMember(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<0>(vm, self, argc, argv, &l)) return true;
  (l->*Member)();
  return EndCall(vm);
}

// Drops the command's bool answer and writes no result, in agreement with the Void signature in
// the table. It cannot share ListenerPlain, whose template argument is a pointer to a function
// returning void.
template <bool (*Command)()>
bool ListenerCommand(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<0>(vm, self, argc, argv, &l)) return true;
  Command();
  return EndCall(vm);
}

bool ListenerCommandWithFlag(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioListener* l;
  if (!BeginListener<1>(vm, self, argc, argv, &l)) return true;
  ScriptArguments args(vm, argv);
  const bool flag = args.Bool(0);
  if (args.Failed()) return true;
  EventSystemCommandWithFlag(flag);
  return EndCall(vm);
}

// ---- components -------------------------------------------------------------------

bool TriggerApplySnapshot(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioTriggerComponent* trigger;
  // The resolver is named explicitly because ConstructComponent gives component objects a weak
  // holder. The part has to be reached through ResolvePart and not in the way used for sounds,
  // emitters and listeners, which hold their native directly.
  if (!BeginMethodCall<AudioTriggerComponent, &ResolvePart<AudioTriggerComponent>>(vm, self, argc, 0, argv,
                                                                                    &trigger)) {
    return true;
  }
  trigger->ApplySnapshot();
  return EndCall(vm);
}

// From here on the Emitter functions work on an AudioEmitterComponent, while EmitterGetEventName
// and EmitterCreateSound above take a SoundEmitterObject. Mixing the two Begin calls would resolve
// self in the wrong way.
template <int32_t Arity>
bool BeginEmitter(V* vm, O* self, int32_t argc, S* argv, AudioEmitterComponent** record) {
  return BeginMethodCall<AudioEmitterComponent, &ResolvePart<AudioEmitterComponent>>(vm, self, argc, Arity, argv,
                                                                                    record);
}

bool EmitterSetParameter(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioEmitterComponent* record;
  if (!BeginEmitter<3>(vm, self, argc, argv, &record)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  const float value = FiniteFloatArg(args, 1, kNotFiniteValue);
  const float fade = FiniteFloatArg(args, 2, kNotFiniteFade);
  if (args.Failed()) return true;
  record->SetParameter(Intern(name), value, fade);
  return EndCall(vm);
}

// The emitter object comes first and the scene object to follow second, in the order the table's
// signature gives. Both are plain ScriptRefs by now, so swapping them would still compile.
bool EmitterPlay(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioEmitterComponent* record;
  if (!BeginEmitter<2>(vm, self, argc, argv, &record)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef emitter = args.ObjectRef(0);
  const ScriptRef follow = args.ObjectRef(1);
  if (args.Failed()) return true;
  record->Play(emitter, follow);
  return EndCall(vm);
}

bool EmitterStop(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioEmitterComponent* record;
  if (!BeginEmitter<1>(vm, self, argc, argv, &record)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef emitter = args.ObjectRef(0);
  if (args.Failed()) return true;
  record->StopByEmitterObject(emitter);
  return EndCall(vm);
}

bool EmitterEventAction(V* vm, O* self, int32_t argc, S* argv, S*) {
  AudioEmitterComponent* record;
  if (!BeginEmitter<0>(vm, self, argc, argv, &record)) return true;
  record->InvokeEventActionAll();
  return EndCall(vm);
}

bool EmitterAddInstance(V* vm, O* self, int32_t argc, S* argv, S* result) {
  AudioEmitterComponent* record;
  if (!BeginEmitter<1>(vm, self, argc, argv, &record)) return true;
  ScriptArguments args(vm, argv);
  const ScriptRef sound = args.ObjectRef(0);
  if (args.Failed()) return true;
  ReturnBool(result, record->AddInstance(sound));
  return EndCall(vm);
}

// ---- class set-up -----------------------------------------------------------------

ScriptClassBinding BindingOf(AudioClassId id) {
  // Starts from what the classes share and adds the callbacks of one class. The components get no
  // instanceHook: their part starts out empty and is attached later. The table goes in as a
  // function and not as a pointer, so making a binding does not build it.
  ScriptClassBinding binding;
  binding.nativeSize = &PartSize;
  binding.nativeAlignment = &PartAlignment;
  switch (id) {
    case AudioClassId::SoundInstance:
      binding.construct = &ConstructSound;
      binding.instanceHook = &HookSound;
      binding.table = &GetSoundInstanceTable;
      break;
    case AudioClassId::SoundEmitter:
      binding.construct = &ConstructEmitter;
      binding.instanceHook = &HookEmitter;
      binding.table = &GetSoundEmitterTable;
      break;
    case AudioClassId::Listener:
      binding.construct = &ConstructListener;
      binding.instanceHook = &HookListener;
      binding.table = &GetListenerTable;
      break;
    case AudioClassId::TriggerComponent:
      binding.construct = &ConstructComponent;
      binding.table = &GetTriggerComponentTable;
      break;
    case AudioClassId::EmitterComponent:
      binding.construct = &ConstructComponent;
      binding.table = &GetEmitterComponentTable;
      break;
    // Not a class; it is listed so that the switch names each enumerator and a compiler can warn
    // about an id added later. Its binding has neither constructor nor table.
    case AudioClassId::Count:
      break;
  }
  return binding;
}

// A handler is given only the script class, so the id has to be part of the function itself. One
// instantiation for each class does that.
template <AudioClassId Id>
void Handle(ScriptClass* scriptClass) {
  BindAudioClass(Id, scriptClass);
}
using Handler = void (*)(ScriptClass*);
// Same order as kHashes: RegisterAudioClass takes the hash and the handler at the same index, so a
// swap in one list would bind one class's members under another's hash.
constexpr Handler kHandlers[] = {&Handle<AudioClassId::SoundInstance>, &Handle<AudioClassId::SoundEmitter>,
                                 &Handle<AudioClassId::Listener>, &Handle<AudioClassId::TriggerComponent>,
                                 &Handle<AudioClassId::EmitterComponent>};

// The result is used unchecked as an array index, so it must come from a real class id; Count has
// no entry in the lists.
int32_t IndexOf(AudioClassId id) { return static_cast<int32_t>(id); }

}  // namespace

// ---- tables -----------------------------------------------------------------------

ScriptBindingTable* GetSoundInstanceTable() {
  using T = ScriptBindingTableOf<14>;
  // The lambda fills the table on the first call; C++ runs the initialiser of a local static once
  // even if threads race, and later calls return the same address. The 14 in the type has to cover
  // the slots used, here 0 to 13. Each signature lists the return type and then the arguments,
  // whose number must match what the function passes to its Begin call: SoundSetParameter passes 3
  // and lists String, Float, Float after Void.
  static T table([](T& t) {
    t.AddMethod(0xe83bb6e7u, &SoundQuery<&SoundInstance::IsValid>, &CheckSignatureOf<expect::Bool>, t.Slot(0));
    t.AddMethod(0x8599fe08u, &SoundQuery<&SoundInstance::IsStarting>, &CheckSignatureOf<expect::Bool>, t.Slot(1));
    t.AddMethod(0x687b93d4u, &SoundQuery<&SoundInstance::IsFinished>, &CheckSignatureOf<expect::Bool>, t.Slot(2));
    t.AddMethod(0xe6bc83a0u, &SoundQuery<&SoundInstance::IsOneShotOrStopping>, &CheckSignatureOf<expect::Bool>,
                t.Slot(3));
    t.AddMethod(0xd8d4352du, &SoundSetParameter,
                &CheckSignatureOf<expect::Void, expect::String, expect::Float, expect::Float>, t.Slot(4));
    t.AddMethod(0x6ce62decu, &SoundPlay, &CheckSignatureOf<expect::Void>, t.Slot(5));
    t.AddMethod(0xee01a807u, &SoundStop, &CheckSignatureOf<expect::Void, expect::Bool>, t.Slot(6));
    t.AddMethod(0xd1c69deau, &SoundEventAction, &CheckSignatureOf<expect::Void>, t.Slot(7));
    // Slots 8 and 9 are also written into SoundStartedHandle and SoundFinishedHandle. Moving
    // either member means changing its number there too, or the handle will name another entry.
    t.AddMember(SoundStartedMember, t.Slot(8));
    t.AddMember(SoundFinishedMember, t.Slot(9));
    t.AddProperty(0xc3634219u, &SoundEventName, &SoundEventName, ScriptPropertyNativeAccessors, t.Slot(10));
    t.AddProperty(0xa89e716eu, &SoundFollow, &SoundFollow, ScriptPropertyPlainField, t.Slot(11));
    t.AddProperty(0xfbed0249u, &SoundSwitch<&SoundInstance::StaticPosition, &SoundInstance::SetStaticPosition>,
                  &SoundSwitch<&SoundInstance::StaticPosition, &SoundInstance::SetStaticPosition>,
                  ScriptPropertyPlainField, t.Slot(12));
    t.AddProperty(0xfdd02044u, &SoundSwitch<&SoundInstance::FlagParameter, &SoundInstance::SetFlagParameter>,
                  &SoundSwitch<&SoundInstance::FlagParameter, &SoundInstance::SetFlagParameter>,
                  ScriptPropertyPlainField, t.Slot(13));
  });
  return &table;
}

// Going through the getter builds the table if need be, so a handle can be asked for before the
// class has been registered.
uint32_t SoundStartedHandle() { return GetSoundInstanceTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(8)); }
uint32_t SoundFinishedHandle() { return GetSoundInstanceTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(9)); }

ScriptBindingTable* GetSoundEmitterTable() {
  using T = ScriptBindingTableOf<2>;
  static T table([](T& t) {
    t.AddMethod(0xfed87424u, &EmitterGetEventName, &CheckSignatureOf<expect::String>, t.Slot(0));
    t.AddMethod(0xfe196dccu, &EmitterCreateSound, &CheckSignatureOf<kSoundObject>, t.Slot(1));
  });
  return &table;
}

ScriptBindingTable* GetListenerTable() {
  using T = ScriptBindingTableOf<23>;
  // Some ids recur in other tables with another function and signature. 0x6ce62dec takes nothing
  // on a sound, one emitter here, and an emitter and a scene object on the emitter component. An
  // id therefore means something only together with its table.
  static T table([](T& t) {
    t.AddMethod(0x6ce62decu, &ListenerPlayOneShot, &CheckSignatureOf<expect::Void, kEmitterObject>, t.Slot(0));
    t.AddMethod(0xee01a807u, &ListenerStopUnowned, &CheckSignatureOf<expect::Void, kEmitterObject>, t.Slot(1));
    t.AddMethod(0x809d907cu, &ListenerSetUnownedParameter,
                &CheckSignatureOf<expect::Void, expect::String, expect::Float>, t.Slot(2));
    t.AddMethod(0xd32b01aeu, &ListenerFollow, &CheckSignatureOf<expect::Void, kSceneObject>, t.Slot(3));
    t.AddMethod(0xfa720a11u, &ListenerGetFollowed, &CheckSignatureOf<kSceneObject>, t.Slot(4));
    t.AddMethod(0xcbd7dbe4u, &ListenerSetSnapshot, &CheckSignatureOf<expect::Void, expect::String>, t.Slot(5));
    t.AddMethod(0x284f6a35u, &ListenerStopSnapshot, &CheckSignatureOf<expect::Void>, t.Slot(6));
    t.AddMethod(0x1cb9cec8u, &ListenerSetMixParameter,
                &CheckSignatureOf<expect::Void, expect::String, expect::Float, expect::Float>, t.Slot(7));
    t.AddMethod(0xb8680faeu, &ListenerGetBusSlider, &CheckSignatureOf<expect::Float, expect::String>, t.Slot(8));
    t.AddMethod(0xb41ef023u, &ListenerSetBusSlider, &CheckSignatureOf<expect::Void, expect::String, expect::Float>,
                t.Slot(9));
    t.AddMethod(0x5892de24u, &ListenerSetMasterSlider, &CheckSignatureOf<expect::Void, expect::Float>, t.Slot(10));
    t.AddMethod(0x87445f59u, &ListenerNoOpStringFloat, &CheckSignatureOf<expect::Void, expect::String, expect::Float>,
                t.Slot(11));
    t.AddMethod(0x10b2c0fcu, &ListenerBusFade,
                &CheckSignatureOf<expect::Void, expect::String, expect::Float, expect::Float>, t.Slot(12));
    t.AddMethod(0xe8a74861u, &ListenerNoOpBool, &CheckSignatureOf<expect::Void, expect::Bool>, t.Slot(13));
    t.AddMethod(0xf88528bau, &ListenerSecondaryCommand, &CheckSignatureOf<expect::Void, expect::String>, t.Slot(14));
    t.AddMethod(0x3b99f406u, &ListenerPlain<&SecondaryAudioClear>, &CheckSignatureOf<expect::Void>, t.Slot(15));
    t.AddMethod(0xbe068f72u, &ListenerMember<&AudioListener::FadeIn>, &CheckSignatureOf<expect::Void>, t.Slot(16));
    t.AddMethod(0xdbc28fd5u, &ListenerMember<&AudioListener::FadeOut>, &CheckSignatureOf<expect::Void>, t.Slot(17));
    t.AddMethod(0xad9139cbu, &ListenerCommand<&EventSystemCommandWithState>, &CheckSignatureOf<expect::Void>,
                t.Slot(18));
    t.AddMethod(0x00914e66u, &ListenerCommandWithFlag, &CheckSignatureOf<expect::Void, expect::Bool>, t.Slot(19));
    t.AddMethod(0x8924ba58u, &ListenerCommand<&EventSystemCommand>, &CheckSignatureOf<expect::Void>, t.Slot(20));
    // The same two members stand at 21 and 22 here, at 8 and 9 for a sound and at 5 and 6 for the
    // emitter component. That is why each of these classes has its own pair of handle functions.
    t.AddMember(SoundStartedMember, t.Slot(21));
    t.AddMember(SoundFinishedMember, t.Slot(22));
  });
  return &table;
}

uint32_t ListenerStartedHandle() { return GetListenerTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(21)); }
uint32_t ListenerFinishedHandle() { return GetListenerTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(22)); }

ScriptBindingTable* GetTriggerComponentTable() {
  using T = ScriptBindingTableOf<1>;
  static T table([](T& t) {
    t.AddMethod(0xcbd7dbe4u, &TriggerApplySnapshot, &CheckSignatureOf<expect::Void>, t.Slot(0));
  });
  return &table;
}

ScriptBindingTable* GetEmitterComponentTable() {
  using T = ScriptBindingTableOf<7>;
  static T table([](T& t) {
    // Shares its id with ListenerSetUnownedParameter but takes a fade time as a third argument, so
    // the two signatures must not be unified.
    t.AddMethod(0x809d907cu, &EmitterSetParameter,
                &CheckSignatureOf<expect::Void, expect::String, expect::Float, expect::Float>, t.Slot(0));
    t.AddMethod(0x6ce62decu, &EmitterPlay, &CheckSignatureOf<expect::Void, kEmitterObject, kSceneObject>, t.Slot(1));
    t.AddMethod(0xee01a807u, &EmitterStop, &CheckSignatureOf<expect::Void, kEmitterObject>, t.Slot(2));
    t.AddMethod(0xd1c69deau, &EmitterEventAction, &CheckSignatureOf<expect::Void>, t.Slot(3));
    t.AddMethod(0x69cb5973u, &EmitterAddInstance, &CheckSignatureOf<expect::Bool, kSoundObject>, t.Slot(4));
    t.AddMember(SoundStartedMember, t.Slot(5));
    t.AddMember(SoundFinishedMember, t.Slot(6));
  });
  return &table;
}

uint32_t EmitterStartedHandle() { return GetEmitterComponentTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(5)); }
uint32_t EmitterFinishedHandle() {
  return GetEmitterComponentTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(6));
}

// ---- classes ----------------------------------------------------------------------

uint32_t AudioClassHash(AudioClassId id) { return kHashes[IndexOf(id)]; }
// Returns a reference so that binding and releasing act on the stored slot and not on a copy.
WeakRef& AudioClassRef(AudioClassId id) { return g_classRefs[IndexOf(id)]; }

// The end of the path that RegisterAudioClass starts: the handler from kHandlers calls this with
// its own id. The slot passed here for sounds is the one CreateSoundInstanceObject reads. The
// emitter is the only class for which the last argument is true.
void BindAudioClass(AudioClassId id, ScriptClass* scriptClass) {
  RegisterScriptClassInSlot(&AudioClassRef(id), scriptClass, BindingOf(id), id == AudioClassId::SoundEmitter);
}

void RegisterAudioClass(ScriptEnvironment* environment, AudioClassId id) {
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler handler(kHandlers[IndexOf(id)]);
  environment->Register(AudioClassHash(id), &handler);
}

// The slot is released even when there is no environment, so the class reference is dropped in
// either case. After that, the short form of CreateSoundInstanceObject has no sound class to work
// with until one is bound again.
void UnregisterAudioClass(ScriptEnvironment* environment, AudioClassId id) {
  if (environment != nullptr) environment->Unregister(AudioClassHash(id));
  AudioClassRef(id).Release();
}

// For callers with no class at hand: it uses whatever the sound slot refers to now. If that yields
// no class, the full form below sees null and leaves out empty.
void CreateSoundInstanceObject(ScriptRef* out, SoundInstance* instance) {
  CreateSoundInstanceObject(out, ClassRef::FromWeak(AudioClassRef(AudioClassId::SoundInstance)), instance);
}

// Wraps an existing sound in a new script object. The caller keeps its own count, since the object
// takes a separate one. Apart from a null out, which ends the call at once, out is emptied before
// anything is checked, so a failure cannot leave an earlier object in it; callers learn the
// outcome by testing out.
void CreateSoundInstanceObject(ScriptRef* out, const ClassRef& scriptClass, SoundInstance* instance) {
  if (out == nullptr) return;
  out->Reset();
  ScriptClass* target = scriptClass.Get();
  ScriptVm* vm = target != nullptr ? target->Vm() : nullptr;
  if (vm == nullptr || instance == nullptr) return;
  ScriptConstructionRecord record;
  // Puts the given sound into the part of the new object. The AddRef sits in here so that a
  // creation that ends before this runs takes no count; once the part is installed,
  // DestroySoundPart gives the count back.
  record.initializer = ScriptInitializer([instance](ScriptObject* object, void*) {
    instance->AddRef();
    object->InstallNativePart(&kSoundHolder, instance);
    return true;
  });
  vm->CreateObjectWith(vm->ObjectAllocator(), scriptClass, &record, out);
  // Bound only after a successful creation, so the sound is never tied to an object that was not
  // made.
  if (*out) instance->BindScriptObject(out->Get());
}

}  // namespace engine
