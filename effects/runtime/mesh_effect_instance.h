#pragma once
// A mesh effect shows a model as part of an effect: a render object placed
// at the owner's model, two float parameters and a colour animated by
// tracks, an optional point light that follows the object, and visibility
// bits that hiding per reason clears.
#include <cstdint>
#include <vector>

#include "effects/runtime/effect_instance.h"
#include "effects/types/track_players.h"

namespace engine {
class SceneNodeTree;
class RenderObject;
class ScriptRef;
struct WeakRefBlock;
}

namespace engine {

// Colour channels are stored 0-255 and go to the renderer as
// pow(channel * ColorScale, ColorGamma); alpha only scaled.
inline constexpr float ColorScale = 1.0f / 255.0f;
inline constexpr float ColorGamma = 2.2f;
// Tracks run at TrackRateConstant / period.
inline constexpr float TrackRateConstant = 1.0f;
// The name SetParameterByName answers to.
inline constexpr const char* MeshParameterName = "effectParameter";

// 0 with the first render option; otherwise 4, plus bit 1 with the second.
uint32_t MeshRenderFlags(const MeshEffectDescriptor* descriptor);
// The render flags plus the bone-group bit for a model (see the source).
uint32_t MeshAttachFlags(const MeshEffectDescriptor* descriptor, const ModelInstance* model, EffectOwner* owner);

class MeshEffectInstance : public EffectInstance {
 public:
  MeshEffectInstance() = default;
  ~MeshEffectInstance() override;

  void Reset(CatalogueDescriptorRef descriptor) override;
  void OnAttach(EffectOwner* owner, SceneNode* node) override;
  // The component lets the mesh effect go: its model leaves the list of
  // models updated every frame (a script may have put it there) before the
  // instance ends, so the list never keeps a gone effect's model alive.
  void OnDetach() override;
  void Update(EffectOwner* owner, float frameTime) override;
  void OnStop() override;
  void OnHide(int32_t reason, uint8_t state) override;
  void OnShow(int32_t reason, uint8_t state) override;

  void RefreshFrame(float x, float y);
  void ApplyTracks();
  void ApplyVisibility();
  // Leaves the updated-model list, lets the render object and the light go.
  void Release();
  bool IsImmediate() const;
  bool AcceptsIfImmediate();
  void SetObjectPoint(const Float3* point, float value, int32_t code);
  void SetParameterByName(const char* parameterName, const uint32_t* value);
  void SetObjectValue(float value);
  void CreateLight();
  void ReleaseLight();
  void UpdateLight();

  const MeshEffectDescriptor* MeshDescriptor() const { return descriptor.As<MeshEffectDescriptor>(); }
  RenderObject* Object() const { return renderObject_; }

  // A script object of the updated-model class bound to this instance and
  // to its owner; false (out empty) without that class or a script VM.
  bool CreateScriptHandle(ScriptRef* out);
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

  EffectOwner* ownerObject = nullptr;  // set at attach

  uint32_t visibilityMask = 3;
  int32_t lightId = -1;
  TrackHolder floatTrackA;
  TrackHolder colorTrack;
  TrackHolder floatTrackB;
  uint32_t renderFlags = 0;

 private:
  void StartTracks(uint32_t flags);
  void SetObject(RenderObject* object);

  RenderObject* renderObject_ = nullptr;  // counted
  WeakRefBlock* weakBlock_ = nullptr;
};

// A path of weighted points (a position with a value in w) that TracePath
// fills from a node's animation; its colour outlives being emptied.
class EffectPathBuilder {
 public:
  struct Point {
    float weight = 0.0f;
    Vector4 position;
  };
  // Empties the path and sizes it to `count` zero points.
  void Begin(int32_t count);
  void SetPoint(int32_t index, float weight, const Vector4& position);
  void Finish() { finished = true; }
  int32_t PointCount() const { return static_cast<int32_t>(points.size()); }

  std::vector<Point> points;
  Vector4 colour{1.0f, 1.0f, 1.0f, 1.0f};
  bool finished = false;
};

// TracePath's node, track key and constants: the node's samples fill the
// path; w = the sample's value x TracePathValueFactor; the old colour is
// scaled by TracePathColourScale; ranges are at most TracePathMaxFrames.
inline constexpr const char* TracePathNodeName = "path";
inline constexpr uint32_t TracePathTrackKey = 0x70617468u;  // "path"
inline constexpr float TracePathValueFactor = 1.0f;
inline constexpr Vector4 TracePathColourScale{1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f, 1.0f};
inline constexpr int32_t TracePathMaxFrames = 65536;
inline constexpr float TracePathEpsilon = 1e-4f;
// The positions of the node TracePathNodeName over the frame range of its
// track TracePathTrackKey become the builder's points, weighted by a ramp
// from 0 to 1. Without the node, its animation data or the track nothing
// changes; a range with its end below its start gives an empty path.
void TracePath(const void* unused, SceneNodeTree& tree, EffectPathBuilder& builder, Vector4* colour);

// The mesh effect's script handle (the updated-model class's methods): both
// do nothing once the owner or the instance is gone, or while the instance
// shows no render object.
namespace MeshHandle {
MeshEffectInstance* Resolve(const ScriptRef* handle);
// Puts the render object on the list of models updated every frame (true)
// or takes it off.
void SetAnimated(const ScriptRef* handle, bool on);
// The descriptor's model name, empty when the handle resolves to nothing.
EngineString GetModelName(const ScriptRef* handle);
}  // namespace MeshHandle

}  // namespace engine
