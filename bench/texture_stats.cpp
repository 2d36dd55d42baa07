// The texture inspector's statistics: a full refresh over 10,000 textures
// and 2,000 models (each with one instance whose mesh draws with one of the
// textures), and the size-info cache path on a warm cache. No peer: the
// numbers are reported as they are.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "core/scene/scene_materials.h"
#include "diagnostics/tools/texture_stats.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"

namespace {

using namespace engine;

struct Sample {
  // The textures and the scene are declared before the models, so the models are destroyed first.
  // That is why the destructor body empties the scene of instances beforehand.
  platform::TextureRegister textures;
  Scene scene;
  std::vector<std::unique_ptr<ModelResource>> models;
  std::vector<std::string> names;

  Sample() {
    scene.worldPath = EngineString("bench");
    for (int i = 0; i < 10000; ++i) {
      // The names are kept because the materials below and the size-info lookups refer to textures
      // by name.
      names.push_back("tex" + std::to_string(i));
      platform::Texture* texture = textures.CreateTexture(names.back().c_str(), 0, 1, nullptr);
      texture->SetSize(256, 256, 9, 1);
      texture->flags = uint64_t{1} << 49;
    }
    for (int i = 0; i < 2000; ++i) {
      auto model = std::make_unique<ModelResource>();
      model->name = EngineString(("model" + std::to_string(i)).c_str());
      ModelNodeTemplate root;
      root.name = model->name;
      root.hasMesh = true;
      // Each model uses a different texture, every fifth one: model 3 draws with tex15. The last
      // index is 1999 * 5 = 9995, so raising the model count past 2,000 needs more textures.
      root.itemMaterials.push_back(MaterialLibrary::Add(names[static_cast<size_t>(i * 5)]));
      model->nodes = {root};
      // The instance is made from the raw pointer. Moving the unique_ptr afterwards leaves the
      // model at the same address.
      scene.CreateModelInstance(model.get(), Matrix4::Identity(), false);
      models.push_back(std::move(model));
    }
  }
  ~Sample() {
    int32_t slot = 0;
    while (ModelInstance* instance = scene.NextObject(&slot)) scene.RemoveObject(instance);
  }
};

// Both benchmarks share one world, built on the first call, so the setup cost is paid once.
Sample& GetSample() {
  static Sample* sample = new Sample();
  return *sample;
}

void BM_TextureStatsRefresh(benchmark::State& state) {
  Sample& sample = GetSample();
  TextureStats stats(&sample.textures, &sample.scene);
  // This first refresh runs before the loop, so its cost is not timed.
  stats.Refresh(true);
  for (auto _ : state) {
    stats.Refresh(false);
    benchmark::DoNotOptimize(stats.Textures().data());
  }
  state.counters["textures"] = static_cast<double>(stats.Textures().size());
  state.counters["models"] = static_cast<double>(stats.Models().size());
}
BENCHMARK(BM_TextureStatsRefresh)->Unit(benchmark::kMillisecond);

void BM_TextureStatsSizeInfoCached(benchmark::State& state) {
  Sample& sample = GetSample();
  TextureStats stats(&sample.textures, &sample.scene);
  stats.Refresh(true);  // every name is cached now
  size_t i = 0;
  for (auto _ : state) {
    TextureSizeRecord record = stats.GetSizeInfo(sample.names[i]);
    benchmark::DoNotOptimize(record);
    // 7919 shares no factor with 10,000, so the index visits every name once before it repeats, in
    // scattered order: 0, 7919, 5838 and so on.
    i = (i + 7919) % sample.names.size();
  }
}
BENCHMARK(BM_TextureStatsSizeInfoCached);

}  // namespace
