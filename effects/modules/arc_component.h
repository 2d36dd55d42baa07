#pragma once
// The ballistic arc component: previews the flight of a thrown or fired
// object from a start object along an aim object's forward direction,
// under gravity, in fixed time steps, until the path hits the world or the
// time runs out. Where the path hits it moves its entity to the impact,
// oriented by the surface normal, and tells its script object that a hit
// started or ended. Every frame the renderer's draw-callback list draws the
// path as a camera-facing strip faded at both ends and near the camera.
//
// Scripts own the components (one count held by the script object); the
// live list, the simulation and the drawing share one module-wide lock. The
// simulation writes the point array of the next frame and the drawing reads
// the current one, so a frame never draws a half-written path.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/entity/entity_component.h"
#include "effects/modules/module_settings.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "engine/script/values/script_object.h"

namespace engine {
struct MeshTexture;
namespace platform {
class Texture;
}
namespace phx {
class QueryWorld;
}
}  // namespace engine
namespace script {
struct MeshDrawTarget;
}

namespace engine {

struct EffectStrip;

inline constexpr int32_t ArcComponentOrder = 3;
inline constexpr float ArcGravity = -9.81f;  // along y
inline constexpr float ArcGravityScale = 1.0f;
inline constexpr float ArcEpsilon = 1e-4f;
// Points closer to the camera than this (squared) fade by their view depth.
inline constexpr float ArcNearFadeDistanceSquared = 4.0f;
inline constexpr float ArcViewNearFade = 0.1f;
// Two vertices a point: this many keep every index within 16 bits.
inline constexpr int32_t MaxArcPathPoints = 32767;
inline constexpr uint32_t ArcFilterMask = 0xffffcdu;
inline constexpr uint32_t ArcFilterFlags = 4;
inline constexpr uint64_t ArcDrawState = 0x400400001ull;
inline constexpr uint32_t ArcDrawTag = 0x4c415254u;

// The strip's vertex: side 0 left, 1 right (as the integer bits of a float).
struct ArcVertex {
  float x, y, z;
  uint32_t colour;
  uint32_t side;
  float u;
};
static_assert(sizeof(ArcVertex) == 24, "the arc strip's stride");

// The strip's render description: the material named by the component, its
// texture and the flag groups handed to the pipeline.
struct ArcMaterialBlock {
  NamedRefHolder material;
  uint8_t flagsA[4] = {0, 0, 1, 0};
  float colour[4] = {1, 1, 1, 1};
  uint8_t flagsB[4] = {0, 0, 1, 1};
  uint8_t flagsC[4] = {0, 0, 0, 1};
  platform::Texture* texture = nullptr;
  // The pixels the frame's effects draw the band with, by the material's
  // name (null: the vertex colours alone).
  std::shared_ptr<const MeshTexture> image;
};

// remap(x; e0 -> va, e1 -> vb), clamped; edges closer than the epsilon give
// the lower edge's value.
float ArcRemap(float x, float e0, float va, float e1, float vb);

class BallisticArcComponent final : public EntityComponent {
 public:
  using CountedRoot = BallisticArcComponent;

  BallisticArcComponent();
  ~BallisticArcComponent() override;

  void AddRef() { count_.fetch_add(1, std::memory_order_relaxed); }
  static void Release(BallisticArcComponent* component);
  static BallisticArcComponent* Create();

  // The instance hook: the weak reference hit events go to.
  void AttachScriptSelf(ScriptObject* object);

  // Names the material, takes its texture and joins the live list.
  void Start();
  // Turning off during a hit ends it first (one hit-ended event).
  void SetEnabled(bool value);
  // The simulation; false: the entity need not be updated again for it.
  bool Update() override;
  bool NeedsUpdate() override { return true; }
  void OnAttach(Entity* entity) override;
  void OnDetach(Entity* entity) override;

  // The path of this frame (drawn) and of the next (written by Update).
  const std::vector<Float3>& PointsOfFrame(uint32_t frame) const { return points_[frame & 1u]; }
  // Draws the path of the frame as a band facing the target's camera: its
  // vertices into `vertices`, and as `strip` (kept by the caller, so a warm
  // frame allocates nothing) issued to the frame's effects target; false
  // when nothing is drawn (disabled, fewer than two points, no target or
  // one that refuses it).
  bool Draw(const script::MeshDrawTarget& target, uint32_t frame, std::vector<ArcVertex>* vertices,
            EffectStrip* strip);

  WeakRef scriptObject;
  float speed = 1.0f;
  float maxTime = 10.0f;
  float timeStep = 0.3f;
  float fadeInLength = 0.0f;
  float fadeOutLength = 0.0f;
  uint8_t fadeLengthsRelative = 0;
  ScriptRef widthCurve;
  EngineString materialName;
  float uvTiling = 1.0f;
  ScriptRef ignoredObject;
  uint8_t enabled = 0;
  ScriptRef colour;
  ScriptRef startObject;
  ScriptRef aimObject;
  ArcMaterialBlock material;
  uint8_t hitActive = 0;

 private:
  void PostHitEvent(bool started);
  std::vector<Float3> points_[2];
  std::atomic<int32_t> count_{1};
  bool live_ = false;
};

// The module's part: the draw callback into the renderer's list (installed
// while the module runs; paths are cast in the scene query world) and the event
// members the arc class's table got (invalid until the class is set up).
bool InstallArcDrawCallback();
void RemoveArcDrawCallback();
void DrawArcComponentsThisFrame();
// Draws every live component into the target; the number drawn.
int32_t DrawArcComponents(const script::MeshDrawTarget& target, uint32_t frame);
int32_t LiveArcComponentCount();
void SetArcEventMembers(uint32_t hitStarted, uint32_t hitEnded);

}  // namespace engine
