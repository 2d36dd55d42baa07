// A host's clients' updates written at once on a pool's workers. Apart
// from the update writer so that what links the writer alone (the fuzz
// targets of the update readers) needs no job system.
#include <bit>

#include "engine/jobs/core_job.h"
#include "engine/jobs/parallel_ranges.h"
#include "net/replication/entity_replicator.h"

namespace engine {

bool EntityReplicator::WritableAtOnce(const int32_t* slots, int32_t count, uint32_t* mask, bool* notifying) {
  // What makes one write touch what another reads: a creation (it marks
  // fields of the shared entity), a clock that ran backwards (it drops every
  // connection), a slot written twice, a recorded connection.
  if (!server_ || count < 2 || recorderCount_ != 0) return false;
  uint32_t seen = 0;
  const uint32_t now = Now();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t slot = slots[i];
    if (slot < 0 || slot >= kMaxClients || (seen >> slot & 1u) != 0 || !IsClientConnected(slot)) return false;
    seen |= 1u << slot;
    const ReplicationClient& client = clients_[static_cast<size_t>(slot)];
    if (client.history.empty() || (client.timed && static_cast<int32_t>(now - client.lastTime) < 0)) return false;
  }
  for (size_t p = 0; p < entities_.size(); ++p) {
    const ReplicatedEntity& record = entities_[p];
    if (record.generation == 0 || record.object == nullptr || (record.flags & ReplicatedEntity::kPendingRemoval) != 0) {
      continue;
    }
    for (uint32_t left = seen; left != 0; left &= left - 1) {
      const int32_t slot = std::countr_zero(left);
      if ((clients_[static_cast<size_t>(slot)].entityFlags[p] & ClientEntityFlags::kCreationAcked) == 0) return false;
    }
    if (notifying != nullptr) {
      for (int32_t j = 0; j < (record.FieldCount() + 15) / 16; ++j) {
        if ((record.fieldBits[j] & 0xaaaaaaaau) != 0) *notifying = true;
      }
    }
  }
  *mask = seen;
  return true;
}

