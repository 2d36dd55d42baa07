/*
 * Brings the audio system up and down and ties it to the engine's frame, window, pause, scenes and
 * scripts. Init makes or borrows the event system, registers types, publishes the audio system and
 * its queue, then adds the hooks; g_module records the steps so that Shutdown can undo a full or
 * half-finished start. RunAudioFrame advances the events and then the audio system, while
 * AudioJobGraphHook puts the event system's four nodes into the frame's job graph. The hooks look
 * the audio or event system up at each call, so they hold no pointer that could outlive it.
 */
#include "audio/audio_module.h"

#include <string>

#include <new>

#include "audio/audio_listener.h"
#include "audio/audio_script_classes.h"
#include "audio/audio_settings.h"
#include "audio/audio_system.h"
#include "audio/audio_types.h"
#include "audio/audio_zones.h"
#include "audio/emitter_component.h"
#include "audio/occlusion_probes.h"
#include "core/bootstrap/proxy_cluster_job.h"
#include "core/jobs/barriers.h"
#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/message_handlers.h"
#include "core/objects/models/object_creation.h"
#include "core/reflection/class_desc.h"
#include "core/scene/scene_hooks.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "platform/audio/audio_event_system.h"
#include "platform/os/window.h"
#include "core/objects/ui_class_desc.h"

