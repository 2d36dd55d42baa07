#pragma once
// AudioMixState: the listener's share of the overall mix. It plays one
// current snapshot event and fades the previous one out, keeps named mix
// parameters that fade towards their targets (sent to the current
// snapshot), blends two snapshots A and B by a position from 0 (all A) to 1
// (all B) that follows a target, and tells every snapshot that has the
// heading parameter the horizontal heading of the primary view.
//
// Runs on the listener's thread; event instances are touched under their
// spin locks.
#include <cstdint>
#include <string_view>

#include "engine/array.h"
#include "engine/string.h"

namespace engine {

namespace platform {
class AudioEventInstance;
}

// A named snapshot and its running event (counted; null for none).
struct SnapshotHandle {
  EngineString name;
  platform::AudioEventInstance* instance = nullptr;

  SnapshotHandle() = default;
  SnapshotHandle(const SnapshotHandle&) = delete;
  SnapshotHandle& operator=(const SnapshotHandle&) = delete;
  ~SnapshotHandle();

  bool IsValid() const;
  bool IsFinished() const;
  void StopAndClear(bool immediate);
  void Assign(const SnapshotHandle& other);
  void Reset();
};

enum AudioMixFlags : uint32_t {
  MixBlendActive = 1u << 0,
  MixBlendSnapshots = 1u << 1,
  MixBlendValues = 1u << 2,
  MixBlendMoving = 1u << 3,
  MixBlendEnabled = 1u << 4,
};

struct BlendEntry {
  EngineString name;
  float valueA = 0.0f;  // the parameter's value at position 0
  float valueB = 0.0f;  // at position 1
};

struct MixParameter {
  EngineString name;
  float current = 0.0f;
  float target = 0.0f;
  float fadeTime = 0.0f;
};

struct BlendSetup {
  EngineString nameA;
  EngineString nameB;
  EngineArray entries;  // BlendEntry, owned by the caller
};

class AudioMixState {
 public:
  static constexpr float FadeEpsilon = 1.0e-4f;
  static constexpr float SnapThreshold = 1.0e-3f;
  static constexpr float BlendEpsilon = 1.0e-3f;
  // A blend end with this name plays no event.
  static constexpr const char* NoneSnapshotName = "none";

  AudioMixState();
  ~AudioMixState();
  AudioMixState(const AudioMixState&) = delete;
  AudioMixState& operator=(const AudioMixState&) = delete;

  void StartSnapshot(std::string_view name);
  void StopSnapshot(bool immediate);
  void SetParameter(std::string_view name, float value, float fadeTime);
  void RecordParameter(std::string_view name, float value, float fadeTime);
  void Update(float dt);
  void UpdateHeading(SnapshotHandle& handle);
  void Reset();
  void SetBlendSetup(const BlendSetup& setup);
  void SetBlend(bool enable, bool homeA, float target);
  void SetBlendTarget(float target);

  void StartBlend(bool homeA, float target);
  void EndBlend(bool homeA);
  bool StartBlendSnapshots(bool homeA);
  bool CaptureBlendValues(bool homeA);
  void UpdateBlend(float dt);
  void ApplyBlend();
  void FinishBlend();
  void CollapseBlend();
  void UpdateParameterFades(float dt);

  uint32_t flags = 0;
  SnapshotHandle snapshotA;
  SnapshotHandle snapshotB;
  float blendTarget = -1.0f;
  float blendPosition = -1.0f;
  EngineArray blendTable;  // BlendEntry
  float blendSpeed = 1.0f;
  SnapshotHandle current;
  SnapshotHandle previous;
  EngineArray parameters;  // MixParameter, in insertion order

  int32_t ParameterCount() const { return parameters.count; }
  const MixParameter& ParameterAt(int32_t index) const { return ArrayAt<MixParameter>(parameters, index); }
  const MixParameter* FindParameter(std::string_view name) const;

 private:
  // Starts `name` with every mix parameter (and, when `silent`, indexed
  // parameter 5 at 0); null when no instance came.
  platform::AudioEventInstance* StartEvent(std::string_view name, bool silent) const;
  void SendToInstance(platform::AudioEventInstance* instance, std::string_view name, float value) const;
  void ClearBlendTable();
  void ClearParameters();
};

}  // namespace engine
