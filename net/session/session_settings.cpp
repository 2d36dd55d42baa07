/*
 * Defines the session's settings objects, each tied to the text name it is constructed with. No
 * values are given here, and code elsewhere reaches the objects through the header's extern
 * declarations.
 */
#include "net/session/session_settings.h"

namespace engine {
namespace session_settings {

// The variable and its text name are independent: renaming the variable leaves documents working,
// while changing the string cuts off those that use the old name.
BoolVariable RegistryHostMode("net.session.registryHostMode");
BoolVariable RegistrySilencePeerClassWarning("net.session.registrySilencePeerClassWarning");
BoolVariable RegistryCollectHostClassNames("net.session.registryCollectHostClassNames");
BoolVariable ReplicationSendGenerations("net.session.replicationSendGenerations");
BoolVariable SpareSwitchA("net.session.spareSwitchA");
BoolVariable SpareSwitchB("net.session.spareSwitchB");
BoolVariable SpareSwitchC("net.session.spareSwitchC");
BoolVariable SpareSwitchD("net.session.spareSwitchD");
BoolVariable SpareSwitchE("net.session.spareSwitchE");
BoolVariable SpareSwitchF("net.session.spareSwitchF");

// The header's StatsIntervalMs is a reference to this object, so a change through either name is
// seen through both.
IntVariable PeerStatsInterval("net.session.peerStatsInterval");
BoolVariable KeepStatsForever("net.session.keepStatsForever");
IntVariable EventListAge("net.session.eventListAge");
IntVariable ObjectMessageLimitA("net.session.objectMessageLimitA");
IntVariable ObjectMessageLimitB("net.session.objectMessageLimitB");
IntVariable ReplicationSettingA("net.session.replicationSettingA");
IntVariable ReplicationSettingB("net.session.replicationSettingB");
IntVariable ReplicationSettingC("net.session.replicationSettingC");

// Each half has a full name of its own and is set separately; nothing here keeps first at or below
// second.
Int64PairVariable ReplicationRange("net.session.replicationRange.first", "net.session.replicationRange.second");
Int64PairVariable SparePairA("net.session.sparePairA.first", "net.session.sparePairA.second");
Int64PairVariable SparePairB("net.session.sparePairB.first", "net.session.sparePairB.second");
Int64PairVariable SparePairC("net.session.sparePairC.first", "net.session.sparePairC.second");
Int64PairVariable SparePairD("net.session.sparePairD.first", "net.session.sparePairD.second");
Int64PairVariable SparePairE("net.session.sparePairE.first", "net.session.sparePairE.second");

StringVariable SessionRole("net.session.role");
// Counted in seconds, unlike the millisecond interval above: half a second is 0.5 here but 500
// there.
FloatVariable ReplicationHistoryTime("net.session.replicationHistoryTime");

}  // namespace session_settings
}  // namespace engine
