#include <gtest/gtest.h>

#include "core/entity/entity.h"
#include "core/jobs/frame_pacing.h"
#include "net/replication/local_snapshot_context.h"
#include "net/replication/transform_receiver.h"
#include "net/replication/transform_replicator.h"
#include "tests/net/replication_test_support.h"

namespace engine {
namespace {

// The entity's own transform update drives the registered receiver: the
// first message places the entity, later ones are smoothed in, and a jump
// beyond the snap distance reaches the entity's update as a teleport.
TEST(SmoothingReceiverEntityTest, TheEntitysTransformUpdateRunsTheSmoothers) {
  const float previousDelta = FrameDeltaTime;
  FrameDeltaTime = 1.0f / 60.0f;
  Entity* sender = Entity::Create("sender");
  Entity* remote = Entity::Create("remote");
  TransformReplicationSettings senderSettings, receiverSettings;
  TransformReplicator replicator;
  replicator.SetEntity(sender);
  replicator.settings.native = &senderSettings;
  SmoothingTransformReceiver receiver;
  receiver.SetEntity(remote);
  receiver.Register();
  receiver.settings.native = &receiverSettings;
  receiver.snapDistance = 3;
  receiver.snapHorizontalDistance = 100;
  SmoothingCurve curve{0, 10, 30, 30, 0, 0};  // half the error per frame at 60 Hz
  receiver.positionCurve.native = &curve;
  receiver.CreateSmoothers();
  LocalSnapshotContext context;
  context.peer = 33;
  replicator.AddPeer(PeerAddress{1, 33});

  auto send = [&](const Float3& position, int32_t sequence) {
    sender->SetWorldMatrix(Matrix4::Translation(position));
    context.sequence = sequence;
    testing_support::BitPipe pipe(1);
    pipe.writer.context = &context;
    ASSERT_TRUE(replicator.WriteForPeer(pipe.writer));
    ASSERT_TRUE(receiver.ReadMessage(pipe.Read()));
    context.ack = sequence % 64;
  };
  send({1, 0, 0}, 0);
  EXPECT_NEAR(remote->WorldMatrix().GetTranslation().x, 1, 0.01f);  // the first message places it
  send({2, 0, 0}, 1);
  remote->UpdateTransform();
  EXPECT_NEAR(remote->WorldMatrix().GetTranslation().x, 1.5f, 0.01f);
  remote->UpdateTransform();
  EXPECT_NEAR(remote->WorldMatrix().GetTranslation().x, 1.75f, 0.01f);
  send({9, 0, 0}, 2);
  remote->UpdateTransform();
  EXPECT_NEAR(remote->WorldMatrix().GetTranslation().x, 9, 0.01f);

  receiver.Detach();
  replicator.Detach();
  remote->Release();
  sender->Release();
  FrameDeltaTime = previousDelta;
}

}  // namespace
}  // namespace engine
