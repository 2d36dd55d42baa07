#pragma once
// Cloth on a grid of bones: every bone of a rows x columns grid of an
// animated model becomes a particle, linked by springs and one-sided length
// limits (tethers); the first row follows the animation, and each frame the
// simulated positions are written back into the bones, which then turn to
// follow the cloth surface. The simulation runs in the root bone's frame
// (turned a quarter turn about its third axis), in fixed steps.
//
// Cloths are counted: one count for the script object that made one and
// one for the module's cloth list; the list lets go of cloths nobody else
// holds once per frame, and of all of them when a world unloads. The cloth
// job updates every cloth on the workers; two cloths sharing bones are not
// synchronized.
#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "gameobjects/bones/bone_collider.h"
#include "gameobjects/bones/item_job.h"

namespace engine {

class ModelInstance;
class BoneSwayController;
class ScriptObject;

// Grids above this many particles are refused; steps per frame are capped.
inline constexpr int32_t MaxClothParticles = 16384;
inline constexpr int32_t MaxClothStepsPerFrame = 64;
// Frames shorter than this do nothing.
inline constexpr float ClothMinFrameTime = 1e-5f;
// Bone names: the root, the grid (prefix, column, row) and the two ends of
// a capsule (name, index).
inline constexpr const char* ClothRootBoneName = "root";
inline constexpr const char* ClothDefaultPrefix = "cloth";
inline constexpr const char* ClothParticleNameFormat = "%s_%d_%d";
inline constexpr const char* ClothCapsuleFormatA = "%s%d_a";
inline constexpr const char* ClothCapsuleFormatB = "%s%d_b";
inline constexpr Float3 ClothDefaultAcceleration{0.0f, -9.81f, 0.0f};
inline constexpr Float3 ClothDefaultWind{1.0f, 0.0f, 0.0f};

class ClothParticle final : public BoneRecord {
 public:
  int32_t row = 0;
  int32_t column = 0;
  int32_t particleIndex = 0;
  Float3 position;
  Float3 previousPosition;
  Float3 force;
  float pinned = 0.0f;
  float inContact = 0.0f;
};

struct ClothConstraint {
  int32_t a = -1;
  int32_t b = -1;
  float restLength = 0.0f;
  float stiffness = 0.0f;
  float damping = 0.0f;
  int32_t kind = 255;  // 0 structural, 1 shear, 2 bend
};

struct ClothTether {
  int32_t a = -1;
  int32_t b = -1;  // only this end is moved
  float restLength = 0.0f;
  float maxLength = 0.0f;
};

struct ClothQuad {
  int32_t corners[4] = {-1, -1, -1, -1};  // (r, c), (r, c+1), (r+1, c+1), (r+1, c)
  int32_t quadIndex = -1;
};

struct ClothColliderDef {
  int32_t index = -1;
  float radius = 0.0f;
  EngineString boneName;
};

class CapsuleCollider final : public Collider {
 public:
  void Test(const Float3& point, ColliderContact* out) override;
  Float3 SegmentStart() const override { return segmentStart; }
  Float3 SegmentEnd() const override { return segmentEnd; }
  float Radius() const override { return radius; }
  void UpdateSegment(Float3* outA, Float3* outB) const;
  void Refresh(const Matrix4& worldToSim);

  int32_t ordinal = -1;
  SceneNode* boneA = nullptr;
  SceneNode* boneB = nullptr;
  float radius = 0.0f;
  Float3 segmentStart, segmentEnd, axis;
  float length = 0.0f;
  Float3 offset;
  float lengthScale = 1.0f;
};

class ClothSim {
 public:
  // Count 2 (the creator's and the list's), listed, queued into the job.
  ClothSim();
  // Leaves the job at once.
  ~ClothSim();
  ClothSim(const ClothSim&) = delete;
  ClothSim& operator=(const ClothSim&) = delete;

  void AddRef() { AtomicIncrement(&refCount); }
  // Drops a count; destroyed at zero.
  static void Release(ClothSim* cloth);
  // The instance hook's binding of `selfRef` to the script object that
  // holds the cloth (null clears it).
  void AttachScriptSelf(ScriptObject* object);

