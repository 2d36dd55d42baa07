#pragma once
// A ray sensor watches the space in front of an entity: at an interval,
// and only once the entity moved far enough, it casts a ray (or sweeps a
// sphere) along the entity's forward axis, keeps the result in a hit record
// scripts can read, and posts a member call when hits begin and when they
// end. The enabled sensors are updated each frame by the ray sensor system
// (its instances run the sensors in parallel; the casts only read the
// world).
#include <cstdint>
#include <string_view>

#include "core/jobs/object_list_job.h"
#include "engine/hash.h"
#include "engine/math.h"
#include "engine/query_flags.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "platform/physics/physics_engine.h"
#include "script/utility/hit_record.h"

namespace engine {

class Entity;

inline constexpr uint32_t RaySensorHitBeginMember = 0x7b8018fe;
inline constexpr uint32_t RaySensorHitEndMember = 0x1da080d7;
inline constexpr uint32_t RaySensorHandler = 0xfe48c620;
// Where a sensor that never cast stands: far from anything, so its first
// update always casts.
inline constexpr Float3 RaySensorNowhere{1e30f, 1e30f, 1e30f};

class RaySensorComponent {
 public:
  RaySensorComponent();
  ~RaySensorComponent();
  RaySensorComponent(const RaySensorComponent&) = delete;
  RaySensorComponent& operator=(const RaySensorComponent&) = delete;

  // Queued into (or out of) the system, taking effect at its next frame;
  // disabling clears the hit record at once and posts no end call.
  void SetEnabled(bool enabled);
  // The objects the casts pass by: every live one of the list (null and
  // destroyed ones are skipped), held weakly.
  void SetIgnoreList(ScriptObject* const* objects, int32_t count);
  // Copies the last cast's result into the result object (never while the
  // probe job's instances run).
  void PublishResult();
  // One update at time `now` (seconds).
  void Update(float now);
  // The filter the casts use in place of ownFilter: that of the filter
  // source while it is a live probe (its own filter), else the filter
  // holder's while it lives; null for none.
  const phx::QueryFilter* SourceFilter() const;

  WeakRef scriptSelf;
  float interval = 1.0f;
  float minMove = 1.0f;
  float rayLength = 0.3f;
  uint8_t filterOption = 0;
  float sphereRadius = 0.0f;
  // The filter used instead of ownFilter while it lives (not owned).
  WeakRef filterObject;
  // The watched entity (weak).
  WeakRef watched;
  script::HitRecord hitRecord;
  uint8_t enabled = 0;
  uint8_t lastHit = 0;
  float lastTime = 0.0f;
  Float3 lastPosition = RaySensorNowhere;
  // The result object scripts read (a hit record, made with a probe's
  // script object); the casts keep their result in hitRecord.
  ScriptRef userObject;
  // What scripts set: the object whose entity the probe casts from (the
  // watched entity while none is set) and the object whose filter it uses.
  ScriptRef originSource;
  ScriptRef filterSource;
  phx::QueryFilter ownFilter;
  // The query world of the casts (the primary world's unless set).
  phx::QueryWorld* queryWorld = nullptr;
  int32_t casts = 0;
};

// The filter object's query filter (a weak target of filterObject).
struct RaySensorFilterHolder {
  phx::QueryFilter filter;
  WeakRefBlock* weakBlock_ = nullptr;
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }
  ~RaySensorFilterHolder() { WeakRefBlock::DetachTarget(&weakBlock_); }
};

// The handles the probe class's table gave its two members (the hashes
// until then; zeros go back to them).
void SetRaySensorMemberHandles(uint32_t begin, uint32_t end);

// The flag bit of the sensors' filters: taken from the program's flag-bit
// allocator on first use, the same for every sensor afterwards.
uint32_t GetRaySensorFlag();
// Objects whose names match this pattern carry the sensors' flag.
inline constexpr const char* RaySensorTargetPattern = "*sensed*";
// The query-flag hook the module installs: ORs the sensors' flag into the
// record of an object named by the pattern.
void ApplyRaySensorFlag(std::string_view name, QueryFlagRecord* record);

ObjectListJob* GetRaySensorSystem();
// The clock of the sensors' updates (the game time unless a test sets one).
void SetRaySensorClock(float now);
bool RegisterRaySensorModule();
void UnregisterRaySensorModule();

}  // namespace engine
