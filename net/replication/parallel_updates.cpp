// A host's clients' updates written at once on a pool's workers. Apart
// from the update writer so that what links the writer alone (the fuzz
// targets of the update readers) needs no job system.
#include <bit>

#include "engine/jobs/core_job.h"
#include "engine/jobs/parallel_ranges.h"
#include "net/replication/entity_replicator.h"

namespace engine {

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
  // Each range is one client's update, taken by whichever thread comes
  // next, so a thread that runs slow (a busy processor, cold caches) takes
  // fewer.
  if (clientWriters_ == nullptr) clientWriters_ = std::make_shared<ParallelRanges>();
  clientWriters_->SetPool(pool);
  clientWriters_->For(count, 1, [&](int32_t, int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) writes[i].written = WriteClientUpdate(writes[i].slot, writes[i].sequence, writes[i].writer);
  });
  writingAtOnce_ = false;
  return true;
}

}  // namespace engine