  // Configuration (game thread, between frames).
  void AttachModel(ModelInstance* value);
  void AddColliderDef(const EngineString& boneName, int32_t index, float radius);
  void SetBoneGrid(const EngineString& prefix, int32_t rows, int32_t columns);
  // Null restores the default.
  void SetExternalAcceleration(const Float3* value);
  void ResetParameters();
  // The checked setters: out-of-range values are ignored.
  void SetTimeStep(float x);
  void SetStepInterval(float x);  // the accumulator restarts in every case
  void SetDamping(float x);
  void SetMass(float x);
  void SetVerticalStretchLimit(float x);
  void SetHorizontalStretchLimit(float x);
  void SetInertiaTranslation(float x);
  void SetInertiaRotation(float x);
  void SetAnchorColumn(int32_t x);
  void SetSwayController(BoneSwayController* value);
  BoneSwayController* SwayController() const;
  ModelInstance* Model() const;

  // The build (Rebuild) and the frame (Update reads the frame time).
  void Rebuild();
  void Update();
  void UpdateWith(float dt);
  void Step(float h);

  // Grid helpers.
  bool IsValidCell(int32_t row, int32_t column) const;
  int32_t GridIndex(int32_t row, int32_t column) const;
  bool IsEdgeCell(const ClothParticle& particle) const;
  bool TriangleNormal(int32_t i, int32_t j, int32_t k, Float3* out) const;

  int32_t refCount = 1;
  WeakRef selfRef;  // the script object that made the cloth
  float timeStep = 0.02f;
  float stepInterval = 0.0017f;
  float damping = 0.01f;
  float structuralStiffness = 0.75f, structuralDamping = -0.25f;
  float shearStiffness = 0.75f, shearDamping = -0.25f;
  float bendStiffness = 0.95f, bendDamping = -0.25f;
  Float3 externalAcceleration = ClothDefaultAcceleration;
  float topRowBlend = 1.0f, bottomRowBlend = 0.0f;
  float mass = 1.0f;
  float verticalStretchLimit = 1.0f;
  float horizontalStretchLimit = 1.0f;
  float inertiaTranslation = 0.15f;
  float maxRootSpeed = 20.0f;
  float inertiaRotation = 0.2f;
  int32_t anchorColumn = -1;
  bool closedLoop = false;
  bool useHorizontalTethers = true;
  bool useSpringForces = true;
  CountedRef swayController;
  std::vector<ClothParticle> particles;
  std::vector<ClothConstraint> constraints;
  std::vector<ClothTether> verticalTethers;
  std::vector<ClothTether> horizontalTethers;
  std::vector<CapsuleCollider> colliders;
  std::vector<Collider*> colliderList;
  std::vector<ClothColliderDef> colliderDefs;
  std::vector<ClothQuad> quads;
  std::vector<Float3> rowAccelerations;
  EngineString boneNamePrefix;
  // The grid scripts ask for; it takes effect at the next build.
  int32_t rows = 0, columns = 0;
  // The grid the particles were built on (0 x 0 while none is): the frame
  // and the grid helpers index the particles by it, so a grid set after the
  // build never sends an index past them.
  int32_t builtRows = 0, builtColumns = 0;
  Matrix4 worldToSim, simToWorld, previousRoot;
  float stepAccumulator = 0.0017f;
  Float3 windDirection = ClothDefaultWind;
  Float3 windLocal = ClothDefaultWind;
  float gustTime = 0.0f;
  float gust = 0.0f;
  WeakRef model;  // ModelInstance
  SceneNode* rootNode = nullptr;

  // Frame pieces, public for the tests.
  void RefreshFrames();
  void ComputeRowAccelerations();
  void ComputeForces(float dt);
  void ApplyTethers(const std::vector<ClothTether>& tethers);
  void CollideQuads();
  void ApplyRootMotion(float elapsed);
  void OrientBones();
  // Fixed sizes for the first four capsules (a body's usual set).
  void PresetColliders();
  void AdvanceGust(float dt);
  void ApplyWind();

 private:
  void ClearBuild();
  bool BuildParticles(ModelInstance& own);
  void BuildColliders(ModelInstance& own);
  void AddConstraint(int32_t a, int32_t b, float stiffness, float damping, int32_t kind);
  void BuildConstraints();
  void BuildTethers();
  void BuildQuads();
  void ApplyRestTwist();
  void AttachSwayChains(ModelInstance& own);
  void LetGoOfSway();
};

// The module: the cloth list and the job that updates every cloth.
namespace ClothModule {
// Makes the job and installs the per-frame release and the world-unload
// release. True.
bool Init();
// Lets go of every listed cloth, deletes the job and removes the hooks.
void Shutdown();
// Lets go of cloths only the list holds (each frame).
void ReleaseUnreferenced();
// Lets go of every listed cloth and empties the list (world unload).
void ReleaseAll();
}  // namespace ClothModule

// The listed cloths and the job (null before Init and after Shutdown).
const std::vector<ClothSim*>& ClothList();
ItemJob* GetClothUpdateJob();

}  // namespace engine
