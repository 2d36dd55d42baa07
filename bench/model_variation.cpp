// ApplyVariation on 1,000 instances of one 200-node model: every mesh node
// hidden, a seeded selection over a tree of 40 named groups shown. Group
// names resolve once per model index (the node caches); the counter
// reports how many lookups by name the whole run made.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/objects/models/model_object.h"
#include "core/objects/models/model_variations.h"
#include "core/scene/model_instance.h"
#include "engine/document/document_node.h"

namespace {

using namespace engine;

constexpr int kNodes = 200;
constexpr int kInstances = 1000;

std::string VariationText() {
  // Ten exclusive groups of four nodes each under one root.
  std::string text = "groups = { bench = { ";
  for (int g = 0; g < 10; ++g) {
    text += std::string("n").append(std::to_string(1 + g * 5)) + " = { ";
    for (int c = 1; c <= 4; ++c)
      text += std::string("n").append(std::to_string(1 + g * 5 + c)) + " = { weight = 25 }, ";
    text += "}, ";
  }
  return text + "} }\n";
}

struct Scene {
  ModelResource resource;
  std::vector<std::unique_ptr<ModelObject>> parts;
  ModelVariationCatalogue catalogue;

  Scene() {
    for (int i = 0; i < kNodes; ++i) {
      ModelNodeTemplate t;
      t.name = std::string("n").append(std::to_string(i));
      t.parent = i == 0 ? -1 : 0;
      t.hasMesh = i != 0;
      resource.nodes.push_back(std::move(t));
    }
    DocumentNode root;
    DocumentTextError error;
    ParseDocumentText(VariationText(), root, error);
    catalogue.LoadFromNode(root);
    catalogue.FindOrCreateIndex(&resource);
    for (int i = 0; i < kInstances; ++i) {
      auto part = std::make_unique<ModelObject>();
      part->model = ModelInstance::FromResource(&resource, Matrix4::Translation({float(i), 0, 0}), 1);
      parts.push_back(std::move(part));
    }
  }
  ~Scene() {
    for (auto& part : parts) {
      delete part->model;
      part->model = nullptr;
    }
  }
};

void BM_ApplyVariation(benchmark::State& state) {
  Scene scene;
  const std::vector<NodeLink> links;
  std::vector<int16_t> linked;
  for (auto _ : state) {
    for (auto& part : scene.parts) {
      linked.clear();
      ApplyVariation(&scene.catalogue, "bench", links, part.get(), &linked, true);
    }
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
  state.counters["name_lookups"] = static_cast<double>(scene.catalogue.NameResolutions());
}
BENCHMARK(BM_ApplyVariation)->Unit(benchmark::kMillisecond);

}  // namespace

