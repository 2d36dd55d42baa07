// The voice fuzz target runs the relay without a session: the channels'
// session side is left out and these do nothing in its place.
#include "audio/voice/voice_relay.h"

namespace engine {

void VoiceChannel::AttachSession(ConnectionManager*) {}
bool VoiceChannel::AddTo(SmallList8*) { return false; }
int32_t VoiceChannel::RegisterConnection(ConnectionHandle) { return -1; }
void VoiceChannel::UnregisterConnection(ConnectionHandle) {}
void VoiceChannel::Clear() {}
uint64_t VoiceChannel::Attach(ConnectionHandle) { return 0; }
void VoiceChannel::Detach(ConnectionHandle, uint64_t) {}

}  // namespace engine
