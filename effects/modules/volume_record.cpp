/*
 * Keeps one entry of the volume record table in step with a settings record and an owner node.
 * CaptureBox converts the configured box into the node's space once per settings record, and
 * FillRecord carries it back out with the node's current matrix and converts the remaining
 * settings. Register runs both on a local record before adding it to the table; SetSettings runs
 * both on the stored record; FollowOwner needs only FillRecord. Methods that touch the stored
 * record go through Record, which is null until registration has succeeded.
 */
#include "effects/modules/volume_record.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/scene/model_instance.h"
#include "effects/modules/module_script_classes.h"
#include "effects/modules/module_settings.h"
#include "effects/runtime/effect_owner.h"
#include "engine/script/values/script_object.h"
#include "engine/log.h"
#include "script/shared/log_emitters.h"

namespace engine {

namespace {

RegisteredLogSite g_collapsedBox{4, "effects", "VolumeRecordModule::Register",
                                 "volume record on node '{}' has a collapsed box: extents ({}, {}, {}), widened"};

// The node's name and the three extents, registered once; the direct line
// while structured logging is off.
void LogCollapsedBox(std::string_view nodeName, const Float3& extent) {
  if (!IsLoggingEnabled()) {
    if (g_collapsedBox.level < GetLogLevelLimit()) return;
    // The views point into these buffers, so the buffers have to live until the direct log call
    // returns.
    char numbers[3][32];
    const float values[3] = {extent.x, extent.y, extent.z};
    std::string_view views[4] = {nodeName};
    for (int32_t i = 0; i < 3; ++i) {
      std::snprintf(numbers[i], sizeof(numbers[i]), "%g", values[i]);
      views[i + 1] = numbers[i];
    }
    log_emit::LogDirectFilled(g_collapsedBox.level, g_collapsedBox.category, g_collapsedBox.message, views, 4);
    return;
  }
  Logger* logger = GetLogger();
  const int32_t id = g_collapsedBox.Id(&RegisterLogMessageStrFloat3);
  if (!IsLogMessageEnabled(logger, id)) return;
  const std::string name(nodeName);
  EmitLogRecordStrF32x3(logger, id, name.c_str(), extent.x, extent.y, extent.z);
}

Float3 Row(const Matrix4& m, int32_t i) { return Float3{m.m[i][0], m.m[i][1], m.m[i][2]}; }

}  // namespace

float BoxScaleMeasure(const platform::BoxShape& box) {
  // Absolute values let a negative extent count by its size.
  return std::max(std::fabs(box.extent.x), std::max(std::fabs(box.extent.y), std::fabs(box.extent.z)));
}

// Scale moves from the axes into the extents: a unit axis with extent 3 under a uniform scale of 2
// comes out as a unit axis with extent 6.
platform::BoxShape TransformBox(const platform::BoxShape& box, const Matrix4& m) {
  platform::BoxShape out;
  out.origin = m.TransformPoint(box.origin);
  const Float3 axes[3] = {m.TransformDirection(box.axisX), m.TransformDirection(box.axisY),
                          m.TransformDirection(box.axisZ)};
  float lengths[3];
  Float3 unit[3];
  for (int32_t i = 0; i < 3; ++i) {
    lengths[i] = Length(axes[i]);
    // An axis flattened to zero length stays zero, which avoids a division by zero; its extent
    // becomes 0 as well.
    unit[i] = lengths[i] > 0.0f ? axes[i] * (1.0f / lengths[i]) : axes[i];
  }
  out.axisX = unit[0];
  out.axisY = unit[1];
  out.axisZ = unit[2];
  out.extent = Float3{box.extent.x * lengths[0], box.extent.y * lengths[1], box.extent.z * lengths[2]};
  return out;
}

platform::BoxShape ToBoxShape(const OrientedBox& box) {
  return platform::BoxShape{box.origin, box.axisX, box.axisY, box.axisZ, box.extent};
}

// The origin is a corner, and the extents are full edge lengths: origin (0, 0, 0) with extents (2,
// 4, 6) on the standard axes has its centre at (1, 2, 3).
Float3 BoxCentre(const platform::BoxShape& box) {
  return box.origin + (box.axisX * box.extent.x + box.axisY * box.extent.y + box.axisZ * box.extent.z) * 0.5f;
}

int32_t VolumeTriSwitchValue(int32_t setting) {
  switch (setting) {
    case 0: return 2;
    case 2: return 1;
    default: return 0;
  }
}

int32_t VolumeResourceModeValue(int32_t setting) { return setting == 0 || setting == 2 ? setting : 1; }

Vector4 VolumeColourValue(const Vector4& c) {
  // The power curve applies to red, green and blue only, so 128 becomes about 0.22 while an alpha
  // of 128 becomes about 0.50. Negative channels must not reach it, as pow gives NaN for them with
  // this exponent.
  auto channel = [](float v) { return std::pow(v / 255.0f, VolumeColourExponent); };
  return Vector4{channel(c.x), channel(c.y), channel(c.z), c.w / 255.0f};
}

VolumeRecordModule::~VolumeRecordModule() {
  WeakRefBlock::DetachTarget(&weakBlock_);
  if (HasRecord()) platform::GetVolumeRecordTable().Release(recordIndex);
}

const VolumeRecordModuleSettings* VolumeRecordModule::Settings() const {
  // The cast yields null both for an empty descriptor and for one of another type; callers treat
  // the two alike.
  return dynamic_cast<const VolumeRecordModuleSettings*>(descriptor.Get());
}

bool VolumeRecordModule::CreateScriptHandle(ScriptRef* out) {
  if (!NewVolumeRecordHandleObject(out)) return false;
  VolumeRecordHandle* handle = VolumeRecordHandleOf(*out);
  if (handle == nullptr) {
    out->Reset();
    return false;
  }
  // The handle is bound only once its type is confirmed, and the module is assigned weakly, so a
  // script holding it does not keep the module alive.
  handle->module.Assign(this);
  WatchOwner(handle->target, owner);
  return true;
}

bool VolumeRecordModule::HasRecord() const {
  // The index starts at -1, and the upper test guards against a table that holds fewer entries
  // than the index expects.
  return recordIndex >= 0 && recordIndex < platform::GetVolumeRecordTable().Count();
}

platform::VolumeRecord* VolumeRecordModule::Record() const {
  return HasRecord() ? platform::GetVolumeRecordTable().At(recordIndex) : nullptr;
}

Matrix4 VolumeRecordModule::OwnerWorld() const { return attachNode != nullptr ? attachNode->world : Matrix4{}; }

// The configured box is taken as world space at the moment of capture. With the node at (10, 0, 0)
// and unrotated, a box origin of (12, 0, 0) is held as (2, 0, 0); when the node moves to (15, 0,
// 0), FillRecord puts it at (17, 0, 0).
void VolumeRecordModule::CaptureBox() {
  const VolumeRecordModuleSettings* settings = Settings();
  localBox = settings != nullptr ? ToBoxShape(settings->box) : platform::BoxShape{};
  if (BoxScaleMeasure(localBox) > VolumeEpsilon) {
    Matrix4 inverse;
    if (Matrix4::Invert(&inverse, OwnerWorld())) localBox = TransformBox(localBox, inverse);
  }
}

void VolumeRecordModule::FillRecord(platform::VolumeRecord* record) {
  const VolumeRecordModuleSettings* settings = Settings();
  if (settings == nullptr) return;
  // Remembering the matrix used for this fill gives FollowOwner its reference for the next
  // comparison.
  ownerRows = OwnerWorld();
  record->box = localBox;
  if (BoxScaleMeasure(localBox) > VolumeEpsilon) record->box = TransformBox(localBox, ownerRows);
  // The centre is taken relative to the node's position and then expressed along the box's own
  // axes. A node at (10, 0, 0) and an axis-aligned box centred at (13, 0, 0) give (3, 0, 0).
  const Float3 offset = BoxCentre(record->box) - Row(ownerRows, 3);
  record->centreOffset = Float3{Dot(offset, record->box.axisX), Dot(offset, record->box.axisY),
                                Dot(offset, record->box.axisZ)};
  record->valueA = settings->valueA;
  record->colour = VolumeColourValue(settings->colour);
  record->valueC = settings->valueC;
  record->secondColour = VolumeColourValue(settings->secondColour);
  record->valueD = settings->valueD;
  record->valueB = settings->valueB;
  // Clamps to the range 0.01 to 100: 0 becomes 0.01 and 250 becomes 100.
  record->valueE = settings->valueE > VolumeValueELower ? std::min(settings->valueE, VolumeValueEUpper)
                                                         : VolumeValueELower;
  record->filled = true;
  record->optionB = settings->optionB;
  record->ownerNode = attachNode;
  record->text = std::string(settings->text.View());
  record->optionD = settings->optionD;
  record->resourceMode = VolumeResourceModeValue(settings->resourceMode.value);
  record->optionC = settings->optionC;
  // Only the setting 1 switches this on; other values count as off.
  record->switchA = settings->switchA.value == 1 ? 1 : 0;
  record->triSwitch = VolumeTriSwitchValue(settings->triSwitch.value);
  record->switchB = settings->switchB.value == 1 ? 1 : 0;
  record->amountA = settings->amountA;
  record->amountB = settings->amountB;
  record->amountC = settings->amountC;
  const NamedResourceParams& resource = settings->resourceParams;
  const NamedReferenceObject* asset = resource.asset.Object();
  record->texture = asset != nullptr ? std::string(asset->name.View()) : std::string();
  record->factorA = resource.factorA;
  record->factorB = resource.factorB;
  record->vector = resource.vector;
  record->paramA = resource.paramA;
  const SelectorQuad& q = settings->selectors;
  const int32_t selectors[4] = {q.selectionA.value, q.selectionB.value, q.selectionC.value, q.selectionD.value};
  std::copy(selectors, selectors + 4, record->selectors);
  // Finalising comes last because it is handed the record with its box and settings already
  // written.
  platform::GetVolumeRecordTable().FinaliseRecord(record);
}

void VolumeRecordModule::Register() {
  // A second call does nothing once an index is held. Without settings no record is made, and
  // SetSettings does not make one later, since it returns when there is no record.
  if (recordIndex >= 0 || Settings() == nullptr) return;
  platform::VolumeRecordTable& table = platform::GetVolumeRecordTable();
  platform::VolumeRecord record;
  table.InitialiseRecord(&record);
  CaptureBox();
  FillRecord(&record);
  // A reference into the local record, so the widening below takes effect before the table
  // receives it.
  Float3& extent = record.box.extent;
  // One extent under 1e-4 triggers the repair, which then lifts all three to at least 0.01: (5, 0,
  // 0.005) becomes (5, 0.01, 0.01). Without such a collapse an extent of 0.005 is kept.
  if (extent.x < VolumeEpsilon || extent.y < VolumeEpsilon || extent.z < VolumeEpsilon) {
    // Logged before the widening, so the message shows the extents that caused it.
    LogCollapsedBox(attachNode != nullptr ? attachNode->name.View() : std::string_view(), extent);
    extent.x = std::max(extent.x, VolumeMinExtent);
    extent.y = std::max(extent.y, VolumeMinExtent);
    extent.z = std::max(extent.z, VolumeMinExtent);
  }
  const std::string_view instanceName = name.View();
  // One byte is kept back for the terminator, so longer names are cut.
  const size_t length = std::min(instanceName.size(), static_cast<size_t>(platform::VolumeRecord::NameCapacity - 1));
  std::memcpy(record.name, instanceName.data(), length);
  record.name[length] = '\0';
  recordIndex = table.Add(record);
}

void VolumeRecordModule::SetSettings(CatalogueDescriptorRef settings) {
  const CatalogueDescriptorRef held = settings;
  SetDescriptor(held);
  platform::VolumeRecord* record = Record();
  // The new settings stay in the descriptor even when there is no record to refill.
  if (record == nullptr) return;
  // The box has to be captured again before the fill, because FillRecord reads localBox and not
  // the settings' box.
  CaptureBox();
  FillRecord(record);
  // The box may have changed, so the table's spatial data is updated after the fill, not before
  // it.
  platform::GetVolumeRecordTable().UpdateSpatial(recordIndex);
  platform::GetVolumeRecordTable().Changed();
}

void VolumeRecordModule::OnActivated() {
  if (platform::VolumeRecord* record = Record()) record->enabled = true;
}

void VolumeRecordModule::OnDeactivated() {
  if (platform::VolumeRecord* record = Record()) record->enabled = false;
}

// The mode flags are the instance's visibility: TestModeFlags answers
// whether the instance is hidden under the mode.
void VolumeRecordModule::OnModeFlagSet(int32_t mode) {
  if (!TestModeFlags(mode)) OnActivated();
}

void VolumeRecordModule::OnModeFlagCleared(int32_t mode) {
  if (TestModeFlags(mode)) OnDeactivated();
}

void VolumeRecordModule::FollowOwner() {
  platform::VolumeRecord* record = Record();
  if (record == nullptr || attachNode == nullptr || attachNode->parent < 0) return;
  // The comparison is with the matrix of the last fill, not of the last frame, so slow movement
  // adds up until it passes the tolerance.
  if (attachNode->world.NearlyEquals(ownerRows, VolumeEpsilon, VolumeEpsilon)) return;
  // The box in node space is still valid after a move, so no new capture is made; capturing here
  // would pin the box to its configured world position.
  FillRecord(record);
  platform::GetVolumeRecordTable().UpdateSpatial(recordIndex);
}

}  // namespace engine
