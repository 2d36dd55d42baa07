#pragma once
// The audio module's entry points in the module start-up order.
//
// The init brings up the audio event system (the stand-in when none is
// installed; started only while the AudioEnabled setting is on), the
// AudioSystem, its finished-sound queue and the frame step that advances the
// event system and runs AudioSystem::Update before each frame graph. Sounds
// start held by a pause that the delayed resume releases on the 11th frame.
#include <cstdint>

#include <string_view>
#include <vector>

#include "audio/streaming/streaming_service.h"
#include "core/reflection/class_desc.h"
#include "engine/report_hook.h"

namespace engine {

class CoreJobNode;
class ThreadPool;
struct ServiceRegistry;
class CoreJobNode;
class ThreadPool;

// The audio module's type id in the ServiceRegistry (once per process).
int32_t GetAudioTypeId();
// A second process-wide type id of the audio module, allocated on first use;
// the package layer's per-type options of animation assets are keyed by it.
int32_t GetAudioTypeIdB();
// The third: the key (with bit 31 set) of the module's keyed callables.
int32_t GetAudioTypeIdC();
inline int32_t AudioCallableKey() { return static_cast<int32_t>(static_cast<uint32_t>(GetAudioTypeIdC()) | 0x80000000u); }

// A start-up state that the engine core may hand to the audio module
// through the registry; the start paths do not set one.
// Its first two members are the streaming service and the package service
// (the video player reads its files through them).
struct AudioStartupState {
  AudioStreamingServices services;
  static int32_t ServiceTypeId() { return GetAudioTypeId(); }
};

struct AudioModule {
  // Keeps the registry's start-up state (null when there is none) and
  // builds the module; false when memory runs out.
  static bool Init(ServiceRegistry* registry);
  // Takes the module down in reverse; safe when the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);

  static AudioStartupState* StartupState();
};

// The module's frame step (also run by tests): the event system's frame
// update, then AudioSystem::Update with the frame time.
void RunAudioFrame();

// Registers a module-object type of the audio module (category "audio")
// in `desc` (null: the module class descriptor) and gives a new entry its
// object factory; a name registered before keeps its entry unchanged.
// Returns the entry (null when memory runs out).
PropertyDesc* RegisterAudioPartType(ModuleClassDesc* desc, std::string_view name, const ComponentTypeInfo& info,
                                    PartFactory createPart);

// The registration steps of the init (each undone by its pair).
bool RegisterSoundClasses();
void UnregisterSoundClasses();
bool RegisterEmitterComponentType();
void DestroyEmitterUpdateJob();
bool RegisterTriggerAndZoneTypes();
void DestroyZoneUpdateJob();

// The module's hooks.
void AudioResetHook();  // scene start: resume, clear bus fades, bank names again
void AudioHaltHook();   // scene unload: pause held, stop everything, reset the mix
// Stop every sound of the event system at once.
void AudioStopAllHookA();
void AudioStopAllHookB();
// Hold and release the sounds no emitter owns (those that ignore the pause
// too).
void AudioPauseUnownedHook();
void AudioResumeUnownedHook();
// Hands three values on to the event system's forward.
void AudioEventSystemHook(uint64_t first, uint64_t second, uint64_t third);
// Appends the audio runtime's description and the banks the module holds to
// a report's labelled fields.
void AudioReportHook(std::vector<ReportField>& fields);
// Links and submits the event system's four frame nodes: N1 after the frame
// start S; N2 and N3 after S with AudioFrameJobOrder, else after the shared
// node D; N4 after N2 and N3; the join J after N4; N3 after N2.
void AudioJobGraphHook();

// One edge of the frame nodes: `after` runs after `before`. Roles: 0..3 the
// runtime's nodes N1..N4, 4 the frame start S, 5 the join J, 6 the shared
// node D.
struct AudioGraphEdge {
  int32_t after;
  int32_t before;
};
inline constexpr int32_t AudioGraphEdgeCount = 7;
void AudioJobGraphEdges(bool frameJobOrder, AudioGraphEdge out[AudioGraphEdgeCount]);
// The hook's work on given nodes: waits for a first node still in flight
// from the frame before, resets the four, links them and submits them to
// `pool`.
void SubmitAudioFrameNodes(CoreJobNode* const runtime[4], CoreJobNode* start, CoreJobNode* join, CoreJobNode* shared,
                           ThreadPool* pool, bool frameJobOrder);

}  // namespace engine
