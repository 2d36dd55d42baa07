#pragma once
// Structured log sites of the transport. A site has a fixed level, category
// and message; the kinds of its arguments come from the argument types of the
// first call, so one template serves every argument list. With structured
// logging off a site writes one direct line with its arguments appended.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/atomics.h"
#include "engine/log.h"
#include "engine/string.h"

namespace engine {

namespace netlog {

template <class T>
constexpr LogArgumentKind KindOf() {
  using U = std::decay_t<T>;
  if constexpr (std::is_same_v<U, bool>) return LogArgumentKind::Bool;
  else if constexpr (std::is_floating_point_v<U>) return LogArgumentKind::Float;
  // A wide unsigned value is written with the 64-bit unsigned writer; every
  // other integer, a wide signed difference too, with the integer writer,
  // and its declared kind must be the one its writer records.
  else if constexpr (std::is_integral_v<U> && std::is_unsigned_v<U> && sizeof(U) == 8) return LogArgumentKind::UInt64;
  else if constexpr (std::is_integral_v<U> || std::is_enum_v<U>) return LogArgumentKind::Int;
  else return LogArgumentKind::String;
}

inline void Put(LogRecord* r, bool v) { WriteLogArgumentBool(r, v); }
inline void Put(LogRecord* r, float v) { WriteLogArgumentFloat(r, v); }
inline void Put(LogRecord* r, double v) { WriteLogArgumentFloat(r, v); }
inline void Put(LogRecord* r, const char* v) { WriteLogArgumentString(r, v ? v : ""); }
inline void Put(LogRecord* r, std::string_view v) { WriteLogArgumentString(r, v); }
inline void Put(LogRecord* r, const EngineString& v) { WriteLogArgumentString(r, v.View()); }
template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
inline void Put(LogRecord* r, T v) {
  if constexpr (sizeof(T) == 8 && std::is_unsigned_v<T>) WriteLogArgumentUInt64(r, v);
  else WriteLogArgumentInt(r, static_cast<int64_t>(v));
}

inline void Text(std::string& s, bool v) { s += v ? "true" : "false"; }
inline void Text(std::string& s, double v) { s += std::to_string(v); }
inline void Text(std::string& s, const char* v) { s += v ? v : ""; }
inline void Text(std::string& s, std::string_view v) { s += v; }
inline void Text(std::string& s, const EngineString& v) { s += v.View(); }
template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
inline void Text(std::string& s, T v) { s += std::to_string(v); }

}  // namespace netlog

// Transport levels run the other way from the engine's severities: 1 and 2
// are per-packet traces, 3 state changes, 4 warnings, 5 rate-limited issue
// reports, 6 failures. Sites below the threshold (3 unless changed) write
// nothing, so per-fragment traces cost one comparison, made at the call.
namespace netlog {
extern uint32_t g_threshold;
}
inline uint32_t NetLogThreshold() { return __atomic_load_n(&netlog::g_threshold, __ATOMIC_RELAXED); }
void SetNetLogThreshold(uint32_t level);

class NetLogSite {
 public:
  // `fromOutside` false: a site only this process's own settings and calls
  // can reach (texts it parses, its own start-up); it is not limited.
  constexpr NetLogSite(uint32_t level, const char* category, const char* message, bool fromOutside = true)
      : level_(level), category_(category), message_(message), limited_(fromOutside && level >= 3) {}

  // A site of what strangers send (datagrams that do not open or read):
  // its first line of a quiet spell is written, and from then on one line
  // per report interval counts what came in the last one.
  static constexpr NetLogSite Counted(uint32_t level, const char* category, const char* message) {
    NetLogSite site(level, category, message);
    site.counted_ = true;
    return site;
  }

  uint32_t Level() const { return level_; }
  // The site writes at the current threshold: a per-fragment site asks
  // first, so that its arguments are not worked out for nothing.
  bool Writes() const { return level_ >= NetLogThreshold(); }

  template <class... A>
  void operator()(const A&... args) const {
    if (level_ >= NetLogThreshold() && Admit()) Write(args...);
  }

 private:
  friend void FlushNetLogSummaries();
  friend void ResetNetLogLimits();
  // Lines of level 3 and above can be caused from outside (a flood of bad
  // datagrams, spoofed requests): per site, the first kNetLogBurst lines of
  // each report interval pass, the rest are counted and written as one
  // summary line once the interval is over.
  bool Admit() const { return !limited_ || AdmitLimited(); }
  bool AdmitLimited() const;
  void WriteSummary(uint32_t count, uint32_t intervalMs) const;

  template <class... A>
  [[gnu::noinline]] void Write(const A&... args) const {
    if (!IsLoggingEnabled()) {
      std::string line = message_;
      if constexpr (sizeof...(A) > 0) {
        line += ':';
        ((line += ' ', netlog::Text(line, args)), ...);
      }
      LogDirect(0, level_, category_, "", "%s", line.c_str());
      return;
    }
    Logger* logger = GetLogger();
    RunOnce(&once_, [&] {
      LogMessageDesc* desc = DefineLogMessage(logger, level_, category_, "", message_);
      (AddLogArgumentKind(desc, netlog::KindOf<A>()), ...);
      AtomicStore(&id_, RegisterLogMessage(logger, desc));
    });
    const int32_t id = AtomicLoad(&id_);
    if (!IsLogMessageEnabled(logger, id)) return;
    LogRecord record;
    BeginLogRecord(logger, &record, id);
    (netlog::Put(&record, args), ...);
    CommitLogRecord(logger, &record);
  }

  uint32_t level_;
  const char* category_;
  const char* message_;
  mutable int32_t id_ = InvalidLogMessageId;
  mutable int32_t once_ = 0;
  bool limited_;
  bool counted_ = false;
  // The limiter's window (guarded by one lock of all sites).
  mutable uint32_t windowStart_ = 0;
  mutable uint32_t windowCount_ = 0;
  mutable uint32_t held_ = 0;
  mutable bool listed_ = false;
};

// Lines of one site that pass per report interval before the rest are
// held back for the summary.
inline constexpr uint32_t kNetLogBurst = 2;
// Writes the summaries of sites whose interval is over (the transport's
// update calls it, so a flood that stopped still gets its count).
void FlushNetLogSummaries();
// Every site's window closed and its held lines dropped (for a clock that
// starts over, as tests' clocks do).
void ResetNetLogLimits();
// The limiter's interval: `net.transport.issueReportInterval`, at least 1 ms.
uint32_t NetLogIntervalMs();

// Categories of the transport's sites; every report that passed the peer
// event table shares kNetIssueCategory.
inline constexpr const char* kNetIssueCategory = "net.issues";
inline constexpr const char* kNetPacketCategory = "net.packets";
inline constexpr const char* kNetChannelCategory = "net.channels";
inline constexpr const char* kNetMessageCategory = "net.messages";
inline constexpr const char* kNetClockCategory = "net.clock";

}  // namespace engine
