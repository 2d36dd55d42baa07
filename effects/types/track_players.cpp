#include "effects/types/track_players.h"

#include <cmath>

#include "platform/scriptvm/vm_handle.h"

namespace engine {

namespace {

void DeletePlayer(void* player) { delete static_cast<CatalogueRefPtrHolder*>(player); }

float SampleComponent(const TrackDescriptor* track, int component, float time) {
  if (track == nullptr) return 0.0f;
  const FloatCurveRef& curve = track->curves[component];
  if (curve) return curve->Evaluate(time);
  const float* constant = &track->constant.x;
  return constant[component];
}

}  // namespace

void TrackPlayback::Advance(float seconds) {
  const float step = seconds * playRate;
  if (!std::isfinite(step)) return;
  position += step;
  if (position >= 1.0f || position < 0.0f) position -= std::floor(position);
}

float ParameterTrackPlayer::Sample(float time) const {
  return SampleComponent(dynamic_cast<const TrackDescriptor*>(descriptor.Get()), 0, time);
}

Vector4 Float4TrackPlayer::Sample(float time) const {
  const TrackDescriptor* track = dynamic_cast<const TrackDescriptor*>(descriptor.Get());
  return Vector4{SampleComponent(track, 0, time), SampleComponent(track, 1, time), SampleComponent(track, 2, time),
                 SampleComponent(track, 3, time)};
}

void TrackHolder::Reset(CatalogueRefPtrHolder* newPlayer) {
  // The held player again: a second entry would delete it when the first
  // one is released below, and leave the holder on a deleted player.
  if (newPlayer != nullptr && newPlayer == player_) return;
  int32_t index = 0;
  if (newPlayer != nullptr) {
    index = GetVmHandleTable()->Acquire(newPlayer, &DeletePlayer);
    if (index < 0) {
      delete newPlayer;
      newPlayer = nullptr;
      index = 0;
    }
  }
  CatalogueRefPtrHolder* oldPlayer = player_;
  const int32_t oldIndex = handleIndex_;
  player_ = newPlayer;
  handleIndex_ = index;
  if (oldPlayer != nullptr) GetVmHandleTable()->Release(oldIndex);
}

void TrackHolder::Release() {
  if (player_ != nullptr) GetVmHandleTable()->Release(handleIndex_);
  player_ = nullptr;
}

TrackHolder& TrackHolder::Assign(const TrackHolder& source) {
  if (source.player_ != nullptr) GetVmHandleTable()->AddCount(source.handleIndex_);
  Release();
  player_ = source.player_;
  handleIndex_ = source.handleIndex_;
  return *this;
}

TrackPlayback* PlaybackOf(TrackHolder& holder) {
  CatalogueRefPtrHolder* player = holder.Player();
  if (auto* scalar = dynamic_cast<ParameterTrackPlayer*>(player)) return scalar;
  if (auto* colour = dynamic_cast<Float4TrackPlayer*>(player)) return colour;
  return nullptr;
}

void MakeTrackPlayer(TypeCatalogue* catalogue, const CatalogueDescriptorRef& track, TrackHolder& holder) {
  if (!track) return;
  TypedInstance* made = CreateInstanceForDescriptor(catalogue, track);
  CatalogueRefPtrHolder* player = dynamic_cast<CatalogueRefPtrHolder*>(made);
  if (made != nullptr && player == nullptr) {
    delete made;  // not a player: the catalogue is not a track catalogue
    return;
  }
  if (player != nullptr) holder.Reset(player);
}

void BindTrack(TypeCatalogue* catalogue, const CatalogueDescriptorRef& descriptor, TrackHolder& holder) {
  if (!descriptor) return;
  CatalogueRefPtrHolder* player = holder.Player();
  const CatalogueMemberDesc* wanted = descriptor->typeMember;
  const CatalogueMemberDesc* held = player != nullptr && player->descriptor ? player->descriptor->typeMember : nullptr;
  if (player != nullptr && held != nullptr && wanted != nullptr && held->name == wanted->name) {
    player->AssignDescriptor(descriptor);
    return;
  }
  TypedInstance* made = CreateInstanceForDescriptor(catalogue, descriptor);
  CatalogueRefPtrHolder* newPlayer = dynamic_cast<CatalogueRefPtrHolder*>(made);
  if (made != nullptr && newPlayer == nullptr) delete made;  // not a player: the catalogue is not a track catalogue
  holder.Reset(newPlayer);
}

}  // namespace engine
