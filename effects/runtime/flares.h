#pragma once
// Flares: light-source-like points with a direction, placed at a model or at
// a fixed matrix, updated once per frame for each view by the flare
// manager. Per view a flare decides whether it is in the view, computes its
// strengths from distance and angle curves, lets each element (a sprite
// drawn along the line from the flare to the screen centre) compute its
// values and queue its quads, and asks, at a rate that depends on its size
// and on how fast its visibility changes, for an occlusion query whose
// result the manager reads a frame later.
#include <cstdint>
#include <vector>

#include "effects/records/curves.h"
#include "effects/runtime/effect_owner.h"
#include "effects/types/effect_descriptors.h"
#include "effects/types/track_players.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/sync.h"

namespace engine {
class ModelInstance;
struct SceneNode;
namespace platform {
class Texture;
}

class FlareInstance;
class FlareElementInstance;
class EffectDrawTarget;
class FlareEffectInstance;

// Tuning constants of the flares.
inline constexpr float FlareEpsilon = 1e-4f;
inline constexpr float FlareNearDistance = 1.0f;  // not pulled closer than this; also the rate clamp and cosine bound
inline constexpr float FlareQueryMinimum = 2.0f;  // pixels
inline constexpr float FlareRateFactor = 1.0f / 256.0f;
inline constexpr float FlareRateLower = 0.0f;
inline constexpr float FlareRateFactor2 = 3.0f;
inline constexpr float FlareRateConstant = 1.0f;  // also the query size factor
inline constexpr float FlareRateFactor3 = 4.0f;
inline constexpr float FlareAngleFactor = 57.29578f;  // radians to degrees
inline constexpr float FlareLowerCosine = -1.0f;
inline constexpr float FlareColourFactor = 1.0f / 255.0f;
inline constexpr float FlareDistanceConstant = 1e-3f;
inline constexpr float FlareViewOffsetFraction = 0.5f;
inline constexpr int32_t FlareCullKind = 10;
inline constexpr int32_t FlareScreenEffectSlot = 4;
inline constexpr Float3 FlareDefaultDirection{0.0f, 1.0f, 0.0f};

// Bits of FlareInstance::flags.
enum FlareFlagBits : uint8_t {
  FlareEnabled = 1u << 0,
  FlareHiddenByOverride = 1u << 1,
  FlareFixed = 1u << 2,
};

// Bits of FlareViewRecord::flags.
enum FlareRecordBits : uint8_t {
  FlareRecordVisible = 1u << 0,
  FlareRecordHidden = 1u << 1,
  FlareRecordQueryRequested = 1u << 2,
  FlareRecordQueryIssued = 1u << 3,
};

// What a view gives the flares.
struct FlareView {
  static constexpr uint32_t RendersFlares = 1u << 20;  // flags: the view draws flares
  int32_t index = 0;  // 0 or 1
  uint32_t flags = RendersFlares;
  Float3 position;
  Float3 forward{0.0f, 0.0f, 1.0f};
  Float3 offsetDirection{0.0f, 0.0f, 1.0f};
  float farDistance = 1000.0f;
  Matrix4 viewProjection;
  float sizeFactor = 1.0f;
  float distanceScale = 1.0f;
  float pixelFactor = 1.0f;
};

struct FlareViewSet {
  FlareView views[2];
  int32_t count = 1;
};

struct FlareViewRecord {
  uint8_t flags = FlareRecordVisible;
  float smoothedVisibility = 0.0f;
  float visibility = 0.0f;
  Vector4 projected;  // x, y, depth, w
  float queryWidth = 0.0f;
  float queryHeight = 0.0f;
  uint32_t pixelArea = 0;  // 0: no query pending
  uint32_t queryFrame = 0;  // the frame of the last query issued (0: none yet)
  std::vector<float> values;   // per element
  std::vector<Float2> sizes;   // per element
  std::vector<Vector4> colours;  // per element
};

struct FlareQuad {
  platform::Texture* texture = nullptr;
  float constants[16] = {};
};

// Quads of one view. The lists keep their storage across frames, so appends
// stop allocating once warm.
struct FlareQuadBatch {
  int32_t slot = FlareScreenEffectSlot;
  std::vector<FlareQuad> firstPass;
  std::vector<FlareQuad> secondPass;
  bool Empty() const { return firstPass.empty() && secondPass.empty(); }
  size_t Size() const { return firstPass.size() + secondPass.size(); }
  void Reset() {
    firstPass.clear();
    secondPass.clear();
  }
  // For a batch other threads may append to at the same time.
  void Append(bool second, const FlareQuad& quad) {
    MutexLock lock(appendLock);
    AppendOwned(second, quad);
  }
  // For a batch only the calling thread touches meanwhile (a flare update's
  // own batches): no lock.
  void AppendOwned(bool second, const FlareQuad& quad) { (second ? secondPass : firstPass).push_back(quad); }
  // Both lists of `other` at the ends of these, under one lock.
  void AppendAll(const FlareQuadBatch& other) {
    if (other.Empty()) return;
    MutexLock lock(appendLock);
    firstPass.insert(firstPass.end(), other.firstPass.begin(), other.firstPass.end());
    secondPass.insert(secondPass.end(), other.secondPass.begin(), other.secondPass.end());
  }
  Mutex appendLock;
};

// The sprite a flare element draws.
class FlareSprite : public CatalogueRefPtrHolder {
 public:
  struct TextureRecord {
    EngineString name;
    platform::Texture* texture = nullptr;
    // Looks the name up in the device's textures; false without one.
    bool Resolve();
  };

