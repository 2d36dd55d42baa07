#pragma once
// Named collision layers and the module's collision filter. A body's layer
// is the low five bits of its filter word. The filter is the engine's layer
// filter plus one rule: two bodies that are both keyframed or fixed never
// collide unless one of them asks for it (its event hub's
// collideWithStatic).
#include <atomic>
#include <cstdint>
#include <string_view>

#include "engine/string.h"
#include "platform/physics/physics_engine.h"

namespace engine {

class LayerCollisionFilter : public phx::LayerFilter {
 public:
  bool IsBodyPairEnabled(const phx::Body& a, const phx::Body& b) const override;
  bool IsCollidablePairEnabled(const phx::Collidable& a, const phx::Collidable& b, uint8_t* result) const override;
  bool IsShapeKeyPairEnabled(const phx::Collidable& a, uint32_t keyA, const phx::Collidable& b, uint32_t keyB,
                             uint8_t* result) const override;
  // Gives each body quality byte 3 unless PreserveBodyQuality is on.
  void PrepareBody(phx::Body& body) override;
  // A new collision system group; safe from any thread.
  int32_t NextSystemGroup();
  // The module's rule alone: false when both owners are keyframed or fixed
  // and neither hub asks for collisions with static bodies.
  static bool RuleAllows(const phx::Body* a, const phx::Body* b);
  void ResetSystemGroups(int32_t value) { systemGroups_.store(value); }

 private:
  std::atomic<int32_t> systemGroups_{0};
};

inline constexpr int32_t CollisionLayerCount = 32;
// The layer names and the layer of an unknown name.
inline constexpr int32_t DefaultCollisionLayer = 2;

struct CollisionLayerTable {
  // Names and filter back to the defaults and the default matrix.
  static void Reset();
  // The layer of a name (k >= 1 for a match at k; 2 for layer 0's name and
  // for a name no layer has).
  static int32_t IndexOf(std::string_view name);
  // False (nothing changes) for an index outside 0..31.
  static bool SetName(int32_t index, std::string_view name);
  static EngineString GetName(int32_t index);  // index masked to 0..31
  // Into the first free layer; false when none is free.
  static bool AddName(std::string_view name);
  static void IsolateLayer(std::string_view name);
  static void DisablePair(std::string_view a, std::string_view b);
  static void EnablePair(std::string_view a, std::string_view b);
  static LayerCollisionFilter* GetFilter();
  static int32_t LayerCount();
};

// The global script functions over the table (no arguments, one name, one
// name, two names, two names).
inline constexpr uint32_t ResetCollisionLayersFunction = 0x7b1a4fe7;
inline constexpr uint32_t AddCollisionLayerFunction = 0x8a3dc54b;
inline constexpr uint32_t IsolateCollisionLayerFunction = 0x2b5f242f;
inline constexpr uint32_t DisableLayerPairFunction = 0xde1d3f93;
inline constexpr uint32_t EnableLayerPairFunction = 0xb571a6d1;
class ScriptEnvironment;
// Nothing without an environment; true.
bool RegisterCollisionLayerFunctions(ScriptEnvironment* environment);
void UnregisterCollisionLayerFunctions(ScriptEnvironment* environment);

}  // namespace engine
