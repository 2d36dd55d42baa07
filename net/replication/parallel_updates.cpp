// A host's clients' updates written at once on a pool's workers. Apart
// from the update writer so that what links the writer alone (the fuzz
// targets of the update readers) needs no job system.
#include <algorithm>
#include <bit>
#include <vector>

#include "engine/jobs/core_job.h"
#include "net/replication/entity_replicator.h"

namespace engine {

namespace {

// A share of the clients' updates as a job node: writes first, first +
// step, ... below end.
struct ClientWriteJob : CoreJobNode {
  EntityReplicator* replicator = nullptr;
  EntityReplicator::ClientUpdateWrite* writes = nullptr;
  int32_t first = 0;
  int32_t step = 1;
  int32_t end = 0;
  void Run() override {
    for (int32_t i = first; i < end; i += step) {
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
  // One share per worker and one for the calling thread, which would
  // otherwise only wait.
  const int32_t shares = std::min(count, pool->GetWorkerCount() + 1);
  std::vector<ClientWriteJob> jobs(static_cast<size_t>(shares));
  std::vector<CoreJobNode*> nodes;
  nodes.reserve(jobs.size());
  for (int32_t j = 0; j < shares; ++j) {
    ClientWriteJob& job = jobs[static_cast<size_t>(j)];
    job.replicator = this;
    job.writes = writes;
    job.first = j;
    job.step = shares;
    job.end = count;
    if (j + 1 < shares) nodes.push_back(&job);
  }
  pool->SubmitAll(nodes.data(), static_cast<int32_t>(nodes.size()));
  jobs.back().Run();
  for (CoreJobNode* node : nodes) pool->WaitForNode(node);
  writingAtOnce_ = false;
  return true;
}

}  // namespace engine
