/*
 * Ties one peer's four packet parts into a single ordered list and routes the outcome of sent
 * packets back through it.
 */
#include "net/transport/peer_sections.h"

namespace engine {

PeerSections::PeerSections() {
  // The list holds pointers into this object, so it must stay at the address where it was built.
  list.Add(&header, kSectionData | kSectionChecked | kSectionHeader);
  list.Add(primary.get(), kSectionData | kSectionFinalAcks | kSectionChecked);
  list.Add(&unreliable, kSectionData | kSectionEarlyAcks | kSectionFinalAcks);
  list.Add(secondary.get(), kSectionData | kSectionFinalAcks | kSectionChecked);
  secondary->SetStatsSlot(5);
}

void PeerSections::Open(ChannelOwner* owner, const MessageTypeTable* types, const EngineString& name) {
  header.SetPeerIndex(owner ? owner->peerIndex : -1);
  header.Open(name);
  primary->Attach(owner, types);
  secondary->Attach(owner, types);
  unreliable.Attach(owner);
}

void PeerSections::ProcessAcknowledgements() {
  header.ReleaseSettled();
  // Runs until kAckNone, so one call drains the waiting events.
  for (AckEvent ev = header.NextAckEvent(); ev.kind != kAckNone; ev = header.NextAckEvent())
    list.DispatchAckEvent(ev);
}

}  // namespace engine
