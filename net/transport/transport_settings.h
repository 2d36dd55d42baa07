#pragma once
// The transport's named settings. Every built-in default is 0, off or empty;
// working values come from the settings document. Each is read by value at
// its use, so a change takes effect at the next read.
#include "core/globals/config_variable.h"

namespace engine {

// Largest PeerCount: the rows of the peer event table.
inline constexpr int32_t kMaxPeers = 32;
// Largest PacketsPerUpdate: the packet size records of one send update.
inline constexpr int32_t kMaxPacketsPerUpdate = 8;

namespace net_settings {

extern IntVariable BadPacketLimit;
extern BoolVariable SpareSwitch;
extern BoolVariable PacketSecurity;
// A new peer's starting round-trip variation (ms).
extern IntVariable CreatePeerSettingA;
// How long a released peer waits before it starts again (ms).
extern IntVariable StepSlotSettingA;
// The three dial delays of a peer never connected (ms; missing ones are 0).
extern IntListVariable FirstRetrySchedule;
// The stall check of connected peers (ms): the send activity window, the
// report time, the connected time and the no-delivery time after which a
// peer is disconnected.
extern IntVariable ServiceSettingA;
extern IntVariable ServiceSettingB;
extern IntVariable ServiceSettingC;
// Non-zero: a peer once connected redials for ever at its last delay and
// is never disconnected as stalled.
extern IntVariable StepSlotSettingB;
extern IntVariable KeepAliveInterval;
// A new peer's starting retransmit timeout (ms; never below its floor).
extern IntVariable CreatePeerSettingB;
// The window of a peer's meters (ms) and the size of its sample rings.
extern IntVariable CreatePeerSettingC;
extern IntVariable PeerCount;
extern IntVariable PeerTableSettingA;
extern IntVariable PeerTableSettingB;
// Limits of the graceful close (ms): in all, and once nothing waits for an
// acknowledgement.
extern IntVariable StepSlotSettingC;
// The four redial delays of a peer once connected (ms; missing ones are 0).
extern IntListVariable SecondRetrySchedule;
extern IntVariable StepSlotSettingD;
extern FloatVariable RttGain;
extern IntVariable HighLatencyHoldTime;
extern IntVariable HighLatencyPacketRate;
extern IntVariable HighLatencyThreshold;
extern IntVariable ConnectAttemptLimit;
extern IntVariable ConnectRetryInterval;
extern IntVariable ConnectTimeout;
extern IntVariable AcceptTimeout;
extern IntVariable StaleAckTolerance;
extern IntVariable CreatePeerSettingD;
extern FloatVariable RttVarianceGain;
extern IntVariable PacketsPerUpdate;
extern IntVariable ReorderLossThreshold;
extern IntVariable LostRetentionMargin;
extern IntVariable SequenceSeedRate;
extern IntVariable RttVarianceMultiplier;
extern IntVariable MinRetransmitTimeout;
extern IntVariable MinVarianceTerm;
extern IntVariable PacketsPerSecond;
extern BoolVariable NoTimeouts;
// Low two bits: the tag mode of the transport's streams (0 none, 1 hashed,
// 2 text); also the tag mode of out-of-band and timeline channel messages.
extern IntVariable NetworkTagMode;
// The largest datagram in bytes; payload buffers are sized from it.
extern IntVariable DatagramLimit;
extern IntVariable PrimaryChannelRate;
extern IntVariable SecondaryChannelRate;
extern StringVariable PollSetTextA;
extern IntVariable PollSetMode;
extern StringVariable PollSetTextB;
extern BoolVariable AllowDefaultKey;
extern IntVariable ServiceSettingD;  // the stall check's no-delivery time
// How long an event kind counts as recent for a peer (ms).
extern IntVariable RecentIssueWindow;
// Shortest time between two reports, and two summaries, of one event (ms);
// also the window of the log limiter (a few lines of one site per window,
// then one summary line). 1,000 unless set: a 0 would let every datagram
// from outside write its own line.
extern IntVariable IssueReportInterval;
// The longest gap between two transport updates (and two network-thread
// passes) before it is noted as a stall, ms. At 0 (the default) the updates
// are not watched (every frame would count), while each network-thread pass
// of a millisecond or more is noted.
extern IntVariable DiscardingStallThreshold;
extern IntVariable StallThreshold;
// Datagram payload coding: 1 compresses against the two dictionary files
// (sending and receiving side), anything else sends payloads as they are.
extern IntVariable CompressionMode;
extern StringVariable SendDictionaryPath;
extern StringVariable ReceiveDictionaryPath;
// The default packet key (76 bytes as hexadecimal text), tried when
// `AllowDefaultKey` is on and no pending key opens a datagram.
extern StringVariable DefaultPacketKey;
// Messages a connection slot may leave unhandled before it is disconnected.
extern IntVariable MaxUnhandledMessages;
// The most time one poll spends reading datagrams (ms); 4 unless set. With
// the poll's datagram count it bounds what a flood can take of a frame.
extern IntVariable PollTimeBudget;
// How long an incoming handshake may stay unfinished before its record is
// freed (ms); 3,000 unless set.
extern IntVariable HandshakeTimeout;

}  // namespace net_settings

// The simulation's rate per second, which the round-trip gains are scaled
// by; the transport module installs its source at start (0 until then).
void SetSimulationRateSource(float (*source)());
float SimulationRate();

// The tag mode the transport writes with: the low two bits of NetworkTagMode.
inline uint8_t ConfiguredTagMode() { return static_cast<uint8_t>(net_settings::NetworkTagMode.Value() & 3); }

}  // namespace engine
