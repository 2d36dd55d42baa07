/*
 * Starts the transport module: it hooks the simulation rate to the frame cap, logs the settings,
 * runs two loopback checks and logs their results, then makes room in the global entry array. The
 * check results are only logged and don't change what Init returns.
 */
#include "net/transport/transport_module.h"

#include "core/jobs/job_globals.h"

#include "net/transport/loopback_check.h"
#include "net/transport/net_log.h"
#include "net/transport/transport_settings.h"

namespace engine {

namespace {

EngineArray g_transportEntries;

}  // namespace

EngineArray& GetTransportEntryArray() { return g_transportEntries; }

const NetLogSite kSettingsLog{2, kNetPacketCategory,
                              "transport settings: datagram limit {}, peers {}, packets per update {}, tag mode {}"};

const NetLogSite kLoopbackLog{2, kNetPacketCategory,
                              "loopback datagrams: sent {}, received {}, mode {}, {} bytes on the wire"};

const NetLogSite kConnectionLog{2, kNetPacketCategory,
                                "loopback connection: connected in {} ms, {} messages and {} bytes delivered, {} lost"};

bool TransportModule::Init(ServiceRegistry*) {
  // The frame cap is the simulation's rate.
  SetSimulationRateSource([] { return MaxFrameRate.Value(); });
  kSettingsLog(net_settings::DatagramLimit.Value(), net_settings::PeerCount.Value(),
               net_settings::PacketsPerUpdate.Value(), ConfiguredTagMode());
  const LoopbackCheckResult check = RunLoopbackCheck(64);
  kLoopbackLog(check.sent, check.received, check.mode, check.wireBytes);
  const TransportCheckResult connection = RunTransportCheck(20, 1000);
  // A connect time of -1 in the log means that the check never connected.
  kConnectionLog(connection.connected ? connection.connectMs : -1, connection.messages, connection.bytes,
                 connection.lost);
  // An array that already has the room is left alone; otherwise 102400 entries of 4 bytes take
  // 409,600 bytes.
  if (g_transportEntries.capacity < TransportEntryReserve)
    g_transportEntries.Reserve(TransportEntryReserve, TransportEntryWord);
  return true;
}

void TransportModule::Shutdown(ServiceRegistry*) {}

}  // namespace engine
