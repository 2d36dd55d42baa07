/*
 * Runs a moving entity through the transform write and read path in one process and measures what
 * comes out. Each frame sets a new pose and, for each peer, writes one message into a shared
 * buffer, reads it back at once, compares the two histories and then moves that peer's
 * acknowledgement on. The first peer's messages are decoded a second time into an interpolating
 * receiver that plays them 100 ms late. The peers' contexts carry the acknowledgement from one
 * frame to the next.
 */
#include "net/replication/transform_check.h"

#include <cmath>
#include <cstring>

#include "core/entity/entity.h"
#include "net/replication/interpolating_receiver.h"
#include "net/replication/local_snapshot_context.h"
#include "net/replication/transform_receiver.h"
#include "net/replication/transform_replicator.h"

namespace engine {

TransformCheckResult RunTransformReplicationCheck(int32_t frames) {
  TransformCheckResult result;
  Entity* entity = Entity::Create("replication check");
  if (entity == nullptr) return result;
  constexpr int32_t kPeers = 2;
  TransformReplicationSettings senderSettings;
  TransformReplicationSettings peerSettings[kPeers];
  TransformReplicator replicator;
  replicator.SetEntity(entity);
  replicator.settings.native = &senderSettings;
  TransformReceiver receivers[kPeers];
  LocalSnapshotContext contexts[kPeers];
  for (int32_t p = 0; p < kPeers; ++p) {
    contexts[p].peer = static_cast<uint32_t>((p + 1) << 5 | p);
    replicator.AddPeer(PeerAddress{1, contexts[p].peer});
    receivers[p].settings.native = &peerSettings[p];
  }
  Entity* played = Entity::Create("replication playback");
  InterpolatingTransformReceiver playback;
  TransformReplicationSettings playbackSettings;
  playback.settings.native = &playbackSettings;
  playback.SetEntity(played);
  playback.timeline.Configure(1, 64);
  constexpr uint32_t kPlaybackDelayMs = 100;
  // Zeroed: the bit writer merges each field into the bytes already there,
  // so a never-written buffer would give the reader indeterminate bits.
  uint8_t buffer[256] = {};
  int64_t bits = 0;
  result.peers = kPeers;
  // Starts true and can only fall to false, so a run without messages also reports agreement: read
  // it together with the message count.
  result.historiesAgree = true;
  for (int32_t frame = 0; frame < frames; ++frame) {
    const float t = 0.1f * static_cast<float>(frame);
    Matrix4 pose = Matrix4::FromQuaternionTranslation(Quaternion::FromEulerAngles({0, 12.0f * t, 0}),
                                                      {10.0f * std::cos(t), 1.0f, 10.0f * std::sin(t)});
    entity->SetWorldMatrix(pose);
    for (int32_t p = 0; p < kPeers; ++p) {
      LocalSnapshotContext& c = contexts[p];
      c.sequence = frame;
      c.time = static_cast<uint32_t>(frame) * 33u;
      // The second peer loses every third acknowledgement.
      BitWriter writer;
      writer.Init(1);
      BitBufferView view{buffer, sizeof(buffer)};
      writer.AttachBuffer(&view, 0, 0);
      writer.context = &c;
      if (!replicator.WriteForPeer(writer)) continue;
      BitReader reader;
      reader.Init(writer.modeByte);
      ConstBitBufferView readView{buffer, sizeof(buffer)};
      reader.AttachBuffer(&readView, 0, writer.cursorBit);
      reader.context = &c;
      if (!receivers[p].ReadMessage(reader)) continue;
      if (p == 0) {
        BitReader again;
        again.Init(writer.modeByte);
        ConstBitBufferView againView{buffer, sizeof(buffer)};
        again.AttachBuffer(&againView, 0, writer.cursorBit);
        again.context = &c;
        // ReadMessage stands before the time test so that the early messages are decoded too. The
        // test keeps the unsigned subtraction from wrapping: frame 3 has time 99 and plays
        // nothing, frame 4 has 132 and plays time 32.
        if (played != nullptr && playback.ReadMessage(again) && c.time >= kPlaybackDelayMs) {
          playback.UpdateTimeline(c.time - kPlaybackDelayMs, 0xffffffffu);
          ++result.playedFrames;
          const float lag = playback.GetLagDistance();
          if (lag > result.largestLag) result.largestLag = lag;
        }
      }
      ++result.messages;
      bits += writer.BitsWritten();
      const int32_t index = frame % 64;
      const TransformSnapshot& sent = replicator.History(replicator.PeerIndex(c.peer)).ring[index];
      const TransformSnapshot& got = receivers[p].receiveHistory[index];
      result.historiesAgree = result.historiesAgree && std::memcmp(&sent, &got, sizeof(sent)) == 0;
      // Measured against the pose given to the entity, not the sent snapshot, so a loss in
      // encoding counts even when the histories agree.
      const float error = Distance(pose.GetTranslation(), got.position);
      if (error > result.largestError) result.largestError = error;
      // Reached only after the message was read. When all messages go through, frame 3 is written
      // to the second peer with acknowledgement 1 and to the first with 2.
      if (p == 0 || frame % 3 != 2) c.ack = index;
    }
  }
  if (result.messages > 0) result.bitsPerMessage = static_cast<float>(bits) / static_cast<float>(result.messages);
  playback.Detach();
  if (played != nullptr) played->Release();
  replicator.Detach();
  entity->Release();
  return result;
}

}  // namespace engine
