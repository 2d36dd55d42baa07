#pragma once
// Clip sets and clip handles: the clips of an asset whose events carry user
// data in a range, collected by name into a record shared by set name, and
// handles to one clip of a record that answer its duration, the time of an
// event and samples of its root motion. Every answer computed from an asset
// is kept in the shared record, so a handle whose component has no instance
// (any more) still answers from it.
//
// Script thread only; the records are not locked.
#include <cstdint>
#include <vector>

#include "anim/animation_companions.h"
#include "anim/animation_instance.h"
#include "engine/hash_map.h"
#include "engine/string.h"

namespace engine {

class AnimationAssetState;

struct ClipSetRecord {
  struct Duration {
    int32_t node;
    float duration;
  };
  struct EventTime {
    int32_t node;
    int32_t userData;
    float time;
  };
  struct Sample {
    int32_t node;
    float time;
    RootTransform value;
  };

  explicit ClipSetRecord(const EngineString& setName) : name(setName) {}
  // The record of the name in the module's list, made (empty) when none.
  static ClipSetRecord* FindOrAdd(const EngineString& name);
  // Refills the clip map from the instance's asset.
  void Fill(AnimationInstance* instance, uint32_t minValue, uint32_t maxValue);
  // Keeps `value` for the node under the requested time: the entry whose
  // time lies within kSampleEpsilon is overwritten, else one is appended
  // (the oldest dropped beyond kMaxSamplesPerSet).
  void StoreSample(int32_t node, float time, const RootTransform& value);
  // The nearest sample of the node less than kSampleNearest away.
  bool NearestSample(int32_t node, float time, RootTransform* out) const;

  EngineString name;
  EngineStringMapOf<int32_t> clips;
  std::vector<Duration> durations;
  std::vector<EventTime> eventTimes;
  std::vector<Sample> samples;
};

// The module's records; freed at the module's shutdown.
int32_t ClipSetRecordCount();
void DestroyClipSetRecords();

class ClipSet final : public AnimationNativeObject {
 public:
  void Init(const ScriptRef& component, const EngineString& setName, uint32_t minValue, uint32_t maxValue);
  // A new clip handle object for the clip, or null.
  void Find(const EngineString& clipName, ScriptRef* out) const;
  EngineString Describe() const;
  ClipSetRecord* record = nullptr;
};

class ClipHandle final : public AnimationNativeObject {
 public:
  float GetDuration();
  float GetEventTime(int32_t userData);
  // The root transform at `time`; false when there is none.
  bool SampleTransform(float time, RootTransform* out);
  // As a new transform (matrix) object, null without a value.
  void Sample(float time, ScriptRef* out);
  int32_t GetNodeIndex() const { return nodeIndex; }
  ClipSetRecord* record = nullptr;
  int32_t nodeIndex = -1;
};

}  // namespace engine
