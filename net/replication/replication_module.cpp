#include "net/replication/replication_module.h"

#include "engine/run_report.h"
#include "net/transport/transport_settings.h"

#include "engine/log.h"
#include "engine/string.h"
#include "net/replication/entity_replicas.h"
#include "net/replication/script_object_serializer.h"
#include "net/replication/transform_check.h"
#include "net/session/class_registry.h"
#include "net/session/join_check.h"
#include "net/session/session_check.h"
#include "net/session/session_job.h"
#include "net/session/session_manager.h"
#include "net/session/session_script_parts.h"
#include "engine/script/script_environment.h"
#include "script/jobbindings/native_class.h"
#include "net/support/class_table_channel.h"

namespace engine {

namespace {

constexpr LogSite kSessionCheckLog(2, "net", "session loopback: {}");
constexpr LogSite kJoinCheckLog(2, "net", "session join: {}");
constexpr LogSite kTransformCheckLog(2, "net", "transform replication: {}");

}  // namespace

bool ReplicationModule::InitWith(bool (*startSession)()) {
  if (startSession == nullptr || !startSession()) {
    LogFatal("Network", "The network session manager could not start.");
    return false;
  }
  SessionJobModule::Init();
  // Network classes are sorted out as the scripts' classes are built. The
  // session's start made the registry; a start that made none gets one
  // here, which the module's shutdown removes.
  NetClassRegistry::Create()->SetReferenceCodecs(ScriptObjectSerializer::ReferenceCodecs());
  // Classes registered from here on reach the peers through the channel.
  if (SessionManager* session = SessionManager::Instance()) {
    ClassTableChannel::Create(&session->Connections(), NetClassRegistry::HostMode());
  }
  // Received timelines in entity fields report their changes to the entity.
  SetBoundFieldWatch(&WatchReceivedTimeline);
  return true;
}

bool ReplicationModule::Init(ServiceRegistry*) {
  if (!InitWith(&SessionManager::Init)) return false;
  const SessionCheckResult check = RunSessionCheck(20);
  kSessionCheckLog.Log({EngineString::Format("slots established: host %d, client %d; id blocks %d (%d ids); "
                                             "messages dispatched %d",
                                             check.hostSlots, check.clientSlots, check.idBlocks, check.idEntries,
                                             check.dispatched)
                            .View()});
  const JoinCheckResult join = RunJoinCheck(20000);
  kJoinCheckLog.Log({EngineString::Format("hosted and joined over loopback: joined %s, version %d, calls %d of 2, "
                                          "stats entries %d",
                                          join.joined ? "yes" : "no", join.version, join.calls, join.statsEntries)
                         .View()});
  // The run's sessions are keyed pairs in this process; the line says
  // whether their datagrams were sealed and authenticated.
  if (net_settings::PacketSecurity.Value()) {
    AddRunReportF("net", "packet security %s", join.sealed ? "on: the sessions' datagrams sealed and authenticated"
                                                           : "on but the joined sessions were not sealed");
  } else {
    AddRunReportF("net", "packet security off (net.transport.packetSecurity): sessions unauthenticated");
  }
  const TransformCheckResult transforms = RunTransformReplicationCheck(60);
  kTransformCheckLog.Log({EngineString::Format("a moving entity to %d peers: %d messages, %.1f bits per message, "
                                               "largest error %.4f, histories %s",
                                               transforms.peers, transforms.messages, transforms.bitsPerMessage,
                                               transforms.largestError, transforms.historiesAgree ? "agree" : "differ")
                              .View()});
  kTransformCheckLog.Log({EngineString::Format("played back 100 ms behind through an interpolating receiver: "
                                               "%d frames, largest lag %.3f",
                                               transforms.playedFrames, transforms.largestLag)
                              .View()});
  return true;
}

void ReplicationModule::Shutdown(ServiceRegistry*) {
  SetBoundFieldWatch(nullptr);
  SessionJobModule::Shutdown();
  ClassTableChannel::Destroy();
  SessionManager::Shutdown();
  // The session's value classes, which its end keeps for the values still
  // about, go with the module.
  for (uint32_t hash : {LinkSampleClassHash, TextBufferClassHash, RecordingPlaybackClassHash,
                        PlaybackRemoteObjectClassHash})
    SessionScriptClasses().ReleaseOne(GetScriptEnvironment(), hash);
  NetClassRegistry::Destroy();
}

}  // namespace engine
