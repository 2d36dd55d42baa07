#pragma once
// The voice module's three script classes: VoiceChat (a counted VoiceChat
// per object, linked back to its object so that its four script-implemented
// members can be raised), VoiceRelay and VoiceLink (each object holds its
// relay or link by value). Talker references are objects of the session's
// peer-address class; sessions are objects of the session's replica
// classes.
#include <cstdint>

#include "audio/voice/voice_packet.h"
#include "engine/script/values/script_object.h"

namespace engine {

class ScriptClass;
class ScriptEnvironment;
class VoiceChat;
class VoiceLink;
class VoiceRelay;
struct ScriptBindingTable;

inline constexpr uint32_t VoiceChatClassHash = 0xc46ebe7cu;
inline constexpr uint32_t VoiceRelayClassHash = 0x49b4e504u;
inline constexpr uint32_t VoiceLinkClassHash = 0xa3c5f7d6u;

// The VoiceChat members scripts implement, by their table entries.
enum class VoiceChatEvent : int32_t { TalkerStarted = 10, TalkerStopped = 11, TalkingChanged = 12, DeviceFlag = 13 };

ScriptBindingTable* GetVoiceChatTable();
ScriptBindingTable* GetVoiceRelayTable();
ScriptBindingTable* GetVoiceLinkTable();

// The class handlers, in the module's order (relay, link, chat), and their
// removal with the class references.
void RegisterVoiceClasses(ScriptEnvironment* environment);
void UnregisterVoiceClasses(ScriptEnvironment* environment);
// The handler's steps on a class of the given hash (tests run them on a
// class of their own); false for another hash.
bool BindVoiceClass(uint32_t classHash, ScriptClass* scriptClass);

// The natives behind script objects of the classes (null for a null,
// destroyed or unconstructed object, or one of another class).
VoiceChat* VoiceChatOf(ScriptObject* object);
VoiceRelay* VoiceRelayOf(ScriptObject* object);
VoiceLink* VoiceLinkOf(ScriptObject* object);

// Queue the chat's script-implemented members on the event queue of its
// object's VM. Dropped when the chat has no live object or the script did
// not implement the member. The talker is boxed into a new talker reference
// object when the event runs.
void RaiseVoiceChatTalkerEvent(VoiceChat* chat, VoiceChatEvent event, const TalkerRef& talker);
void RaiseVoiceChatFlagEvent(VoiceChat* chat, VoiceChatEvent event, bool value);

}  // namespace engine
