/*
 * Ties timing records to the nodes of a model and answers the engine's questions about them.
 * Activation runs Setup, which copies the model's records from a shared table, picks their
 * settings, marks the subtrees they cover and fills one output per record. Start and Stop then
 * stamp those subtrees with scene-clock times, and a periodic check over the live list finishes
 * components whose timeout has passed. Records and outputs share one index, which a node reaches
 * through nodeRecords_. The live list and the shared render objects are plain vectors without a
 * lock.
 */
#include "gameobjects/components/node_timing.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/jobs/frame_tick.h"
#include "core/objects/object_registries.h"
#include "core/scene/model_instance.h"
#include "core/scene/model_node_walk.h"
#include "core/scene/node_output_sources.h"
#include "core/startup/named_handlers.h"
#include "engine/atomics.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "gameobjects/components/mesh_polylines.h"
#include "gameobjects/framework/framework_services.h"
#include "gameobjects/game_object.h"
#include "gameobjects/hook_table.h"
#include "gameobjects/script/object_lookup.h"
#include "gameobjects/world/world_manager.h"
#include "gameobjects/bones/bone_collider.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"

namespace engine {

namespace {

TypeKey g_nodeTimingKey;
// The live list: weak references, so a destroyed component reads null.
std::vector<WeakRef>& LiveList() {
  static std::vector<WeakRef> list;
  return list;
}

// The output groups before the settings fill them.
constexpr float kGroupDefaults[3][3] = {{1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
constexpr float kGroupScale = 0.01f;   // c1
constexpr float kGroupSecond = 0.1f;   // c2
constexpr float kGroupRatio = 1.0f;    // c3
constexpr uint16_t kActivationOrder = 10000;

// Activates the first timing component found on the object and no further one. The result is true
// even for a null object or one without such a component, so a missing component is not reported
// as a failure.
bool OnActivateHook(GameObject* object, void*, void*, void*) {
  NodeTimingComponent* component = nullptr;
  for (int32_t i = 0; object != nullptr && i < object->ComponentCount() && component == nullptr; ++i) {
    component = dynamic_cast<NodeTimingComponent*>(object->ComponentAt(i));
  }
  if (component != nullptr) component->Activate();
  return true;
}

// The id is allocated at the first call and stays the same for the rest of the run.
int32_t NodeStampTypeId() {
  static const int32_t id = AllocateTypeId();
  return id;
}

// The shared render objects by name (one count each).
std::vector<NodeRenderObject*>& RenderObjects() {
  static std::vector<NodeRenderObject*> objects;
  return objects;
}

// The point textures' running counter.
uint32_t g_pointTextureCounter = 0;

// Takes the bit pattern, not the numeric value, so 0.0f and -0.0f give different words although
// they compare equal.
uint32_t FloatBits(float value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// Maps 0..1 onto 0..PointImageScale, rounding to the nearest step. The upper bound is tested
// before the half is added, so values of 1 and above land exactly on the scale and cannot overflow
// the cast.
uint16_t PointChannel(float normalised) {
  const float scaled = normalised * PointImageScale;
  if (!(scaled > 0.0f)) return 0;  // NaN reads as 0
  return scaled >= PointImageScale ? static_cast<uint16_t>(PointImageScale) : static_cast<uint16_t>(scaled + 0.5f);
}

}  // namespace

int32_t NodeTimeStamp::StaticTypeId() { return NodeStampTypeId(); }

int32_t NodeTextureSet::StaticTypeId() {
  static const int32_t id = AllocateTypeId();
  return id;
}

int32_t NodeRenderState::StaticTypeId() {
  static const int32_t id = AllocateTypeId();
  return id;
}

int32_t NodeValueLists::StaticTypeId() {
  static const int32_t id = AllocateTypeId();
  return id;
}

// Order-dependent mix with unsigned wraparound: fields 1 then 2 give 1 * 31 + 2 = 33, while 2 then
// 1 give 63. The hash goes into the render object's name, so a field added to the block has to be
// added here too, or blocks differing only in that field would share one object.
uint32_t NodeRenderBlock::Hash() const {
  uint32_t h = 0;
  auto add = [&h](uint32_t field) { h = h * 31u + field; };
  for (float t : tint) add(FloatBits(t));
  add(FloatBits(rate));
  add(source);
  add(FloatBits(weight));
  add(FloatBits(range));
  add(FloatBits(exponent));
  add(static_cast<uint32_t>(pointsPerLine));
  add(static_cast<uint32_t>(lineCount));
  add(FloatBits(pointRate));
  add(FloatBits(second));
  for (float v : {boundsMin.x, boundsMin.y, boundsMin.z, boundsExtent.x, boundsExtent.y, boundsExtent.z}) {
    add(FloatBits(v));
  }
  add(FloatBits(nearValue));
  add(FloatBits(farValue));
  return h;
}

// Blocks with equal source and hash get equal names and so share a render object. Source 3 with
// hash 0x1a ends in "_3_0000001a". The text is cut at 63 characters if the prefix grows too long.
EngineString NodeRenderObjectName(const NodeRenderBlock& block) {
  char name[64];
  std::snprintf(name, sizeof(name), "%s_%u_%08" PRIx32, NodeTimingComponent::RenderObjectSecondName,
                static_cast<unsigned>(block.source), block.Hash());
  return EngineString(name);
}

// Looks the object up by both names. The block is stored only when the object is made: a later
// caller with the same names gets the existing object with its first block. Each object returned
// carries one count the caller has to release; an empty name gives null.
NodeRenderObject* FindOrCreateNodeRenderObject(std::string_view name, std::string_view secondName,
                                               const NodeRenderBlock& block) {
  if (name.empty()) return nullptr;
  for (NodeRenderObject* object : RenderObjects()) {
    if (object->name.View() == name && object->secondName.View() == secondName) {
      object->AddRef();
      return object;
    }
  }
  auto* object = new NodeRenderObject;
  object->name = EngineString(name);
  object->secondName = EngineString(secondName);
  object->block = block;
  RenderObjects().push_back(object);
  // A count for the caller, on top of the one the list keeps.
  object->AddRef();
  return object;
}

int32_t NodeRenderObjectCount() { return static_cast<int32_t>(RenderObjects().size()); }

// Drops the list's own counts, so an object still referenced by a node's render state outlives the
// call. The list is swapped out first and is already empty while the releases run.
void ClearNodeRenderObjects() {
  std::vector<NodeRenderObject*> objects;
  objects.swap(RenderObjects());
  for (NodeRenderObject* object : objects) CountedObject::Release(object);
}

// Fills the slots already present in `values` and never resizes it. An empty piece takes no slot,
// but a refused one does, leaving that slot's old value. With three slots, the pieces 5, empty, x,
// 7 put 5 in slot 0, leave slot 1 alone, put 7 in slot 2 and return 2.
int32_t ReadSettingsValues(std::string_view text, std::vector<float>* values) {
  int32_t stored = 0;
  size_t slot = 0;
  // The pieces between separators, empty ones skipped, read in place.
  for (size_t start = 0; start <= text.size() && slot < values->size();) {
    const size_t found = text.find(ObjectNameSeparator, start);
    const size_t end = found == std::string_view::npos ? text.size() : found;
    const std::string_view piece = text.substr(start, end - start);
    // After the last piece the start moves beyond the text's end, which ends the loop; a start
    // equal to the size still means one empty piece.
    start = found == std::string_view::npos ? text.size() + 1 : found + 1;
    if (piece.empty()) continue;
    std::string_view digits = piece;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
    // std::from_chars takes a minus sign but neither leading blanks nor a plus, so these are
    // stripped beforehand.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int32_t value = 0;
    const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    // Text after the digits is ignored: "12ab" stores 12 and "1.5" stores 1. A number outside the
    // 32-bit range comes back as an error and is refused.
    if (error == std::errc() && last != digits.data()) {
      (*values)[slot] = static_cast<float>(value);
      ++stored;
    } else {
      LogDirect(0, 5, "GameObjects", __func__, "settings value \"%.*s\" is not an integer: refused",
                static_cast<int>(piece.size()), piece.data());
    }
    ++slot;
  }
  return stored;
}

// Expands three floats per texel into four 16-bit channels and stores them in a newly registered
// texture. Null means a bad size, too few texels, or a refused texture. On success the texture
// stays in the register until someone destroys it; the component does that later by name.
platform::Texture* UploadPointImage(platform::RenderDevice* device, const PointImage& image) {
  if (image.width < 1 || image.height < 1 || image.width > MaxPointImageSide || image.height > MaxPointImageSide) {
    return nullptr;
  }
  const size_t texels = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  if (image.texels.size() < texels * 3) return nullptr;
  std::vector<uint16_t> pixels(texels * 4);
  for (size_t i = 0; i < texels; ++i) {
    for (size_t c = 0; c < 3; ++c) pixels[i * 4 + c] = PointChannel(image.texels[i * 3 + c]);
    // The image has no fourth component, so that channel is set to full scale.
    pixels[i * 4 + 3] = static_cast<uint16_t>(PointImageScale);
  }
  char name[48];
  // The counter moves on even when the creation below fails, so a name is not tried again until 32
  // bits wrap around.
  std::snprintf(name, sizeof(name), "%s_%u", NodeTimingComponent::PointTexturePrefix, g_pointTextureCounter++);
  platform::Texture* texture = platform::GetTextureRegister()->CreateTexture(name, 0, 1, nullptr);
  if (texture == nullptr) return nullptr;
  if (!texture->SetStorage(PointTextureFormat, image.width, image.height, 1, pixels.data())) {
    LogDirect(0, 5, "GameObjects", __func__, "point texture %s of %d x %d refused", name, image.width, image.height);
    // Without this the register would keep a texture that has no storage and that no caller knows
    // about.
    platform::GetTextureRegister()->DestroyTexture(texture);
    return nullptr;
  }
  // The texture is the register's, its pixels the CPU's: a run without a
  // recorder (the drawing device's alone) has it all the same, and only a
  // recorder notes the upload.
  if (device != nullptr) {
    device->Context()->Record(platform::ContextOp::UploadImage, static_cast<uint32_t>(image.width),
                              static_cast<uint32_t>(image.height), 0, texture);
  }
  return texture;
}

NamedRecordTable<NodeTimingRecord>& NodeRecordTable() {
  static NamedRecordTable<NodeTimingRecord> table;
  return table;
}


NodeTimingComponentDescriptor::~NodeTimingComponentDescriptor() = default;

bool NodeTimingComponentDescriptor::CopyFrom(const NodeTimingComponentDescriptor& from) {
  if (&from == this) return true;
  // The base part goes first, so when it fails this class's own fields are still unchanged.
  if (!ComponentDescriptor::CopyFrom(from)) return false;
  fieldValues = from.fieldValues;
  nodeSettings = from.nodeSettings;
  return true;
}

void NodeTimingComponentDescriptor::RegisterHooks(HookTable& hooks) {
  GameComponentDescriptor::RegisterHooks(hooks);
  // A false result ends the method before the insert, which keeps the activation hook from being
  // entered again for the same provider.
  if (!hooks.MarkProvider(GetClassSerial())) return;
  hooks.Insert(GetHookKindIndex(), kActivationOrder, &OnActivateHook);
}

// ---- the component ---------------------------------------------------------------

NodeTimingComponent::~NodeTimingComponent() {
  ReleasePointTextures();
  // Its own copy goes with it; the table's lists are the table's.
  records_.clear();
  NodeRecordTable().Clear();
}

// The pointer goes straight into records_, so it is good only until the next Setup or the
// component's end.
const NodeTimingRecord* NodeTimingComponent::RecordAt(int32_t index) const {
  return index >= 0 && index < RecordCount() ? &records_[static_cast<size_t>(index)] : nullptr;
}

const NodeTimingOutput* NodeTimingComponent::OutputAt(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(outputs_.size()) ? &outputs_[static_cast<size_t>(index)] : nullptr;
}

// A node no record covers holds -1 in nodeRecords_, which RecordAt turns into null. The node's
// index is taken as belonging to this component's model; a node of another tree is not detected
// here.
const NodeTimingRecord* NodeTimingComponent::GetNodeRecord(const SceneNode* node) const {
  if (node == nullptr || node->index < 0 || node->index >= static_cast<int32_t>(nodeRecords_.size())) return nullptr;
  return RecordAt(nodeRecords_[static_cast<size_t>(node->index)]);
}

int32_t NodeTimingComponent::RecordIndex(const NodeTimingRecord* record) const {
  // Compared by address: a record of another component (or a copy) is none.
  for (size_t i = 0; i < records_.size(); ++i) {
    if (&records_[i] == record) return static_cast<int32_t>(i);
  }
  return -1;
}

// RecordIndex compares addresses only and runs before the record is read, so a null or outdated
// pointer is rejected without being dereferenced.
SceneNode* NodeTimingComponent::GetRecordNode(const NodeTimingRecord* record) const {
  if (model_ == nullptr || RecordIndex(record) < 0 || record->nodeIndex < 0) return nullptr;
  return model_->Nodes().At(record->nodeIndex);
}

// The record's offset in records_ is also its output's index, because Setup sizes both vectors
// alike. Without an output the kind is set to 0.
const NodeTimingOutput* NodeTimingComponent::GetNodeOutput(const SceneNode* node, int32_t* kind) const {
  const NodeTimingRecord* record = GetNodeRecord(node);
  const NodeTimingOutput* out = record != nullptr ? OutputAt(static_cast<int32_t>(record - records_.data())) : nullptr;
  if (kind != nullptr) *kind = out != nullptr ? out->kind : 0;
  return out;
}

// Visits the subtree under every record's node. Where one record's node lies below another's, the
// shared nodes are visited more than once, so a visitor has to give the same result when repeated;
// the ones here set fixed values.
template <class F>
void NodeTimingComponent::WalkRecordNodes(F&& visit) {
  if (model_ == nullptr) return;
  SceneNodeTree& tree = model_->Nodes();
  for (const NodeTimingRecord& record : records_) {
    if (record.nodeIndex < 0) continue;
    SceneNode* root = tree.At(record.nodeIndex);
    if (root == nullptr) continue;
    ForEachNodeInSubtree(root, [&](SceneNode* node) { visit(tree, node); });
  }
}

namespace {

// Can give null when the node has no attribute block or no stamp comes back; callers then leave
// that node out.
NodeTimeStamp* StampOf(SceneNodeTree& tree, SceneNode* node) {
  NodeAttributeBlock* block = tree.GetNodeAt(node->index, true);
  return block != nullptr ? block->Get<NodeTimeStamp>(true) : nullptr;
}

}  // namespace

// Opens a cycle: a pending timeout from an earlier Stop is cancelled, the done flag is cleared,
// and each covered node gets a start and an end. At clock 10 the stamp runs from 10 to 10 +
// StartSpan.
void NodeTimingComponent::Start() {
  timeout = -1.0f;
  WalkRecordNodes([](SceneNodeTree&, SceneNode* node) { node->SetFlagsB(CycleDoneFlag, false); });
  // Read once, so all the nodes of the component carry exactly the same times.
  const float now = SceneClock;
  WalkRecordNodes([now](SceneNodeTree& tree, SceneNode* node) {
    if (NodeTimeStamp* stamp = StampOf(tree, node)) {
      stamp->start = now;
      stamp->end = now + StartSpan;
    }
  });
}

// Ends the stamps at StopSpan from now but leaves their start alone. The timeout lies two
// durations later: at clock 10 with a duration of 3 the stamps end at 10 + StopSpan and the
// timeout is 16 + StopSpan. The done flag is not set here but by CheckTimeout once the clock has
// passed that time.
void NodeTimingComponent::Stop() {
  const float now = SceneClock;
  timeout = now + StopSpan + 2.0f * duration;
  WalkRecordNodes([now](SceneNodeTree& tree, SceneNode* node) {
    if (NodeTimeStamp* stamp = StampOf(tree, node)) stamp->end = now + StopSpan;
  });
}

void NodeTimingComponent::CheckTimeout() {
  // The first test makes the resting value of -1 mean no timeout. Finish puts it back to -1, so
  // one Stop leads to at most one Finish from here.
  if (timeout > 0.0f && timeout < SceneClock) Finish();
}

// Marks the covered nodes as done at once and drops any pending timeout; the time stamps are not
// touched.
void NodeTimingComponent::Finish() {
  timeout = -1.0f;
  WalkRecordNodes([](SceneNodeTree&, SceneNode* node) { node->SetFlagsB(CycleDoneFlag, true); });
}

// The opposite of Finish for the flag, and unlike Start it writes no new stamps.
void NodeTimingComponent::Reset() {
  timeout = -1.0f;
  WalkRecordNodes([](SceneNodeTree&, SceneNode* node) { node->SetFlagsB(CycleDoneFlag, false); });
}

// Rebuilds the output from the record alone, so whatever it held before is lost. Settings have to
// be selected first, since the range and the groups come from them. A range from 10 to 25 is
// stored as start 10 and length 15; without a range both fields hold AbsentRange.
void NodeTimingComponent::FillOutput(const NodeTimingRecord& record, NodeTimingOutput* out) const {
  const NodeTimingSettings& settings = record.settings;
  *out = NodeTimingOutput{};
  out->kind = 8;
  out->start = settings.hasRange ? settings.rangeStart : AbsentRange;
  out->range = settings.hasRange ? settings.rangeEnd - settings.rangeStart : AbsentRange;
  for (int i = 0; i < 3; ++i) {
    out->values[i] = static_cast<float>(record.values[i]);
    out->scaled[i] = static_cast<float>(record.scaled[i]) * ScaledValueUnit;
    for (int j = 0; j < 3; ++j) out->groups[i][j] = kGroupDefaults[i][j];
  }
  // Disabled settings leave the group defaults in place. Enabled ones with p = 50 and q = 20 turn
  // the second group into 0.5, 0.2 and 5.
  if (settings.enabled) {
    out->groupWords[0] = static_cast<uint32_t>(settings.integer);
    out->groups[1][0] = settings.p * kGroupScale;
    out->groups[1][1] = settings.q * kGroupScale;
    out->groups[1][2] = settings.p * kGroupSecond;
    out->groups[2][0] = settings.r;
    // Equal values would divide by zero: the ratio is then left at 0.
    const float span = settings.s - settings.r;
    // With r = 2 and s = 6 the span is 4 and the ratio 0.25. When s is below r the ratio is
    // negative.
    out->groups[2][1] = span != 0.0f ? kGroupRatio / span : 0.0f;
  }
}

// Replaces the record's settings with the first descriptor pair that matches both keys. An entry
// whose key fits but whose pairs do not is passed over, and the search goes on with later entries.
// The record changed is the component's own copy, not the shared table's.
void NodeTimingComponent::SelectSettings(NodeTimingRecord* record) const {
  const auto* descriptor = dynamic_cast<const NodeTimingComponentDescriptor*>(Descriptor());
  // Without owner settings, or without a match, the record keeps the
  // settings it came with.
  if (descriptor == nullptr) return;
  for (const NodeTimingSettingsEntry& entry : descriptor->nodeSettings) {
    if (entry.key != record->key) continue;
    for (const NodeTimingSettingsPair& pair : entry.pairs) {
      if (pair.secondKey == record->secondKey) {
        record->settings = pair.settings;
        return;
      }
    }
  }
}

// Turns the record's point model into a texture and returns its name, or an empty string when
// there is no usable model, image or texture. The duration, the record's bounds and the block are
// written before the upload, so they hold even when the texture is refused. The duration belongs
// to the component: with several point models the last image built sets it.
EngineString NodeTimingComponent::TimePointModel(NodeTimingRecord* record, NodeRenderBlock* block) {
  const NodeTimingSettings& settings = record->settings;
  const NodeTimingPointModel* points = settings.pointModel;
  if (points == nullptr || (points->flagsB & UncoveredFlag) != 0) return EngineString();
  U32EntryMap lines;
  // A model without matrices passes null on, and its points then stay in their nodes' own space.
  const Matrix4* worlds = points->worlds.empty() ? nullptr : points->worlds.data();
  for (const PolylineNode& node : points->nodes) {
    // A node indexing past the model's matrices has no place: skipped.
    if (worlds != nullptr && (node.matrixIndex < 0 || static_cast<size_t>(node.matrixIndex) >= points->worlds.size())) {
      continue;
    }
    ExtractMeshPolylines(node, worlds != nullptr ? &worlds : nullptr, &lines);
  }
  PointImage image;
  if (!BuildPointImage(lines, settings.speed, &image)) return EngineString();
  duration = image.duration;
  // Acts on the nodes of all records, not just this one: after a point image is built the
  // component stands as done until Start or Reset clears the flag.
  Finish();
  record->boundsMin = image.boundsMin;
  record->boundsMax = image.boundsMax;
  block->pointsPerLine = image.width;
  block->lineCount = image.height;
  // Points passed per unit of time: speed 6 over segments of length 2 gives 3. A zero segment
  // gives 0 instead of a division by zero.
  block->pointRate = image.segment > 0.0f ? settings.speed / image.segment : 0.0f;
  block->second = settings.second;
  block->boundsMin = image.boundsMin;
  // The full size from the minimum corner, unlike the model's bounds, which hold a centre and half
  // sizes.
  block->boundsExtent = Float3{image.boundsMax.x - image.boundsMin.x, image.boundsMax.y - image.boundsMin.y,
                               image.boundsMax.z - image.boundsMin.z};
  block->nearValue = 1000000.0f;
  block->farValue = 2000000.0f;
  platform::Texture* texture = UploadPointImage(platform::GetRenderDevice(), image);
  if (texture == nullptr) return EngineString();
  EngineString name(texture->Name());
  // The name is kept, not the pointer, so a later release can look up whether the texture still
  // exists.
  pointTextures_.push_back(name);
  return name;
}

// Works on the record's own node only, not on the subtree below it. The block must be complete by
// now, since its hash decides which shared render object the node gets.
void NodeTimingComponent::ApplyRenderState(SceneNodeTree& tree, SceneNode* node, const NodeTimingRecord& record,
                                           const NodeRenderBlock& block, const EngineString& pointTexture) {
  NodeAttributeBlock* attributes = tree.GetNodeAt(node->index, true);
  if (NodeRenderState* state = attributes != nullptr ? attributes->Get<NodeRenderState>(true) : nullptr) {
    const EngineString name = NodeRenderObjectName(block);
    // Adopt takes over the count that the lookup added for its caller, so no release is needed
    // here.
    state->renderObject = CountedRef::Adopt(FindOrCreateNodeRenderObject(name.View(), RenderObjectSecondName, block));
  }
  if (node->itemCount > 1) {
    LogDirect(0, 5, "GameObjects", __func__, "node %s draws in %d parts: the timing applies to each",
              node->name.CStr(), node->itemCount);
  }
  // Without a render entry the node gets no texture set, and the point texture's name is not
  // stored on it.
  if (!record.settings.hasRenderEntry) return;
  NodeTextureSet* set = attributes != nullptr ? attributes->Get<NodeTextureSet>(true) : nullptr;
  if (set == nullptr) return;
  set->textures[0] = EngineString(record.settings.renderEntry.textures[0]);
  set->textures[1] = EngineString(record.settings.renderEntry.textures[1]);
  // Empty when the record produced no point image.
  set->textures[2] = pointTexture;
  node->SetFlagsC(TextureSetFlag, true);
}

// Fills the value lists the model already has; a model without them is left as it is. For each
// list the first record on its node supplies the text, and the list's present size limits how many
// values are read. Setup has to have set model_.
void NodeTimingComponent::FillValueLists() {
  NodeValueLists* lists = model_->Attributes().Find<NodeValueLists>();
  if (lists == nullptr) return;
  for (NodeValueLists::List& list : lists->lists) {
    for (const NodeTimingRecord& record : records_) {
      if (record.nodeIndex != list.nodeIndex) continue;
      ReadSettingsValues(record.settings.text, &list.values);
      break;
    }
  }
}

// Both Setup and the destructor come here. Clearing the names afterwards makes a repeated call do
// nothing.
void NodeTimingComponent::ReleasePointTextures() {
  platform::TextureRegister* textures = platform::GetTextureRegister();
  for (const EngineString& name : pointTextures_) {
    // Found by name: a register that went in the meantime took its textures.
    platform::Texture* texture = textures->FindTexture(name.CStr());
    if (texture != nullptr) textures->DestroyTexture(texture);
  }
  pointTextures_.clear();
}

// Rebuilds everything for the given model and may be called again, since the earlier textures,
// records and node table are dropped first. A null model leaves the component empty. The nodes
// below the root are first marked uncovered and the record loop then clears the mark where a
// record applies; the other way round, the covered nodes would lose their state.
void NodeTimingComponent::Setup(ModelInstance* model) {
  ReleasePointTextures();
  model_ = model;
  records_.clear();
  outputs_.clear();
  nodeRecords_.clear();
  if (model == nullptr) return;
  const EngineArray* list = NodeRecordTable().GetOrAdd(model->Name());
  if (list != nullptr) {
    // Copies, because settings and bounds are later written into the records and must not reach
    // the shared table.
    for (int32_t i = 0; i < list->count; ++i) records_.push_back(ArrayAt<NodeTimingRecord>(*list, i));
  }
  // Keeps one output per record, including records whose node is missing; those keep a default
  // output.
  outputs_.resize(records_.size());
  SceneNodeTree& tree = model->Nodes();
  // -1 stands for a node without a record.
  nodeRecords_.assign(static_cast<size_t>(tree.Count()), -1);
  ModelInstance::Bounds bounds;
  if (UnionNodeBounds(*model, &bounds)) model->SetBounds(bounds);
  // Uncovered until a record covers them: the nodes below the model's root
  // (not the root itself, nor nodes outside its subtree).
  SceneNode* root = model->OwnNode();
  if (root == nullptr) root = tree.At(0);
  if (root != nullptr) {
    ForEachNodeInSubtree(root, [&](SceneNode* node) {
      if (node != root) node->SetFlagsB(UncoveredFlag, true);
    });
  }
  for (size_t r = 0; r < records_.size(); ++r) {
    NodeTimingRecord& record = records_[r];
    if (record.nodeIndex < 0 || tree.At(record.nodeIndex) == nullptr) continue;
    SelectSettings(&record);
    const NodeTimingSettings& settings = record.settings;
    // Where subtrees overlap the later record wins: with record 0 on a node and record 1 on its
    // child, the child and everything below it end up with index 1.
    ForEachNodeInSubtree(tree.At(record.nodeIndex), [&](SceneNode* node) {
      node->SetFlagsB(UncoveredFlag, false);
      nodeRecords_[static_cast<size_t>(node->index)] = static_cast<int32_t>(r);
      NodeAttributeBlock* attributes = tree.GetNodeAt(node->index, true);
      if (NodeRenderState* state = attributes != nullptr ? attributes->Get<NodeRenderState>(true) : nullptr) {
        state->parameters[NodeRenderState::SettingsParameter] = settings.parameterSet ? settings.parameter : 0.0f;
      }
      // The flag means off, hence the inverted value.
      node->SetFlagsC(SettingsOffFlag, !settings.enabled);
    });
    FillOutput(record, &outputs_[r]);
    NodeRenderBlock block;
    // Has to come before ApplyRenderState, because the bounds and rates it writes into the block
    // are part of the render object's name.
    const EngineString pointTexture = TimePointModel(&record, &block);
    if (settings.hasRenderEntry) {
      const NodeTimingRenderEntry& entry = settings.renderEntry;
      block.source = entry.source;
      for (int i = 0; i < 3; ++i) block.tint[i] = entry.tint[i];
      // Shared among the source's objects; none to share with keeps it whole.
      block.rate = entry.sourceCount > 0 ? entry.rate / static_cast<float>(entry.sourceCount) : entry.rate;
    }
    ApplyRenderState(tree, tree.At(record.nodeIndex), record, block, pointTexture);
  }
  FillValueLists();
  FinishModel();
}

// Closing step of Setup, which has already ruled out a null model. If no node has triangles the
// model keeps the bounds it had.
void NodeTimingComponent::FinishModel() {
  ModelInstance::Bounds bounds;
  if (UnionNodeBounds(*model_, &bounds)) model_->SetBounds(bounds);
  model_->flagsB |= FinishedModelFlags;
  // The placement stays (a placed model would jump to the origin until
  // placed again); the nodes follow it.
  model_->UpdateNodes();
  model_->RebuildRenderSide();
  SceneNodeTree& tree = model_->Nodes();
  SceneNode* root = model_->OwnNode();
  if (root == nullptr) root = tree.At(0);
  NodeAttributeBlock* attributes = root != nullptr ? tree.GetNodeAt(root->index, true) : nullptr;
  // The returned attribute is not used; the call is made for its effect on the root node.
  if (attributes != nullptr) attributes->Get<NodeMarkerAttribute>(true);
}

// Boxes the triangle corners of all nodes in the model's space and gives the centre and half
// sizes: x from -1 to 5 becomes position 2 and extent 3. A model without triangles returns false
// and leaves `out` untouched.
bool UnionNodeBounds(ModelInstance& model, ModelInstance::Bounds* out) {
  SceneNodeTree& tree = model.Nodes();
  const int32_t count = tree.Count();
  Float3 lo{0.0f, 0.0f, 0.0f};
  Float3 hi{0.0f, 0.0f, 0.0f};
  bool any = false;
  for (int32_t n = 0; n < count; ++n) {
    SceneNode* node = tree.At(n);
    if (node->meshTriangles.empty()) continue;
    // The node in the model's space: its local matrix up through its
    // parents (a parent chain longer than the tree is a loop: cut there).
    Matrix4 place = node->local;
    const SceneNode* parent = tree.GetParent(node);
    for (int32_t steps = 0; parent != nullptr && steps < count; ++steps) {
      // The parent's matrix is multiplied on the right, so a corner goes through the node's own
      // matrix first and then outwards to the root.
      place = place * parent->local;
      parent = tree.GetParent(parent);
    }
    for (const Float3& corner : node->meshTriangles) {
      const Float3 p = place.TransformPoint(corner);
      // The first corner sets both ends; otherwise the zero start values would pull the origin
      // into the box.
      if (!any) {
        lo = hi = p;
        any = true;
        continue;
      }
      lo = Float3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = Float3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  }
  if (!any) return false;
  out->position = Float3{(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  out->extent = Float3{(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f};
  return true;
}

namespace {

int32_t g_renderSideState = OnceNotStarted;
bool g_headless = false;

class NodeTimingHandler final : public NamedHandler {};
NodeTimingHandler* g_handler = nullptr;
bool g_handlerRegistered = false;

const NodeOutputSources kEngineSources{&GetNodeOutputForEngine, &GetNodeTimingClock, &GetNodeTimingValue16};

}  // namespace

// Runs its body once however often it is called. The type ids are requested up front, and a render
// object for the default block is placed in the shared list.
void StartNodeRenderSide() {
  RunOnce(&g_renderSideState, [] {
    (void)NodeTimeStamp::StaticTypeId();
    (void)NodeTextureSet::StaticTypeId();
    (void)NodeRenderState::StaticTypeId();
    const NodeRenderBlock defaults;
    // Gives back the caller's count at once; the list's own count keeps the default object alive.
    CountedObject::Release(FindOrCreateNodeRenderObject(NodeRenderObjectName(defaults).View(),
                                                        NodeTimingComponent::RenderObjectSecondName, defaults));
  });
}

// Turns true only when the body has completed, not while it is still running.
bool NodeRenderSideStarted() { return AtomicLoad(&g_renderSideState) == OnceDone; }

// Affects activations from now on: a headless Activate reports success without setting up a model
// or entering the live list. Components already activated stay as they are.
void SetNodeTimingHeadless(bool headless) { g_headless = headless; }

// An object without a model still counts as activated: Setup empties the component, and it enters
// the live list, where lookups pass over it because its model is null.
bool NodeTimingComponent::Activate() {
  if (g_headless) return true;
  StartNodeRenderSide();
  CompositeObject* object = Owner();
  Setup(object != nullptr ? object->GetModelInstance() : nullptr);
  // A weak entry, so being listed does not keep the component alive. The cast to RefHolderBase
  // matches the type the list's readers ask for.
  LiveList().push_back(WeakRef::FromObject(static_cast<RefHolderBase*>(this)));
  return true;
}

// Checks each live component and closes the gaps in the same pass. With entries A, gone, C, the
// third moves to the second place and the list shrinks to two. The order of the remaining ones is
// kept.
void CheckLiveNodeTimingComponents() {
  std::vector<WeakRef>& live = LiveList();
  size_t kept = 0;
  for (size_t i = 0; i < live.size(); ++i) {
    // The downcast relies on Activate being the one place that adds entries; another class in this
    // list would break it.
    auto* component = static_cast<NodeTimingComponent*>(live[i].GetAs<RefHolderBase>());
    if (component == nullptr) continue;  // gone: the entry is dropped
    if (kept != i) live[kept] = std::move(live[i]);
    ++kept;
    component->CheckTimeout();
  }
  live.resize(kept);
}

// Includes entries whose component is already gone, until the next check removes them.
int32_t LiveNodeTimingEntryCount() { return static_cast<int32_t>(LiveList().size()); }

// Returns the address of the output's `start` field, not of the whole output, and reports the kind
// separately. The first listed component on the node's tree decides, even when it has no record
// for the node and the answer is null. The pointer lasts only until that component's next Setup or
// its end.
const void* GetNodeOutputForEngine(const SceneNode* node, int32_t* kind) {
  if (kind != nullptr) *kind = 0;
  const SceneNodeTree* tree = node != nullptr ? node->GetNodeArray() : nullptr;
  if (tree == nullptr) return nullptr;
  // The node's tree names its model; the activated component on that model
  // answers for it.
  for (const WeakRef& entry : LiveList()) {
    auto* component = static_cast<NodeTimingComponent*>(entry.GetAs<RefHolderBase>());
    if (component == nullptr || component->Model() == nullptr || &component->Model()->Nodes() != tree) continue;
    const NodeTimingOutput* out = component->GetNodeOutput(node, kind);
    return out != nullptr ? static_cast<const void*>(&out->start) : nullptr;
  }
  return nullptr;
}

float GetNodeTimingClock() { return SceneClock; }

void GetNodeTimingValue16(float out[4]) {
  out[0] = DriftVelocity.x;
  out[1] = DriftVelocity.y;
  out[2] = DriftVelocity.z;
  out[3] = 0.0f;
}

// May be called repeatedly: the handler is registered once, while the output sources are set each
// time, even when the name could not be registered.
void InstallNodeTimingEngineHooks() {
  if (!g_handlerRegistered) {
    // A handler that could not be made still holds the name.
    g_handler = new (std::nothrow) NodeTimingHandler;
    g_handlerRegistered = NamedHandlerRegistry::Register(NodeTimingHandlerName, g_handler);
    if (!g_handlerRegistered) {
      delete g_handler;
      g_handler = nullptr;
    }
  }
  SetNodeOutputSources(kEngineSources);
}

// Withdraws the output sources in any case, then the handler if it was registered. It leaves the
// registry before it is deleted, so the registry does not keep a pointer to freed memory.
void RemoveNodeTimingEngineHooks() {
  RemoveNodeOutputSources(kEngineSources);
  if (!g_handlerRegistered) return;
  // Another module's handler under the name stays.
  if (NamedHandlerRegistry::Find(NodeTimingHandlerName) == g_handler) NamedHandlerRegistry::Unregister(NodeTimingHandlerName);
  delete g_handler;
  g_handler = nullptr;
  g_handlerRegistered = false;
}

// ---- point images --------------------------------------------------------------

bool BuildPointImage(U32EntryMap& lines, float speed, PointImage* out) {
  *out = PointImage{};
  std::vector<std::pair<int32_t, const U32Entry*>> ordered;
  lines.ForEach([&](uint32_t key, U32Entry& entry) { ordered.emplace_back(static_cast<int32_t>(key), &entry); });
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  int32_t n = 0;
  // The longest line sets the image width; each line takes one row.
  for (const auto& line : ordered) n = std::max(n, line.second->items.count);
  const int32_t m = static_cast<int32_t>(ordered.size());
  if (n == 0 || m == 0) {
    LogDirect(0, 5, "GameObjects", __func__, "point model has no points");
    return false;
  }
  if (n > MaxPointImageSide || m > MaxPointImageSide) {
    LogDirect(0, 5, "GameObjects", __func__, "point image of %d x %d refused", n, m);
    return false;
  }
  const EngineArray& first = ordered.front().second->items;
  float& segment = out->segment;
  // The spacing is measured once, between the first two points of the lowest-numbered line, and
  // then stands for every line. Lines with uneven spacing therefore get an approximate duration.
  if (first.count >= 2) {
    const Float3 a = ArrayAt<PolylinePoint>(first, 0).position;
    const Float3 b = ArrayAt<PolylinePoint>(first, 1).position;
    segment = std::sqrt(LengthSquared(Float3{b.x - a.x, b.y - a.y, b.z - a.z}));
  }
  if (std::isfinite(speed) && speed > 0.0f) {
    // Five points spaced 2 apart at speed 4 last 5 * 2 / 4 = 2.5.
    out->duration = static_cast<float>(n) * segment / speed;
  } else {
    LogDirect(0, 5, "GameObjects", __func__, "point model speed %g is not usable: no duration", speed);
  }
  // Starting inside out lets the first point set both corners, for coordinates within 2000000 of
  // the origin. At least one point exists here, because n is not 0.
  Float3 lo{2000000.0f, 2000000.0f, 2000000.0f};
  Float3 hi{-2000000.0f, -2000000.0f, -2000000.0f};
  for (const auto& line : ordered) {
    for (int32_t i = 0; i < line.second->items.count; ++i) {
      const Float3 p = ArrayAt<PolylinePoint>(line.second->items, i).position;
      lo = Float3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = Float3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  }
  out->width = n;
  out->height = m;
  out->boundsMin = lo;
  out->boundsMax = hi;
  // A flat axis divides by 1 instead of 0, which gives 0 for all its texels.
  const float extent[3] = {hi.x - lo.x > 0.0f ? hi.x - lo.x : 1.0f, hi.y - lo.y > 0.0f ? hi.y - lo.y : 1.0f,
                           hi.z - lo.z > 0.0f ? hi.z - lo.z : 1.0f};
  // Lines shorter than the width leave zeros at the end of their row, which read the same as
  // points at the minimum corner.
  out->texels.assign(static_cast<size_t>(n) * static_cast<size_t>(m) * 3, 0.0f);
  for (int32_t row = 0; row < m; ++row) {
    const EngineArray& points = ordered[static_cast<size_t>(row)].second->items;
    for (int32_t i = 0; i < points.count; ++i) {
      const Float3 p = ArrayAt<PolylinePoint>(points, i).position;
      // Rows are n texels apart whatever the line's own length: with n = 4, row 1 and point 2
      // start at float (4 + 2) * 3 = 18.
      float* texel = &out->texels[(static_cast<size_t>(row) * static_cast<size_t>(n) + static_cast<size_t>(i)) * 3];
      // Position relative to the bounds: x = 15 between 10 and 30 is stored as 0.25, so reading it
      // back needs the same minimum and extent.
      texel[0] = (p.x - lo.x) / extent[0];
      texel[1] = (p.y - lo.y) / extent[1];
      texel[2] = (p.z - lo.z) / extent[2];
    }
  }
  return true;
}

// ---- registration ----------------------------------------------------------------

TypeKey* GetNodeTimingComponentKey() { return &g_nodeTimingKey; }
const TypeKey* GetNodeTimingParentKey() { return GetModelObjectTypeKey(); }

DescriptorBase* NewNodeTimingDescriptor() { return new NodeTimingComponentDescriptor; }

// False when either side is null or of another class, since the casts then give null; the target
// is not changed in that case.
bool CopyNodeTimingDescriptor(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<NodeTimingComponentDescriptor*>(to);
  const auto* source = dynamic_cast<const NodeTimingComponentDescriptor*>(from);
  return target != nullptr && source != nullptr && target->CopyFrom(*source);
}

// The void pointer holds the address of the component class itself, so it has to be cast back to
// that type and not directly to a base. The descriptor argument is not used.
void* NewNodeTimingComponent(const DescriptorBase*) { return new NodeTimingComponent; }
RefHolderBase* NewNodeTimingPart(PartList*, ClassDesc*, PartEntry*) { return new NodeTimingComponent; }

}  // namespace engine
