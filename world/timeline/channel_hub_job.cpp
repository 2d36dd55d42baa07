#include "world/timeline/channel_hub_job.h"

#include <new>

#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_pacing.h"
#include "engine/memory.h"
#include "net/session/connection_manager.h"

namespace engine {

namespace {

const char* const kHubJobName = "";

// The hub, its link and its job live and go together.
struct HubRecord {
  BitChannelHub hub;
  SessionChannelLink link;
  BitChannelHubJob job{&hub};
  ConnectionManager* session = nullptr;
};

HubRecord* g_hub = nullptr;

// The session's default set with the link added or taken out; the set is
// written back only while the session accepts incoming connections, as
// writing it is what opens the session to them.
void UpdateDefaults(ConnectionManager* session, SessionChannelLink* link, bool add) {
  if (session == nullptr || !session->AcceptsIncoming()) return;
  const SmallList8& current = session->DefaultHandlers();
  SmallList8 handlers;
  for (int32_t i = 0; i < current.itemCount && i < current.keyCount; ++i)
    if (current.items[i] != link) handlers.FindOrAdd(current.keys[i], current.items[i]);
  if (add) link->AddTo(&handlers);
  session->SetDefaultHandlers(&handlers);
}

// Takes the link out of every slot that holds it, so no message reaches it
// after the hub is gone: attached slots detach it through a handler swap.
void RemoveFromSlots(ConnectionManager* session, SessionChannelLink* link) {
  if (session == nullptr) return;
  for (int32_t index = 0; index < kConnectionSlots; ++index) {
    ConnectionSlot* slot = session->SlotAt(index);
    if (slot == nullptr || slot->handlers.Find(link) < 0) continue;
    SmallList8 rest;
    for (int32_t i = 0; i < slot->handlers.itemCount && i < slot->handlers.keyCount; ++i)
      if (slot->handlers.items[i] != link) rest.FindOrAdd(slot->handlers.keys[i], slot->handlers.items[i]);
    if (slot->state == SlotState::Established && session->FindSlot(session->HandleOfIndex(index)) != nullptr) {
      session->SwapHandlers(session->HandleOfIndex(index), rest);
    } else {
      slot->handlers = rest;
    }
  }
}

}  // namespace

BitChannelHubJob::BitChannelHubJob(BitChannelHub* hub) : JobNode(&kHubJobName, 1, false), hub_(hub) {
  SetMainThread();
}

void BitChannelHubJob::Run() { hub_->Run(TotalTime); }

void BitChannelHubJob::Prepare() {
  if (FrameUpdateNode != nullptr) CoreJobNode::AddDependency(this, FrameUpdateNode);
}

BitChannelHub* CreateBitChannelHub(ConnectionManager* session, bool roleFlag) {
  DestroyBitChannelHub();
  if (session == nullptr) return nullptr;
  void* memory = EngineAlloc(sizeof(HubRecord), alignof(HubRecord));
  if (memory == nullptr) return nullptr;
  HubRecord* record = ::new (memory) HubRecord();
  if (!record->link.Bind(session, &record->hub, roleFlag)) {
    record->~HubRecord();
    EngineFree(record);
    return nullptr;
  }
  record->session = session;
  UpdateDefaults(session, &record->link, true);
  g_hub = record;
  return &record->hub;
}

void DestroyBitChannelHub() {
  HubRecord* record = g_hub;
  if (record == nullptr) return;
  g_hub = nullptr;
  UpdateDefaults(record->session, &record->link, false);
  RemoveFromSlots(record->session, &record->link);
  // A session closed to incoming connections keeps its default set (its
  // own connections still take it, and reopening may keep it): the link
  // leaves it here too, without opening the session, so no connection made
  // later is handed the freed hub.
  if (record->session != nullptr) record->session->RemoveHandler(&record->link);
  record->~HubRecord();
  EngineFree(record);
}

void CloseBitChannelHubSession() {
  if (g_hub == nullptr) return;
  g_hub->link.Close();
  g_hub->session = nullptr;
}

BitChannelHub* GetBitChannelHub() { return g_hub != nullptr ? &g_hub->hub : nullptr; }
SessionChannelLink* GetBitChannelHubLink() { return g_hub != nullptr ? &g_hub->link : nullptr; }
BitChannelHubJob* GetBitChannelHubJob() { return g_hub != nullptr ? &g_hub->job : nullptr; }

}  // namespace engine
