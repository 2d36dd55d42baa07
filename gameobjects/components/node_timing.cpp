#include "gameobjects/components/node_timing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/jobs/frame_tick.h"
#include "core/objects/object_registries.h"
#include "core/scene/model_instance.h"
#include "engine/atomics.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "gameobjects/components/mesh_polylines.h"
#include "gameobjects/framework/framework_services.h"
#include "gameobjects/game_object.h"
#include "gameobjects/hook_table.h"
#include "gameobjects/world/world_manager.h"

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

bool OnActivateHook(GameObject* object, void*, void*, void*) {
  NodeTimingComponent* component = nullptr;
  for (int32_t i = 0; object != nullptr && i < object->ComponentCount() && component == nullptr; ++i) {
    component = dynamic_cast<NodeTimingComponent*>(object->ComponentAt(i));
  }
  if (component != nullptr) component->Activate();
  return true;
}

int32_t NodeStampTypeId() {
  static const int32_t id = AllocateTypeId();
  return id;
}

}  // namespace

int32_t NodeTimeStamp::StaticTypeId() { return NodeStampTypeId(); }

NamedRecordTable<NodeTimingRecord>& NodeRecordTable() {
  static NamedRecordTable<NodeTimingRecord> table;
  return table;
}


NodeTimingComponentDescriptor::~NodeTimingComponentDescriptor() = default;

bool NodeTimingComponentDescriptor::CopyFrom(const NodeTimingComponentDescriptor& from) {
  if (&from == this) return true;
  if (!ComponentDescriptor::CopyFrom(from)) return false;
  fieldValues = from.fieldValues;
  return true;
}

void NodeTimingComponentDescriptor::RegisterHooks(HookTable& hooks) {
  GameComponentDescriptor::RegisterHooks(hooks);
  if (!hooks.MarkProvider(GetClassSerial())) return;
  hooks.Insert(GetHookKindIndex(), kActivationOrder, &OnActivateHook);
}

// ---- the component ---------------------------------------------------------------

NodeTimingComponent::~NodeTimingComponent() {
  // Its own copy goes with it; the table's lists are the table's.
  records_.clear();
  NodeRecordTable().Clear();
}

const NodeTimingRecord* NodeTimingComponent::RecordAt(int32_t index) const {
  return index >= 0 && index < RecordCount() ? &records_[static_cast<size_t>(index)] : nullptr;
}

const NodeTimingOutput* NodeTimingComponent::OutputAt(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(outputs_.size()) ? &outputs_[static_cast<size_t>(index)] : nullptr;
}

const NodeTimingRecord* NodeTimingComponent::GetNodeRecord(const SceneNode* node) const {
  if (node == nullptr || node->index < 0 || node->index >= static_cast<int32_t>(nodeRecords_.size())) return nullptr;
  return RecordAt(nodeRecords_[static_cast<size_t>(node->index)]);
}

const NodeTimingOutput* NodeTimingComponent::GetNodeOutput(const SceneNode* node, int32_t* kind) const {
  const NodeTimingRecord* record = GetNodeRecord(node);
  const NodeTimingOutput* out = record != nullptr ? OutputAt(static_cast<int32_t>(record - records_.data())) : nullptr;
  if (kind != nullptr) *kind = out != nullptr ? out->kind : 0;
  return out;
}

template <class F>
void NodeTimingComponent::WalkRecordNodes(F&& visit) {
  if (model_ == nullptr) return;
  SceneNodeTree& tree = model_->Nodes();
  for (const NodeTimingRecord& record : records_) {
    if (record.nodeIndex < 0) continue;
    SceneNode* root = tree.At(record.nodeIndex);
    if (root == nullptr) continue;
    for (SceneNode* node : tree.Subtree(root)) visit(tree, node);
  }
}

namespace {

NodeTimeStamp* StampOf(SceneNodeTree& tree, SceneNode* node) {
  NodeAttributeBlock* block = tree.GetNodeAt(node->index, true);
  return block != nullptr ? block->Get<NodeTimeStamp>(true) : nullptr;
}

}  // namespace

void NodeTimingComponent::Start() {
  timeout = -1.0f;
  WalkRecordNodes([](SceneNodeTree&, SceneNode* node) { node->SetFlagsB(CycleDoneFlag, false); });
  const float now = SceneClock;
  WalkRecordNodes([now](SceneNodeTree& tree, SceneNode* node) {
    if (NodeTimeStamp* stamp = StampOf(tree, node)) {
      stamp->start = now;
      stamp->end = now + StartSpan;
    }
  });
}

void NodeTimingComponent::Stop() {
  const float now = SceneClock;
  timeout = now + StopSpan + 2.0f * duration;
  WalkRecordNodes([now](SceneNodeTree& tree, SceneNode* node) {
    if (NodeTimeStamp* stamp = StampOf(tree, node)) stamp->end = now + StopSpan;
  });
}

void NodeTimingComponent::CheckTimeout() {
  if (timeout > 0.0f && timeout < SceneClock) Finish();
}

void NodeTimingComponent::Finish() {
  timeout = -1.0f;
  WalkRecordNodes([](SceneNodeTree&, SceneNode* node) { node->SetFlagsB(CycleDoneFlag, true); });
}

