#pragma once
// The draw parameters of one renderer slot, prepared from the ribbon
// settings when the slot's record is not prepared, and the record itself.
#include <cstdint>
#include <memory>

#include "core/scene/mesh_streams.h"
#include "engine/math.h"

namespace engine {
class RandomGenerator;
}

namespace engine {

class RibbonSettings;
struct RibbonMaterialEntry;

struct RibbonLayerParams {
  Float2 scrollOffset;
  Float2 scrollSpeed;
  Float2 vector;
  float angle = 0.0f;
  float angleRate = 0.0f;
};

struct RibbonRenderParams {
  uint8_t stateA = 0;
  uint8_t stateB = 0;
  uint8_t layer0ModeIsOne = 0;
  uint8_t optionActive = 0;
  float valueB = 0.0f;
  float valueA = 1.0f;
  float valueE = 1.0f;
  float valueD = 1.0f;
  float valueC = 1.0f;
  float valueF = 0.0f;
  int32_t meshVertexCount = 0;
  RibbonLayerParams layer0;
  float valueG = 0.0f;
  float overrideValue = -1.0f;
  float rangeInverse = 1.0f;
  float rangeStart = 0.0f;
  float valueH = 1.0f;
  float valueI = 1.0f;
  float fadeStart = 1.0f;
  float fadeInverseSpan = 1.0f;
  float valueJ = 1.0f;
  float valueK = 1.0f;
  float renderDistanceSquared = 0.0f;
  float unitFactors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  RibbonLayerParams layer1;
  float timeRatio = 0.0f;
  uint8_t selectorWordIsOne = 0;
  uint8_t stateC = 1;
  uint8_t stateD = 0;
  uint8_t stateE = 0;
  uint8_t selectorClass = 0;
  uint8_t renderModeClass = 0;
  // The material's layers' images (null: that layer draws nothing) and the
  // two colours times the colour scale, which every layer is multiplied by.
  std::shared_ptr<const MeshTexture> layerImages[3];
  float colourA[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float colourB[4] = {1.0f, 1.0f, 1.0f, 1.0f};

  // Random draws come from `random` in a fixed order. The layers' textures
  // are looked up by name in the effects' image table now; a layer whose
  // name has no image there draws nothing.
  void Prepare(const RibbonSettings& settings, RandomGenerator& random, int32_t meshVertexCount);
  // The scroll offsets and angles advanced by the frame time.
  void AdvanceScroll(const RibbonSettings& settings, float frameTime);
};

// 0 -> 0; 3 -> 1; 1, 2 and 5 -> 2; 4 -> 3; 6 -> 4; anything else 1.
uint8_t RibbonRenderModeClass(int32_t renderMode);
// The render-state word of a render mode.
uint64_t RibbonStateWord(int32_t renderMode);

struct RibbonRenderRecord {
  RibbonMaterialEntry* material = nullptr;
  RibbonRenderParams params;
  uint8_t passMode = 0;  // 3 for the optional pass
  uint64_t stateWord = 0;
  uint8_t prepared = 0;
};

}  // namespace engine
