#include "media/video/video_frame_source.h"

#include "media/video/video_player.h"

namespace engine {

namespace {

// A render texture as an upload target (mip 0 of its CPU memory).
class MappedPlane : public VideoPlaneTexture {
 public:
  explicit MappedPlane(Texture* texture) : texture_(texture) {}
  int32_t Width() const override { return texture_ != nullptr ? texture_->Width() : 0; }
  int32_t Height() const override { return texture_ != nullptr ? texture_->Height() : 0; }
  uint8_t* Lock(void*, int32_t* rowPitch) override {
    *rowPitch = 0;
    return texture_ != nullptr ? static_cast<uint8_t*>(texture_->Map(0, rowPitch)) : nullptr;
  }
  void Unlock(void*) override {
    if (texture_ != nullptr && texture_->IsMapped()) texture_->Unmap();
  }

 private:
  Texture* texture_;
};

}  // namespace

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

void PlayerFrameSource::DecodeFrame(platform::CommandContext* context, uint32_t, Texture* const planes[4],
                                    const float*) {
  if (player_ == nullptr) return;
  MappedPlane mapped[4] = {MappedPlane(planes[0]), MappedPlane(planes[1]), MappedPlane(planes[2]),
                           MappedPlane(planes[3])};
  VideoPlaneTexture* wrapped[4] = {&mapped[0], &mapped[1], &mapped[2], &mapped[3]};
  player_->UploadFrame(context, InternedString(), wrapped, nullptr);
}

}  // namespace engine