namespace engine {

namespace {

AudioStartupState* g_startupState = nullptr;

// What the init did, so that the shutdown (also after a failed init) undoes
// exactly that.
// The streaming and package services the module makes when the start path
// hands it no start-up state: the video player reads its files through
// them, so the module lists them in the registry for the video module that
// starts after it.
struct OwnedStartupState {
  StreamingService streaming;
  PackageService packages;
  // state points at the two services beside it, so a copy of this struct would point into the old
  // one; it is built in place and stays there.
  AudioStartupState state{AudioStreamingServices{&streaming, &packages}};
};

struct AudioModuleState {
  // The owned pointers are set only for what the module made itself; a borrowed event system or
  // start-up state leaves its pointer null, and Shutdown then does not delete it.
  platform::AudioEventSystem* ownedEvents = nullptr;
  OwnedStartupState* ownedStartup = nullptr;
  AudioSystem* system = nullptr;
  FinishedSoundQueue* queue = nullptr;
  // The flags below are set from the result of their registrations, so a step that failed or was
  // never reached is not undone.
  bool frameStepAdded = false;
  bool occlusionMade = false;
  bool soundClasses = false;
  bool emitterType = false;
  bool triggerTypes = false;
  bool resetHook = false;
  bool haltHook = false;
  bool graphHook = false;
  bool systemHooks = false;
  bool proxySource = false;
  bool windowHook = false;
  bool pauseHook = false;
  // The window state the audio system last saw (AudioWindowInactive).
  uint32_t windowState = 0;
};

AudioModuleState g_module;

// Gives null when there is no memory. The object must go back through DeleteInEngineMemory, since
// plain delete does not match this allocation.
template <class T>
T* NewInEngineMemory() {
  void* memory = EngineAlloc(sizeof(T), alignof(T));
  return memory != nullptr ? ::new (memory) T() : nullptr;
}

// Clears the caller's pointer as well, so a second Shutdown finds null and returns here.
template <class T>
void DeleteInEngineMemory(T*& object) {
  if (object == nullptr) return;
  object->~T();
  EngineFree(object);
  object = nullptr;
}

void AudioFrameStep() { RunAudioFrame(); }

// The output the settings choose (taken at the event system's next start).
platform::AudioEventSystem::OutputOptions OutputFromSettings() {
  // Any other word in the setting leaves the kind at the options' default.
  platform::AudioEventSystem::OutputOptions options;
  const std::string_view device = GetAudioSettings().device.Value().View();
  if (device == "loopback") options.kind = platform::AudioEventSystem::OutputKind::Loopback;
  if (device == "device") options.kind = platform::AudioEventSystem::OutputKind::Device;
  return options;
}

// The start of the output set before, the banks the settings list and the
// mix file.
void StartEventOutput(platform::AudioEventSystem* events) {
  const AudioSettings& settings = GetAudioSettings();
  const platform::AudioEventSystem::OutputOptions options = OutputFromSettings();
  events->Start();
  // A missing output does not stop the start, and the warning comes only when the settings asked
  // for one.
  if (options.kind != platform::AudioEventSystem::OutputKind::None && !events->HasOutput()) {
    LogDirect(0, 4, "audio", __func__, "no sound output (%s): the events play silent",
              events->OutputError().CStr());
  }
  for (int32_t i = 0; i < settings.banks.Count(); ++i) {
    EngineString error;
    if (!events->LoadBank(settings.banks.At(i).View(), &error)) LogDirect(0, 5, "audio", __func__, "%s", error.CStr());
  }
  const EngineString& mixFile = settings.mixFile.Value();
  if (!mixFile.Empty() && events->IsLoopback()) {
    EngineString error;
    if (!events->StartMixFile(mixFile.View(), &error)) LogDirect(0, 5, "audio", __func__, "mix file: %s", error.CStr());
  }
}

// The emitter records the emitter job lists (main thread, between frames).
template <class Step>
void ForEachEmitterRecord(Step step) {
  // Null when there is no emitter job. The cast is unchecked, so the job may list nothing but
  // AudioEmitterComponent objects. The count is read again at each turn, so a list that shrinks
  // during a step is not overrun.
  ObjectListJob* job = GetEmitterUpdateJob();
  if (job == nullptr) return;
  for (int32_t i = 0; i < job->GetCount(); ++i) step(static_cast<AudioEmitterComponent*>(job->EntryAt(i).object));
}

// What the audio system asks of the emitter records and the listener.
const AudioSystemHooks kSystemHooks = [] {
  // The lambdas capture nothing and so convert to plain function pointers. The table needs static
  // storage, because Init hands out its address.
  AudioSystemHooks hooks;
  hooks.pauseEmitters = [](void*, bool hold) {
    ForEachEmitterRecord([hold](AudioEmitterComponent* r) {
      r->PauseAll(hold ? AudioEmitterComponent::PauseStopOneShots : 0u);
    });
  };
  hooks.resumeEmitters = [](void*) { ForEachEmitterRecord([](AudioEmitterComponent* r) { r->OnResume(); }); };
  hooks.restartEmitters = [](void*) {
    ForEachEmitterRecord([](AudioEmitterComponent* r) { r->RestartAll(); });
  };
  // The active listener is looked up at each call, as it may be missing; with none the notice is
  // dropped.
  hooks.notifyFinished = [](void*, ScriptObject* owner) {
    if (AudioListener* listener = GetActiveAudioListener()) listener->NotifyFinished(owner);
  };
  hooks.notifyStarted = [](void*, ScriptObject* emitter) {
    if (AudioListener* listener = GetActiveAudioListener()) listener->NotifyStarted(emitter);
  };
  hooks.clearBusFades = [](void*) {
    if (AudioListener* listener = GetActiveAudioListener()) listener->ClearBusFades();
  };
  hooks.activeMixState = [](void*) -> AudioMixState* {
    AudioListener* listener = GetActiveAudioListener();
    return listener != nullptr ? &listener->mix : nullptr;
  };
  return hooks;
}();

// The window state bit the audio system's window mask watches: the program
// is in the background.
constexpr uint32_t AudioWindowInactive = 0x2;

// The window's focus: the unowned sounds (menus, one-shots) hold while
// another program has the focus. Only an activation message that carries
// its second value is a real change of the application's state.
void AudioWindowMessageHook(platform::Window*, uint32_t message, uint64_t wParam, uint64_t lParam) {
  if (message != platform::WindowMessage::ActivateApp || lParam == 0) return;
  // Both states go to the audio system, so it can tell a change from a repeat. Losing the focus
  // takes 0 to 2 and getting it back takes 2 to 0; other bits are kept.
  const uint32_t old = g_module.windowState;
  g_module.windowState = wParam != 0 ? (old & ~AudioWindowInactive) : (old | AudioWindowInactive);
  if (AudioSystem* system = GetAudioSystem()) system->OnWindowStateChanged(old, g_module.windowState);
}

// The game's pause: every sound holds (the unowned ones whatever they
// ignore); leaving it arms the delayed resume, so the sounds come back a
// few frames after the game moves again.
void AudioPauseAllHook() {
  AudioSystem* system = GetAudioSystem();
  if (system == nullptr) return;
  system->SetUnownedPaused(true);
  system->Pause(false, false);
}

void AudioGamePauseHook(bool paused) {
  if (paused) {
    AudioPauseAllHook();
  } else if (AudioSystem* system = GetAudioSystem()) {
    system->ArmDelayedResume();
  }
}

// ---- registrations ----------------------------------------------------------------

void RegisterSoundClassesOn(ScriptEnvironment* environment) {
  // A named function, as the same address is needed again to cancel the request.
  RegisterAudioClass(environment, AudioClassId::SoundInstance);
  RegisterAudioClass(environment, AudioClassId::SoundEmitter);
}
void RegisterEmitterComponentClassOn(ScriptEnvironment* environment) {
  RegisterAudioClass(environment, AudioClassId::EmitterComponent);
}
void RegisterTriggerClassOn(ScriptEnvironment* environment) {
  RegisterAudioClass(environment, AudioClassId::TriggerComponent);
}
void RegisterListenerClassOn(ScriptEnvironment* environment) {
  RegisterAudioClass(environment, AudioClassId::Listener);
}

template <class D>
DescriptorBase* NewDescriptor() {
  return new D();
}
template <class D>
bool CopyDescriptor(DescriptorBase* to, const DescriptorBase* from) {
  // Both casts give null for a descriptor of another type, and the copy is then refused instead of
  // reading the wrong layout.
  auto* target = dynamic_cast<D*>(to);
  const auto* source = dynamic_cast<const D*>(from);
  return target != nullptr && source != nullptr && D::CopyFrom(target, source);
}
template <class C>
void* NewComponent(const DescriptorBase*) {
  return C::Create();
}
template <class C>
RefHolderBase* NewPart(PartList*, ClassDesc*, PartEntry*) {
  return C::Create();
}

// Joins one descriptor type and one component type under a name. The template arguments give each
// pair its own set of factory functions, so the type entry can hold plain pointers.
template <class D, class C>
void RegisterType(const char* name, TypeKey* key) {
  ComponentTypeInfo info;
  info.create = &NewDescriptor<D>;
  info.copy = &CopyDescriptor<D>;
  info.createComponent = &NewComponent<C>;
  info.typeKey = key;
  RegisterAudioPartType(GetModuleClassDesc(), name, info, &NewPart<C>);
}

}  // namespace

PropertyDesc* RegisterAudioPartType(ModuleClassDesc* desc, std::string_view name, const ComponentTypeInfo& info,
                                    PartFactory createPart) {
  // A null desc means the module's own class description; if that is missing too, nothing is
  // registered and null comes back.
  if (desc == nullptr) desc = GetModuleClassDesc();
  if (desc == nullptr) return nullptr;
  // A type registered before keeps its entry as it is, factories and all.
  const bool present = desc->FindProperty(name) != nullptr;
  PropertyDesc* property = RegisterComponentType(desc, name, "audio", info);
  // present had to be read before RegisterComponentType, after which the name can be found either
  // way.
  if (!present && property != nullptr) property->createPart = createPart;
  return property;
}

int32_t GetAudioTypeId() {
  // The statics are the identity: GetAudioTypeIdB and GetAudioTypeIdC have the same body with
  // statics of their own, so folding them into one function would merge three ids.
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

int32_t GetAudioTypeIdB() {
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

int32_t GetAudioTypeIdC() {
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

void RunAudioFrame() {
  // The events advance before the audio system, so that Update works with the event states of this
  // step and not of the last one.
  AdvanceAudioEventSystem(0, 0);
  if (AudioSystem* system = GetAudioSystem()) system->Update(FrameDeltaTime);
}

bool RegisterSoundClasses() {
  RequestScriptRegistration(&RegisterSoundClassesOn);
  AddUiDescriptorType(
      UiSoundDescriptor::TypeName, "audio", []() -> RecordDescriptor* { return new UiSoundDescriptor(); },
      [](RecordDescriptor* to, const RecordDescriptor* from) {
        return UiSoundDescriptor::CopyFrom(dynamic_cast<UiSoundDescriptor*>(to),
                                           dynamic_cast<const UiSoundDescriptor*>(from));
      });
  return true;
}

void UnregisterSoundClasses() {
  // Cancelled before the classes are removed, so that a request still waiting cannot put them
  // back.
  CancelScriptRegistration(&RegisterSoundClassesOn);
  ScriptEnvironment* environment = GetScriptEnvironment();
  UnregisterAudioClass(environment, AudioClassId::SoundInstance);
  UnregisterAudioClass(environment, AudioClassId::SoundEmitter);
}

bool RegisterEmitterComponentType() {
  RequestScriptRegistration(&RegisterEmitterComponentClassOn);
  RegisterType<AudioEmitterDescriptor, AudioEmitterComponent>(GetEmitterComponentTypeName(),
                                                               GetAudioEmitterComponentTypeKey());
  // An existing job is kept, along with the emitters it lists, when the type is registered again.
  if (GetEmitterUpdateJob() == nullptr) SetEmitterUpdateJob(NewEmitterUpdateJob());
  // The objects' events reach their emitter records (once per table; the
  // table keeps its handlers for the process).
  AudioEmitterComponent::RegisterTypeHandlers(GetObjectHandlerTable());
  return true;
}

// The setter returns the job it replaces, so it is out of the global before the delete runs; with
// no job this deletes null, which does nothing.
void DestroyEmitterUpdateJob() { delete SetEmitterUpdateJob(nullptr); }

bool RegisterTriggerAndZoneTypes() {
  RequestScriptRegistration(&RegisterTriggerClassOn);
  RegisterType<AudioTriggerDescriptor, AudioTriggerComponent>(GetTriggerComponentTypeName(),
                                                               GetAudioComponentTypeKey());
  RegisterType<AudioZoneDescriptor, AudioZoneComponent>(GetZoneComponentTypeName(), GetAudioComponentTypeKey());
  if (GetZoneUpdateJob() == nullptr) SetZoneUpdateJob(NewZoneUpdateJob());
  GetTriggerListJob().SetMainThread();
  return true;
}

void DestroyZoneUpdateJob() { delete SetZoneUpdateJob(nullptr); }

void AudioResetHook() {
  if (AudioSystem* system = GetAudioSystem()) system->Reset();
}

void AudioHaltHook() {
  if (AudioSystem* system = GetAudioSystem()) system->StopAll();
}

namespace {
// Goes to the event system itself and not through AudioSystem, so it works even when there is no
// audio system.
void StopEverySound() {
  platform::AudioEventSystem* events = platform::GetAudioEventSystem();
  if (events != nullptr) events->StopAll(true);
}
}  // namespace

void AudioPauseUnownedHook() {
  if (AudioSystem* system = GetAudioSystem()) system->SetUnownedPaused(true);
}

void AudioResumeUnownedHook() {
  if (AudioSystem* system = GetAudioSystem()) system->SetUnownedPaused(false);
}

void AudioEventSystemHook(uint64_t first, uint64_t second, uint64_t third) {
  if (platform::AudioEventSystem* events = platform::GetAudioEventSystem()) events->ForwardHook(first, second, third);
}

void AudioStopAllHookA() { StopEverySound(); }
void AudioStopAllHookB() { StopEverySound(); }

// Adds two fields whatever state the module is in: with no event system the first says none, and
// with no audio system the bank text is empty. Two banks a and b read as "a, b".
void AudioReportHook(std::vector<ReportField>& fields) {
  platform::AudioEventSystem* events = platform::GetAudioEventSystem();
  fields.push_back(ReportField{EngineString("audio runtime"), EngineString(events != nullptr ? events->DescriptionText() : "none")});
  std::string banks;
  if (const AudioSystem* system = GetAudioSystem()) {
    const EngineArray& names = system->BankNames();
    for (int32_t i = 0; i < names.count; ++i) {
      if (!banks.empty()) banks += ", ";
      banks += ArrayAt<EngineString>(names, i).View();
    }
  }
  fields.push_back(ReportField{EngineString("audio banks"), EngineString(banks)});
}

// Indices 0 to 3 are the event system's nodes, 4 the frame start, 5 the join and 6 the shared
// node; the first number of a pair waits for the second. The outcome is a chain of 1, 2, 3 and the
// join, while 0 waits only for the start. With frameJobOrder, 1 and 2 also wait for the start,
// without it for the shared node.
void AudioJobGraphEdges(bool frameJobOrder, AudioGraphEdge out[AudioGraphEdgeCount]) {
  constexpr int32_t S = 4;
  constexpr int32_t J = 5;
  constexpr int32_t D = 6;
  const int32_t middle = frameJobOrder ? S : D;
  const AudioGraphEdge edges[AudioGraphEdgeCount] = {{0, S}, {1, middle}, {2, middle}, {3, 1},
                                                     {3, 2}, {J, 3},      {2, 1}};
  for (int32_t i = 0; i < AudioGraphEdgeCount; ++i) out[i] = edges[i];
}

void SubmitAudioFrameNodes(CoreJobNode* const runtime[4], CoreJobNode* start, CoreJobNode* join, CoreJobNode* shared,
                           ThreadPool* pool, bool frameJobOrder) {
  // The join waits for the second to fourth node every frame, but nothing
  // waits for the first: it may still be queued or running from the last
  // frame, and a node in flight can be neither reset nor submitted again.
  CoreJobNode* first = runtime[0];
  if (first->IsInFlight()) pool->WaitForNode(first);
  // The order here must match the indices used in AudioJobGraphEdges.
  CoreJobNode* nodes[7] = {runtime[0], runtime[1], runtime[2], runtime[3], start, join, shared};
  // Reset, then edges, then submission: a submitted node may run at once, so its edges must all be
  // in place. Only the four runtime nodes are reset and submitted; the other three belong to the
  // frame and just take part in edges.
  for (int32_t i = 0; i < 4; ++i) nodes[i]->Reset();
  AudioGraphEdge edges[AudioGraphEdgeCount];
  AudioJobGraphEdges(frameJobOrder, edges);
  for (const AudioGraphEdge& edge : edges) CoreJobNode::AddDependency(nodes[edge.after], nodes[edge.before]);
  for (int32_t i = 0; i < 4; ++i) pool->Submit(nodes[i]);
}

void AudioJobGraphHook() {
  platform::AudioEventSystem* events = platform::GetAudioEventSystem();
  ThreadPool* pool = WorkerPool;
  if (events == nullptr || !events->IsRunning() || pool == nullptr) return;
  CoreJobNode* runtime[4] = {};
  for (int32_t i = 0; i < platform::AudioEventSystem::RuntimeNodeCount; ++i) {
    runtime[i] = events->RuntimeNode(i);
    // Leaves before anything is submitted, so the graph gets all the runtime nodes or none.
    if (runtime[i] == nullptr) return;
  }
  // The runner calls this once the frame start has completed and before
  // the main barrier is released; the shared node is the frame's update
  // node, or the start when none is published (a node that never runs
  // would hold the barrier).
  CoreJobNode* start = &*FrameStartBarrier;
  CoreJobNode* shared = FrameUpdateNode != nullptr ? FrameUpdateNode : start;
  SubmitAudioFrameNodes(runtime, start, &*MainBarrier, shared, pool, GetAudioSettings().frameJobOrder.Value());
}

bool AudioModule::Init(ServiceRegistry* registry) {
  g_startupState = FindService<AudioStartupState>(registry);
  // A second Init changes nothing but the start-up pointer, which was looked up again above.
  if (g_module.system != nullptr) return true;
  if (g_startupState == nullptr && registry != nullptr) {
    // If the registry refuses the entry, the object still waits here for Shutdown to delete it,
    // while g_startupState stays null.
    g_module.ownedStartup = NewInEngineMemory<OwnedStartupState>();
    if (g_module.ownedStartup == nullptr) return false;
    // The module takes it out again at shutdown: the registry does not own it.
    if (registry->SetEntry(AudioStartupState::ServiceTypeId(), nullptr, &g_module.ownedStartup->state))
      g_startupState = &g_module.ownedStartup->state;
  }
  GetAudioModuleIndex();

  // An event system set before Init is borrowed: it keeps its recording mode and is not deleted at
  // shutdown.
  if (platform::GetAudioEventSystem() == nullptr) {
    g_module.ownedEvents = NewInEngineMemory<platform::AudioEventSystem>();
    if (g_module.ownedEvents == nullptr) return false;
    g_module.ownedEvents->SetRecording(false);  // a long run keeps no call record
    platform::SetAudioEventSystem(g_module.ownedEvents);
  }
  g_module.occlusionMade = CreateOcclusionProbeTable();
  g_module.soundClasses = RegisterSoundClasses();
  g_module.emitterType = RegisterEmitterComponentType();

  g_module.system = NewInEngineMemory<AudioSystem>();
  g_module.queue = NewInEngineMemory<FinishedSoundQueue>();
  // Shutdown copes with this half-done state, as it goes by the flags and pointers set so far.
  if (g_module.system == nullptr || g_module.queue == nullptr) {
    Shutdown(registry);
    return false;
  }
  // Published only now that both objects exist, so a failed start does not leave one of them in
  // its global.
  SetAudioSystem(g_module.system);
  SetFinishedSoundQueue(g_module.queue);
  SetAudioSystemHooks(&kSystemHooks);
  g_module.systemHooks = true;
  // Proxy clustering measures its clusters from listener 0.
  SetProxyListenerSource([](Float3* out) {
    AudioSystem* system = GetAudioSystem();
    // False tells the caller that out was not written.
    if (system == nullptr) return false;
    *out = system->ListenerPosition();
    return true;
  });
  g_module.proxySource = true;

  g_module.resetHook = AddPerFrameCallbackB(&AudioResetHook);
  g_module.haltHook = AddSceneHook(SceneHookList::SceneUnload, &AudioHaltHook);
  g_module.frameStepAdded = AddPreGraphFunction(&AudioFrameStep);
  // The one hook whose failure ends the start, since it is what drives RunAudioFrame; the results
  // of the others are only recorded.
  if (!g_module.frameStepAdded) {
    Shutdown(registry);
    return false;
  }

  // The system's start: output, the trigger and zone types, the listener
  // class.
  const bool enabled = GetAudioSettings().enabled.Value();
  // Switched off, the module still comes up with its classes and hooks, so scripts and scenes find
  // their types; only the output, banks and mix file are left out. The output is set before
  // StartEventOutput, because it counts from the next start.
  if (enabled) {
    platform::GetAudioEventSystem()->SetOutput(OutputFromSettings());
  } else {
    g_module.system->SetFlagBits(AudioOutputOff, true);
  }
  g_module.system->LogOutputInfo();
  if (enabled) StartEventOutput(platform::GetAudioEventSystem());
  g_module.triggerTypes = RegisterTriggerAndZoneTypes();
  SetModuleStartState(g_startupState);
  // Has no flag of its own; Shutdown cancels it together with the trigger types.
  RequestScriptRegistration(&RegisterListenerClassOn);

  g_module.graphHook =
      GetFrameScheduler().afterFrameStartCallables.AddWithKey(AudioCallableKey(), &AudioJobGraphHook) !=
      NoCallbackKey;
  g_module.windowState = 0;
  g_module.windowHook = platform::Window::AddMessageHook(&AudioWindowMessageHook);
  g_module.pauseHook = AddGamePauseCallback(&AudioGamePauseHook);
  // The sounds begin held and come in through the same delayed resume as after a game pause.
  g_module.system->Pause(true, true);
  g_module.system->ArmDelayedResume();
  return true;
}

// Undoes what Init recorded. Flags are cleared and owned pointers nulled on the way, so a step is
// not undone twice. The sources of calls, that is the window, pause, graph and frame hooks, go
// before the objects they reach.
void AudioModule::Shutdown(ServiceRegistry* registry) {
  g_startupState = nullptr;
  if (g_module.windowHook) platform::Window::RemoveMessageHook(&AudioWindowMessageHook);
  if (g_module.pauseHook) RemoveGamePauseCallback(&AudioGamePauseHook);
  g_module.windowHook = g_module.pauseHook = false;
  if (g_module.ownedStartup != nullptr) {
    // The entry is taken out only while it still is the module's own, since another may have
    // replaced it, and before the delete, so that the registry does not keep a dead pointer.
    if (registry != nullptr && registry->GetEntry(AudioStartupState::ServiceTypeId()) == &g_module.ownedStartup->state)
      registry->SetEntry(AudioStartupState::ServiceTypeId(), nullptr, nullptr);
    DeleteInEngineMemory(g_module.ownedStartup);
  }
  if (g_module.graphHook) GetFrameScheduler().afterFrameStartCallables.Remove(AudioCallableKey());
  g_module.graphHook = false;
  if (g_module.frameStepAdded) RemovePreGraphFunction(&AudioFrameStep);
  g_module.frameStepAdded = false;
  if (g_module.resetHook) RemovePerFrameCallbackB(&AudioResetHook);
  if (g_module.haltHook) RemoveSceneHook(SceneHookList::SceneUnload, &AudioHaltHook);
  g_module.resetHook = g_module.haltHook = false;
  // Drained while the audio system, the script classes and the event system are all still up; they
  // go in the steps below.
  if (g_module.queue != nullptr) g_module.queue->Drain();
  if (g_module.soundClasses) UnregisterSoundClasses();
  g_module.soundClasses = false;
  if (g_module.emitterType) {
    CancelScriptRegistration(&RegisterEmitterComponentClassOn);
    UnregisterAudioClass(GetScriptEnvironment(), AudioClassId::EmitterComponent);
    DestroyEmitterUpdateJob();
  }
  g_module.emitterType = false;
  if (g_module.occlusionMade) ReleaseOcclusionProbeTable();
  g_module.occlusionMade = false;
  if (g_module.triggerTypes) {
    CancelScriptRegistration(&RegisterTriggerClassOn);
    UnregisterAudioClass(GetScriptEnvironment(), AudioClassId::TriggerComponent);
    DestroyZoneUpdateJob();
    CancelScriptRegistration(&RegisterListenerClassOn);
    UnregisterAudioClass(GetScriptEnvironment(), AudioClassId::Listener);
    SetModuleStartState(nullptr);
  }
  g_module.triggerTypes = false;
  // Reaches a borrowed event system too; only one the module made is deleted, further down.
  if (platform::AudioEventSystem* events = platform::GetAudioEventSystem()) events->Shutdown();
  if (g_module.proxySource) SetProxyListenerSource(nullptr);
  g_module.proxySource = false;
  if (g_module.systemHooks) SetAudioSystemHooks(nullptr);
  g_module.systemHooks = false;
  // The global is cleared before its object is deleted, here and for the audio system, so that a
  // getter does not give out a dead pointer.
  SetFinishedSoundQueue(nullptr);
  DeleteInEngineMemory(g_module.queue);
  SetAudioSystem(nullptr);
  DeleteInEngineMemory(g_module.system);
  if (g_module.ownedEvents != nullptr) {
    // The global is cleared only if it still names this object; one set by others since then is
    // left in place.
    if (platform::GetAudioEventSystem() == g_module.ownedEvents) platform::SetAudioEventSystem(nullptr);
    DeleteInEngineMemory(g_module.ownedEvents);
  }
}

AudioStartupState* AudioModule::StartupState() { return g_startupState; }

}  // namespace engine
