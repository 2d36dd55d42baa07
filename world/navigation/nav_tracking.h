#pragma once
// The tracker's script-facing operations and the marker flag rules. A pass
// gives each marker a word of flags from the observers whose regions list
// it; scripts ask for the markers a rule picks, get an in-range event when
// a marker comes into range unseen, and read its pairs with observers.
#include <cstdint>

#include "engine/script/values/script_object.h"
#include "engine/sync.h"
#include "world/navigation/nav_records.h"

namespace engine {

namespace platform {
class ScriptVm;
}
using platform::ScriptVm;
class TriggerVolume;
struct NavMarkerValue;

// Marker flag bits.
enum NavMarkerFlag : uint16_t {
  NavMarkerSeen = 0x001,
  NavMarkerListed = 0x002,
  NavMarkerInRange = 0x004,
  NavMarkerWasListedInRange = 0x008,
  NavMarkerEntryClear = 0x010,
  NavMarkerEntrySet = 0x020,
  NavMarkerReachable = 0x040,
  NavMarkerInVolume = 0x080,
  NavMarkerTooClose = 0x100,
};
// What a pass keeps of the flags before it recomputes them.
inline constexpr uint16_t NavMarkerKeptFlags = 0xfe88;
inline constexpr uint32_t NavMarkerInRangeMember = 0x8999de15u;

// An optional bool as a 16-bit word: high byte 1 when there is a value,
// low byte the value.
uint16_t NavMarkerIsVisibleCandidate(uint16_t flags);
uint16_t NavMarkerIsOtherCandidate(uint16_t flags);
inline bool NavOptionalIsTrue(uint16_t word) { return word == 0x0101; }

// Markers are script objects that a tracker's pass changes on a worker
// (flags, pairs, locations) while scripts read and set them: the pass, the
// tracker natives that make or list markers and the marker class's thunks
// hold this lock (after the tracker's own lock, where both are held).
Mutex& NavMarkerLock();

// The marker value of a marker object; null for other objects.
NavMarkerValue* GetNavMarker(const ScriptRef& marker);
// Nearest face within the radius: the face (-1 when none) and, when found,
// the nearest mesh point; false without a face.
bool FindNearestFace(const Float3& point, float radius, NavMeshLocation* location);

// Natives of the tracker (the job), on the script thread. Start, visible
// and other markers report a job not (or already) started with the
// module's error and go on; a second Start gives the markers of the first.
void NavTrackerStart(ScriptVm* vm, NavTrackingJob* job, ScriptRef* out);
void NavTrackerGetVisibleMarkers(ScriptVm* vm, NavTrackingJob* job, ScriptRef* out);
void NavTrackerGetOtherMarkers(ScriptVm* vm, NavTrackingJob* job, ScriptRef* out);
void NavTrackerAddObserver(NavTrackingJob* job, const ScriptRef& observer);
void NavTrackerRemoveObserver(NavTrackingJob* job, const ScriptRef& observer);
// A null volume, one already added (add) or not added (remove) reports.
void NavTrackerAddVolume(ScriptVm* vm, NavTrackingJob* job, TriggerVolume* volume);
void NavTrackerRemoveVolume(ScriptVm* vm, NavTrackingJob* job, TriggerVolume* volume);
// The same for a script object: it must be live and stand for a scene
// object (else the invalid-argument report), whose volume part is taken
// (else the no-volume report of add or remove).
void NavTrackerAddVolumeObject(ScriptVm* vm, NavTrackingJob* job, const ScriptRef& object);
void NavTrackerRemoveVolumeObject(ScriptVm* vm, NavTrackingJob* job, const ScriptRef& object);
// The volume part of the scene object a script object stands for; null for
// a null or destroyed object, one without a scene object or without a
// volume part.
TriggerVolume* ResolveNavVolume(const ScriptRef& object);
// A new marker-pair object wrapping the marker's first pair with that
// observer; null when there is none.
void NavMarkerFindObserverPair(const ScriptRef& marker, const ScriptRef& observer, ScriptRef* out);

}  // namespace engine
