/*
 * Turns a settings record with two cones into a light on a scene node and answers the queries made
 * of that light. Attach resolves the node, stores its world rows and hides failures behind nothing
 * but a log line; CheckMoved then compares the node's current matrix with those stored rows and
 * notifies the light system when they differ enough. The query methods derive their answers from
 * the settings on each call and keep no copy, so a replaced descriptor shows at once. Each of them
 * has a fallback for a missing or differently typed descriptor.
 */
#include "effects/modules/node_light.h"

#include <cmath>
#include <cstdio>

#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "effects/modules/colour_fade.h"
#include "effects/modules/module_settings.h"
#include "engine/log.h"
#include "script/shared/log_emitters.h"

namespace engine {

namespace {

constexpr float DegreesToRadians = 3.14159265358979f / 180.0f;
constexpr float EyeDistance = 10.0f;
// About 82 degrees of elevation: beyond it the Y axis is too close to the cone's axis to serve as
// the up vector.
constexpr float UpAxisLimit = 0.99f;
constexpr float SideEpsilon = 1e-6f;
constexpr const char* NoModelText = "no model";

RegisteredLogSite g_noLightValues{5, "effects", "NodeLightModule::Attach",
                                  "node light of '{}' on node '{}' has no light values"};
RegisteredLogSite g_noLightNode{5, "effects", "NodeLightModule::Attach", "node light of '{}' found no node '{}'"};

// A two-text record of the site, registered once; the direct line while
// structured logging is off.
void LogTwoTexts(RegisteredLogSite& site, std::string_view a, std::string_view b) {
  // With structured logging off, the level test comes first so that a suppressed message costs no
  // formatting and no site registration.
  if (!IsLoggingEnabled()) {
    if (site.level < GetLogLevelLimit()) return;
    const std::string_view views[] = {a, b};
    log_emit::LogDirectFilled(site.level, site.category, site.message, views, 2);
    return;
  }
  Logger* logger = GetLogger();
  const int32_t id = site.Id(&RegisterLogMessageStrStr);
  if (!IsLogMessageEnabled(logger, id)) return;
  // A string_view need not end in a zero, while the emitter is given C strings, so both texts are
  // copied first.
  const std::string first(a), second(b);
  EmitLogRecordStrStr(logger, id, first.c_str(), second.c_str());
}

// Azimuth turns in the XZ plane from +X towards +Z and elevation lifts towards +Y, both in
// degrees. The result has unit length by construction: azimuth 90 with elevation 0 gives (0, 0, 1)
// up to rounding.
Float3 ConeAxis(const LightConeRecord& cone) {
  const float a = cone.azimuth * DegreesToRadians;
  const float b = cone.elevation * DegreesToRadians;
  return Float3{std::cos(a) * std::cos(b), std::sin(b), std::sin(a) * std::cos(b)};
}

Float3 Row(const Matrix4& m, int32_t i) { return Float3{m.m[i][0], m.m[i][1], m.m[i][2]}; }

// Copies three columns of all four rows, the axes and the translation; the target's fourth column
// stays as it was.
void CopyRows(Matrix4* to, const Matrix4& from) {
  for (int32_t i = 0; i < 4; ++i) {
    for (int32_t j = 0; j < 3; ++j) to->m[i][j] = from.m[i][j];
  }
}

// Builds an orthonormal frame around the cone's axis, places it EyeDistance along that axis and
// inverts it to get the view rows.
void FillCone(const LightConeRecord& cone, Vector4 rows[3], Vector4* colour) {
  const Float3 d = ConeAxis(cone);
  const Float3 eye = d * EyeDistance;
  Float3 up{0.0f, 1.0f, 0.0f};
  // A cross product with a nearly parallel up vector would collapse. At elevation 90 the axis is
  // (0, 1, 0), so up becomes +Z and the side comes out as (1, 0, 0).
  if (std::fabs(Dot(d, up)) > UpAxisLimit) up = Float3{0.0f, 0.0f, 1.0f};
  Float3 side = Cross(d, up);
  // For finite angles the choice of up keeps this squared length above roughly 0.0199. The fixed
  // side is taken when the angles are not finite, because a comparison with NaN is false.
  side = LengthSquared(side) >= SideEpsilon ? Normalize(side) : Float3{0.0f, 1.0f, 0.0f};
  // Side and axis are perpendicular unit vectors, so their cross product needs no normalising.
  const Float3 upOrtho = Cross(side, d);
  Matrix4 look;
  look.m[0][0] = side.x, look.m[0][1] = side.y, look.m[0][2] = side.z;
  look.m[1][0] = upOrtho.x, look.m[1][1] = upOrtho.y, look.m[1][2] = upOrtho.z;
  look.m[2][0] = d.x, look.m[2][1] = d.y, look.m[2][2] = d.z;
  look.SetTranslation(eye);
  Matrix4 view;
  if (!Matrix4::Invert(&view, look)) view = Matrix4::Identity();
  for (int32_t i = 0; i < 3; ++i) rows[i] = Vector4{view.m[i][0], view.m[i][1], view.m[i][2], view.m[i][3]};
  // Colour channels are stored on a 0 to 255 scale and handed out on a 0 to 1 scale, the fourth
  // one included.
  constexpr float k = 1.0f / 255.0f;
  *colour = Vector4{cone.coneColour.x * k, cone.coneColour.y * k, cone.coneColour.z * k, cone.coneColour.w * k};
}

}  // namespace

// The axis points from the origin to the eye, so light travels along its negative: elevation 90
// shines straight down, (0, -1, 0).
Float3 LightConeDirection(const LightConeRecord& cone) {
  const Float3 d = ConeAxis(cone);
  return Float3{-d.x, -d.y, -d.z};
}

uint32_t LightConeColour(const LightConeRecord& cone) {
  // The mask keeps the low eight bits and does not clamp, so channels belong in 0 to 255. For
  // example (255, 128, 0) packs to 0xffff8000; the fourth channel plays no part.
  auto byte = [](float v) { return static_cast<uint32_t>(SaturatingToInt(v)) & 0xffu; };
  return 0xff000000u | byte(cone.coneColour.x) << 16 | byte(cone.coneColour.y) << 8 | byte(cone.coneColour.z);
}

const NodeLightSettings* NodeLightModule::Settings() const {
  return dynamic_cast<const NodeLightSettings*>(descriptor.Get());
}

// The descriptor must be in place before Attach, which reads the node name and the light values
// through Settings.
void NodeLightModule::SetSettings(CatalogueDescriptorRef settings) {
  const CatalogueDescriptorRef held = settings;  // a count for the call
  SetDescriptor(held);
  Attach();
}

SceneNode* NodeLightModule::FindNode(std::string_view nodeName) const {
  const NodeLightSettings* settings = Settings();
  if (settings == nullptr) return nullptr;
  // The two searches are exclusive: when the owner's model is asked for but absent, the scene is
  // not searched instead.
  if (settings->searchOwnerModel) {
    ModelInstance* model = OwnerModel(owner);
    return model != nullptr ? model->FindNodeByName(nodeName) : nullptr;
  }
  return GetGlobalScene()->FindNodeByName(nodeName);
}

void NodeLightModule::Attach() {
  const NodeLightSettings* settings = Settings();
  if (settings == nullptr) return;
  SceneNode* node = FindNode(settings->nodeName.View());
  ModelInstance* model = OwnerModel(owner);
  const std::string_view modelName = model != nullptr ? model->Name().View() : std::string_view(NoModelText);
  const std::string_view ownerNodeName = attachNode != nullptr ? attachNode->name.View() : std::string_view();
  if (node == nullptr) {
    LogTwoTexts(g_noLightNode, modelName, ownerNodeName);
    // The old node is let go as well, so a light whose new settings name an unknown node does not
    // stay on the previous one.
    attached = false;
    DetachNode();
    return;
  }
  // Unlike the missing node above, this exit leaves the attached flag and an earlier attachment
  // untouched.
  if (settings->lightValues.empty()) {
    LogTwoTexts(g_noLightValues, modelName, ownerNodeName);
    return;
  }
  // Storing the placement here makes it the baseline for CheckMoved, so an unmoved node causes no
  // notification on the first update.
  CopyRows(&cachedRows, node->world);
  const NamedReferenceObject* resource = settings->resource.Object();
  AttachTo(node, resource);
  attached = true;
}

void NodeLightModule::CheckMoved() {
  const auto* node = static_cast<const SceneNode*>(AttachedNode());
  if (node == nullptr || node->parent < 0) return;
  const Matrix4& world = node->world;
  // The squared limit of 1e-4 is a distance of 0.01 units. The axis test below compares dot
  // products, which are cosines as long as the rows have unit length.
  bool changed = LengthSquared(Row(world, 3) - Row(cachedRows, 3)) > MoveEpsilonSquared;
  for (int32_t i = 0; i < 3 && !changed; ++i) changed = Dot(Row(world, i), Row(cachedRows, i)) < TurnThreshold;
  if (!changed) return;
  platform::GetLightSystem().NotifyChanged(this);
  // The baseline moves only after a notification, so slow drift adds up: at 0.004 units a frame
  // the third frame reaches 0.012 and reports.
  CopyRows(&cachedRows, world);
}

// The pointer leads into the settings record, so it is good only while the descriptor holds that
// record.
const LightConeRecord* NodeLightModule::Cone(int32_t index) const {
  const NodeLightSettings* settings = Settings();
  if (settings == nullptr || index < 0 || index > 1) return nullptr;
  return index == 0 ? &settings->coneA : &settings->coneB;
}

// Without settings the output is left exactly as the caller passed it.
void NodeLightModule::FillLightData(platform::LightData* out) const {
  const NodeLightSettings* settings = Settings();
  if (settings == nullptr || out == nullptr) return;
  out->ranges[0] = settings->coneA.range;
  out->ranges[1] = settings->coneB.range;
  // Zero, negative and tiny values are raised to 0.0001, so this entry is always positive.
  out->ranges[2] = settings->lightParamB > MinParamB ? settings->lightParamB : 0.0001f;
  out->ranges[3] = 0.0f;
  out->shape[0] = settings->lightParamC;
  out->shape[1] = settings->lightParamD;
  out->shape[2] = settings->paramA;
  out->shape[3] = 0.0f;
  FillCone(settings->coneA, out->viewRowsA, &out->colourA);
  FillCone(settings->coneB, out->viewRowsB, &out->colourB);
}

Float3 NodeLightModule::GetEntryDirection(int32_t index) const {
  const LightConeRecord* cone = Cone(index);
  return cone != nullptr ? LightConeDirection(*cone) : Float3{0.0f, 0.0f, 0.0f};
}

uint32_t NodeLightModule::GetEntryColour(int32_t index) const {
  const LightConeRecord* cone = Cone(index);
  return cone != nullptr ? LightConeColour(*cone) : 0xff000000u;
}

const std::vector<Vector4>* NodeLightModule::GetLightValues() const {
  const NodeLightSettings* settings = Settings();
  return settings != nullptr ? &settings->lightValues : nullptr;
}

void NodeLightModule::Describe(std::string* out) const {
  LightSource::Describe(out);
  const NodeLightSettings* settings = Settings();
  ModelInstance* model = OwnerModel(owner);
  char text[160];
  // snprintf cuts the text to 159 characters plus the terminator, so a long model name shortens
  // the line and cannot overrun the buffer.
  std::snprintf(text, sizeof(text), ": node light of %s, ranges %.2f and %.2f",
                model != nullptr ? model->Name().CStr() : NoModelText,
                settings != nullptr ? settings->coneA.range : 0.0f, settings != nullptr ? settings->coneB.range : 0.0f);
  *out += text;
}

}  // namespace engine
