/*
 * Turns module settings into records that engine systems read from shared tables. The override
 * module finds or makes its model's record on Start, refills it and asks for a render state
 * rebuild; Stop only marks it inactive, so the next Start uses it again. The box volume module
 * adds an entry when attached and keeps its index, through which Show, Hide and SetSettings reach
 * the entry until the destructor releases it. An index of -1 means that nothing is registered.
 */
#include "effects/modules/model_volumes.h"

#include <algorithm>

#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "effects/modules/module_settings.h"
#include "effects/modules/volume_record.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "script/shared/log_emitters.h"

namespace engine {

namespace {

constinit LogSite g_overrideTableFull(4, "effects", "model '{}' has no room for another override type");
RegisteredLogSite g_noBoxNode{5, "effects", "BoxVolumeModule::FillEntry", "box volume found no node '{}'"};

// The one-text record of the missing node, registered once; the direct line
// while structured logging is off.
void LogMissingBoxNode(const EngineString& nodeName) {
  if (!IsLoggingEnabled()) {
    // The direct line bypasses the structured logger, so the level limit has to be applied here by
    // hand.
    if (g_noBoxNode.level < GetLogLevelLimit()) return;
    const std::string_view view = nodeName.View();
    log_emit::LogDirectFilled(g_noBoxNode.level, g_noBoxNode.category, g_noBoxNode.message, &view, 1);
    return;
  }
  Logger* logger = GetLogger();
  const int32_t id = g_noBoxNode.Id(&RegisterLogMessageStr);
  if (IsLogMessageEnabled(logger, id)) EmitLogRecordStr(logger, id, nodeName.CStr());
}

void RebuildRenderState(ModelInstance* model) {
  if (SceneNode* node = model->OwnNode()) node->SetStateFlags(RenderStateRebuildFlag, false);
}

}  // namespace

// Every instance gets the same key, so two of these modules on one model share one override and
// the later Start overwrites the values of the earlier.
int32_t ModelOverrideModule::TypeKey() {
  static const int32_t key = AllocateTypeId();
  return key;
}

const ModelOverrideModuleSettings* ModelOverrideModule::Settings() const {
  return dynamic_cast<const ModelOverrideModuleSettings*>(descriptor.Get());
}

void ModelOverrideModule::Start() {
  const ModelOverrideModuleSettings* settings = Settings();
  ModelInstance* model = owner != nullptr ? OwnerModel(owner) : nullptr;
  if (model == nullptr || settings == nullptr) return;
  platform::ModelOverrideTable& table = platform::GetModelOverrideTable(model);
  platform::ModelOverrideTable::Entry* entry = table.Find(TypeKey());
  platform::ModelOverride* override = entry != nullptr ? entry->override : nullptr;
  if (override == nullptr) {
    override = new platform::ModelOverride();
    // An entry can exist under the key without an override; it is filled in place, and only a
    // missing entry needs room in the table.
    if (entry != nullptr) {
      entry->override = override;
    } else if (!table.Append(TypeKey(), override)) {
      // Three other module types hold the table: this one stays out.
      delete override;
      // Start runs on each play, so the flag limits the message to one per module instance.
      if (!refusalLogged_) g_overrideTableFull.Log({model->Name().View()});
      refusalLogged_ = true;
      return;
    }
  }
  // The settings give colour channels on a 0 to 255 scale and the override takes them from 0 to 1:
  // 255 becomes 1.0 and 51 becomes 0.2.
  constexpr float k = 1.0f / 255.0f;
  const Vector4& c = settings->overrideColour;
  override->colour = Vector4{c.x * k, c.y * k, c.z * k, c.w * k};
  override->paramA = settings->paramA;
  override->paramB = settings->paramB;
  override->paramC = settings->paramC;
  override->range = settings->range;
  // The global render setting is read only here, so a later change to it reaches this override at
  // the next Start.
  override->active = platform::GetRenderSettings().modelOverrides;
  RebuildRenderState(model);
}

void ModelOverrideModule::Stop() {
  ModelInstance* model = owner != nullptr ? OwnerModel(owner) : nullptr;
  if (model == nullptr || !platform::HasModelOverrideTable(model)) return;
  platform::ModelOverrideTable::Entry* entry = platform::GetModelOverrideTable(model).Find(TypeKey());
  if (entry == nullptr || entry->override == nullptr) return;
  // The entry and its override stay in the table; a later Start finds them by key and needs no
  // free place.
  entry->override->active = 0;
  RebuildRenderState(model);
}

platform::BoxVolumeEntry MakeBoxVolumeEntry(const BoxVolumeModuleSettings& settings, std::string_view ownerName,
                                            std::string_view instanceName) {
  platform::BoxVolumeEntry entry;
  entry.centre = settings.centre;
  if (settings.shape.mode == 0) {
    entry.box = ToBoxShape(settings.box);
    entry.fromSize = 0;
  } else if (settings.shape.mode == 1) {
    // A size of 4 gives a half extent of 2 on each axis, so the box starts 2 below the centre and
    // is 4 long.
    const float size = settings.shape.fromSize.size;
    const Float3 half{BoxHalfExtent.x * size, BoxHalfExtent.y * size, BoxHalfExtent.z * size};
    entry.box.origin = settings.centre - half;
    entry.box.extent = half * 2.0f;
    entry.fromSize = 1;
  }  // any other kind keeps the default box and fromSize 0
  // The lower bound keeps a zero or negative paramA from flattening the box or turning it inside
  // out.
  entry.scale = std::max(settings.paramA, BoxScaleEpsilon);
  // The box scaling: the extents grow about the box's centre.
  const Float3 centre = BoxCentre(entry.box);
  // The centre had to be taken before this line, since the origin is a corner and the extents
  // change here. Along one unit axis, origin 8 and extent 4 have centre 10; a scale of 2 makes the
  // extent 8 and moves the origin to 6.
  entry.box.extent = entry.box.extent * entry.scale;
  entry.box.origin = centre - (entry.box.axisX * entry.box.extent.x + entry.box.axisY * entry.box.extent.y +
                               entry.box.axisZ * entry.box.extent.z) * 0.5f;
  entry.ownerName = std::string(ownerName);
  entry.instanceName = std::string(instanceName);
  entry.flag = settings.flag ? 1 : 0;
  if (!settings.nodeName.Empty()) {
    // The node is looked up once, when the entry is built. If the name is not found, the entry is
    // still returned, with a null node; an empty name skips both the search and the message.
    entry.node = GetGlobalScene()->FindNodeByName(settings.nodeName.View());
    if (entry.node == nullptr) LogMissingBoxNode(settings.nodeName);
  }
  return entry;
}

BoxVolumeModule::~BoxVolumeModule() {
  if (entryIndex != -1) platform::GetBoxVolumeTable().Release(entryIndex);
}

void BoxVolumeModule::OnAttach(EffectOwner* attachedOwner, SceneNode*) {
  const EngineString ownerName = OwnerName(attachedOwner);
  Register(ownerName.View());
}

const BoxVolumeModuleSettings* BoxVolumeModule::Settings() const {
  return dynamic_cast<const BoxVolumeModuleSettings*>(descriptor.Get());
}

void BoxVolumeModule::Register(std::string_view ownerName) {
  const BoxVolumeModuleSettings* settings = Settings();
  // A second call does nothing, because overwriting entryIndex would lose the only way to release
  // the first entry.
  if (settings == nullptr || entryIndex != -1) return;
  entryIndex = platform::GetBoxVolumeTable().Add(MakeBoxVolumeEntry(*settings, ownerName, name.View()), ownerName);
}

void BoxVolumeModule::SetSettings(CatalogueDescriptorRef settings) {
  const CatalogueDescriptorRef held = settings;
  SetDescriptor(held);
  const BoxVolumeModuleSettings* current = Settings();
  platform::BoxVolumeEntry* registered = platform::GetBoxVolumeTable().At(entryIndex);
  if (entryIndex == -1 || current == nullptr || registered == nullptr) return;
  // Copied first, because the string belongs to the entry that Replace is about to overwrite.
  const std::string ownerName = registered->ownerName;
  platform::GetBoxVolumeTable().Replace(entryIndex, MakeBoxVolumeEntry(*current, ownerName, name.View()));
}

void BoxVolumeModule::Show() {
  if (entryIndex == -1) return;
  platform::BoxVolumeEntry* entry = platform::GetBoxVolumeTable().At(entryIndex);
  if (entry == nullptr) {
    // The table no longer has the entry, so the index is forgotten: later Show and Hide calls and
    // the destructor then leave the table alone, and Register may add a new entry.
    entryIndex = -1;
    return;
  }
  entry->enabled = 1;
}

void BoxVolumeModule::Hide() {
  if (entryIndex == -1) return;
  if (platform::BoxVolumeEntry* entry = platform::GetBoxVolumeTable().At(entryIndex)) entry->enabled = 0;
}

}  // namespace engine
