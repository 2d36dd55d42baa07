#pragma once
// ProxyClusterJob: groups tracked objects (members) into clusters by
// distance and stands in for each of the clusters nearest the listener with
// one proxy object, made by a script-given spawner, whose cluster proxy
// component it moves smoothly to the cluster's centre. Each run drops
// members that went away, forms clusters of new members, splits off
// members that drifted out of their cluster, merges far clusters into near
// ones, hands proxies to the nearest clusters (queueing the proxy script's
// activation call) and takes them from the others (its release call).
//
// Members are transform holders' script objects; each is followed through
// an attachment to the holder's object. The job runs on the main thread,
// as do the script calls that change it.
#include <cstdint>
#include <vector>

#include "core/jobs/job_node.h"
#include "engine/atomics.h"
#include "engine/math.h"
#include "engine/weak_ref.h"
#include "engine/script/values/script_object.h"

namespace engine {

class ClusterProxyComponent;
class CompositeObject;
class TransformAttachment;

// The native part of a spawner object: makes a proxy object (one that
// carries a cluster proxy component). The job owns what it returns, until
// it goes itself (a Clear keeps the objects alive).
class ProxySpawner {
 public:
  using CountedRoot = ProxySpawner;
  virtual ~ProxySpawner() = default;
  virtual CompositeObject* SpawnProxy() = 0;
  void AddRef() { AtomicIncrement(&refCount); }
  static void Release(ProxySpawner* spawner) {
    if (spawner != nullptr && AtomicDecrement(&spawner->refCount) < 1) delete spawner;
  }
  int32_t refCount = 1;
};

// Where listener 0 is; the audio side installs it (the origin without one).
void SetProxyListenerSource(bool (*source)(Float3* position));

inline constexpr float ProxyEpsilon = 1e-6f;
inline constexpr float ProxyDefaultSpeed = 5.0f;
inline constexpr float ProxyNormalizeThreshold = 1e-8f;

class ProxyClusterJob : public JobNode {
 public:
  using CountedRoot = ProxyClusterJob;

  struct Member {
    TransformAttachment* attachment = nullptr;  // counted
    void* target = nullptr;                     // the holder, for removals
    Float3 position{};                          // read once per run
  };
  struct Pending {
    Member member;
    bool assigned = false;
  };
  struct Cluster {
    std::vector<Member> members;
    Float3 centre{};
    float distanceSq = 0.0f;
    int32_t proxyIndex = -1;
  };
  struct Proxy {
    ClusterProxyComponent* component = nullptr;
    CompositeObject* object = nullptr;  // owned while listed
  };

  ProxyClusterJob();
  ~ProxyClusterJob() override;

  void AddRef() { AtomicIncrement(&referenceCount); }
  static void Release(ProxyClusterJob* job) {
    if (job != nullptr && AtomicDecrement(&job->referenceCount) < 1) delete job;
  }

  // Script methods Add, Remove and Clear.
  void AddMember(const ScriptRef& object);
  void RemoveMember(const ScriptRef& object);
  void Clear();

  void Prepare() override;
  void Run() override;
  void Update(float dt);
  void ReleaseClusterProxy(int32_t clusterIndex);

  int32_t referenceCount = 1;
  ScriptRef spawner;
  ScriptRef speedCurve;
  float nearSpeed = 0.0f;
  float nearDistance = 0.0f;
  int32_t maxClusters = 0;
  float clusterRadius = 0.0f;
  int32_t maxMembers = 0;
  std::vector<Pending> pending;
  std::vector<Cluster> clusters;
  std::vector<Proxy> proxies;
  std::vector<WeakRef> removals;
  float clusterRadiusSq = 0.0f;
  float nearDistanceSq = 0.0f;

 private:
  void Prune();
  // Every member's position, read once for the run (nothing moves them
  // while it lasts).
  void ReadPositions();
  void Assign();
  void Centres();
  bool Split();
  bool Merge();
  void Proxies();
  void Move(float dt);
  bool Removed(const Member& member) const;
  void DestroyCluster(int32_t index);
  static void ReleaseMember(Member& member);
  // Proxy objects a Clear took off the list, alive until the job goes.
  std::vector<CompositeObject*> cleared_;

  bool spawnFailureLogged_ = false;
};

}  // namespace engine
