#pragma once
// The movers' script paths and the library the motion finds them in by a
// pair (path set, path index). A path is a list of points in the mover's
// path frame, with a lateral and a vertical weight per point, played at a
// fixed time per point. Sets are held by their id; paths addressed with set
// ids from 1,000 on are the library's extra paths, by position.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"

namespace engine {

// How a branch point or a landing that takes a path starts the mover.
enum class PathStart : uint8_t {
  None = 0,    // nothing starts
  Move,        // a linear move (a path not in the library) or the path itself
  Launch,      // the move, then a flight
  ChooseGrid,  // the launch, then the grid the gate feeds
  Wait,        // the move, then a random wait for the gate's next one
  StopOrMove,  // the gate's chance to stop the mover, else the move
  Timed,       // a linear move over a drawn time
  Stop,        // the mover halts where it is
};

// The start of a mover on a path: what a path behaviour reads of its path.
struct PathMotion {
  PathStart start = PathStart::None;
  float duration = 0.0f;
  // In the frame at the mover: the linear move's offset, the launch's
  // velocity.
  Float3 offset{};
  Float3 launchVelocity{};
  // Taken from the rise and the distance the start parameters give.
  float startOffsetY = 0.0f;
  float startOffsetZ = 0.0f;
  int16_t variant = -1;
  // A launch ends this much earlier when the path has a second part.
  uint8_t hasSecondPart = 0;
  float secondTime = 0.0f;
  // The timed move's extra time is drawn from [timeMin, timeMax).
  float timeMin = 0.0f;
  float timeMax = 0.0f;
  // The start parameters: the gate offset this many single links ahead
  // (1 or 3); 0 gives none.
  int32_t aheadHops = 0;
  // A queued action of the path tells the follower's entity early.
  uint8_t warnsEntity = 0;
};

struct MoverPath {
  PathMotion motion;
  // A mover starts on the path already near its end: the mark the library
  // gives the paths of its extra list (the landings' paths).
  uint8_t nearEndAtStart = 0;
  std::vector<Float3> points;
  std::vector<float> lateralWeights;
  std::vector<float> verticalWeights;
  // The rotation of a point given as a matrix; a vector point, or one past
  // the list, has none (identity). Host paths turn the mover by them.
  std::vector<Matrix4> orientations;
  int32_t markIndex = -1;
  float segmentDuration = 0.0f;
  float exitSpeed = -1.0f;
  float exitRate = -1.0f;
  // The least distance to its cell at which a grid plays the path on
  // entry, and the chance that it does.
  float minDistance = 0.0f;
  float entryChance = 0.0f;
  // Branch choice: paths flagged for the chosen-first case, and the range
  // the branch distance is drawn from (the minimum above when high <= 0).
  uint8_t choiceFlag = 0;
  float branchLow = 0.0f;
  float branchHigh = 0.0f;
  // The script object that holds the path (empty for a path made
  // natively); weak, as the object owns the path.
  WeakRef scriptObject;
  // The script object of the behaviour the path's record holds, which a
  // start tells of what it did; weak, as the record holds it.
  WeakRef behaviourObject;
  // Set by the library when it takes the path.
  int32_t pathIndex = -1;
  int32_t pathSet = -1;
  uint8_t isExtra = 0;

  int32_t PointCount() const { return static_cast<int32_t>(points.size()); }
  // A missing weight reads 0.
  float LateralWeight(int32_t i) const;
  float VerticalWeight(int32_t i) const;
  Matrix4 Orientation(int32_t i) const;
  // The path's script object while it lives and is not destroyed; null
  // otherwise.
  ScriptObject* LiveScriptObject() const {
    auto* object = scriptObject.GetAs<ScriptObject>();
    return object != nullptr && !object->IsDestroyed() ? object : nullptr;
  }
  // A path that scripts handed over and whose object has gone since: a
  // branch point or a landing takes it as missing. A path made natively has
  // no object to lose.
  bool ScriptObjectGone() const { return !scriptObject.IsNull() && LiveScriptObject() == nullptr; }
};

// A set starts without an id (-1) and without a fixed choice (-1); a
// fixed choice that names one of its paths forces that path.
struct PathSet {
  int32_t setId = -1;
  std::vector<std::shared_ptr<MoverPath>> paths;
  int32_t fixedChoice = -1;

  // The path a branch takes for the draw r (0..255 from the motion; a
  // negative one from a script takes its non-negative remainder): the fixed
  // choice when it names a path; r over all paths unless only the first
  // chance came up, then r over the flagged paths; -1 when there is none.
  int32_t Choose(int32_t r, bool first, bool second) const;
};

inline constexpr int32_t kExtraPathSetBase = 1000;
// Set ids name entries of the library's table; ids past this are refused.
inline constexpr int32_t kMaxPathSetId = 4096;

class PathLibrary {
 public:
  // Stores every set under its id (replacing the one there) and numbers its
  // paths; then numbers the extra paths. Sets with an id outside [0,
  // kMaxPathSetId) are refused (level 5) and the count of refused sets is
  // returned.
  int32_t Load(const std::vector<std::shared_ptr<PathSet>>& sets);
  void SetExtraPaths(std::vector<std::shared_ptr<MoverPath>> paths) { extraPaths_ = std::move(paths); }
  // The path of (set, path); set ids from 1,000 on name the extra path at
  // set - 1,000 whatever the path index. Null when there is none, or when
  // the path's script object has gone (a natively made path has none to lose).
  const MoverPath* Find(int32_t set, int32_t path) const;
  // The set stored under the id; null when none is.
  const PathSet* FindSet(int32_t set) const {
    return set >= 0 && static_cast<size_t>(set) < sets_.size() ? sets_[static_cast<size_t>(set)].get() : nullptr;
  }

  int32_t flaggedVariants = 0;
  int32_t plainVariants = 0;

 private:
  std::vector<std::shared_ptr<PathSet>> sets_;
  std::vector<std::shared_ptr<MoverPath>> extraPaths_;
};

}  // namespace engine