bool EntityReplicator::WriteClientUpdates(ClientUpdateWrite* writes, int32_t count, ThreadPool* pool) {
  bool atOnce = pool != nullptr && pool->GetWorkerCount() > 0 && count > 1;
  if (atOnce) {
    int32_t slots[kMaxClients];
    for (int32_t i = 0; i < count && atOnce; ++i) {
      atOnce = i < kMaxClients && writes[i].writer != nullptr;
      if (atOnce) slots[i] = writes[i].slot;
    }
    uint32_t mask = 0;
    atOnce = atOnce && WritableAtOnce(slots, count, &mask);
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

// --- Staged packets ---------------------------------------------------------------
//
// Before the transport's send pass each connected client's packets of the
// update are written at once, each into a buffer of the room the payload
// had in that packet of the last passes and under the sequence the packet
// will get. At packet time a staged packet that fits the room the packet
// offers, under the sequence it gets, is copied in; one that does not is
// withdrawn with those after it (they resolve as never sent, so what they
// carried is due again) and the packet is written in place, so nothing is
// lost and nothing goes twice as new.
//
// Delivery reports that come within the frame update (with the packets
// read before the pass) wait for their client's staged write, which
// resolves them first; those of the pass wait for its end, where each
// client resolves its own on the workers as well. While no event is
// pending the staged writes run on the workers during the send pass
// itself: the pass takes each client's packets once its write is done,
// writing it itself when no worker took it yet.

void EntityReplicator::StageWork::operator()(int32_t, int32_t begin, int32_t end) const {
  for (int32_t i = begin; i < end; ++i) self->TryStage(self->stageOrder_[static_cast<size_t>(i)]);
}

void EntityReplicator::StagePayloads(const PayloadStage* stages, int32_t count) {
  stagedMask_ = 0;
  // Held reports that cannot wait for a write at once resolve first.
  const auto resolveAll = [&] {
    for (uint32_t left = holdMask_; left != 0; left &= left - 1) ResolveHeld(std::countr_zero(left));
    holdMask_ = 0;
    lastStagedMask_ = 0;
  };
  if (updatePool_ == nullptr || updatePool_->GetWorkerCount() == 0 || count < 2 || count > kMaxClients ||
      pendingRemovals_ != 0) {
    resolveAll();
    return;
  }
  int32_t slots[kMaxClients];
  int32_t n = 0;
  const uint32_t frame = Frame();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t slot = FindClient(stages[i].handle);
    if (slot < 0 || stages[i].packets <= 0 || stages[i].roomCount <= 0) continue;
    // Only a frame's first packet starts an update: a client written
    // already this frame goes on in place.
    if (clients_[static_cast<size_t>(slot)].frameStamp == frame) continue;
    StagedUpdate& staged = staged_[static_cast<size_t>(slot)];
    staged.tagMode = stages[i].tagMode;
    staged.firstSequence = stages[i].firstSequence;
    staged.packetLimit = stages[i].packets;
    staged.rooms = stages[i].rooms;
    staged.roomCount = stages[i].roomCount;
    staged.count = staged.next = 0;
    slots[n++] = slot;
  }
  uint32_t candidates = 0;
  for (int32_t i = 0; i < n; ++i) candidates |= 1u << slots[i];
  // Reports of a client not written at once or of one whose updates
  // carried events (their records are every client's) resolve here, one
  // client after another.
  for (uint32_t left = holdMask_; left != 0; left &= left - 1) {
    const int32_t slot = std::countr_zero(left);
    bool now = (candidates >> slot & 1u) == 0;
    const ReplicationClient& client = clients_[static_cast<size_t>(slot)];
    for (const auto& report : staged_[static_cast<size_t>(slot)].held) {
      if (now || client.history.empty()) break;
      now = !client.history[static_cast<size_t>(static_cast<uint32_t>(report.first) % kUpdateRing)].events.empty();
    }
    if (now) ResolveHeld(slot);
  }
  // The clients written in place during the pass must not write a creation
  // (it marks fields every write reads): every connected client counts.
  int32_t all[kMaxClients];
  int32_t allCount = 0;
  for (int32_t i = 0; i < n; ++i) all[allCount++] = slots[i];
  for (uint32_t left = connected_ & ~candidates; left != 0 && allCount < kMaxClients; left &= left - 1) {
    all[allCount++] = std::countr_zero(left);
  }
  uint32_t mask = 0;
  bool notifying = false;
  if (n < 2 || !WritableAtOnce(all, allCount, &mask, &notifying)) {
    resolveAll();
    return;
  }
  mask &= candidates;
  uint32_t held = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t slot = slots[i];
    StagedUpdate& staged = staged_[static_cast<size_t>(slot)];
    staged.resolveHeld = false;
    if ((holdMask_ >> slot & 1u) != 0 && !clients_[static_cast<size_t>(slot)].history.empty() && !staged.held.empty()) {
      changes_ += static_cast<uint32_t>(staged.held.size());
      held |= 1u << slot;
    }
  }
  if (clientWriters_ == nullptr) clientWriters_ = std::make_shared<ParallelRanges>();
  clientWriters_->SetPool(updatePool_);
  if (notifying && held != 0) {
    // A serializer hears of its fields before the client's next write, as
    // it would were each written in place: the reports resolve first, the
    // calls follow here, then the writes.
    clientWriters_->For(n, 1, [&](int32_t, int32_t begin, int32_t end) {
      for (int32_t i = begin; i < end; ++i) {
        const int32_t slot = slots[i];
        StagedUpdate& staged = staged_[static_cast<size_t>(slot)];
        staged.notifies.clear();
        if ((held >> slot & 1u) == 0) continue;
        for (const auto& [sequence, delivered] : staged.held) {
          ResolveUpdate(slot, sequence, delivered, false, &staged.notifies);
        }
        staged.held.clear();
      }
    });
    for (int32_t i = 0; i < n; ++i) {
      StagedUpdate& staged = staged_[static_cast<size_t>(slots[i])];
      for (const DeferredNotify& d : staged.notifies) {
        d.serializer->OnFieldDeliveryAt(this, d.handle, d.object, d.field, slots[i], d.delivered, d.time);
      }
      staged.notifies.clear();
    }
    held = 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    StagedUpdate& staged = staged_[static_cast<size_t>(slots[i])];
    staged.resolveHeld = (held >> slots[i] & 1u) != 0;
    staged.claim.store(0, std::memory_order_relaxed);
    stageOrder_[static_cast<size_t>(i)] = slots[i];
  }
  holdMask_ = 0;
  RotateEventLists(slots[0]);
  bool events = false;
  for (EntityEventList& list : events_) {
    list.Sort();
    events = events || !list.records.empty();
  }
  writingAtOnce_ = true;
  stagedMask_ = lastStagedMask_ = mask;
  clientWriters_->Begin(n, 1, stageWork_);
  overlapping_ = true;
  // Event records are every client's: with any pending the writes end
  // before the pass begins.
  if (events) {
    clientWriters_->Finish();
    overlapping_ = false;
    writingAtOnce_ = false;
  }
}

