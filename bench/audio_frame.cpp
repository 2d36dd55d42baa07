// The audio frame: AudioSystem::Update over 1,000 and 10,000 unowned looping
// sounds that each follow an entity and fade four named parameters (the
// fades are re-armed every frame so they never settle), against a moving
// primary view. The counter allocs_per_frame must stay 0 once warm, and
// items_per_second (sounds updated) should stay above 1M (under 1 us each).
//
// Beside it, the engine's U32Map find against std::unordered_map find over
// the same keys in the same run (the map should be no slower).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "audio/audio_system.h"
#include "audio/audio_view.h"
#include "audio/sound_instance.h"
#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "engine/hash_map.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "platform/audio/audio_event_system.h"

namespace {

using namespace engine;

Matrix4 g_view;
// Only index 0 has a view. The source returns the address of `g_view`, so a new matrix written
// there is seen at the next call with no need to register again.
const Matrix4* BenchView(int32_t index) { return index == 0 ? &g_view : nullptr; }

// The event system, audio system and view source are process-wide, so each setter's previous value
// is kept and put back at the end.
void BM_AudioUpdate(benchmark::State& state) {
  SetLogLevelLimit(4);
  const int count = static_cast<int>(state.range(0));
  platform::AudioEventSystem events;
  events.SetRecording(false);
  platform::AudioEventSystem* oldEvents = platform::SetAudioEventSystem(&events);
  events.Start();
  platform::AudioEventDefinition loop;
  loop.name = "bench/loop";
  // Four bits are set, as many as the parameters each sound is given below.
  loop.parameterMask = 0xF;
  events.DefineEvent(loop);
  auto* system = new AudioSystem;
  system->Resume();
  AudioSystem* oldSystem = SetAudioSystem(system);
  AudioViewSource oldView = SetAudioViewSource(&BenchView);

  const InternedString names[4] = {InternedString::FromCString("a"), InternedString::FromCString("b"),
                                   InternedString::FromCString("c"), InternedString::FromCString("d")};
  std::vector<Entity*> entities;
  std::vector<SoundInstance*> sounds;
  for (int i = 0; i < count; ++i) {
    Entity* e = Entity::Create("bench");
    // The entities lie on a grid in x and z, 100 to a row: i = 1234 stands at (34, 0, 12). The
    // larger run fills 100 rows, the smaller one 10.
    e->SetWorldMatrix(Matrix4::Translation({static_cast<float>(i % 100), 0, static_cast<float>(i / 100)}));
    SoundInstance* s = SoundInstance::Create();
    TransformAttachment* a = NewEntityFollowAttachment(e);
    s->SetFollowAttachment(a);
    // This gives up the local reference; from here the sound's own reference keeps the attachment
    // alive.
    TransformAttachment::Release(a);
    s->SetEventName(InternedString::FromCString("bench/loop"));
    for (const InternedString& n : names) s->SetParameter(n, 1.0f, 100.0f);
    s->Play();
    entities.push_back(e);
    sounds.push_back(s);
  }
  // The event system is advanced once with zero time after the last Play, ahead of the first
  // update.
  events.AdvanceFrame(0.0f);
  float z = 0.0f;
  // Warm-up and timed loop share this step, so `z` carries on from 0.03 after the three warm
  // frames. The view is moved before Update so that each update works with a new position.
  auto frame = [&] {
    z += 0.01f;
    g_view = Matrix4::Translation({0, 0, z});
    system->Update(0.016f);
  };
  for (int i = 0; i < 3; ++i) frame();  // warm

  // The statistic is a running total, so the difference across the loop covers just the timed
  // frames. Dividing as doubles keeps rare allocations visible: one in 1,000 frames shows as 0.001
  // and not as 0.
  const int64_t before = GetAllocationStats().totalAllocations;
  for (auto _ : state) frame();
  const int64_t allocations = GetAllocationStats().totalAllocations - before;
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * count);

  // Sounds are released while the audio system is still installed. The system is uninstalled
  // before it is deleted, and the event system shuts down after that. The entities go last, since
  // the sounds' attachments follow them.
  for (SoundInstance* s : sounds) SoundInstance::Release(s);
  SetAudioViewSource(oldView);
  SetAudioSystem(oldSystem);
  delete system;
  events.Shutdown();
  platform::SetAudioEventSystem(oldEvents);
  for (Entity* e : entities) e->Release();
}
BENCHMARK(BM_AudioUpdate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The constant seed gives both integer maps the same keys in the same order, and the 1,000 keys
// are the first of the 100,000. Should a key repeat, both maps overwrite the earlier value, so
// their sizes stay equal.
std::vector<uint32_t> Keys(int count) {
  std::mt19937 random(7);
  std::vector<uint32_t> keys(static_cast<size_t>(count));
  for (uint32_t& k : keys) k = random();
  return keys;
}

void BM_U32MapFind(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys(static_cast<int>(state.range(0)));
  U32Map map;
  for (size_t i = 0; i < keys.size(); ++i) map.InsertOrAssign(keys[i], static_cast<int32_t>(i));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.Find(keys[i]));
    // Each lookup is for a stored key, so only hits are measured. The index wraps by a comparison,
    // which costs less than a division in so short a loop.
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_U32MapFind)->Arg(1000)->Arg(100000);

void BM_UnorderedMapFind(benchmark::State& state) {
  const std::vector<uint32_t> keys = Keys(static_cast<int>(state.range(0)));
  std::unordered_map<uint32_t, int32_t> map;
  for (size_t i = 0; i < keys.size(); ++i) map[keys[i]] = static_cast<int32_t>(i);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(keys[i]));
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_UnorderedMapFind)->Arg(1000)->Arg(100000);

void BM_StringMapFind(benchmark::State& state) {
  std::vector<std::string> keys;
  // The multiplier keeps the names distinct and varies their length, from "name/0" to
  // "name/7911081"; the products stay well within int.
  for (int k = 0; k < state.range(0); ++k) keys.push_back("name/" + std::to_string(k * 7919));
  EngineStringMap map;
  for (const std::string& k : keys) map.InsertOrAssign(EngineString(k), nullptr);
  size_t i = 0;
  for (auto _ : state) {
    // The view refers to the existing characters, so no EngineString is built for a lookup.
    benchmark::DoNotOptimize(map.Find(std::string_view(keys[i])));
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_StringMapFind)->Arg(1000);

void BM_StdStringMapFind(benchmark::State& state) {
  std::vector<std::string> keys;
  for (int k = 0; k < state.range(0); ++k) keys.push_back("name/" + std::to_string(k * 7919));
  std::unordered_map<std::string, void*> map;
  for (const std::string& k : keys) map[k] = nullptr;
  size_t i = 0;
  for (auto _ : state) {
    // The key is already a std::string, so this side builds no temporary either and the two string
    // maps compare on the lookup alone.
    benchmark::DoNotOptimize(map.find(keys[i]));
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_StdStringMapFind)->Arg(1000);

}  // namespace
