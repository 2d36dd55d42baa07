#pragma once
// The native parts of the session's value and marker classes: a peer
// address (kind 0, no id until set), a connection's link sample, a text,
// and three classes whose objects hold nothing but their count. The
// replica classes of the session get theirs with the replica objects.
#include <cstdint>

#include "engine/string.h"
#include "net/session/peer_ref.h"
#include "net/session/script_owned.h"
#include "script/jobbindings/native_class.h"

namespace engine {

inline constexpr uint32_t PeerAddressClassHash = 0x0341460fu;
inline constexpr uint32_t LinkSampleClassHash = 0x59b56a54u;
inline constexpr uint32_t TextBufferClassHash = 0x2f1fbf26u;
inline constexpr uint32_t SessionMarkerAClassHash = 0x016f95c4u;
inline constexpr uint32_t SessionMarkerBClassHash = 0xe5788a6cu;
inline constexpr uint32_t SessionMarkerCClassHash = 0xaff45026u;

// One connection's link figures as the session samples them.
struct LinkSample {
  int32_t sampleTimeMs = 0;
  float valueB = 0;
  float valueA = 0;
  float valueC = 0;
  int32_t stateValue = 0;
  uint8_t valid = 0;
};

template <uint32_t Hash>
using SessionMarkerScript = NativeScriptClass<
    CountedClassTraits<ScriptOwned<EmptyNative<Hash>>, Hash, InstanceHookKind::Ignore>>;

using PeerAddressScript = NativeScriptClass<ValueClassTraits<PeerRef, PeerAddressClassHash>>;
using LinkSampleScript = NativeScriptClass<ValueClassTraits<LinkSample, LinkSampleClassHash>>;
using TextBufferScript = NativeScriptClass<ValueClassTraits<EngineString, TextBufferClassHash>>;
using SessionMarkerAScript = SessionMarkerScript<SessionMarkerAClassHash>;
using SessionMarkerBScript = SessionMarkerScript<SessionMarkerBClassHash>;
using SessionMarkerCScript = SessionMarkerScript<SessionMarkerCClassHash>;

// The six classes in the session's registration order.
const NativeClassList& SessionScriptClasses();

}  // namespace engine
