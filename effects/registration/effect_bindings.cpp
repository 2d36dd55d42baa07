/*
 * Lets script-side bindings drive the effect, colour and light records kept with a model and its
 * nodes. Each binding holds a BoundObject, which refers to a part or a composite object and is
 * resolved to a model again on every operation, so no model pointer is kept between calls. An
 * operation finds the model, takes the record, writes the converted values and, where the model or
 * its draw items must follow, tells them afterwards. On release or unbinding the record is
 * switched off first and the reference dropped last, because the record can only be reached
 * through that reference.
 */
#include "effects/registration/effect_bindings.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/objects/models/model_object.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_part.h"
#include "core/objects/script/part_script.h"
#include "core/scene/model_node_walk.h"
#include "render/frame/render_settings.h"
#include "script/jobbindings/native_class.h"

namespace engine {

// Only red, green and blue go through the power; alpha is just scaled to unit range and may stay
// negative. The factor is applied after the power and to alpha too, so a factor of 2 doubles all
// four results.
Vector4 ConvertColour(const float rgba[4], float factor) {
  // A negative component has no real power: it shows as no light of that
  // colour rather than as a value of no number in the model's record.
  const auto gamma = [](float c) { return std::pow(std::max(c * ColourByteToUnit, 0.0f), ColourGamma); };
  return Vector4{gamma(rgba[0]) * factor, gamma(rgba[1]) * factor, gamma(rgba[2]) * factor,
                 rgba[3] * ColourByteToUnit * factor};
}

// ----- bound objects ---------------------------------------------------------------

// A world object's script object stands for its object; where the world
// shows the object's model through an object of its own, the binding goes
// to that one. Any other weakly held script object stands for a part.
void BoundObject::Bind(ScriptObject* object) {
  if (CompositeObject* scene = SceneObjectOfScriptObject(object)) return Bind(scene);
  if (CompositeObject* composite = CompositeOfScriptObject(object)) return Bind(composite);
  Bind(PartOfScriptObject(object));
}

void BoundObject::Bind(RefHolderBase* part) {
  // The reference stores an untyped pointer, and this flag tells Part and Model which type to read
  // it back as. It must change together with ref_, or a part would be read as a composite object.
  composite_ = false;
  if (part == nullptr) {
    ref_.Release();
    return;
  }
  ref_.Assign(static_cast<void*>(part), part->WeakBlockSlot());
}

void BoundObject::Bind(CompositeObject* object) {
  composite_ = object != nullptr;
  if (object == nullptr) {
    ref_.Release();
    return;
  }
  ref_.Assign(static_cast<void*>(object), object->WeakBlockSlot());
}

// Null has two meanings here: no part can be reached, or a composite object is bound.
RefHolderBase* BoundObject::Part() const { return composite_ ? nullptr : ref_.GetAs<RefHolderBase>(); }

ModelInstance* BoundObject::Model() const {
  if (composite_) {
    const auto* object = ref_.GetAs<CompositeObject>();
    return object != nullptr ? object->GetModelInstance() : nullptr;
  }
  RefHolderBase* part = Part();
  if (part == nullptr) return nullptr;
  // A part that is itself a model object answers with its own model. This test comes before the
  // owner's, which would otherwise give the model of the whole object instead.
  if (auto* modelPart = dynamic_cast<ModelObject*>(part)) return modelPart->model;
  return part->Owner() != nullptr ? part->Owner()->GetModelInstance() : nullptr;
}

// ----- effect parameters -----------------------------------------------------------

namespace {

struct Ramp {
  float scale;
  float offset;
};
// lo moves to hi - gap when the ends lie closer than the gap (or cross), so
// the scale stays finite.
Ramp MakeRamp(float hi, float lo, float numerator, bool offsetFromHi) {
  if (hi - lo < RampGap) lo = hi - RampGap;
  const float scale = numerator / (hi - lo);
  // scale * x + offset is 0 at the end chosen here. For hi 10, lo 4 and numerator 1, with a gap no
  // larger than 6, scale is 1/6. Taken from lo the offset is -4/6, giving 0 at 4 and 1 at 10;
  // taken from hi it is -10/6, giving -1 at 4 and 0 at 10.
  return Ramp{scale, -(scale * (offsetFromHi ? hi : lo))};
}

// The enable and disable members of the bindings: the model's record of
// the class (made when missing) gets the byte, the model is marked changed.
template <class Record>
void EnableRecord(ModelInstance* model, bool on) {
  Record* record = model != nullptr ? model->Extensions().Get<Record>(true) : nullptr;
  // A null model also ends here, since it gives a null record, so the model can be used below
  // without another test.
  if (record == nullptr) return;
  record->enabled = on ? 1 : 0;
  model->NotifyExtensionsChanged();
}

}  // namespace

// Fills the colour, the two plain values and both ramps, but leaves enabled and mask to the
// callers. p0 is not stored by itself: it only scales the colour. p5 is used twice, as the limit
// and as the upper end of ramp B, so changing it moves both.
void WriteEffectParams(EffectExtension* record, const NodeEffectParams& params) {
  if (record == nullptr) return;
  record->colour = ConvertColour(params.colour, params.p0);
  record->parameter = params.p1;
  record->limit = params.p5;
  const Ramp a = MakeRamp(params.p2, params.p3, RampNumeratorA, false);
  const Ramp b = MakeRamp(params.p5, params.p4, RampNumeratorB, true);
  record->rampAScale = a.scale;
  record->rampAOffset = a.offset;
  record->rampBScale = b.scale;
  record->rampBOffset = b.offset;
}

// ----- effect binding --------------------------------------------------------------

NodeEffectBinding* NodeEffectBinding::Create() { return new (std::nothrow) NodeEffectBinding(); }

void NodeEffectBinding::SetEnabled(bool on) { EnableRecord<EffectExtension>(bound.Model(), on); }

void NodeEffectBinding::SetNodeParams(std::string_view name, const NodeEffectParams& params, uint32_t mask) {
  ModelInstance* model = bound.Model();
  SceneNode* node = model != nullptr ? model->FindNodeByName(name) : nullptr;
  if (node == nullptr) return;
  EffectExtension* record = GetOrCreateNodeEffect(&model->Nodes(), node, true);
  if (record == nullptr) return;
  WriteEffectParams(record, params);
  record->mask = mask;
  record->enabled = 1;
  // Comes after the record is complete, so whatever refreshes the items finds the new colour, mask
  // and enabled byte together.
  InvalidateNodeItems(node, DrawItem::ColourCurrent);
}

void NodeEffectBinding::DisableNode(std::string_view name) {
  ModelInstance* model = bound.Model();
  SceneNode* node = model != nullptr ? model->FindNodeByName(name) : nullptr;
  if (node == nullptr) return;
  if (EffectExtension* record = GetOrCreateNodeEffect(&model->Nodes(), node, false)) record->enabled = 0;
}

void NodeEffectBinding::DisableAllNodes() {
  ModelInstance* model = bound.Model();
  if (model == nullptr) return;
  SceneNodeTree& tree = model->Nodes();
  for (int32_t i = 0; i < tree.Count(); ++i) {
    if (EffectExtension* record = GetOrCreateNodeEffect(&tree, tree.At(i), false)) record->enabled = 0;
  }
}

// Unlike SetNodeParams this does not touch enabled or mask; switching the model's record on or off
// is left to SetEnabled.
void NodeEffectBinding::SetModelParams(const NodeEffectParams& params) {
  ModelInstance* model = bound.Model();
  EffectExtension* record = GetOrCreateEffect(model, true);
  if (record == nullptr) return;
  WriteEffectParams(record, params);
  model->NotifyExtensionsChanged();
}

// The engine:: prefix is needed: inside the class the plain name finds this member, which hides
// the free function.
void NodeEffectBinding::SetNodeMark(std::string_view node, bool on) { engine::SetNodeMark(bound.Model(), node, on); }

void NodeEffectBinding::OnLastRelease() {
  // Must come before Reset, after which the binding no longer leads to the model.
  if (EffectExtension* record = GetOrCreateEffect(bound.Model(), true)) record->enabled = 0;
  bound.Reset();
}

// ----- colour binding --------------------------------------------------------------

NodeColorBinding* NodeColorBinding::Create() { return new (std::nothrow) NodeColorBinding(); }

void NodeColorBinding::NotifyChanged() {
  ModelInstance* model = bound.Model();
  ColorExtension* record = GetOrCreateColor(model, true);
  if (record == nullptr) return;
  // Converted anew from the binding's own colour and intensity each time, so repeated calls do not
  // build up gamma or intensity in the record.
  record->colour = ConvertColour(colour, intensity);
  model->NotifyExtensionsChanged();
}

void NodeColorBinding::SetEnabled(bool on) { EnableRecord<ColorExtension>(bound.Model(), on); }

void NodeColorBinding::OnLastRelease() {
  ModelInstance* model = bound.Model();
  if (ColorExtension* record = GetOrCreateColor(model, true)) {
    record->enabled = 0;
    model->NotifyExtensionsChanged();
  }
  bound.Reset();
}

// ----- light binding ---------------------------------------------------------------

bool LightRenderSwitch() { return GetRenderSettings().effectLighting; }

NodeLightBinding* NodeLightBinding::Create() { return new (std::nothrow) NodeLightBinding(); }

LightExtension* NodeLightBinding::Record() { return GetOrCreateLight(bound.Model(), true); }

namespace {

// The record test on a record already taken.
bool LitRecord(const LightExtension* record) {
  if (record == nullptr || record->enabled == 0) return false;
  const Vector4& c = record->colourB;
  const float* d = NodeLightBinding::TestDirection;
  // The absolute value lets a sum of -0.5 count like 0.5. The fourth component of the colour plays
  // no part.
  return std::fabs(c.x * d[0] + c.y * d[1] + c.z * d[2]) >= NodeLightBinding::TestThreshold;
}

// The bit works in reverse: it is cleared for a lit model and set for an unlit one, which is why
// Disable sets it along with DisabledBit.
void SetLitBit(ModelInstance* model, bool lit) {
  if (lit) {
    model->flags &= ~NodeLightBinding::LitBit;
  } else {
    model->flags |= NodeLightBinding::LitBit;
  }
}

}  // namespace

void NodeLightBinding::Bind(ScriptObject* object) {
  bound.Bind(object);
  // Sends the values the binding already holds to the newly bound model, so properties may be set
  // before or after binding.
  NotifyChanged();
}

void NodeLightBinding::SetF(int32_t which, float value) {
  float* fields[4] = {&f0, &f1, &f2, &f3};
  // An index outside 0 to 3 is ignored and sends nothing to the model.
  if (which < 0 || which > 3) return;
  *fields[which] = value;
  NotifyChanged();
}

void NodeLightBinding::SetVectorA(const float value[4]) {
  // The member keeps the scaled vector, not the caller's numbers, and NotifyChanged copies it as
  // it is; scaling there as well would apply the factors twice.
  vectorA = Vector4{value[0] * VectorFactor[0], value[1] * VectorFactor[1], value[2] * VectorFactor[2],
                    value[3] * VectorFactor[3]};
  NotifyChanged();
}

void NodeLightBinding::SetVectorB(const float value[4]) {
  vectorB = Vector4{value[0] * VectorFactor[0], value[1] * VectorFactor[1], value[2] * VectorFactor[2],
                    value[3] * VectorFactor[3]};
  NotifyChanged();
}

void NodeLightBinding::SetFlagB0(bool on) {
  b0 = on ? 1 : 0;
  NotifyChanged();
}

void NodeLightBinding::SetFlagB1(bool on) {
  b1 = on ? 1 : 0;
  NotifyChanged();
}

bool NodeLightBinding::TestLightRecord() { return LitRecord(Record()); }

// Every operation resolves the model once: each property set runs it.
void NodeLightBinding::NotifyChanged() {
  ModelInstance* model = bound.Model();
  LightExtension* record = GetOrCreateLight(model, true);
  if (record == nullptr) return;
  // Written before the test below, which fails at once on a zero byte: with the render switch off,
  // the model is marked unlit in this same call.
  record->enabled = LightRenderSwitch() ? 1 : 0;
  record->value3 = f2;
  record->value1 = f0;
  record->value2 = f1;
  record->value4 = f3;
  record->flag3 = b2;
  // The test sees the colours as they were before this call.
  SetLitBit(model, LitRecord(record));
  model->NotifyFlagsChanged();
  // Moving these two writes above the test would change when LitBit follows a new colour. As it
  // stands, the first call that brings a colour passing the test still judges the previous one,
  // and the next call judges the new one.
  record->colourA = vectorA;
  record->colourB = vectorB;
  record->flag1 = b0;
  record->flag2 = b1;
  if (SceneNode* node = model->OwnNode()) node->SetStateFlags(NodeRefreshBit, false);
}

void NodeLightBinding::Enable() {
  ModelInstance* model = bound.Model();
  LightExtension* record = GetOrCreateLight(model, true);
  if (record == nullptr) return;
  SetLitBit(model, LitRecord(record));
  model->flags &= ~DisabledBit;
  model->NotifyFlagsChanged();
  record->enabled = LightRenderSwitch() ? 1 : 0;
  if (SceneNode* node = model->OwnNode()) {
    node->SetStateFlags(NodeLitBit, true);
    node->SetStateFlags(NodeRefreshBit, false);
  }
}

void NodeLightBinding::Disable() {
  ModelInstance* model = bound.Model();
  LightExtension* record = GetOrCreateLight(model, true);
  if (record == nullptr) return;
  // Only flags and the enabled byte change here. The colours and values stay in the record, and
  // Enable does not write them either.
  model->flags |= LitBit | DisabledBit;
  model->NotifyFlagsChanged();
  if (SceneNode* node = model->OwnNode()) node->SetStateFlags(NodeLitBit, false);
  record->enabled = 0;
}

void NodeLightBinding::Unbind() {
  // Switched off while the reference still leads to the model; when no light record is found, only
  // the reference is dropped.
  if (LightExtension* record = FindLight(bound.Model())) record->enabled = 0;
  bound.Reset();
}

}  // namespace engine
