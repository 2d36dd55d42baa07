// A host's clients' updates written at once on a pool's workers. Apart
// from the update writer so that what links the writer alone (the fuzz
// targets of the update readers) needs no job system.
#include <algorithm>
#include <atomic>
#include <bit>
#include <vector>

#include "engine/jobs/core_job.h"
#include "net/replication/entity_replicator.h"

namespace engine {

namespace {

// A taker of the clients' updates as a job node: each taker writes the
// next update nobody took until none is left, so a thread that runs slow
// (a busy processor, cold caches) takes fewer.
struct ClientWriteJob : CoreJobNode {
  EntityReplicator* replicator = nullptr;
  EntityReplicator::ClientUpdateWrite* writes = nullptr;
  std::atomic<int32_t>* next = nullptr;
  int32_t count = 0;
  void Run() override {
    for (int32_t i = next->fetch_add(1, std::memory_order_relaxed); i < count;
         i = next->fetch_add(1, std::memory_order_relaxed)) {
      EntityReplicator::ClientUpdateWrite& w = writes[i];
      w.written = replicator->WriteClientUpdate(w.slot, w.sequence, w.writer);
    }
  }
};

}  // namespace

bool EntityReplicator::WriteClientUpdates(ClientUpdateWrite* writes, int32_t count, ThreadPool* pool) {
  bool atOnce = server_ && pool != nullptr && pool->GetWorkerCount() > 0 && count > 1 && recorderCount_ == 0;
  // What makes one write touch what another reads: a creation (it marks
  // fields of the shared entity), a clock that ran backwards (it drops every
  // connection), a slot written twice, a recorded connection.
  uint32_t seen = 0;
  const uint32_t now = atOnce ? Now() : 0;
  for (int32_t i = 0; i < count && atOnce; ++i) {
    const int32_t slot = writes[i].slot;
    if (slot < 0 || slot >= kMaxClients || (seen >> slot & 1u) != 0 || writes[i].writer == nullptr ||
        !IsClientConnected(slot)) {
      atOnce = false;
      break;
    }
    seen |= 1u << slot;
    const ReplicationClient& client = clients_[static_cast<size_t>(slot)];
    if (client.history.empty() || (client.timed && static_cast<int32_t>(now - client.lastTime) < 0)) atOnce = false;
  }
  for (size_t p = 0; p < entities_.size() && atOnce; ++p) {
    const ReplicatedEntity& record = entities_[p];
    if (record.generation == 0 || record.object == nullptr || (record.flags & ReplicatedEntity::kPendingRemoval) != 0) {
      continue;
    }
    for (uint32_t left = seen; left != 0; left &= left - 1) {
      const int32_t slot = std::countr_zero(left);
      if ((clients_[static_cast<size_t>(slot)].entityFlags[p] & ClientEntityFlags::kCreationAcked) == 0) {
        atOnce = false;
        break;
      }
    }
  }
  if (!atOnce) {
    for (int32_t i = 0; i < count; ++i) {
      writes[i].written = WriteClientUpdate(writes[i].slot, writes[i].sequence, writes[i].writer);
    }
    return false;
  }
  // What the frame's first write does for all of them: the lists rotated
  // and sorted before anyone reads them.
  RotateEventLists(writes[0].slot);
  for (EntityEventList& list : events_) list.Sort();
  writingAtOnce_ = true;
  // A taker per worker and one for the calling thread, which would
  // otherwise only wait.
  const int32_t takers = std::min(count, pool->GetWorkerCount() + 1);
  std::atomic<int32_t> next{0};
  std::vector<ClientWriteJob> jobs(static_cast<size_t>(takers));
  std::vector<CoreJobNode*> nodes;
  nodes.reserve(jobs.size());
  for (int32_t j = 0; j < takers; ++j) {
    ClientWriteJob& job = jobs[static_cast<size_t>(j)];
    job.replicator = this;
    job.writes = writes;
    job.next = &next;
    job.count = count;
    if (j + 1 < takers) nodes.push_back(&job);
  }
  pool->SubmitAll(nodes.data(), static_cast<int32_t>(nodes.size()));
  jobs.back().Run();
  for (CoreJobNode* node : nodes) pool->WaitForNode(node);
  writingAtOnce_ = false;
  return true;
}

}  // namespace engine
