#pragma once
// The program's one channel hub: made over a network session with its
// session link and its per-frame job node, kept behind a global pointer
// until it is destroyed. The job runs the hub on the main-thread queue after
// the frame's update node; the timeline task runs after the job.
#include "core/jobs/job_node.h"
#include "world/timeline/bit_channel.h"
#include "world/timeline/session_channel_link.h"

namespace engine {

class ConnectionManager;

class BitChannelHubJob : public JobNode {
 public:
  explicit BitChannelHubJob(BitChannelHub* hub);
  // The hub's frame step at the running game time.
  void Run() override;
  // The job waits for the frame's update node.
  void Prepare() override;

 private:
  BitChannelHub* hub_;
};

// Makes the hub, binds it to the session with the role flag and puts its
// link into the session's default handler set when the session accepts
// incoming connections (a Connect call takes the link from
// GetBitChannelHubLink). A hub that exists is destroyed first. Null when
// memory runs out or the session's id table has no room for the hub.
BitChannelHub* CreateBitChannelHub(ConnectionManager* session, bool roleFlag);
// Takes the link out of the session's default set and of every slot that
// holds it, then destroys the hub
// (its sources are told) and its job; nothing when there is none.
void DestroyBitChannelHub();
// The session ends before the hub: the hub forgets its channels, peers and
// the session, and its destruction no longer reaches the session.
void CloseBitChannelHubSession();
BitChannelHub* GetBitChannelHub();
SessionChannelLink* GetBitChannelHubLink();
BitChannelHubJob* GetBitChannelHubJob();

}  // namespace engine
