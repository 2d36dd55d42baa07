/*
 * Runs a mesh effect by copying animated values from track players into a render object and, when
 * wanted, a light. Attaching builds the players first and the render object second; from then on
 * each update advances the tracks and pushes their values through ApplyTracks. The visibility mask
 * remembers what is hidden and reaches the scene only while the effect plays unpaused. The render
 * object is counted and the light goes by id, with -1 for none, so the release steps can be
 * repeated. Script handles reach the instance through a weak block, and the path tracing at the
 * end stands apart from the mesh effect.
 */
#include "effects/runtime/mesh_effect_instance.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "effects/runtime/effect_handles.h"
#include "effects/runtime/effect_script_classes.h"
#include "effects/runtime/updated_models.h"
#include "effects/types/catalogues.h"
#include "engine/log.h"
#include "render/scene/model_instance.h"
#include "render/scene/render_objects.h"

namespace engine {

namespace {

constinit LogSite g_unknownBoneGroup(5, "effects", "bone group '{}' is not in the skeleton of {} '{}'");
constinit LogSite g_longPath(4, "effects", "a traced path of more than 65536 frames is cut to its first 65536");
constinit LogSite g_resetWithoutNode(5, "effects", "mesh effect '{}' was reset without an attachment node");

// Maps 255 to 1 and 128 to about 0.22. The channel must not be negative, as pow with a fractional
// exponent would give NaN.
float ToLinear(float channel) { return std::pow(channel * ColorScale, ColorGamma); }

Vector4 ConvertColor(const Vector4& color) {
  return Vector4{ToLinear(color.x), ToLinear(color.y), ToLinear(color.z), color.w * ColorScale};
}

void StartPlayer(TrackHolder& holder, const SceneNode* node, uint32_t flags, float rate) {
  if (TrackPlayback* playback = PlaybackOf(holder)) {
    playback->Start(node, flags);
    playback->SetRate(rate);
  }
}

void AdvancePlayer(TrackHolder& holder, float seconds) {
  if (TrackPlayback* playback = PlaybackOf(holder)) playback->Advance(seconds);
}

// A period of 4 gives a rate of 0.25. A zero period or a missing descriptor gives rate 0 and
// avoids the division.
float RateOf(const MeshEffectDescriptor* d) {
  return d != nullptr && d->period != 0.0f ? TrackRateConstant / d->period : 0.0f;
}

}  // namespace

uint32_t MeshRenderFlags(const MeshEffectDescriptor* d) {
  if (d == nullptr || d->renderOptionA) return 0;
  return 4u | (d->renderOptionB ? 2u : 0u);
}

// An unset or empty group name, a model without a skeleton and an unknown group all fall back to
// 0x100, the same bit as group 0; only the unknown group is logged. Group 2 gives 0x400 and group
// 7 gives 0x8000, while group 8 shifts out of the 16 bits and adds nothing. The test against 16
// keeps the shift in range.
uint32_t MeshAttachFlags(const MeshEffectDescriptor* d, const ModelInstance* model, EffectOwner* owner) {
  uint32_t flags = MeshRenderFlags(d);
  if (d == nullptr || !d->boneGroup.IsSet() || d->boneGroup.View().empty() || model == nullptr ||
      !model->HasSkeleton()) {
    return flags | 0x100u;
  }
  const int32_t group = model->BoneGroupIndex(d->boneGroup.View());
  if (group < 0) {
    g_unknownBoneGroup.Log({d->boneGroup.View(), OwnerTypeName(owner).View(), OwnerName(owner).View()});
    return flags | 0x100u;
  }
  // A 16-bit group mask: groups past 7 carry no bit.
  const uint16_t groupBit = group < 16 ? static_cast<uint16_t>(0x100u << group) : 0;
  return flags | groupBit;
}

MeshEffectInstance::~MeshEffectInstance() {
  // Comes first so that no handle can resolve to an instance whose light, tracks and object are
  // already being let go.
  WeakRefBlock::DetachTarget(&weakBlock_);  // handles read the instance as gone
  ReleaseLight();
  floatTrackB.Release();
  colorTrack.Release();
  floatTrackA.Release();
  SetObject(nullptr);
}

// Takes over the count the caller holds, without adding one. The member is switched before the old
// object is released, so it never points at an object that has been let go.
void MeshEffectInstance::SetObject(RenderObject* object) {
  RenderObject* old = renderObject_;
  renderObject_ = object;
  CountedObject::Release(old);
}

// The players must have been made or bound before this, since a holder without a playback is
// passed over. All three tracks run at the one rate taken from the descriptor's period.
void MeshEffectInstance::StartTracks(uint32_t flags) {
  const float rate = RateOf(MeshDescriptor());
  StartPlayer(floatTrackA, attachNode, flags, rate);
  StartPlayer(floatTrackB, attachNode, flags, rate);
  StartPlayer(colorTrack, attachNode, flags, rate);
}

void MeshEffectInstance::OnAttach(EffectOwner* owner, SceneNode*) {
  ownerObject = owner;
  const MeshEffectDescriptor* d = MeshDescriptor();
  ModelInstance* model = OwnerModel(owner);
  renderFlags = MeshAttachFlags(d, model, owner);
  if (d != nullptr) {
    MakeTrackPlayer(GetParameterTrackClassDesc(), d->floatTrackA, floatTrackA);
    MakeTrackPlayer(GetParameterTrackClassDesc(), d->floatTrackB, floatTrackB);
    MakeTrackPlayer(GetFloat4TrackClassDesc(), d->colorTrack, colorTrack);
  }
  StartTracks(renderFlags);
  const EngineString label = EngineString::Format("%s:%s", OwnerTypeName(owner).CStr(), name.CStr());
  const std::string_view modelName = d != nullptr ? d->modelName.View() : std::string_view();
  // Attaching again reuses the render object already held and only updates its model, label and
  // model name.
  if (renderObject_ != nullptr) {
    GetRenderObjectScene().Update(renderObject_, model, label.View(), modelName);
  } else {
    SetObject(GetRenderObjectScene().Create(model, label.View(), modelName));
  }
  // Has to follow the creation of the render object, because ApplyTracks returns at once without
  // one; the object thus starts with the tracks' first values.
  ApplyTracks();
}

void MeshEffectInstance::Reset(CatalogueDescriptorRef newDescriptor) {
  // Set before anything else, as MeshDescriptor and the rate used in StartTracks read the stored
  // descriptor.
  SetDescriptor(static_cast<CatalogueDescriptorRef&&>(newDescriptor));
  const MeshEffectDescriptor* d = MeshDescriptor();
  renderFlags = MeshRenderFlags(d);
  if (attachNode == nullptr) g_resetWithoutNode.Log({name.View()});
  if (d != nullptr) {
    // A descriptor without a track keeps the player from before.
    BindTrack(GetParameterTrackClassDesc(), d->floatTrackA, floatTrackA);
    BindTrack(GetParameterTrackClassDesc(), d->floatTrackB, floatTrackB);
    BindTrack(GetFloat4TrackClassDesc(), d->colorTrack, colorTrack);
  }
  StartTracks(renderFlags);
  if (renderObject_ != nullptr) {
    GetRenderObjectScene().Update(renderObject_, renderObject_->model, renderObject_->label.View(),
                                  d != nullptr ? d->modelName.View() : std::string_view());
    // An effect hidden for both reasons isn't restarted; one remaining visibility bit is enough.
    if ((visibilityMask & 3u) != 0) Restart();
  }
  ApplyTracks();
}

void MeshEffectInstance::Update(EffectOwner*, float frameTime) {
  AdvancePlayer(floatTrackA, frameTime);
  AdvancePlayer(colorTrack, frameTime);
  AdvancePlayer(floatTrackB, frameTime);
  ApplyTracks();
}

// A holder without a player of the expected type leaves its parameter or colour as it was.
void MeshEffectInstance::ApplyTracks() {
  if (renderObject_ == nullptr) return;
  if (auto* a = floatTrackA.PlayerAs<ParameterTrackPlayer>()) renderObject_->parameters[0] = a->Value();
  if (auto* b = floatTrackB.PlayerAs<ParameterTrackPlayer>()) renderObject_->parameters[1] = b->Value();
  if (auto* color = colorTrack.PlayerAs<Float4TrackPlayer>()) renderObject_->color = ConvertColor(color->Value());
  // Comes after the colour is written, because a light that takes the object's colour reads it
  // from the render object.
  UpdateLight();
  const MeshEffectDescriptor* d = MeshDescriptor();
  if (d != nullptr) renderObject_->layer = d->renderLayer;
}

namespace {
// Reasons 0 and 1 own one bit each and every other reason covers both. From mask 3, hiding for
// reason 0 leaves 2, so showing for reason 1 changes nothing and only showing for reason 0 or a
// general one brings back 3.
uint32_t HideBits(int32_t reason) {
  if (reason == 0) return 1u;
  if (reason == 1) return 2u;
  return 3u;
}
}  // namespace

void MeshEffectInstance::OnHide(int32_t reason, uint8_t) {
  if (renderObject_ == nullptr) return;
  visibilityMask &= ~HideBits(reason);
  ApplyVisibility();
}

void MeshEffectInstance::OnShow(int32_t reason, uint8_t) {
  if (renderObject_ == nullptr) return;
  visibilityMask |= HideBits(reason);
  ApplyVisibility();
}

// While the effect is stopped or paused the mask still changes but the scene isn't told;
// RefreshFrame applies it once the effect plays again.
void MeshEffectInstance::ApplyVisibility() {
  if ((state & EffectPlaying) == 0 || (state & EffectPaused) != 0 || renderObject_ == nullptr) return;
  GetRenderObjectScene().SetVisibility(renderObject_, visibilityMask, RenderObject::VisibilityBits);
}

// The render object leaves the updated list first, while the pointer that identifies it is still
// held.
void MeshEffectInstance::Release() {
  UpdatedModels::SetUpdated(false, renderObject_);
  SetObject(nullptr);
  ReleaseLight();
}

void MeshEffectInstance::OnDetach() {
  Release();
  EffectInstance::OnDetach();
}

// Hides the object in the scene but leaves visibilityMask alone, so hide reasons survive a stop.
// The light is given up entirely, and RefreshFrame makes a new one if the descriptor has lightOn.
void MeshEffectInstance::OnStop() {
  if (renderObject_ != nullptr) GetRenderObjectScene().SetVisibility(renderObject_, 0, RenderObject::VisibilityBits);
  ReleaseLight();
}

bool MeshEffectInstance::IsImmediate() const {
  const MeshEffectDescriptor* d = MeshDescriptor();
  return d == nullptr || !d->deferredUpdate;
}

bool MeshEffectInstance::AcceptsIfImmediate() { return IsImmediate() && Accepts(); }

// Brings the render object up to date for the frame: a deferred one is queued in the scene, an
// immediate one is updated at once with x and y. The light is created here on first need, then the
// playbacks restart their frame and the visibility mask is applied.
void MeshEffectInstance::RefreshFrame(float x, float y) {
  const MeshEffectDescriptor* d = MeshDescriptor();
  if (renderObject_ != nullptr) {
    if (!IsImmediate()) {
      GetRenderObjectScene().AddDeferred(renderObject_);
    } else {
      GetRenderObjectScene().UpdateFrame(renderObject_, x, y);
    }
  }
  if (d != nullptr && d->lightOn) {
    if (lightId == -1) CreateLight();
    UpdateLight();
  }
  for (TrackHolder* track : {&floatTrackA, &floatTrackB, &colorTrack}) {
    if (TrackPlayback* playback = PlaybackOf(*track)) playback->RestartFrame();
  }
  if ((state & EffectPlaying) != 0 && (state & EffectPaused) == 0) ApplyVisibility();
}

void MeshEffectInstance::SetObjectPoint(const Float3* point, float value, int32_t code) {
  if (renderObject_ == nullptr) return;
  // The point belongs to the object's point sub-object; the object's own
  // position (where its light sits) is not moved.
  RenderObject::Attachment& attached = renderObject_->attached;
  if (attached.kind == RenderObject::AttachedPointKind) {
    attached.point = point != nullptr ? *point : EffectDefaultPosition;
    attached.code = code;
  }
  // Written whatever the kind of the attachment, unlike the point and its code.
  renderObject_->pointValue = value;
}

void MeshEffectInstance::SetParameterByName(const char* parameterName, const uint32_t* value) {
  if (renderObject_ == nullptr || parameterName == nullptr || value == nullptr) return;
  if (std::strcmp(parameterName, MeshParameterName) == 0) renderObject_->parameterSlot = *value;
}

// Writes the same slot as SetParameterByName, so the later call wins. The float's bits are copied
// unconverted: 1.0 is stored as 0x3F800000.
void MeshEffectInstance::SetObjectValue(float value) {
  if (renderObject_ == nullptr) return;
  std::memcpy(&renderObject_->parameterSlot, &value, sizeof(value));
}

void MeshEffectInstance::CreateLight() {
  if (lightId != -1) return;
  lightId = GetLightManager().Create(LightDescription{});
}

void MeshEffectInstance::ReleaseLight() {
  if (lightId != -1) GetLightManager().Release(lightId);
  lightId = -1;
}

// Builds a full description on each call instead of changing single fields. Without a render
// object the light sits at EffectDefaultPosition, and one that takes the object's colour gets red
// with a zero fourth component.
void MeshEffectInstance::UpdateLight() {
  if (lightId == -1) return;
  const MeshEffectDescriptor* d = MeshDescriptor();
  LightDescription light;
  // The size is that of the light's array, so the descriptor's lightValues must be at least as
  // large.
  if (d != nullptr) std::memcpy(light.values, d->lightValues, sizeof(light.values));
  light.position = renderObject_ != nullptr ? renderObject_->position : EffectDefaultPosition;
  light.hasColor = true;
  if (d != nullptr && d->lightTakesObjectColor) {
    light.color = renderObject_ != nullptr ? renderObject_->color : Vector4{1.0f, 0.0f, 0.0f, 0.0f};
  } else if (d != nullptr) {
    light.color = Vector4{ToLinear(d->lightColor.x), ToLinear(d->lightColor.y), ToLinear(d->lightColor.z),
                          d->lightColor.w};
  }
  GetLightManager().Update(lightId, light);
}

bool MeshEffectInstance::CreateScriptHandle(ScriptRef* out) {
  return CreateEffectHandle(EffectScriptClassSlot(EffectScriptClassId::UpdatedModel), this, &weakBlock_, ownerObject,
                            "mesh effect", out);
}

MeshEffectInstance* MeshHandle::Resolve(const ScriptRef* handle) {
  return ResolveEffectHandleAs<MeshEffectInstance>(handle);
}

void MeshHandle::SetAnimated(const ScriptRef* handle, bool on) {
  MeshEffectInstance* instance = Resolve(handle);
  if (instance != nullptr && instance->Object() != nullptr) UpdatedModels::SetUpdated(on, instance->Object());
}

EngineString MeshHandle::GetModelName(const ScriptRef* handle) {
  MeshEffectInstance* instance = Resolve(handle);
  if (instance == nullptr || instance->Object() == nullptr || instance->MeshDescriptor() == nullptr) {
    return EngineString();
  }
  return instance->MeshDescriptor()->modelName;
}

// ----- traced paths -------------------------------------------------------------

void EffectPathBuilder::Begin(int32_t count) {
  // A negative count is treated as zero, which leaves the path empty.
  points.assign(static_cast<size_t>(std::max(count, 0)), Point{});
  finished = false;
}

void EffectPathBuilder::SetPoint(int32_t index, float weight, const Vector4& position) {
  if (index < 0 || index >= PointCount()) return;
  points[static_cast<size_t>(index)] = Point{weight, position};
}

// The end frame is exclusive: start 10 and end 14 read frames 10 to 13 with weights 0, 1/3, 2/3
// and 1. Each early return leaves both the builder and the colour untouched.
void TracePath(const void*, SceneNodeTree& tree, EffectPathBuilder& builder, Vector4* colour) {
  const SceneNode* node = tree.FindByName(TracePathNodeName);
  if (node == nullptr || node->animation == nullptr) return;
  const NodeAnimationTrack* track = node->animation->FindTrack(TracePathTrackKey);
  if (track == nullptr) return;
  const int32_t start = track->start;
  // End below start is an empty range; a range from the data is bounded.
  int64_t length = std::max<int64_t>(int64_t{track->end} - start, 0);
  if (length > TracePathMaxFrames) {
    static std::atomic<bool> logged{false};
    // The exchange lets a single thread through, so the cut is logged once per process however
    // many paths are too long.
    if (!logged.exchange(true)) g_longPath.Log();
    length = TracePathMaxFrames;
  }
  // Tested before Begin, since it asks whether the builder held points from an earlier trace;
  // afterwards the count would be that of the new path.
  if (builder.PointCount() > 0 && colour != nullptr) {
    const Vector4& c = builder.colour;
    *colour = Vector4{c.x * TracePathColourScale.x, c.y * TracePathColourScale.y, c.z * TracePathColourScale.z,
                      c.w * TracePathColourScale.w};
  }
  const int32_t n = static_cast<int32_t>(length);
  builder.Begin(n);
  // A single frame gives span 0, and the epsilon test below then yields weight 0 instead of
  // dividing by zero. With no frames the span is -1 but the loop doesn't run.
  const float span = static_cast<float>(n - 1);
  for (int32_t k = 0; k < n; ++k) {
    const NodeAnimationTrack::Sample sample = track->SampleAt(start + k);
    const float weight = span >= TracePathEpsilon ? static_cast<float>(k) / span : 0.0f;
    builder.SetPoint(k, weight, Vector4{sample.position.x, sample.position.y, sample.position.z,
                                        sample.value * TracePathValueFactor});
  }
  builder.Finish();
}

}  // namespace engine
