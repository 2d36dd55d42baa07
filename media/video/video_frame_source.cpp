/*
 * Answers the frame renderer's questions about the player's first video and passes on its stop and
 * upload calls; with no player or no video it counts as finished, not as stopped.
 */
#include "media/video/video_frame_source.h"

#include "media/video/video_player.h"

namespace engine {

bool PlayerFrameSource::Finished() const {
  if (player_ == nullptr || player_->EntryCount() == 0) return true;
  const VideoEntry* e = player_->FindEntry(player_->FirstId());
  return e == nullptr || e->ended;
}

bool PlayerFrameSource::Stopped() const {
  if (player_ == nullptr || player_->EntryCount() == 0) return false;
  const VideoEntry* e = player_->FindEntry(player_->FirstId());
  return e != nullptr && e->state == VideoStopped;
}

void PlayerFrameSource::Stop() {
  if (player_ != nullptr && player_->EntryCount() > 0) player_->Stop(player_->FirstId());
}

void PlayerFrameSource::DecodeFrame(platform::CommandContext* context, uint32_t, VideoPlane* const planes[4],
                                    const float*) {
  if (player_ == nullptr) return;
  VideoPlaneTexture* targets[4] = {planes[0], planes[1], planes[2], planes[3]};
  // An unset id means the first video to UploadFrame; the scale output is not asked for.
  player_->UploadFrame(context, InternedString(), targets, nullptr);
}

}  // namespace engine
