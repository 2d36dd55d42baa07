#pragma once
// The video player as the frame renderer sees it: full-screen video plays
// the player's first video, decoded into the renderer's
// CPU planes.
#include "render/frame/renderer.h"

namespace engine {

class VideoPlayer;

class PlayerFrameSource : public VideoFrameSource {
 public:
  explicit PlayerFrameSource(VideoPlayer* player) : player_(player) {}
  // No video, or the first one has ended.
  bool Finished() const override;
  bool Stopped() const override;  // the first video is stopped
  void Stop() override;           // queues Stop for the first video
  void DecodeFrame(platform::CommandContext* context, uint32_t sampler, VideoPlane* const planes[4],
                   const float scale[2]) override;

 private:
  VideoPlayer* player_;
};

}  // namespace engine