void EntityReplicator::EndSendPass() {
  if (overlapping_) {
    clientWriters_->Finish();
    overlapping_ = false;
    writingAtOnce_ = false;
    changes_ += changesLater_;
    changesLater_ = 0;
  }
  if (stagedMask_ != 0) {
    for (uint32_t left = stagedMask_; left != 0; left &= left - 1) {
      const int32_t slot = std::countr_zero(left);
      WithdrawStaged(slot, staged_[static_cast<size_t>(slot)].next);
    }
    ResolveHeldReports();
  }
  if (releaseRemovalsAfterPass_) ReleaseUnheldRemovals();
}

void EntityReplicator::ResolveHeldReports() {
  int32_t slots[kMaxClients];
  int32_t n = 0;
  int32_t reports = 0;
  // A report whose update carried events touches event records every
  // client shares: those clients resolve theirs one after another.
  bool atOnce = updatePool_ != nullptr && updatePool_->GetWorkerCount() > 0;
  for (uint32_t left = stagedMask_; left != 0; left &= left - 1) {
    const int32_t slot = std::countr_zero(left);
    const StagedUpdate& staged = staged_[static_cast<size_t>(slot)];
    if (staged.reports.empty()) continue;
    slots[n++] = slot;
    reports += static_cast<int32_t>(staged.reports.size());
    const ReplicationClient& client = clients_[static_cast<size_t>(slot)];
    for (const auto& report : staged.reports) {
      const size_t h = static_cast<size_t>(static_cast<uint32_t>(report.first) % kUpdateRing);
      const UpdateHistoryRecord& r = client.history[h];
      if (!r.events.empty()) atOnce = false;
    }
  }
  stagedMask_ = 0;
  if (!atOnce || n < 2) {
    for (int32_t i = 0; i < n; ++i) {
      ResolveHeld(slots[i]);
    }
    return;
  }
  changes_ += static_cast<uint32_t>(reports);
  clientWriters_->SetPool(updatePool_);
  clientWriters_->For(n, 1, [&](int32_t, int32_t begin, int32_t end) {
    for (int32_t i = begin; i < end; ++i) {
      StagedUpdate& staged = staged_[static_cast<size_t>(slots[i])];
      staged.notifies.clear();
      for (const auto& [sequence, delivered] : staged.reports) {
        ResolveUpdate(slots[i], sequence, delivered, false, &staged.notifies);
      }
    }
  });
  // The serializers hear of their fields on this thread, client by client.
  for (int32_t i = 0; i < n; ++i) {
    StagedUpdate& staged = staged_[static_cast<size_t>(slots[i])];
    for (const DeferredNotify& d : staged.notifies) {
      d.serializer->OnFieldDeliveryAt(this, d.handle, d.object, d.field, slots[i], d.delivered, d.time);
    }
    staged.notifies.clear();
    staged.reports.clear();
  }
}

}  // namespace engine
