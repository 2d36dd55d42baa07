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

using RibbonTextureRef = std::shared_ptr<const MeshTexture>;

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
  RibbonTextureRef layer1Texture;
  float timeRatio = 0.0f;
  uint8_t selectorWordIsOne = 0;
  uint8_t stateC = 1;
  uint8_t stateD = 0;
  uint8_t stateE = 0;
  uint8_t selectorClass = 0;
  uint8_t renderModeClass = 0;
  // Counted references to the effects' images (empty: none; a layer with
  // none draws nothing of it).
  RibbonTextureRef layer0Texture;
  RibbonTextureRef extraTextureA;
  RibbonTextureRef spareTexture;
  RibbonTextureRef extraTextureB;
  float extraPairA[2] = {};
  float extraPairB[2] = {};
  uint8_t extraFlag = 0;
  float extraValueA = 1.0f;
  RibbonTextureRef extraTextureC;
  float extraTriple[3] = {0.0f, 1.0f, 0.0f};
  uint8_t extraEnabled = 0;
  float extraQuad[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  // The extra group's colours times the colour scale; every layer is
  // multiplied by both while the group is on.
  float extraColourA[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float extraValueB = 0.0f;
  float extraColourB[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float extraValueD = 1.0f;
  float extraValueC = 0.0f;

  // Random draws come from `random` in a fixed order. The textures are
  // looked up by name in the effects' image table now. Fields the settings
  // do not reach this time (layer 1 off, the extra group off) keep what
  // they held.
  void Prepare(const RibbonSettings& settings, RandomGenerator& random, int32_t meshVertexCount);
  // The scroll offsets and angles advanced by the frame time.
  void AdvanceScroll(const RibbonSettings& settings, float frameTime);
  // Drops the six texture references.
  void ReleaseTextures();
  // Releases the texture references of every record's block.
  static void ReleaseAll(struct RibbonRenderRecord* records, int32_t count);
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
