#pragma once
// The session module's named settings. Every built-in default is 0, off or
// empty; working values come from the settings document. Each is read by
// value at its use. Settings that no operation of the session reads yet are
// declared for the documents that carry them.
#include "core/globals/config_variable.h"

namespace engine {

// A setting of two 64-bit values, declared as "<name>.first" and
// "<name>.second".
struct Int64PairVariable {
  explicit Int64PairVariable(const char* first, const char* second) : first(first), second(second) {}
  Int64Variable first;
  Int64Variable second;
};

namespace session_settings {

// The class registry's three switches (host mode; no warning for peer
// classes seen in host mode; host class names collected outside host mode
// instead of warned about), and the other share of snapshot replication's
// one; six more switches no session operation reads.
extern BoolVariable RegistryHostMode;
extern BoolVariable RegistrySilencePeerClassWarning;
extern BoolVariable RegistryCollectHostClassNames;
extern BoolVariable ReplicationSendGenerations;
extern BoolVariable SpareSwitchA;
extern BoolVariable SpareSwitchB;
extern BoolVariable SpareSwitchC;
extern BoolVariable SpareSwitchD;
extern BoolVariable SpareSwitchE;
extern BoolVariable SpareSwitchF;

// The interval of the periodic peer statistics (ms).
extern IntVariable PeerStatsInterval;
// The scripts' link-sample settings: the interval above, and whether a
// sample stays fresh however old it is.
inline IntVariable& StatsIntervalMs = PeerStatsInterval;
extern BoolVariable KeepStatsForever;
// The age after which entity events are dropped from their lists.
extern IntVariable EventListAge;
extern IntVariable ObjectMessageLimitA;
extern IntVariable ObjectMessageLimitB;
extern IntVariable ReplicationSettingA;
extern IntVariable ReplicationSettingB;
extern IntVariable ReplicationSettingC;

extern Int64PairVariable ReplicationRange;
extern Int64PairVariable SparePairA;
extern Int64PairVariable SparePairB;
extern Int64PairVariable SparePairC;
extern Int64PairVariable SparePairD;
extern Int64PairVariable SparePairE;

// The process's session role (the class registry runs in host mode when it
// is the host role text).
extern StringVariable SessionRole;
// The replication history of the other share of snapshot replication (s).
extern FloatVariable ReplicationHistoryTime;

}  // namespace session_settings

}  // namespace engine
