/*
 * Groups tracked objects into clusters and lets a limited number of proxy objects follow the
 * cluster centres. Script calls queue additions and removals; Update applies them, reads the
 * positions, regroups the members, hands proxies to the clusters nearest the listener and moves
 * those proxies. Clusters refer to proxies by index, and a proxy given up by one cluster is only
 * flagged, so that another can take it over in the same run before it is really released. Each
 * member entry owns one reference to its attachment, which moves along with the entry between
 * lists.
 */
#include "core/bootstrap/proxy_cluster_job.h"

#include <algorithm>
#include <cmath>

#include "core/bootstrap/cluster_proxy.h"
#include "core/entity/entity_world.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_part.h"
#include "core/objects/script/transform_holder_script.h"
#include "core/objects/transform_holder.h"
#include "engine/log.h"
#include "script/curves/curve.h"
#include "script/jobbindings/native_class.h"

namespace engine {

namespace {

const char* const kEmptyJobName = "";

bool (*g_listenerSource)(Float3*) = nullptr;

// Without a source, or when it reports failure, the origin counts as the listener. A position it
// wrote before failing is not used.
Float3 ListenerPosition() {
  Float3 position{};
  if (g_listenerSource != nullptr && g_listenerSource(&position)) return position;
  return Float3{};
}

// A member whose attachment cannot be evaluated is placed at the origin. Update prunes invalid
// attachments first, so those never get this far.
Float3 Evaluate(const ProxyClusterJob::Member& member) {
  Matrix4 m;
  if (member.attachment != nullptr && member.attachment->Evaluate(&m)) return m.GetTranslation();
  return Float3{};
}

const Float3& PositionOf(const ProxyClusterJob::Member& member) { return member.position; }

}  // namespace

void SetProxyListenerSource(bool (*source)(Float3*)) { g_listenerSource = source; }

ProxyClusterJob::ProxyClusterJob() : JobNode(&kEmptyJobName, 1, false) { SetMainThread(); }

// The job owns the proxy objects in use and also those that Clear set aside. Only the objects are
// deleted; the component pointers are lookups into them.
ProxyClusterJob::~ProxyClusterJob() {
  removals.clear();
  for (Proxy& proxy : proxies) delete proxy.object;
  proxies.clear();
  for (CompositeObject* object : cleared_) delete object;
  cleared_.clear();
  for (Cluster& cluster : clusters) {
    for (Member& member : cluster.members) ReleaseMember(member);
  }
  clusters.clear();
  for (Pending& entry : pending) ReleaseMember(entry.member);
  pending.clear();
  speedCurve.Reset();
  spawner.Reset();
}

// Gives up the entry's one reference and nulls both pointers. It may be called only for an entry
// that is leaving its list, or whose list is about to be cleared.
void ProxyClusterJob::ReleaseMember(Member& member) {
  TransformAttachment::Release(member.attachment);
  member.attachment = nullptr;
  member.target = nullptr;
}

// ---- Script methods -------------------------------------------------------------------

void ProxyClusterJob::AddMember(const ScriptRef& object) {
  // Null or destroyed objects, and those without a transform holder, are ignored without a
  // message.
  if (!object || object->IsDestroyed()) return;
  TransformHolder* holder = ResolveTransformHolderObject(object.Get());
  if (holder == nullptr) return;
  // A removal still waiting for the run is cancelled instead.
  for (size_t i = 0; i < removals.size(); ++i) {
    if (removals[i].Get() == holder) {
      removals[i] = static_cast<WeakRef&&>(removals.back());
      removals.pop_back();
      return;
    }
  }
  Pending entry;
  // The reference that comes with the new attachment belongs to the pending entry until Assign or
  // a release takes care of it.
  entry.member.attachment = NewObjectAttachment(holder->Owner(), std::string_view());
  entry.member.target = holder;
  if (entry.member.attachment == nullptr) return;
  pending.push_back(entry);
}

// Only queues the holder; the next Prune does the work. One queued removal drops every entry that
// has this holder as its target.
void ProxyClusterJob::RemoveMember(const ScriptRef& object) {
  if (!object || object->IsDestroyed()) return;
  TransformHolder* holder = ResolveTransformHolderObject(object.Get());
  if (holder == nullptr) return;
  WeakRef ref;
  ref.Assign(holder);
  removals.push_back(static_cast<WeakRef&&>(ref));
}

// Empties the clusters and the pending list at once, without waiting for a run. The proxies list
// is emptied too, so later clusters get newly spawned proxies.
void ProxyClusterJob::Clear() {
  for (Cluster& cluster : clusters) {
    for (Member& member : cluster.members) ReleaseMember(member);
  }
  clusters.clear();
  for (Pending& entry : pending) ReleaseMember(entry.member);
  pending.clear();
  // The proxy objects stay alive (a script may still hold them): each owner
  // is handed back to activation, and the job keeps the object until it
  // goes itself. No release member is posted.
  for (Proxy& proxy : proxies) {
    CompositeObject* owner = proxy.component != nullptr ? proxy.component->Owner() : nullptr;
    ActivateReadyObject(owner != nullptr ? owner : proxy.object);
    cleared_.push_back(proxy.object);
  }
  proxies.clear();
}

// ---- The run ---------------------------------------------------------------------------

void ProxyClusterJob::Prepare() {
  if (EntityWorldsEndNode != nullptr) CoreJobNode::AddDependency(this, EntityWorldsEndNode);
}

void ProxyClusterJob::Run() { Update(FrameDeltaTime); }

// The order matters. Prune comes first so that no position is read from an object that is gone,
// and Split and Merge both compare against centres, which are therefore computed again whenever
// members have moved. Proxies and Move also run with no clusters left, because a proxy flagged
// while the last cluster was pruned still has to be deactivated.
void ProxyClusterJob::Update(float dt) {
  Prune();
  ReadPositions();
  if (!pending.empty() || !clusters.empty()) {
    // Squared as read: a radius or distance a script changes takes effect
    // at the next run.
    clusterRadiusSq = clusterRadius * clusterRadius;
    nearDistanceSq = nearDistance * nearDistance;
    Assign();
    Centres();
    if (Split()) Centres();
    if (Merge()) Centres();
  }
  Proxies();
  Move(dt);
}

bool ProxyClusterJob::Removed(const Member& member) const {
  // An attachment to an object that is gone is no longer valid.
  if (member.attachment == nullptr || !member.attachment->IsValid()) return true;
  for (const WeakRef& ref : removals) {
    if (ref.Get() == member.target) return true;
  }
  return false;
}

void ProxyClusterJob::DestroyCluster(int32_t index) {
  ReleaseClusterProxy(index);
  for (Member& member : clusters[index].members) ReleaseMember(member);
  clusters.erase(clusters.begin() + index);
}

// Flags the proxy and cuts the cluster's tie to it, no more. The end of Proxies does the actual
// release if no other cluster has taken the proxy by then. An index out of range, such as the -1
// of a cluster without a proxy, is ignored.
void ProxyClusterJob::ReleaseClusterProxy(int32_t clusterIndex) {
  if (clusterIndex < 0 || clusterIndex >= static_cast<int32_t>(clusters.size())) return;
  Cluster& cluster = clusters[clusterIndex];
  if (cluster.proxyIndex < 0 || cluster.proxyIndex >= static_cast<int32_t>(proxies.size())) return;
  proxies[cluster.proxyIndex].component->flags |= ClusterProxyComponent::ReleasedFlag;
  cluster.proxyIndex = -1;
}

// Drops removed members from clusters and pending entries alike. An index advances only when
// nothing was erased at it, since another entry has then taken its place. The removals are cleared
// last because each check reads the whole list.
void ProxyClusterJob::Prune() {
  for (int32_t c = 0; c < static_cast<int32_t>(clusters.size());) {
    std::vector<Member>& members = clusters[c].members;
    for (size_t m = 0; m < members.size();) {
      if (Removed(members[m])) {
        ReleaseMember(members[m]);
        members.erase(members.begin() + static_cast<ptrdiff_t>(m));
      } else {
        ++m;
      }
    }
    if (members.empty()) {
      DestroyCluster(c);
    } else {
      ++c;
    }
  }
  for (size_t i = 0; i < pending.size();) {
    if (Removed(pending[i].member)) {
      ReleaseMember(pending[i].member);
      pending[i] = pending.back();
      pending.pop_back();
    } else {
      ++i;
    }
  }
  removals.clear();
}

void ProxyClusterJob::ReadPositions() {
  for (Cluster& cluster : clusters) {
    for (Member& member : cluster.members) member.position = Evaluate(member);
  }
  for (Pending& entry : pending) entry.member.position = Evaluate(entry.member);
}

// Each entry not yet taken starts a cluster and collects the others within the radius of itself,
// not of a centre. With radius 3, positions 0, 0.5, 1 and 1.5 end up together, as 2.25 is below 9,
// and one at 10 starts a cluster of its own.
void ProxyClusterJob::Assign() {
  for (size_t i = 0; i < pending.size(); ++i) {
    if (pending[i].assigned) continue;
    pending[i].assigned = true;
    Cluster cluster;
    // The copy in the cluster needs its own reference, because the loop at the end releases the
    // one held by each pending entry.
    pending[i].member.attachment->AddRef();
    cluster.members.push_back(pending[i].member);
    const Float3 p = PositionOf(pending[i].member);
    for (size_t j = 0; j < pending.size(); ++j) {
      if (j == i || pending[j].assigned) continue;
      if (LengthSquared(PositionOf(pending[j].member) - p) < clusterRadiusSq) {
        pending[j].assigned = true;
        pending[j].member.attachment->AddRef();
        cluster.members.push_back(pending[j].member);
      }
    }
    clusters.push_back(static_cast<Cluster&&>(cluster));
  }
  for (Pending& entry : pending) ReleaseMember(entry.member);
  pending.clear();
}

void ProxyClusterJob::Centres() {
  for (Cluster& cluster : clusters) {
    Float3 sum{};
    for (const Member& member : cluster.members) sum += PositionOf(member);
    // An empty cluster keeps the zero sum, which avoids a division by zero.
    cluster.centre = cluster.members.empty() ? sum : sum * (1.0f / static_cast<float>(cluster.members.size()));
  }
}

// Members beyond the radius from the centre become clusters of one. This happens because Assign
// measures from the first member: with radius 3, members at 0, -2.9 and four at 2.9 have their
// centre at 1.45, so the one at -2.9 is 4.35 away and leaves. A distance of exactly the radius
// stays in, though Assign and Merge would not take it.
bool ProxyClusterJob::Split() {
  bool changed = false;
  std::vector<Cluster> made;
  for (int32_t i = 0; i < static_cast<int32_t>(clusters.size());) {
    Cluster& cluster = clusters[i];
    for (size_t j = 0; j < cluster.members.size();) {
      const Float3 p = PositionOf(cluster.members[j]);
      if (LengthSquared(p - cluster.centre) > clusterRadiusSq) {
        Cluster alone;
        // The entry moves with its reference: it leaves the old list below, so the attachment
        // needs no AddRef.
        alone.members.push_back(cluster.members[j]);
        alone.centre = p;
        made.push_back(static_cast<Cluster&&>(alone));
        cluster.members[j] = cluster.members.back();
        cluster.members.pop_back();
        changed = true;
      } else {
        ++j;
      }
    }
    // Two members 7 apart are each 3.5 from their centre, so a radius of 3 expels both. The
    // emptied cluster's proxy is flagged before its slot is overwritten, or the index would be
    // lost.
    if (cluster.members.empty()) {
      ReleaseClusterProxy(i);
      clusters[i] = static_cast<Cluster&&>(clusters.back());
      clusters.pop_back();
    } else {
      ++i;
    }
  }
  // Added only after the scan, because growing the list earlier could move the cluster being
  // worked on.
  for (Cluster& cluster : made) clusters.push_back(static_cast<Cluster&&>(cluster));
  return changed;
}

// Sorts the clusters by distance to the listener, then lets the nearest ones absorb members of
// those behind them. Returns true when members moved, since the centres used here are not updated
// along the way. Even when nothing merges the sorting counts: Proxies serves the clusters from the
// front.
bool ProxyClusterJob::Merge() {
  const Float3 listener = ListenerPosition();
  for (Cluster& cluster : clusters) cluster.distanceSq = LengthSquared(cluster.centre - listener);
  if (clusters.size() >= 2) {
    std::sort(clusters.begin(), clusters.end(),
              [](const Cluster& a, const Cluster& b) { return a.distanceSq < b.distanceSq; });
  }
  bool changed = false;
  // With 3 clusters and maxClusters 2 the bound is 2, so the first two clusters may absorb. With
  // fewer than two clusters the loop does not run.
  for (int32_t n = 1; n <= std::min(maxClusters, static_cast<int32_t>(clusters.size()) - 1); ++n) {
    Cluster* q = &clusters[n - 1];
    if (static_cast<int32_t>(q->members.size()) >= maxMembers) continue;
    for (int32_t s = n; s < static_cast<int32_t>(clusters.size());) {
      q = &clusters[n - 1];
      Cluster& other = clusters[s];
      // Two clusters that both have a proxy stay apart, so neither proxy is given up by a merge.
      if (q->proxyIndex >= 0 && other.proxyIndex >= 0) {
        ++s;
        continue;
      }
      for (size_t m = 0; m < other.members.size();) {
        if (LengthSquared(PositionOf(other.members[m]) - q->centre) < clusterRadiusSq) {
          q->members.push_back(other.members[m]);
          other.members[m] = other.members.back();
          other.members.pop_back();
          changed = true;
        } else {
          ++m;
        }
      }
      if (other.members.empty()) {
        ReleaseClusterProxy(s);
        // An erase instead of a swap with the last keeps the distance order.
        clusters.erase(clusters.begin() + s);
      } else {
        ++s;
      }
    }
  }
  return changed;
}

// Spawns missing proxies, frees those of clusters beyond the limit, ties free proxies to the
// nearest clusters and finally releases what nobody took. With 3 clusters and maxClusters 2, two
// clusters are served and the third loses any proxy it had. The freeing comes before the tying so
// that such a proxy can change hands in the same run.
void ProxyClusterJob::Proxies() {
  const int32_t limit = std::max(0, maxClusters);
  const int32_t wanted = std::min(static_cast<int32_t>(clusters.size()), limit);
  while (static_cast<int32_t>(proxies.size()) < wanted) {
    ProxySpawner* maker = CountedNativeOf<ProxySpawner>(spawner.Get());
    CompositeObject* object = maker != nullptr ? maker->SpawnProxy() : nullptr;
    ClusterProxyComponent* component = FindClusterProxy(object);
    if (component == nullptr) {
      // No spawner, or it made something that cannot be a proxy: no more
      // proxies this run.
      delete object;
      // Spawning is tried again in later runs, but the failure is logged only once per job.
      if (!spawnFailureLogged_) {
        LogDirect(0, 4, "proxies", "ProxyClusterJob::Proxies",
                  maker == nullptr ? "no spawner is set: the clusters get no proxies"
                                   : "the spawner made an object without a cluster proxy component");
        spawnFailureLogged_ = true;
      }
      break;
    }
    proxies.push_back({component, object});
  }
  for (int32_t i = limit; i < static_cast<int32_t>(clusters.size()); ++i) ReleaseClusterProxy(i);
  for (int32_t i = 0; i < wanted; ++i) {
    Cluster& cluster = clusters[i];
    if (cluster.proxyIndex < 0) {
      for (int32_t k = 0; k < static_cast<int32_t>(proxies.size()); ++k) {
        ClusterProxyComponent* proxy = proxies[k].component;
        // A flagged proxy is still active, so taking it over posts neither a release nor an
        // activation; it simply heads for its new cluster.
        if ((proxy->flags & ClusterProxyComponent::ReleasedFlag) != 0) {
          proxy->flags &= ~ClusterProxyComponent::ReleasedFlag;
          cluster.proxyIndex = k;
          break;
        }
        if ((proxy->flags & ClusterProxyComponent::ActiveFlag) == 0) {
          proxy->flags |= ClusterProxyComponent::ActiveFlag;
          proxy->PostActivated();
          cluster.proxyIndex = k;
          break;
        }
      }
    }
    // Set in every run, so that Move follows a centre that moves.
    if (cluster.proxyIndex >= 0) proxies[cluster.proxyIndex].component->target = cluster.centre;
  }
  for (Proxy& entry : proxies) {
    ClusterProxyComponent* proxy = entry.component;
    if ((proxy->flags & ClusterProxyComponent::ReleasedFlag) == 0) continue;
    // PositionedFlag stays set, so when this proxy is activated again it travels from its old
    // place instead of jumping to the new target.
    proxy->flags &= ~(ClusterProxyComponent::ActiveFlag | ClusterProxyComponent::ReleasedFlag);
    proxy->PostReleased();
  }
}

void ProxyClusterJob::Move(float dt) {
  const Curve* curve = speedCurve && !speedCurve->IsDestroyed() ? GetScriptCurve(speedCurve) : nullptr;
  for (Proxy& entry : proxies) {
    ClusterProxyComponent* proxy = entry.component;
    if ((proxy->flags & ClusterProxyComponent::ActiveFlag) == 0) continue;
    if ((proxy->flags & ClusterProxyComponent::PositionedFlag) == 0) {
      // The first placement jumps straight to the target; from then on the proxy travels.
      proxy->position = proxy->target;
    } else {
      const Float3 d = proxy->target - proxy->position;
      const float l = LengthSquared(d);
      // l is the squared distance. At or below the small limit the proxy counts as arrived and
      // stays put.
      if (l > ProxyEpsilon) {
        float speed = ProxyDefaultSpeed;
        // Close to the target nearSpeed wins, unless it is practically zero; otherwise the curve
        // decides, if there is one, and failing that the default speed. The limits are compared
        // squared, while the curve gets the true distance, so l = 4 is looked up at 2.
        if (l < nearDistanceSq && nearSpeed > ProxyEpsilon) {
          speed = nearSpeed;
        } else if (curve != nullptr) {
          speed = curve->Evaluate(std::sqrt(l));
        }
        // Below the threshold the length is too small to divide by, so a fixed upward direction
        // stands in.
        const Float3 direction = l >= ProxyNormalizeThreshold ? d * (1.0f / std::sqrt(l)) : Float3{0.0f, 1.0f, 0.0f};
        // A speed a script made huge (or a long step) must not carry the
        // proxy, and its entity, past the float range: it lands on its
        // target instead.
        const Float3 next = proxy->position + direction * speed * dt;
        proxy->position = IsFinite(next) ? next : proxy->target;
      }
    }
    proxy->flags |= ClusterProxyComponent::PositionedFlag;
  }
}

}  // namespace engine