  // Queues the sprite's quad for one view.
  virtual void EmitQuads(FlareInstance* flare, int32_t element, const FlareView& view, FlareQuadBatch& firstSet,
                         FlareQuadBatch& secondSet);
  // Computes the sprite's values for one view.
  virtual void UpdateValues(FlareInstance* flare, int32_t element, const FlareView& view, int32_t viewIndex,
                            float strengthB, float strengthA, float frameTime);

  uint8_t enabled = 1;
  TextureRecord texture;
  uint8_t drawOptions[2] = {};
  float scalarA = 1.0f;
  float scalarB = 1.0f;
  float scalarC = 1.0f;
  Vector4 colour{255.0f, 255.0f, 255.0f, 255.0f};
  int32_t firstValue = 0;
  float size = 1.0f;
  float placement[4] = {};
  int32_t secondValue = 0;
  float timing[4] = {};  // [0]: the turn per half-height from the screen's centre; [3]: the period
  float time = 0.0f;
  FloatCurveRef curves[2];
  FlareElementInstance* element = nullptr;  // cleared when the element goes
};

// The runtime of one flare element: the sprite, four tracks and a timeline.
class FlareElementInstance : public CatalogueRefPtrHolder {
 public:
  ~FlareElementInstance() override;

  virtual void TakeDescriptor(CatalogueDescriptorRef newDescriptor) {
    AssignDescriptor(static_cast<CatalogueDescriptorRef&&>(newDescriptor));
  }
  virtual void BindTracks(EffectOwner* owner, void* userData, const int32_t* unused);
  // Makes the sprite (shared through `spriteHolder`) and applies the
  // descriptor to it; null when it cannot be made.
  virtual FlareSprite* CreateSprite(EffectOwner* owner);
  virtual void ApplyDescriptor(EffectOwner* owner);
  void Update(float frameTime);

  // Null unless the descriptor is an element's: the root type's descriptor
  // is a bare base and holds no element settings.
  const FlareElementDescriptor* ElementDescriptor() const {
    return dynamic_cast<const FlareElementDescriptor*>(descriptor.Get());
  }

  FlareSprite* sprite = nullptr;
  TrackHolder spriteHolder;
  TrackHolder trackA;
  TrackHolder trackB;
  TrackHolder trackC;
  TrackHolder colourTrack;
  TimelinePlayer timeline;
};

// Timeline rate constants: K / |period|, R without a usable period.
inline constexpr float FlareTimelineRateConstant = 1.0f;
inline constexpr float FlareTimelineDefaultRate = 1.0f;

class FlareInstance {
 public:
  FlareInstance();
  ~FlareInstance();
  FlareInstance(const FlareInstance&) = delete;
  FlareInstance& operator=(const FlareInstance&) = delete;

  static void* operator new(size_t size);
  static void operator delete(void* block) noexcept;

