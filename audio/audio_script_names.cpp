// The readable names of every class, member and global function this
// folder binds for scripts, so that scripts and the reference can use names
// where the bindings only know hashes.
#include "engine/script/script_names.h"

namespace {

using K = engine::ScriptNameKind;

// The first hash names the class a row belongs to and the third column the row's own hash, so a
// Class row carries the same hash twice. A member hash alone does not pick a row: 0x6ce62dec is
// Play in 0x97a7f995, 0xfacc0b70 and 0xed85575b, with a different text in each. The readable names
// are also not the C++ ones: the class the bindings call EmitterComponent is "Sound" here, and
// Listener is "SoundSystem". Long texts are split into adjacent literals that the compiler joins
// as they stand, so the space between two pieces must be inside one of them.
constexpr engine::ScriptNameRow kRows[] = {
    {0x9b942701u, K::Class, 0x9b942701u, "AudioTriggerComponent", "the audio trigger component, as scripts reach it"},
    {0x9b942701u, K::Method, 0xcbd7dbe4u, "SetSnapshot",
     "applies the trigger's mix snapshot now (or as soon as a listener exists)"},
    {0x97a7f995u, K::Class, 0x97a7f995u, "Sound", "the sound, as scripts reach it"},
    {0x97a7f995u, K::Method, 0x69cb5973u, "Attach",
     "adds a sound to the component, which then plays it at its entity @sound the SoundInstance to add @return"
     " true when it was added"},
    {0x97a7f995u, K::Method, 0xd1c69deau, "InvokeEventAction",
     "triggers the event action of every sound of the component"},
    {0x97a7f995u, K::Method, 0x6ce62decu, "Play",
     "plays an emitter's sound event on the component, following an object @emitter the SoundEmitterObject "
     "whose event and settings are used @follow the object the sound follows, nil for the component's entity"},
    {0x97a7f995u, K::Method, 0x809d907cu, "SetSoundParameter",
     "moves a parameter of every sound of the component toward a value @name the parameter's name @value the "
     "value it moves to @fadeTime the seconds the change takes"},
    {0x97a7f995u, K::Method, 0xee01a807u, "Stop",
     "stops the sounds the component started from an emitter @emitter the SoundEmitterObject whose sounds stop"},
    {0x97a7f995u, K::Member, 0xf2b6a8cfu, "FinishedNotification",
     "implemented by the script: called when one of the component's sounds has finished @sound the finished "
     "sound"},
    {0x97a7f995u, K::Member, 0x83109706u, "OnSoundStart",
     "implemented by the script: called when one of the component's sounds started playing @sound the started "
     "sound"},
    {0x7c63b964u, K::Class, 0x7c63b964u, "SoundEmitterObject", "the sound emitter object, as scripts reach it"},
    {0x7c63b964u, K::Method, 0xfed87424u, "GetName",
     "the name of the sound event the emitter plays, as its settings hold it @return the event name, empty "
     "when none is set"},
    {0x7c63b964u, K::Method, 0xfe196dccu, "Make",
     "makes a sound of the emitter's event with the emitter's settings (event name, followed object and "
     "flags); it does not play until Play @return a new SoundInstance owned by the emitter"},
    {0xfacc0b70u, K::Class, 0xfacc0b70u, "SoundInstance", "the sound instance, as scripts reach it"},
    {0xfacc0b70u, K::Method, 0xd1c69deau, "InvokeEventAction",
     "triggers the event's own action (a cue the sound event defines, such as moving past a held point); "
     "nothing before the sound plays"},
    {0xfacc0b70u, K::Method, 0x687b93d4u, "IsFinished",
     "whether the sound has finished playing @return true once the event has finished, and for a sound that "
     "never started"},
    {0xfacc0b70u, K::Method, 0xe6bc83a0u, "IsOneShotOrStopping",
     "whether the sound plays once by itself (a one-shot event) or is stopping @return true for a one-shot "
     "event or while the event fades out after Stop"},
    {0xfacc0b70u, K::Method, 0x8599fe08u, "IsPaused",
     "whether the sound is still starting: its event has been asked to play and is loading @return true until "
     "the event instance has started"},
    {0xfacc0b70u, K::Method, 0xe83bb6e7u, "IsPlaying",
     "whether the sound's event instance exists and is valid, from Play until it has stopped @return true "
     "while the sound is playing or about to"},
    {0xfacc0b70u, K::Method, 0x6ce62decu, "Play",
     "starts the sound's event (at the followed object's position when tracker is set); a second Play restarts"
     " it"},
    {0xfacc0b70u, K::Method, 0xd8d4352du, "SetParameter",
     "moves one of the event's parameters toward a value over a time @name the parameter's name as the sound "
     "event defines it @target the value the parameter moves to @fadeTime the seconds the change takes, 0 for "
     "at once"},
    {0xfacc0b70u, K::Method, 0xee01a807u, "Stop",
     "stops the sound's event; an event that has ended is let go @immediate true cuts it off now; false lets "
     "the event fade out as it is authored"},
    {0xfacc0b70u, K::Property, 0xfdd02044u, "FlagParameter",
     "true starts the event with its flag parameter at 1.0 (false: 0.0); read when the sound starts"},
    {0xfacc0b70u, K::Property, 0xc3634219u, "name",
     "the name of the sound event the sound plays, as the sound banks name it (for example "
     "\"world/footsteps\"); setting it looks the event up"},
    {0xfacc0b70u, K::Property, 0xfbed0249u, "StaticPosition",
     "true keeps the sound where it started: its 3D position is not updated every frame from tracker"},
    {0xfacc0b70u, K::Property, 0xa89e716eu, "tracker",
     "the entity the sound follows, its position and velocity updated every frame (nil: the sound stays where "
     "it was started)"},
    {0xfacc0b70u, K::Member, 0xf2b6a8cfu, "FinishedNotification",
     "implemented by the script: called with no arguments once the sound has finished and been released"},
    {0xfacc0b70u, K::Member, 0x83109706u, "OnSoundStart",
     "implemented by the script: called with no arguments when the sound's event has started playing"},
    {0xed85575bu, K::Class, 0xed85575bu, "SoundSystem", "the sound system, as scripts reach it"},
    {0xed85575bu, K::Method, 0x8924ba58u, "EventSystemCommand",
     "sends the audio event system its plain command (the one that takes no value); nothing without an event "
     "system"},
    {0xed85575bu, K::Method, 0x00914e66u, "EventSystemCommandWithFlag",
     "sends the audio event system its command that takes a switch @flag the switch handed to the command"},
    {0xed85575bu, K::Method, 0xad9139cbu, "EventSystemCommandWithState",
     "sends the audio event system its command that takes the audio system's start state"},
    {0xed85575bu, K::Method, 0xbe068f72u, "FadeIn",
     "fades the whole mix in from silence, over the listener's fade time"},
    {0xed85575bu, K::Method, 0xdbc28fd5u, "FadeOut",
     "fades the whole mix out to silence, over the listener's fade time"},
    {0xed85575bu, K::Method, 0xfa720a11u, "GetListener",
     "the object the listener (the ears of the mix) follows @return its Tracker, nil when the listener follows"
     " none"},
    {0xed85575bu, K::Method, 0xb8680faeu, "GetVolume",
     "the volume of a mix bus, as a volume slider shows it @bus the bus's name, as the sound banks name it "
     "@return the slider value, 0 to 1"},
    {0xed85575bu, K::Method, 0x87445f59u, "ListenerNoOpStringFloat",
     "takes a name and a number and does nothing at present (kept for scripts written against the listener) "
     "@name read but not used @value read but not used"},
    {0xed85575bu, K::Method, 0xe8a74861u, "Pause",
     "takes a switch and does nothing at present (pausing the mix is done with snapshots) @paused read but not"
     " used"},
    {0xed85575bu, K::Method, 0x6ce62decu, "Play",
     "plays a one-shot sound of an emitter's event at the emitter's settings, owned by no script object "
     "@emitter the SoundEmitterObject whose event and settings are used"},
    {0xed85575bu, K::Method, 0x3b99f406u, "SecondaryAudioClear",
     "clears the secondary audio output (the second mix the platform may have), when there is one"},
    {0xed85575bu, K::Method, 0xf88528bau, "SecondaryAudioCommand",
     "runs a named command of the secondary audio output, when there is one @command the command's name"},
    {0xed85575bu, K::Method, 0xd32b01aeu, "SetListener",
     "makes the listener (the ears of the mix) follow an object, so that 3D sounds pan and fade from there "
     "@tracker the Tracker to follow"},
    {0xed85575bu, K::Method, 0x5892de24u, "SetMasterVolumeSlider",
     "changes how loud the whole mix plays, from a volume control's position @slider the slider value, 0 "
     "(silent) to 1 (full)"},
    {0xed85575bu, K::Method, 0x1cb9cec8u, "SetMixParameter",
     "moves a parameter of the mix toward a value over a time @name the mix parameter's name @value the value "
     "it moves to @fadeTime the seconds the change takes"},
    {0xed85575bu, K::Method, 0xcbd7dbe4u, "SetSnapshot",
     "applies a mix snapshot (a set of bus volumes and effects the sound banks define) @snapshot the "
     "snapshot's name"},
    {0xed85575bu, K::Method, 0x809d907cu, "SetSoundParameter",
     "sets a parameter of every sound no script object owns (one-shots) at once @name the parameter's name "
     "@value the value"},
    {0xed85575bu, K::Method, 0xb41ef023u, "SetVolume",
     "sets the volume of a mix bus from a slider value @bus the bus's name @slider the slider value, 0 "
     "(silent) to 1 (full)"},
    {0xed85575bu, K::Method, 0x10b2c0fcu, "StartBusFade",
     "fades a mix bus to a volume over a time @bus the bus's name @volume the volume it fades to, 0 to 1 "
     "@fadeTime the seconds the fade takes"},
    {0xed85575bu, K::Method, 0xee01a807u, "Stop",
     "stops the one-shot sounds an emitter started (those no script object owns) @emitter the "
     "SoundEmitterObject whose sounds stop"},
    {0xed85575bu, K::Method, 0x284f6a35u, "StopSnapshot",
     "ends the mix snapshot SetSnapshot applied; the mix returns to its defaults"},
    {0xed85575bu, K::Member, 0xf2b6a8cfu, "FinishedNotification",
     "implemented by the script: called with no arguments once a sound has finished and been released"},
    {0xed85575bu, K::Member, 0x83109706u, "OnSoundStart",
     "implemented by the script: called when a sound started playing @emitter the emitter or sound that "
     "started"},
    {0xc46ebe7cu, K::Class, 0xc46ebe7cu, "VoiceChat", "the voice chat, as scripts reach it"},
    {0xc46ebe7cu, K::Method, 0x5becc494u, "BeginTransmit",
     "starts sending the local microphone to the other players @channel read but not used"},
    {0xc46ebe7cu, K::Method, 0xb7ad317eu, "Disable",
     "stops voice chat: no more talking or hearing"},
    {0xc46ebe7cu, K::Method, 0xe014302fu, "Enable",
     "starts voice chat, so that the local player can talk and hear others"},
    {0xc46ebe7cu, K::Method, 0xa1d36733u, "EndTransmit",
     "stops sending the local microphone @channel read but not used"},
    {0xc46ebe7cu, K::Method, 0x2dafe80fu, "GetVoiceLevel",
     "how loud the voice group plays now @return the level, 0 without an audio event system"},
    {0xc46ebe7cu, K::Method, 0xbc1ef51fu, "QueryVoiceStatus",
     "asks the audio event system whether voice chat works now @return true when it reports voice as "
     "available, false without an audio event system"},
    {0xc46ebe7cu, K::Method, 0x38d70359u, "QueryVoiceValue",
     "asks the audio event system about one voice setting @name the setting's name @return the setting's "
     "answer, false without an audio event system"},
    {0xc46ebe7cu, K::Method, 0xc58134d2u, "SetTalkerPaused",
     "mutes or unmutes one remote talker for this player @talker the PeerAddress of the talker @paused true to"
     " mute, false to hear again"},
    {0xc46ebe7cu, K::Method, 0x5ca9c232u, "SetVoiceActivation",
     "chooses voice activation: with it on, the microphone sends while the player speaks instead of while a "
     "key is held @enabled true for voice activation"},
    {0xc46ebe7cu, K::Method, 0x4fea4ed9u, "SetVoiceVolume",
     "sets how loud the voice group plays @volume the volume, 0 to 1"},
    {0xc46ebe7cu, K::Member, 0x971dc5f4u, "OnFlagEvent",
     "implemented by the script: called when the audio event system's voice flag changes @flag the new flag"},
    {0xc46ebe7cu, K::Member, 0x39fc5658u, "OnLocalTalkingChanged",
     "implemented by the script: called when the local player starts or stops talking @talking true while "
     "talking"},
    {0xc46ebe7cu, K::Member, 0xe37fce9fu, "OnTalkerStarted",
     "implemented by the script: called when a remote talker starts being heard @talker the talker's "
     "PeerAddress"},
    {0xc46ebe7cu, K::Member, 0x8e58e5bfu, "OnTalkerStopped",
     "implemented by the script: called when a remote talker stops being heard @talker the talker's "
     "PeerAddress"},
    {0xa3c5f7d6u, K::Class, 0xa3c5f7d6u, "VoiceLink", "the voice link, as scripts reach it"},
    {0xa3c5f7d6u, K::Method, 0xc6db3acau, "Init",
     "ties the voice channel to a network session, so that voices travel over it @session the session's Client"
     " @voice the VoiceChat object whose channel is tied"},
    {0xa3c5f7d6u, K::Method, 0x5d768619u, "Term",
     "unties the voice channel from its session"},
    {0x49b4e504u, K::Class, 0x49b4e504u, "VoiceRelay", "the voice relay, as scripts reach it"},
    {0x49b4e504u, K::Method, 0x45a5f35au, "AddListener",
     "lets a connection hear a talker: the talker's voice is relayed to it; an unknown talker is logged and nothing "
     "changes @talker the PeerAddress of the connection that talks @listener the PeerAddress of the connection that "
     "hears @unusedNumber a whole number the relay does not read"},
    {0x49b4e504u, K::Method, 0xc6db3acau, "Init",
     "ties the relay to a hosting session, so that voices travel over its connections @session the Server (or host "
     "replica) whose session carries the voices"},
    {0x49b4e504u, K::Method, 0xcd01d525u, "IsListener",
     "tells whether a connection hears a talker @talker the PeerAddress of the connection that talks @listener the "
     "PeerAddress of the connection that hears @unusedNumber a whole number the relay does not read @return true when "
     "the listener is on the talker's list"},
    {0x49b4e504u, K::Method, 0x8d16e1b9u, "RemoveListener",
     "stops a connection hearing a talker @talker the PeerAddress of the connection that talks @listener the "
     "PeerAddress of the connection that hears @unusedNumber a whole number the relay does not read"},
    {0x49b4e504u, K::Method, 0x5d768619u, "Term", "unties the relay from its session; it relays nothing more"},
};

// Nothing refers to this object by name; it exists for its constructor, which runs during static
// initialisation and hands over the rows under the label "audio". The rows are constexpr, so they
// are complete before any constructor runs and the order of initialisation across source files
// does not matter to them. Since no other file can name it, a link from a static library has to be
// told to keep this object file, or the names would be absent without an error.
const engine::ScriptNameTableRegistrar kNames("audio", kRows);

}  // namespace
