/*
 * Gives each named transport setting its one definition and keeps the hook through which the
 * transport learns the simulation rate. A setting is an object built with its text name, and the
 * code that uses it reads the object's current value, so nothing here caches or combines settings.
 * The rate works differently: a source function is installed once and then called anew on every
 * query.
 */
#include "net/transport/transport_settings.h"

namespace engine {
namespace net_settings {

IntVariable BadPacketLimit("net.transport.badPacketLimit");
BoolVariable SpareSwitch("net.transport.spareSwitch");
BoolVariable PacketSecurity("net.transport.packetSecurity");
IntVariable CreatePeerSettingA("net.transport.createPeerSettingA");
IntVariable StepSlotSettingA("net.transport.stepSlotSettingA");
// The four list and text kinds of setting sit among the numbers in no special order. The text
// name, not the position, identifies a setting, so lines can be moved but a changed string is a
// different setting.
IntListVariable FirstRetrySchedule("net.transport.firstRetrySchedule");
IntVariable ServiceSettingA("net.transport.serviceSettingA");
IntVariable ServiceSettingB("net.transport.serviceSettingB");
IntVariable ServiceSettingC("net.transport.serviceSettingC");
IntVariable StepSlotSettingB("net.transport.stepSlotSettingB");
IntVariable KeepAliveInterval("net.transport.keepAliveInterval");
IntVariable CreatePeerSettingB("net.transport.createPeerSettingB");
IntVariable CreatePeerSettingC("net.transport.createPeerSettingC");
IntVariable PeerCount("net.transport.peerCount");
// The text name ends in Ms though the identifier does not, as with HandshakeTimeout below; use the
// quoted name when setting it.
IntVariable PollTimeBudget("net.transport.pollTimeBudgetMs");
IntVariable HandshakeTimeout("net.transport.handshakeTimeoutMs");
IntVariable PeerTableSettingA("net.transport.peerTableSettingA");
IntVariable PeerTableSettingB("net.transport.peerTableSettingB");
IntVariable StepSlotSettingC("net.transport.stepSlotSettingC");
IntListVariable SecondRetrySchedule("net.transport.secondRetrySchedule");
IntVariable StepSlotSettingD("net.transport.stepSlotSettingD");
FloatVariable RttGain("net.transport.rttGain");
IntVariable HighLatencyHoldTime("net.transport.highLatencyHoldTime");
IntVariable HighLatencyPacketRate("net.transport.highLatencyPacketRate");
IntVariable HighLatencyThreshold("net.transport.highLatencyThreshold");
IntVariable ConnectAttemptLimit("net.transport.connectAttemptLimit");
IntVariable ConnectRetryInterval("net.transport.connectRetryInterval");
IntVariable ConnectTimeout("net.transport.connectTimeout");
IntVariable AcceptTimeout("net.transport.acceptTimeout");
IntVariable StaleAckTolerance("net.transport.staleAckTolerance");
IntVariable CreatePeerSettingD("net.transport.createPeerSettingD");
FloatVariable RttVarianceGain("net.transport.rttVarianceGain");
IntVariable PacketsPerUpdate("net.transport.packetsPerUpdate");
IntVariable ReorderLossThreshold("net.transport.reorderLossThreshold");
IntVariable LostRetentionMargin("net.transport.lostRetentionMargin");
IntVariable SequenceSeedRate("net.transport.sequenceSeedRate");
IntVariable RttVarianceMultiplier("net.transport.rttVarianceMultiplier");
IntVariable MinRetransmitTimeout("net.transport.minRetransmitTimeout");
IntVariable MinVarianceTerm("net.transport.minVarianceTerm");
IntVariable PacketsPerSecond("net.transport.packetsPerSecond");
BoolVariable NoTimeouts("net.transport.noTimeouts");
// ConfiguredTagMode masks this with 3, so a value of 6 selects mode 2.
IntVariable NetworkTagMode("net.transport.networkTagMode");
IntVariable DatagramLimit("net.transport.datagramLimit");
IntVariable PrimaryChannelRate("net.transport.primaryChannelRate");
IntVariable SecondaryChannelRate("net.transport.secondaryChannelRate");
StringVariable PollSetTextA("net.transport.pollSetTextA");
IntVariable PollSetMode("net.transport.pollSetMode");
StringVariable PollSetTextB("net.transport.pollSetTextB");
BoolVariable AllowDefaultKey("net.transport.allowDefaultKey");
IntVariable ServiceSettingD("net.transport.serviceSettingD");
IntVariable RecentIssueWindow("net.transport.recentIssueWindow");
IntVariable IssueReportInterval("net.transport.issueReportInterval", 1000);
IntVariable DiscardingStallThreshold("net.transport.discardingStallThreshold");
IntVariable StallThreshold("net.transport.stallThreshold");
IntVariable CompressionMode("net.transport.compressionMode");
StringVariable SendDictionaryPath("net.transport.sendDictionaryPath");
StringVariable ReceiveDictionaryPath("net.transport.receiveDictionaryPath");
StringVariable DefaultPacketKey("net.transport.defaultPacketKey");
IntVariable MaxUnhandledMessages("net.transport.maxUnhandledMessages");

}  // namespace net_settings

namespace {
// Starts as null by constant initialization, so SimulationRate can be called even before any other
// static object is built. It is a plain pointer without a lock: install the source before other
// threads ask for the rate.
float (*g_simulationRate)() = nullptr;
}  // namespace

// A later call replaces the earlier source, and null takes it away again.
void SetSimulationRateSource(float (*source)()) { g_simulationRate = source; }
// Callers that divide by the rate must allow for 0, the answer while no source is installed.
float SimulationRate() { return g_simulationRate ? g_simulationRate() : 0.0f; }

}  // namespace engine