  // Once per frame on one worker: placement, per-view strengths, element
  // values, query requests and quads. `frameCounter` spreads the queries.
  // The batches are the caller's own for the call (appended without lock).
  void UpdateViews(const FlareViewSet& views, FlareQuadBatch* firstSets, FlareQuadBatch* secondSets, float frameTime,
                   uint32_t frameCounter);
  // Once per frame before the views: every element whose sprite the flare
  // draws advances its timeline and tracks into the sprite.
  void UpdateElements(float frameTime);
  void UpdateViewRecord(const FlareView& view, bool inView, uint32_t frameCounter);
  void UpdateElement(FlareSprite* sprite, int32_t element, const FlareView& view, int32_t viewIndex, float strengthB,
                     float strengthA, float frameTime);
  void EmitElementQuad(FlareSprite* sprite, int32_t element, const FlareView& view, FlareQuadBatch& batch);
  // The sprite's place for a flare seen at `position`: x and y on the
  // screen (on the line from the flare through the screen's centre at the
  // sprite's offset, plus its shift) and the projected depth, and its turn
  // (its base angle, its turn per unit of the flare's distance from the
  // centre, and the axis's angle when it turns with it). False, with both
  // zero, when the point lies behind the eye.
  static bool ProjectElement(const FlareSprite* sprite, const FlareView& view, const Float3& position, Float3* out,
                             float* angle);
  // Element `element`'s half-size pair in the view's pixels as its quad
  // takes it (times the projected depth when the flare scales with
  // distance); zero when the flare lies behind the eye or the element
  // has no size.
  Float2 ElementPixels(int32_t element, const FlareView& view) const;
  void EmitQuads(const FlareView& view, FlareQuadBatch& firstSet, FlareQuadBatch& secondSet);
  // When the view's record asks for a query: its rectangle (the record's
  // query size in the target's pixels, centred on its projected place, at
  // its depth) goes to `target` under the record's key and view (null:
  // nothing measures it, and it reads back as none seen), and the record
  // counts it issued; `frame` (non-zero) stamps it. False when nothing
  // was asked.
  bool IssueQuery(EffectDrawTarget* target, const FlareView& view, int32_t targetWidth, int32_t targetHeight,
                  uint32_t frame);
  // -1 shows the flare in both views; otherwise only in `view`.
  void ShowOnlyInView(int32_t view);
  void SetViewHidden(int32_t view, bool shown);
  void Attach(ModelInstance* source, const SceneNode* override, bool useOverride);
  void DetachIfSource(const ModelInstance* source);
  void FreeAttachBlock();
  void TakeModelPlacement(const ModelInstance* model);
  void UpdatePlacement();
  // The position moved towards the camera by up to `pullDistance`; returns
  // the distance to the camera.
  float PulledPosition(const FlareView& view, Float3* out) const;
  // Resizes the per-element arrays of both view records to max(n, 1).
  void SizeViewRecords(int32_t elementCount);
  // Copies the descriptor's settings and curves.
  void ApplySettings(const FlareEffectDescriptor* descriptor);
  // Gives the culling set the flare's position and radius.
  void UpdateCullBounds();

  FlareViewRecord views[2];
  uint8_t flags = 0;
  EngineString name;
  Float3 position;
  Float3 direction = FlareDefaultDirection;
  float scale = 1.0f;
  float radius = -1.0f;
  int32_t cullHandle = -1;
  int32_t mode = 255;  // -3 for a fixed flare
  ModelInstance* model = nullptr;
  ModelInstance* attachSource = nullptr;
  const SceneNode* attachOverride = nullptr;
  Matrix4* attachBlock = nullptr;
  uint8_t useOverrideFlags = 0;
  std::vector<TrackHolder*> elements;  // the sprites, shared with their elements
  EffectOwner* owner = nullptr;
  void* userData = nullptr;
  FlareEffectInstance* effect = nullptr;
  FlareEffectDescriptor::Placement placementSettings;
  FlareEffectDescriptor::Fade fadeSettings;
  FloatCurveRef distanceCurves[2];
  FloatCurveRef angleCurves[2];
  uint8_t scaleQueryWithDistance = 0;
  uint8_t secondPass = 0;
  uint8_t followView = 0;
  float queryScale = 1.0f;
  float quadValue = 0.0f;
  float pullDistance = 0.0f;
  // The engine's frame time for the smoothed visibility (the manager sets it).
  float engineFrameTime = 0.0f;

 private:
  Matrix4 PlacementMatrix() const;
};

// Drawing of flare quads is suppressed while this is set.
bool FlareDrawingSuppressed();
void SetFlareDrawingSuppressed(bool suppressed);

}  // namespace engine
