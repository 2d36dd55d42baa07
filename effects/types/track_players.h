#pragma once
// Track players and the holders through which effect instances keep them.
//
// A player holds its track descriptor through CatalogueRefPtrHolder. Three layouts:
// plain players hold nothing more; indirect players also point at a value
// they drive; timed players are also TimelinePlayers (time, rate, scale,
// loop). A TrackHolder keeps a player counted in the VM handle table: the
// count lives in the table entry, so holders share a player by sharing its
// entry, and the last release deletes the player. Entries are taken and
// returned under the table's lock; counts change on the owning thread.
#include <cstdint>

#include "core/objects/ref_ptr_holder.h"
#include "effects/records/curves.h"
#include "effects/types/type_catalogue.h"
#include "engine/math.h"

namespace engine {
struct SceneNode;
}

namespace engine {

// The object model's holder over the typed reference, as a runtime instance
// (its AssignDescriptor is the instance's).
using CatalogueRefPtrHolder = engine::BasicRefPtrHolder<CatalogueDescriptorRef, TypedInstance>;

// How a player runs: its time goes from 0 to 1 over one period (rate =
// 1 / period) and starts over.
class TrackPlayback {
 public:
  // Starts from time 0 for a node with render flags.
  void Start(const SceneNode* node, uint32_t flags) {
    startNode = node;
    startFlags = flags;
    position = 0.0f;
  }
  void SetRate(float rate) { playRate = rate; }
  void Advance(float seconds);
  // The frame's restart point (nothing to do for the simple players).
  void RestartFrame() {}

  const SceneNode* startNode = nullptr;
  uint32_t startFlags = 0;
  float playRate = 1.0f;
  float position = 0.0f;  // 0 to 1
};

class TimelinePlayer {
 public:
  virtual ~TimelinePlayer() = default;

  float time = 0.0f;
  float rate = 1.0f;
  float scale = 1.0f;
  int32_t reserved = 0;
  int32_t loop = 1;
};

// Players of scalar tracks.
class ParameterTrackPlayer : public CatalogueRefPtrHolder, public TrackPlayback {
 public:
  // The track's value at `time` (0 for a track without samples).
  virtual float Sample(float time) const;
  float Value() const { return Sample(position); }
};

class IndirectParameterTrackPlayer : public ParameterTrackPlayer {
 public:
  void* target = nullptr;  // not owned
  int32_t targetValue = 0;
};

class TimedParameterTrackPlayer : public ParameterTrackPlayer, public TimelinePlayer {};

// Players of four-component (colour) tracks.
class Float4TrackPlayer : public CatalogueRefPtrHolder, public TrackPlayback {
 public:
  virtual Vector4 Sample(float time) const;
  Vector4 Value() const { return Sample(position); }
};

class TimedFloat4TrackPlayer : public Float4TrackPlayer, public TimelinePlayer {};

class TrackHolder {
 public:
  TrackHolder() noexcept = default;
  ~TrackHolder() { Release(); }
  TrackHolder(const TrackHolder&) = delete;
  TrackHolder& operator=(const TrackHolder&) = delete;

  // Holds `player` (taken over) in a new table entry of count 1 and releases
  // what was held before. A player that cannot get an entry is deleted and
  // the holder ends empty. Null only releases; the held player again
  // changes nothing.
  void Reset(CatalogueRefPtrHolder* newPlayer);
  // Drops the holder's count; the last one deletes the player.
  void Release();
  // Shares the source's player.
  TrackHolder& Assign(const TrackHolder& source);

  CatalogueRefPtrHolder* Player() const { return player_; }
  template <class T>
  T* PlayerAs() const {
    return dynamic_cast<T*>(player_);
  }
  int32_t HandleIndex() const { return handleIndex_; }

 private:
  CatalogueRefPtrHolder* player_ = nullptr;
  int32_t handleIndex_ = 0;
};

// The value of the second four-component kind: a handle to a shared object
// (a player) in the VM handle table. Copies share the object through its
// entry, as holders do.
struct SharedTrackHandle {
  SharedTrackHandle() noexcept = default;
  SharedTrackHandle(const SharedTrackHandle& other) { holder.Assign(other.holder); }
  SharedTrackHandle& operator=(const SharedTrackHandle& other) {
    holder.Assign(other.holder);
    return *this;
  }
  TrackHolder holder;
};

// A scalar or colour track's descriptor: a constant, or a curve per
// component when set (players of the simple kinds sample it).
class TrackDescriptor : public CatalogueDescriptor {
 public:
  Vector4 constant;
  FloatCurveRef curves[4];
};

// The value members of a parameter-track kind, after the members every
// track descriptor has: K1 one value, K2 a shared curve (copies share it by
// count), K3 three values, K4 and K5 a text and three values, K6 a text and
// two values. The first four-component kind (11) has none beyond the common
// members (its 16-byte value is the constant); the second (12) holds a
// handle to a shared object.
template <int Kind>
struct ParameterTrackValues {};
template <>
struct ParameterTrackValues<1> {
  uint32_t value = 0;
};
template <>
struct ParameterTrackValues<2> {
  KeyframeCurveRef curve;
};
template <>
struct ParameterTrackValues<3> {
  uint32_t values[3] = {};
};
template <>
struct ParameterTrackValues<4> {
  EngineString text;
  uint32_t values[3] = {};
};
template <>
struct ParameterTrackValues<5> {
  EngineString text;
  uint32_t values[3] = {};
};
template <>
struct ParameterTrackValues<6> {
  EngineString text;
  uint32_t values[2] = {};
};
template <>
struct ParameterTrackValues<12> {
  SharedTrackHandle shared;
};

// The descriptor of one track kind: the types of a kind share it in all
// three runs.
template <int Kind>
class TrackDescriptorOf final : public TrackDescriptor {
 public:
  ParameterTrackValues<Kind> values;
};


// The playback of whatever player a holder holds (scalar or colour); an
// empty holder is skipped.
TrackPlayback* PlaybackOf(TrackHolder& holder);
// A player made from `track` through the catalogue replaces the holder's
// player; nothing changes without a track or when no player results.
void MakeTrackPlayer(TypeCatalogue* catalogue, const CatalogueDescriptorRef& track, TrackHolder& holder);

// Binds a track descriptor to a holder: a player of the same type takes the
// descriptor; otherwise (or for an empty holder) a new player is made from
// the catalogue. A null descriptor changes nothing.
void BindTrack(TypeCatalogue* catalogue, const CatalogueDescriptorRef& descriptor, TrackHolder& holder);

}  // namespace engine
