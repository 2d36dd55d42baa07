#pragma once
// VoiceJitterEstimator: follows the one-way delay of a talker's packets
// (receive time - send time, clock offset included), smooths its changes,
// detects delay spikes and yields the jitter allowance a talk spurt's
// play-out starts from. The allowance changes only at quiet moments (a gap
// of more than a second, or a run of 10 rejected packets), never while a
// spike settles.
//
// The receive time is the receiver's estimate of when the packet reached it
// (VoiceReceiveStream::ArrivalTime), so that a receiver busy for a long
// frame does not count its own stall as network delay. A variation at its
// cap is logged once; the others within CapWarningWindowMs, of every
// stream, are counted and said in one line with their count.
#include <cstdint>

namespace engine {

class VoiceJitterEstimator {
 public:
  static constexpr int64_t SpikeThresholdMs = 376;
  static constexpr int64_t SettleLevel = 100;
  static constexpr int64_t QuietGapMs = 1000;
  static constexpr int64_t RejectRunLimit = 10;
  static constexpr int64_t CapWarningWindowMs = 10000;

  void Reset(int64_t frameMs);
  void Update(int64_t sendTime, int64_t receiveTime);
  int64_t Allowance(int64_t time) const { return time + allowance; }
  static int64_t DelayOf(int64_t sendTime, int64_t receiveTime) { return receiveTime - sendTime; }
  // Writes the count of cap warnings held back, if any, and closes the
  // window (a chat that stops, a test).
  static void FlushCapWarnings();

  int32_t spiking = 0;
  int64_t frameMs = 20;
  int64_t spikeLevel = 0;
  int64_t rejectedRun = 0;
  int64_t lastReceiveTime = 0;
  int64_t previousDelay = 0;
  int64_t delay = 0;
  int64_t variation = 0;
  int64_t target = 0;
  int64_t allowance = 0;
};

}  // namespace engine
