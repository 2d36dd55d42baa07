/*
 * Settles the session's shared secret and passes it to the transport. PrepareSessionSecret runs
 * first and may fill the setting; KeyTransportBySessionSecret then reads the same setting, so a
 * code made for a host reaches its transport without being passed along.
 */
#include "net/session/session_secret.h"

#include <cstdio>
#include <string>

#include "engine/log.h"
#include "net/transport/key_agreement.h"
#include "net/transport/transport.h"
#include "net/transport/transport_settings.h"

namespace engine {

namespace session_settings {
StringVariable SessionSecret("session.secret");
}  // namespace session_settings

namespace {

constexpr LogSite kCodeMade(3, "session",
                            "no session.secret set: a join code was made and printed on standard output; "
                            "players join with --set session.secret <code>");
constexpr LogSite kNoSecret(5, "session",
                            "net.transport.packetSecurity is on but session.secret is empty: set it to the host's "
                            "join code or session secret (or turn packet security off for an unprotected session)");
constexpr LogSite kNoCode(6, "session", "no join code could be made (the system's random source failed)");

}  // namespace

bool PrepareSessionSecret(bool host) {
  if (!net_settings::PacketSecurity.Value()) return true;
  if (!session_settings::SessionSecret.Value().View().empty()) return true;
  if (!host) {
    kNoSecret.Log({});
    return false;
  }
  // An empty string means failure and is tested before the setting is written, so a failed attempt
  // leaves it empty and a later call tries again.
  const std::string code = JoinCode();
  if (code.empty()) {
    kNoCode.Log({});
    return false;
  }
  session_settings::SessionSecret.SetValue(code);
  // Standard output, not the log: the code is the session's secret.
  std::printf("join code: %s\n", code.c_str());
  // Redirected standard output is usually block buffered, so without the flush the code could stay
  // unseen while players wait for it.
  std::fflush(stdout);
  kCodeMade.Log({});
  return true;
}

// True means that nothing failed, not that the transport is keyed: a null transport, packet
// security off and an empty secret all return it too.
bool KeyTransportBySessionSecret(Transport* transport) {
  if (transport == nullptr || !net_settings::PacketSecurity.Value() || transport->SessionKeyed()) return true;
  const std::string_view secret = session_settings::SessionSecret.Value().View();
  if (secret.empty()) return true;
  return transport->UseSessionSecret(secret);
}

}  // namespace engine
