// Descriptor copies next to a memcpy of the same bytes, and the per-frame
// update of many playing particle systems.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "effects/particles/emitter_table.h"
#include "effects/runtime/particle_system_instance.h"
#include "effects/types/type_catalogue.h"

namespace {

using namespace engine;

// Sets three strings and two rates and leaves the other fields at their defaults. Both copy
// benchmarks call it, so they work on the same content.
void Fill(EmitterSettings& e) {
  e.nodePattern = "emitter_node_pattern_*";
  e.meshName = "a mesh name that is long enough";
  e.materialName = "a material name";
  e.rateMin = 1.0f;
  e.rateMax = 2.0f;
}

// The target is made once and reused, so from the second iteration on the copy writes over a
// descriptor that already holds these values; constructing one is not in the measured time.
void BM_CopyCpuEmitterDescriptor(benchmark::State& state) {
  auto from = std::make_unique<EmitterSettings>();
  auto to = std::make_unique<EmitterSettings>();
  Fill(*from);
  for (auto _ : state) {
    CopyDescriptorAs<EmitterSettings>(to.get(), from.get());
    benchmark::DoNotOptimize(to.get());
  }
}
BENCHMARK(BM_CopyCpuEmitterDescriptor);

// The bytes of the descriptor plus its strings, copied raw.
void BM_MemcpyDescriptorBytes(benchmark::State& state) {
  auto from = std::make_unique<EmitterSettings>();
  Fill(*from);
  std::vector<unsigned char> bytes(sizeof(EmitterSettings));
  // Sized once for the three strings end to end, which is what the loop packs with `at`. A string
  // added to the loop's list must be added to this sum too, or the last memcpy runs past the
  // buffer.
  std::vector<char> strings(from->nodePattern.Length() + from->meshName.Length() + from->materialName.Length());
  for (auto _ : state) {
    std::memcpy(bytes.data(), static_cast<const void*>(from.get()), sizeof(EmitterSettings));
    size_t at = 0;
    for (const EngineString* s : {&from->nodePattern, &from->meshName, &from->materialName}) {
      std::memcpy(strings.data() + at, s->Data(), s->Length());
      at += s->Length();
    }
    benchmark::DoNotOptimize(bytes.data());
    benchmark::DoNotOptimize(strings.data());
  }
}
BENCHMARK(BM_MemcpyDescriptorBytes);

// 1,000 playing particle systems: their per-frame update (emitters are run
// by the particle frame, not here).
void BM_ParticleSystemsUpdate(benchmark::State& state) {
  std::vector<std::unique_ptr<ParticleSystemInstance>> systems;
  for (int i = 0; i < 1000; ++i) {
    auto* d = new ParticleSystemDescriptor();
    // Each iteration advances a system by 1/60 s, so 5 s of duration are used up after 300
    // iterations.
    d->duration = 5.0f;
    d->expireWhenDone = false;
    d->emitters.push_back(EmitterEntry{EngineString("e"), CatalogueDescriptorRef::Adopt(new EmitterSettings())});
    auto system = std::make_unique<ParticleSystemInstance>();
    system->AssignDescriptor(CatalogueDescriptorRef::Adopt(d));
    system->OnAttach(nullptr, nullptr);
    system->Play();
    systems.push_back(std::move(system));
  }
  for (auto _ : state) {
    for (auto& system : systems) system->UpdateIfActive(nullptr, 1.0f / 60.0f);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
  // The systems go before the shared emitter table is emptied, so none of them is alive when Clear
  // runs, and the table is left empty for whatever runs next.
  systems.clear();
  GetEmitterTable().Clear();
}
BENCHMARK(BM_ParticleSystemsUpdate);

}  // namespace
