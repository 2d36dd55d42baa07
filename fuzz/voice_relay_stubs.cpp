// The voice fuzz target runs the relay without a session and the chat
// without script classes: the channels' session side and the chat's script
// events are left out, and these do nothing in their place.
#include "audio/voice/voice_relay.h"
#include "audio/voice/voice_script_classes.h"

namespace engine {

VoiceChannel::~VoiceChannel() = default;
void VoiceChannel::AttachSession(ConnectionManager*) {}
void VoiceChannel::AttachReplica(ReplicaCore*) {}
bool VoiceChannel::AddTo(SmallList8*) { return false; }
int32_t VoiceChannel::RegisterConnection(ConnectionHandle) { return -1; }
void VoiceChannel::UnregisterConnection(ConnectionHandle) {}
void VoiceChannel::Clear() {}
uint64_t VoiceChannel::Attach(ConnectionHandle) { return 0; }
void VoiceChannel::Detach(ConnectionHandle, uint64_t) {}

}  // namespace engine

// Without script classes a chat has no script object to raise events on.
namespace engine {

void RaiseVoiceChatTalkerEvent(VoiceChat*, VoiceChatEvent, const TalkerRef&) {}
void RaiseVoiceChatFlagEvent(VoiceChat*, VoiceChatEvent, bool) {}

}  // namespace engine
