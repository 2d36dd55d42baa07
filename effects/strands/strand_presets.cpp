#include "effects/strands/strand_presets.h"

#include <algorithm>
#include <cmath>

#include "engine/document/document_node.h"
#include "platform/render/render_device.h"

namespace engine {

namespace {

std::vector<const StrandModel*>& Models() {
  static std::vector<const StrandModel*> models;
  return models;
}

platform::Texture* g_noiseTexture = nullptr;

uint8_t ByteOf(float v) { return static_cast<uint8_t>(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 255.0f)); }

}  // namespace

bool ReadStrandPreset(const DocumentTable& table, StrandGrid* grid, std::vector<StrandCell>* cells, float bounds[6]) {
  if (!table.IsTable()) return false;
  auto side = [&](std::string_view key) {
    const float v = table.GetFloat(key, 1.0f);
    return static_cast<int32_t>(std::clamp(std::isfinite(v) ? v : 1.0f, 1.0f, static_cast<float>(MaxStrandGridSide)));
  };
  grid->rows = side("rows");
  grid->columns = side("columns");
  grid->originX = table.GetFloat("originX", 0.0f);
  grid->originZ = table.GetFloat("originZ", 0.0f);
  grid->height = table.GetFloat("height", 0.0f);
  grid->rowCellSize = std::max(table.GetFloat("rowCellSize", 1.0f), StrandEps);
  grid->columnCellSize = std::max(table.GetFloat("columnCellSize", 1.0f), StrandEps);
  const int32_t total = std::min(grid->rows * grid->columns, MaxStrandCells);
  cells->assign(static_cast<size_t>(total), StrandCell{});
  const DocumentTable list = table.GetTable("cells");
  const int32_t count = std::min(list.GetCount(), total);
  for (int32_t i = 0; i < count; ++i) {
    const DocumentTable e = list.GetEntry(i);
    StrandCell& cell = (*cells)[static_cast<size_t>(i)];
    cell.value = e.GetFloat("value", StrandCell::EmptyValue);
    cell.variant = ByteOf(e.GetFloat("variant", 0.0f));
    cell.direction[0] = ByteOf(e.GetFloat("dx", 128.0f));
    cell.direction[1] = ByteOf(e.GetFloat("dy", 255.0f));
    cell.direction[2] = ByteOf(e.GetFloat("dz", 128.0f));
    cell.sinkIndex = ByteOf(e.GetFloat("sink", 0.0f));
    cell.position = Float3{e.GetFloat("x", 0.0f), e.GetFloat("y", 0.0f), e.GetFloat("z", 0.0f)};
    static constexpr const char* BoundKeys[6] = {"minX", "minY", "minZ", "maxX", "maxY", "maxZ"};
    const float pos[3] = {cell.position.x, cell.position.y, cell.position.z};
    for (int32_t b = 0; b < 6; ++b) cell.bounds[b] = e.GetFloat(BoundKeys[b], pos[b % 3]);
  }
  bool grown = false;
  for (const StrandCell& cell : *cells) {
    if (cell.IsEmpty()) continue;
    for (int32_t b = 0; b < 3; ++b) {
      bounds[b] = grown ? std::min(bounds[b], cell.bounds[b]) : cell.bounds[b];
      bounds[3 + b] = grown ? std::max(bounds[3 + b], cell.bounds[3 + b]) : cell.bounds[3 + b];
    }
    grown = true;
  }
  if (!grown) std::fill(bounds, bounds + 6, 0.0f);
  return true;
}

void RegisterStrandModel(const StrandModel* model) {
  if (model != nullptr && std::find(Models().begin(), Models().end(), model) == Models().end()) {
    Models().push_back(model);
  }
}

void UnregisterStrandModel(const StrandModel* model) { std::erase(Models(), model); }

const StrandModel* FindStrandModel(std::string_view name) {
  for (const StrandModel* model : Models()) {
    if (model->name.View() == name) return model;
  }
  return nullptr;
}

void SetStrandNoiseTexture(platform::Texture* texture) { g_noiseTexture = texture; }
platform::Texture* StrandNoiseTexture() { return g_noiseTexture; }

bool UploadStrandNoise() {
  if (g_noiseTexture == nullptr) return false;
  return g_noiseTexture->SetStorage(3, 256, 1, 1, StrandNoiseTable());
}

}  // namespace engine
