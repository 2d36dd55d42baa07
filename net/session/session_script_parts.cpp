#include "net/session/session_script_parts.h"

namespace engine {

namespace {

constexpr NativeClassEntry kEntries[] = {
    NativeClassEntryOf<SessionMarkerAScript>(), NativeClassEntryOf<PeerAddressScript>(),
    NativeClassEntryOf<LinkSampleScript>(),     NativeClassEntryOf<TextBufferScript>(),
    NativeClassEntryOf<SessionMarkerCScript>(), NativeClassEntryOf<SessionMarkerBScript>(),
};
constexpr NativeClassList kClasses(kEntries);

}  // namespace

const NativeClassList& SessionScriptClasses() { return kClasses; }

}  // namespace engine
