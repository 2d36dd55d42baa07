#pragma once
// The secret a session's processes share (`session.secret`): with packet
// security on, a session's transport keys its connections by it (keys
// agreed per connection, Transport::UseSessionSecret). A host given none
// makes a join code, prints it on standard output for its players and uses
// it; a joining process given none cannot reach a keyed host and says so.
// The secret is never written to the log.
#include <string_view>

#include "core/globals/config_variable.h"

namespace engine {

class Transport;

namespace session_settings {
extern StringVariable SessionSecret;
}  // namespace session_settings

// Before a session between processes starts: true when it may start (a
// secret is set, made for a host, or packet security is off).
bool PrepareSessionSecret(bool host);
// Keys the transport by the secret when packet security is on and one is
// set (and the transport is not keyed yet); false when keying failed.
bool KeyTransportBySessionSecret(Transport* transport);

}  // namespace engine
