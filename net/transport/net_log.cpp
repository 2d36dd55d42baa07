#include "net/transport/net_log.h"

#include <mutex>

#include "engine/time.h"
#include "net/transport/transport_settings.h"

namespace engine {

namespace {

std::mutex g_limitLock;
// Sites with an open window; a site is listed once, and a full list only
// delays its summary to its own next line.
constexpr int32_t kListedCapacity = 512;
const NetLogSite* g_listed[kListedCapacity];
int32_t g_listedCount = 0;

struct PendingSummary {
  const NetLogSite* site;
  uint32_t count;
};

}  // namespace

uint32_t NetLogIntervalMs() {
  const int32_t v = net_settings::IssueReportInterval.Value();
  return v > 0 ? static_cast<uint32_t>(v) : 1u;
}

bool NetLogSite::AdmitLimited() const {
  const uint32_t now = GetTickMilliseconds();
  const uint32_t interval = NetLogIntervalMs();
  uint32_t summary = 0;
  bool admit = false;
  {
    std::lock_guard<std::mutex> lock(g_limitLock);
    // Signed: a clock that was set back (tests restart theirs) opens a new
    // window rather than holding lines back for ever.
    const int32_t age = static_cast<int32_t>(now - windowStart_);
    if (windowCount_ == 0 || age < 0 || age >= static_cast<int32_t>(interval)) {
      summary = held_;
      held_ = 0;
      windowStart_ = now;
      windowCount_ = 0;
    }
    if (!listed_ && g_listedCount < kListedCapacity) {
      g_listed[g_listedCount++] = this;
      listed_ = true;
    }
    if (counted_ && summary != 0) {
      // Still coming: the count of the last interval is this one's line,
      // and this occurrence is counted in the next.
      windowCount_ = 1;
      ++held_;
    } else if (windowCount_ < (counted_ ? 1u : kNetLogBurst)) {
      ++windowCount_;
      admit = true;
    } else {
      ++held_;
    }
  }
  if (summary) WriteSummary(summary, interval);
  return admit;
}

void NetLogSite::WriteSummary(uint32_t count, uint32_t intervalMs) const {
  LogDirect(0, level_, category_, "", "%u more like \"%s\" within %u ms", count, message_, intervalMs);
}

void FlushNetLogSummaries() {
  const uint32_t now = GetTickMilliseconds();
  const uint32_t interval = NetLogIntervalMs();
  PendingSummary due[64];
  int32_t dueCount = 0;
  {
    std::lock_guard<std::mutex> lock(g_limitLock);
    for (int32_t i = 0; i < g_listedCount && dueCount < 64;) {
      const NetLogSite* site = g_listed[i];
      const int32_t age = static_cast<int32_t>(now - site->windowStart_);
      if (age >= 0 && age < static_cast<int32_t>(interval)) {
        ++i;
        continue;
      }
      if (site->held_) due[dueCount++] = PendingSummary{site, site->held_};
      if (site->counted_ && site->held_) {
        // Still coming: the next interval's occurrences are counted too,
        // its count the one line it writes.
        site->held_ = 0;
        site->windowStart_ = now;
        site->windowCount_ = 1;
        ++i;
        continue;
      }
      site->held_ = 0;
      site->windowCount_ = 0;
      site->listed_ = false;
      g_listed[i] = g_listed[--g_listedCount];
    }
  }
  for (int32_t i = 0; i < dueCount; ++i) due[i].site->WriteSummary(due[i].count, interval);
}

void ResetNetLogLimits() {
  std::lock_guard<std::mutex> lock(g_limitLock);
  for (int32_t i = 0; i < g_listedCount; ++i) {
    g_listed[i]->held_ = 0;
    g_listed[i]->windowCount_ = 0;
    g_listed[i]->listed_ = false;
  }
  g_listedCount = 0;
}

}  // namespace engine
