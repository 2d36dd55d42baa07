#pragma once
// The two volume components of the audio module.
//
// AudioTriggerComponent applies its mix snapshot to the active listener
// (held until a listener exists) and, while objects enter and leave it,
// sets named parameters on the entering object's emitter record, plus the
// zone index parameter from the bank-name list.
//
// AudioZoneComponent is a passage between two named points A and B: while
// an object is inside, its progress along A -> B (0 to 1) drives the
// listener's snapshot blend, and entering and leaving start and end it.
#include <cstdint>
#include <span>
#include <string_view>

#include "audio/audio_records.h"
#include "core/jobs/job_node.h"
#include "core/objects/volumes/volume_component.h"
#include "engine/array.h"
#include "engine/sync.h"

namespace engine {

class ObjectListJob;
class AudioEmitterComponent;
struct ScriptBindingTable;

// The parameter the triggers set from the bank-name list.
InternedString ZoneIndexParameter();
// The progress a zone reports without a tracked object or a passage.
inline constexpr float DefaultZoneProgress = 0.0f;

// The emitter record of an object for the current world (emitter_component.h).
AudioEmitterComponent* FindEmitterRecord(CompositeObject* object);

class AudioTriggerComponent : public VolumeComponent {
 public:
  AudioTriggerComponent();
  ~AudioTriggerComponent() override;

  const AudioTriggerDescriptor* TriggerDescriptor() const;
  bool Init(DescriptorRef descriptor);
  void ApplySnapshot();
  // Per frame (the trigger list's job): applies a held snapshot once a
  // listener exists.
  void RetryPending();
  const EngineString& GetBankName() const;

  void OnSourceEntered(uint16_t source) override;
  void OnSourceLeft(uint16_t source) override;
  // The enter and leave steps for an object (the volume events call them)
  // and for the object's emitter record (null: nothing is set).
  void ApplyEnter(CompositeObject* object) { ApplyEnterToRecord(FindEmitterRecord(object)); }
  void ApplyLeave(CompositeObject* object) { ApplyLeaveToRecord(FindEmitterRecord(object)); }
  void ApplyEnterToRecord(AudioEmitterComponent* record);
  void ApplyLeaveToRecord(AudioEmitterComponent* record);

  uint8_t pendingSnapshot = 0;

  static RefHolderBase* Create();
};

// The list of live triggers and its main-thread frame job.
class TriggerListJob : public JobNode {
 public:
  TriggerListJob();
  ~TriggerListJob() override;
  void Run() override;
  void Add(AudioTriggerComponent* trigger);
  void Remove(AudioTriggerComponent* trigger);
  int32_t Count() const;

 private:
  mutable Mutex mutex_;
  EngineArray items_;  // AudioTriggerComponent*
};
TriggerListJob& GetTriggerListJob();

struct ZoneNamedPoint {
  std::string_view name;
  Float3 position;
};

class AudioZoneComponent : public VolumeComponent {
 public:
  static constexpr float Epsilon = 1.0e-4f;
  static constexpr const char* PointAName = "pointA";
  static constexpr const char* PointBName = "pointB";
  static constexpr const char* PointCName = "pointC";

  AudioZoneComponent();
  ~AudioZoneComponent() override;

  const AudioZoneDescriptor* ZoneDescriptor() const;
  // Takes the descriptor and the owner's named points: A and B (the last
  // of each name), C or the midpoint. A list without both names leaves the
  // points at zero.
  bool Init(DescriptorRef descriptor, std::span<const ZoneNamedPoint> points);
  // The zone job's per-item work.
  void Update(float dt);
  float GetProgress() const;
  bool IsOnSideA() const;

  void OnSourceEntered(uint16_t source) override;
  void OnSourceLeft(uint16_t source) override;
  // The tracked object's position; false without one. Tests replace it.
  virtual bool TrackedPosition(Float3* out) const;

  Float3 pointA;
  Float3 pointB;
  Float3 pointC;
  int16_t trackedIndex = -1;
  // Set once the job applied the zone's removal (the zone is then freed).
  bool removalApplied = false;

  static RefHolderBase* Create();
};

// The zone job (null before the registration and after the shutdown).
ObjectListJob* GetZoneUpdateJob();
ObjectListJob* SetZoneUpdateJob(ObjectListJob* job);
ObjectListJob* NewZoneUpdateJob();
// Deletes a zone once its queued removal from the zone job was applied.
void ReleaseZoneComponent(AudioZoneComponent* zone);

}  // namespace engine