void NodeTimingComponent::Reset() {
  timeout = -1.0f;
  WalkRecordNodes([](SceneNodeTree&, SceneNode* node) { node->SetFlagsB(CycleDoneFlag, false); });
}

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
  if (settings.enabled) {
    out->groupWords[0] = static_cast<uint32_t>(settings.integer);
    out->groups[1][0] = settings.p * kGroupScale;
    out->groups[1][1] = settings.q * kGroupScale;
    out->groups[1][2] = settings.p * kGroupSecond;
    out->groups[2][0] = settings.r;
    // Equal values would divide by zero: the ratio is then left at 0.
    const float span = settings.s - settings.r;
    out->groups[2][1] = span != 0.0f ? kGroupRatio / span : 0.0f;
  }
}

void NodeTimingComponent::Setup(ModelInstance* model) {
  model_ = model;
  records_.clear();
  outputs_.clear();
  nodeRecords_.clear();
  if (model == nullptr) return;
  const EngineArray* list = NodeRecordTable().GetOrAdd(model->Name());
  if (list != nullptr) {
    for (int32_t i = 0; i < list->count; ++i) records_.push_back(ArrayAt<NodeTimingRecord>(*list, i));
  }
  outputs_.resize(records_.size());
  SceneNodeTree& tree = model->Nodes();
  nodeRecords_.assign(static_cast<size_t>(tree.Count()), -1);
  for (int32_t n = 0; n < tree.Count(); ++n) tree.At(n)->SetFlagsB(UncoveredFlag, true);
  for (size_t r = 0; r < records_.size(); ++r) {
    NodeTimingRecord& record = records_[r];
    if (record.nodeIndex < 0 || tree.At(record.nodeIndex) == nullptr) continue;
    for (SceneNode* node : tree.Subtree(tree.At(record.nodeIndex))) {
      node->SetFlagsB(UncoveredFlag, false);
      nodeRecords_[static_cast<size_t>(node->index)] = static_cast<int32_t>(r);
      node->SetFlagsC(SettingsOffFlag, !record.settings.enabled);
    }
    FillOutput(record, &outputs_[r]);
  }
}

bool NodeTimingComponent::Activate() {
  CompositeObject* object = Owner();
  Setup(object != nullptr ? object->GetModelInstance() : nullptr);
  LiveList().push_back(WeakRef::FromObject(static_cast<RefHolderBase*>(this)));
  return true;
}

void CheckLiveNodeTimingComponents() {
  std::vector<WeakRef>& live = LiveList();
  size_t kept = 0;
  for (size_t i = 0; i < live.size(); ++i) {
    auto* component = static_cast<NodeTimingComponent*>(live[i].GetAs<RefHolderBase>());
    if (component == nullptr) continue;  // gone: the entry is dropped
    if (kept != i) live[kept] = std::move(live[i]);
    ++kept;
    component->CheckTimeout();
  }
  live.resize(kept);
}

int32_t LiveNodeTimingEntryCount() { return static_cast<int32_t>(LiveList().size()); }

// ---- point images --------------------------------------------------------------

bool BuildPointImage(U32EntryMap& lines, float speed, PointImage* out) {
  *out = PointImage{};
  std::vector<std::pair<int32_t, const U32Entry*>> ordered;
  lines.ForEach([&](uint32_t key, U32Entry& entry) { ordered.emplace_back(static_cast<int32_t>(key), &entry); });
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  int32_t n = 0;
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
  float segment = 0.0f;
  if (first.count >= 2) {
    const Float3 a = ArrayAt<PolylinePoint>(first, 0).position;
    const Float3 b = ArrayAt<PolylinePoint>(first, 1).position;
    segment = std::sqrt(LengthSquared(Float3{b.x - a.x, b.y - a.y, b.z - a.z}));
  }
  if (std::isfinite(speed) && speed > 0.0f) {
    out->duration = static_cast<float>(n) * segment / speed;
  } else {
    LogDirect(0, 5, "GameObjects", __func__, "point model speed %g is not usable: no duration", speed);
  }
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
  const float extent[3] = {hi.x - lo.x > 0.0f ? hi.x - lo.x : 1.0f, hi.y - lo.y > 0.0f ? hi.y - lo.y : 1.0f,
                           hi.z - lo.z > 0.0f ? hi.z - lo.z : 1.0f};
  out->texels.assign(static_cast<size_t>(n) * static_cast<size_t>(m) * 3, 0.0f);
  for (int32_t row = 0; row < m; ++row) {
    const EngineArray& points = ordered[static_cast<size_t>(row)].second->items;
    for (int32_t i = 0; i < points.count; ++i) {
      const Float3 p = ArrayAt<PolylinePoint>(points, i).position;
      float* texel = &out->texels[(static_cast<size_t>(row) * static_cast<size_t>(n) + static_cast<size_t>(i)) * 3];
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

bool CopyNodeTimingDescriptor(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<NodeTimingComponentDescriptor*>(to);
  const auto* source = dynamic_cast<const NodeTimingComponentDescriptor*>(from);
  return target != nullptr && source != nullptr && target->CopyFrom(*source);
}

void* NewNodeTimingComponent(const DescriptorBase*) { return new NodeTimingComponent; }
RefHolderBase* NewNodeTimingPart(PartList*, ClassDesc*, PartEntry*) { return new NodeTimingComponent; }

}  // namespace engine
