/*
 * Lets scripts look up an asset's clips by name and read their durations, event times and root
 * transforms. Sets with the same name share one record, which maps clip names to node indices and
 * keeps values already read. Init attaches a set to its record and fills it from the bound
 * instance; Find then makes a handle with the same record and component. A handle asks the live
 * instance first and stores the answer, and falls back on stored answers when there is no
 * instance. DestroyClipSetRecords must wait until no set or handle uses its record any more.
 */
#include "anim/clip_sets.h"

#include <cmath>
#include <memory>

#include "anim/animation_asset_state.h"
#include "anim/animation_component.h"
#include "anim/animation_script_classes.h"
#include "anim/companion_constants.h"
#include "core/objects/script/part_script.h"

namespace engine {

using namespace companion;

namespace {

constexpr uint32_t ClipHandleClass = 0x9e469b38u;
constexpr uint16_t NoNode = 0xffff;

// Each record has its own allocation, so the pointers given out by FindOrAdd stay valid while the
// vector grows.
std::vector<std::unique_ptr<ClipSetRecord>> g_records;

const AnimationAssetState* StateOf(AnimationInstance* instance) {
  return instance != nullptr ? instance->State() : nullptr;
}

uint16_t NodeOf(int32_t index) { return index < 0 || index > 0xffff ? NoNode : static_cast<uint16_t>(index); }

}  // namespace

ClipSetRecord* ClipSetRecord::FindOrAdd(const EngineString& name) {
  for (const auto& record : g_records) {
    if (record->name.Equals(name.View())) return record.get();
  }
  g_records.push_back(std::make_unique<ClipSetRecord>(name));
  return g_records.back().get();
}

// The collecting call clears clips first, so filling again with another range replaces the names
// for every set that shares this record.
void ClipSetRecord::Fill(AnimationInstance* instance, uint32_t minValue, uint32_t maxValue) {
  AnimationAssetState::CollectEventNodeNames(StateOf(instance), &clips, minValue, maxValue);
}

// A sample of the same node within kSampleEpsilon of the time is overwritten in place. It keeps
// its position, so its turn to be dropped still counts from when it was first added.
void ClipSetRecord::StoreSample(int32_t node, float time, const RootTransform& value) {
  for (Sample& s : samples) {
    if (s.node == node && std::fabs(s.time - time) < kSampleEpsilon) {
      s.value = value;
      return;
    }
  }
  // Samples are kept per asked time; the oldest goes beyond the bound.
  if (static_cast<int32_t>(samples.size()) >= kMaxSamplesPerSet) samples.erase(samples.begin());
  samples.push_back(Sample{node, time, value});
}

bool ClipSetRecord::NearestSample(int32_t node, float time, RootTransform* out) const {
  const Sample* best = nullptr;
  float bestDifference = kSampleNearest;
  for (const Sample& s : samples) {
    const float difference = std::fabs(s.time - time);
    // The strict comparison refuses samples kSampleNearest or further away, and on a tie keeps the
    // one stored earlier.
    if (s.node == node && difference < bestDifference) {
      best = &s;
      bestDifference = difference;
    }
  }
  if (best == nullptr) return false;
  *out = best->value;
  return true;
}

int32_t ClipSetRecordCount() { return static_cast<int32_t>(g_records.size()); }
void DestroyClipSetRecords() { g_records.clear(); }

// --- Clip sets --------------------------------------------------------------------

void ClipSet::Init(const ScriptRef& component, const EngineString& setName, uint32_t minValue, uint32_t maxValue) {
  record = ClipSetRecord::FindOrAdd(setName);
  binding.SetComponent(component);
  // Without an instance the record keeps the clips of an earlier fill, so Find can still succeed.
  if (AnimationInstance* instance = binding.GetInstance()) record->Fill(instance, minValue, maxValue);
}

void ClipSet::Find(const EngineString& clipName, ScriptRef* out) const {
  out->Reset();
  if (record == nullptr || record->clips.Count() == 0) return;
  const int32_t* node = record->clips.FindValue(clipName);
  if (node == nullptr) return;
  NewAnimScriptObject(ClipHandleClass, out);
  // The cast confirms that the new object really is a ClipHandle; if not, out is emptied again.
  auto* handle = dynamic_cast<ClipHandle*>(GetAnimationNativeObject(*out));
  if (handle == nullptr) {
    out->Reset();
    return;
  }
  handle->record = record;
  handle->binding.component = binding.component;
  handle->nodeIndex = *node;
}

EngineString ClipSet::Describe() const {
  AnimationInstance* instance = binding.GetInstance();
  if (instance == nullptr || instance->State() == nullptr) return EngineString(kNoInstanceDescription);
  return AnimationAssetState::DescribeNodes(instance->State());
}

// --- Clip handles -------------------------------------------------------------------

float ClipHandle::GetDuration() {
  if (record == nullptr) return kDefaultClipValue;
  if (AnimationInstance* instance = binding.GetInstance()) {
    const float d = AnimationAssetState::GetNodeClipDuration(StateOf(instance), NodeOf(nodeIndex));
    for (ClipSetRecord::Duration& e : record->durations) {
      if (e.node == nodeIndex) {
        e.duration = d;
        return d;
      }
    }
    // Each node has one entry, refreshed by every live read, so this list needs no bound like that
    // of the event times.
    record->durations.push_back({nodeIndex, d});
    return d;
  }
  for (const ClipSetRecord::Duration& e : record->durations) {
    if (e.node == nodeIndex) return e.duration;
  }
  return kDefaultClipValue;
}

float ClipHandle::GetEventTime(int32_t userData) {
  if (record == nullptr) return kDefaultClipValue;
  if (AnimationInstance* instance = binding.GetInstance()) {
    const float t = AnimationAssetState::GetEventTime(StateOf(instance), NodeOf(nodeIndex), userData);
    for (ClipSetRecord::EventTime& e : record->eventTimes) {
      if (e.node == nodeIndex && e.userData == userData) {
        e.time = t;
        return t;
      }
    }
    if (static_cast<int32_t>(record->eventTimes.size()) >= kMaxEventTimesPerSet) {
      record->eventTimes.erase(record->eventTimes.begin());
    }
    // A default value for an event that was not found is stored too, and is repeated once the
    // instance is gone.
    record->eventTimes.push_back({nodeIndex, userData, t});
    return t;
  }
  for (const ClipSetRecord::EventTime& e : record->eventTimes) {
    if (e.node == nodeIndex && e.userData == userData) return e.time;
  }
  return kDefaultClipValue;
}

bool ClipHandle::SampleTransform(float time, RootTransform* out) {
  if (record == nullptr) return false;
  RootTransform v;
  v.rotation[0] = 1.0f;
  if (AnimationInstance* instance = binding.GetInstance()) {
    bool has = false;
    if (NodeOf(nodeIndex) != NoNode) has = AnimationAssetState::SampleNodeClip(StateOf(instance), NodeOf(nodeIndex), time, &v);
    // Stored under the time asked for, not the time clamped to the clip, so the same question
    // finds it later.
    record->StoreSample(nodeIndex, time, v);
    if (!has) return false;
    *out = v;
    return true;
  }
  return record->NearestSample(nodeIndex, time, out);
}

void ClipHandle::Sample(float time, ScriptRef* out) {
  out->Reset();
  RootTransform v;
  if (!SampleTransform(time, &v)) return;
  // Moves the scalar part from first back to last, the order Quaternion takes.
  const Quaternion q{v.rotation[1], v.rotation[2], v.rotation[3], v.rotation[0]};
  Matrix4 m = Matrix4::FromQuaternionTranslation(q, Float3{v.position[0], v.position[1], v.position[2]});
  // Scales the 3 by 3 rotation part and leaves the translation as sampled.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m.m[r][c] *= kUnitScale;
  }
  CreateMatrixScriptObject(out, &m);
}

}  // namespace engine
