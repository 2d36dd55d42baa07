/*
 * Turns log calls into rendered lines and hands them to standard error and to the sinks added by
 * the program. A structured message is defined and registered with a Logger, which gives it an id;
 * a record is then begun with that id, filled with arguments and committed. LogDirect skips the
 * registry and formats printf-style text at once. Both ways apply the level limit and meet in
 * Emit. LogSite wraps the structured sequence for one call site and registers its message on first
 * use, while LogCapture is a sink that keeps entries in memory. The switches, the level limit and
 * the sink list are shared by the whole process, whichever Logger a caller passes.
 */
#include "engine/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/atomics.h"
#include "engine/log_capture.h"

namespace engine {

namespace {

// A descriptor together with the texts it points at, so that callers may pass
// texts that do not outlive the call.
struct OwnedMessage {
  // Its text pointers aim into the strings below. A short string may keep its characters inside
  // the object itself, so an OwnedMessage must stay where it was built once these are set; the
  // logger therefore holds each one through a unique_ptr.
  LogMessageDesc desc;
  std::string category;
  std::string function;
  std::string message;
};

// Chooses LogSite's path and does not silence it: when false, a site fills in its text itself and
// sends it through LogDirect, where the level limit still applies.
std::atomic<bool> g_loggingEnabled{true};
std::atomic<bool> g_standardError{true};
// The lowest level that passes. With the initial 1, level 0 is dropped and every higher level is
// logged.
std::atomic<uint32_t> g_levelLimit{1};

// Sinks live behind a recursive lock: a sink that logs from Write must not
// deadlock itself, and RemoveLogSink must not return while the sink is in use.
struct SinkList {
  std::recursive_mutex mutex;
  std::vector<LogSink*> sinks;
};

SinkList& Sinks() {
  // Never destroyed: globals may log while the process exits.
  static SinkList* list = new SinkList;
  return *list;
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

// Registered messages sit in fixed pages published by an atomic count, so
// that the lookups of every log call take no lock; definition and
// registration take the mutex.
class Logger {
 public:
  static constexpr uint32_t PageBits = 10;
  static constexpr uint32_t PageSize = 1u << PageBits;
  // Together with PageSize this caps a logger at 1024 * 1024 = 1,048,576 messages; Register
  // refuses more.
  static constexpr uint32_t MaxPages = 1024;

  // The returned descriptor stays valid as long as the logger, since nothing is taken out of
  // owned_ and its growth moves only the pointers. It has no id until it goes through Register.
  LogMessageDesc* Define(uint32_t level, const char* category, const char* function,
                         const char* message) {
    auto owned = std::make_unique<OwnedMessage>();
    owned->category = OrEmpty(category);
    owned->function = OrEmpty(function);
    owned->message = OrEmpty(message);
    owned->desc.level = level;
    owned->desc.category = owned->category.c_str();
    owned->desc.function = owned->function.c_str();
    owned->desc.message = owned->message.c_str();
    std::lock_guard<std::mutex> lock(mutex_);
    LogMessageDesc* desc = &owned->desc;
    // An entry without an id marks the descriptor as the logger's own, which lets Register publish
    // it in place instead of copying it.
    ids_[desc] = InvalidLogMessageId;
    owned_.push_back(std::move(owned));
    return desc;
  }

  // Registering the same pointer again returns the id it already has. A null descriptor or a full
  // logger gives InvalidLogMessageId.
  int32_t Register(LogMessageDesc* desc) {
    if (!desc) return InvalidLogMessageId;
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = ids_.find(desc);
    if (found != ids_.end() && found->second != InvalidLogMessageId) return found->second;
    uint32_t id = count_.load(std::memory_order_relaxed);
    if (id >= PageSize * MaxPages) return InvalidLogMessageId;
    LogMessageDesc* stored = desc;
    if (found == ids_.end()) {
      // Not one of ours: keep a copy, so the caller's storage may go away.
      auto owned = std::make_unique<OwnedMessage>();
      owned->category = OrEmpty(desc->category);
      owned->function = OrEmpty(desc->function);
      owned->message = OrEmpty(desc->message);
      // Copies the level and the argument kinds, but also the caller's text pointers, so the three
      // pointers have to be set again after this line.
      owned->desc = *desc;
      // GetLogArgumentKind trusts the stored count as its bound, so a count from outside is cut to
      // the limit here.
      if (owned->desc.argumentCount > LogRecord::MaxArguments)
        owned->desc.argumentCount = LogRecord::MaxArguments;
      owned->desc.category = owned->category.c_str();
      owned->desc.function = owned->function.c_str();
      owned->desc.message = owned->message.c_str();
      stored = &owned->desc;
      owned_.push_back(std::move(owned));
    }
    // The high bits of the id pick the page and the low ten the place in it: id 2500 is page 2,
    // place 452 (2500 - 2 * 1024).
    uint32_t page = id >> PageBits;
    if (!pages_[page]) pages_[page] = new const LogMessageDesc*[PageSize]();
    pages_[page][id & (PageSize - 1)] = stored;
    ids_[desc] = static_cast<int32_t>(id);
    // Comes last: the release store makes the page and its entry visible to any thread that reads
    // the new count in Find. Raising the count earlier would let Find read a place not yet filled.
    count_.store(id + 1, std::memory_order_release);
    return static_cast<int32_t>(id);
  }

  const LogMessageDesc* Find(int32_t id) const {
    // The acquire load pairs with the release store in Register, so an id below the count has its
    // page and entry in place. Filled places are not changed again, which is why no lock is
    // needed.
    if (id < 0 || static_cast<uint32_t>(id) >= count_.load(std::memory_order_acquire)) return nullptr;
    uint32_t index = static_cast<uint32_t>(id);
    return pages_[index >> PageBits][index & (PageSize - 1)];
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<OwnedMessage>> owned_;
  // A descriptor missing here came from outside the logger; one mapped to InvalidLogMessageId was
  // defined here but is not registered yet.
  std::unordered_map<const LogMessageDesc*, int32_t> ids_;
  const LogMessageDesc** pages_[MaxPages] = {};
  std::atomic<uint32_t> count_{0};
};

namespace {

Logger* Resolve(Logger* logger) { return logger ? logger : GetLogger(); }

bool LevelPasses(uint32_t level) { return level >= g_levelLimit.load(std::memory_order_relaxed); }

// The word printed beside a level's number; null outside 1..6.
const char* LevelWord(uint32_t level) {
  static constexpr const char* kWords[] = {"trace", "debug", "info", "warning", "error", "critical"};
  return level >= 1 && level <= 6 ? kWords[level - 1] : nullptr;
}

// Fills each "{}" with the next argument. Arguments left over follow the text: "a {} b {}" with x,
// y, z gives "a x b y: z". With too few arguments the remaining braces stay as they are. Inserted
// text is not searched again, so an argument may itself contain "{}".
void AppendFilledMessage(std::string& out, std::string_view message, const std::string_view* arguments,
                         uint32_t count) {
  uint32_t next = 0;
  size_t start = 0;
  while (start < message.size()) {
    size_t brace = message.find("{}", start);
    if (brace == std::string_view::npos || next >= count) {
      out.append(message.substr(start));
      break;
    }
    out.append(message.substr(start, brace - start));
    out.append(arguments[next++]);
    start = brace + 2;
  }
  for (uint32_t i = next; i < count; ++i) {
    out.append(i == next ? ": " : ", ");
    out.append(arguments[i]);
  }
}

// Level 4, category "net" and text "lost" give "[4 warning] net: lost"; a level without a word
// gives only its number, as in "[9] net: lost".
std::string RenderLine(uint32_t level, std::string_view category, std::string_view text) {
  std::string line;
  line.reserve(text.size() + category.size() + 16);
  line.push_back('[');
  line.append(std::to_string(level));
  if (const char* word = LevelWord(level)) {
    line.push_back(' ');
    line.append(word);
  }
  line.append("] ");
  if (!category.empty()) {
    line.append(category);
    line.append(": ");
  }
  line.append(text);
  return line;
}

// A record's text may hold line breaks (HTTP headers and bodies, say). On
// standard error each record stays one line: every run of line breaks inside
// becomes " | " and the breaks at its end are dropped, so the log reads and
// greps record by record.
std::string FoldedLine(const std::string& line) {
  std::string out;
  out.reserve(line.size() + 1);
  size_t breaks = 0;
  for (const char c : line) {
    if (c == '\n' || c == '\r') {
      ++breaks;
      continue;
    }
    // The separator waits for the next ordinary character, which is how breaks at the end vanish:
    // "a\r\n\r\nb\n" becomes "a | b" and one final line break.
    if (breaks > 0 && !out.empty()) out.append(" | ");
    breaks = 0;
    out.push_back(c);
  }
  out.push_back('\n');
  return out;
}

void Emit(uint32_t level, const char* category, const char* function, std::string_view message,
          const std::string_view* arguments, uint32_t count, const std::string& line, bool direct) {
  if (g_standardError.load(std::memory_order_relaxed)) {
    const std::string out = FoldedLine(line);
    // The record goes out in a single write, before the sink lock is taken.
    std::fwrite(out.data(), 1, out.size(), stderr);
  }
  SinkList& list = Sinks();
  // Held through every Write below, so sinks get one entry at a time, and a slow sink holds up
  // other threads that log.
  std::lock_guard<std::recursive_mutex> lock(list.mutex);
  if (list.sinks.empty()) return;
  LogEntry entry;
  entry.level = level;
  entry.category = OrEmpty(category);
  entry.function = OrEmpty(function);
  // For a committed record this is the template with its braces unfilled, for LogDirect the
  // formatted text. The entry's text is the rendered line with its line breaks kept.
  entry.message = std::string(message);
  entry.arguments.reserve(count);
  for (uint32_t i = 0; i < count; ++i) entry.arguments.emplace_back(arguments[i]);
  entry.text = line;
  entry.direct = direct;
  // Copy the list: a sink may add or remove sinks from Write.
  std::vector<LogSink*> sinks = list.sinks;
  for (LogSink* sink : sinks) sink->Write(entry);
}

// Texts lie one after another in the buffer, each with a terminator: "ab" then "c" get offsets 0
// and 3 and leave used at 5. Arguments beyond MaxArguments are dropped.
void AppendArgument(LogRecord* record, LogArgumentKind kind, const char* text, size_t length) {
  if (!record || record->argumentCount >= LogRecord::MaxArguments) return;
  constexpr uint32_t capacity = sizeof(record->buffer);
  uint32_t used = record->used < capacity ? record->used : capacity;
  uint32_t offset;
  if (used >= capacity) {
    // No room left: the argument is the empty text at the last byte, which
    // is always a terminator.
    offset = capacity - 1;
    record->buffer[offset] = '\0';
  } else {
    offset = used;
    size_t room = capacity - used - 1;
    // After the cut, text[length] is the first byte left out. If it continues a UTF-8 sequence,
    // the length steps back to that sequence's first byte: with room for one byte, a two-byte
    // character is dropped whole.
    if (length > room) {
      length = room;
      // Do not leave half a UTF-8 sequence at the end.
      while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    if (length > 0) std::memcpy(record->buffer + offset, text, length);
    record->buffer[offset + length] = '\0';
    // A text that fills the room brings this to exactly the capacity, which sends later arguments
    // to the branch above.
    record->used = offset + static_cast<uint32_t>(length) + 1;
  }
  record->offsets[record->argumentCount] = offset;
  record->kinds[record->argumentCount] = kind;
  ++record->argumentCount;
}

}  // namespace

Logger* GetLogger() {
  static Logger* logger = new Logger;
  return logger;
}

LogMessageDesc* DefineLogMessage(Logger* logger, uint32_t level, const char* category,
                                 const char* function, const char* message) {
  return Resolve(logger)->Define(level, category, function, message);
}

// Changes the descriptor without a lock, so kinds belong before registration: afterwards other
// threads may be reading it. A descriptor from outside is copied by Register, and kinds added to
// it later do not reach the copy.
void AddLogArgumentKind(LogMessageDesc* desc, LogArgumentKind kind) {
  if (!desc || desc->argumentCount >= LogRecord::MaxArguments) return;
  desc->argumentKinds[desc->argumentCount++] = kind;
}

int32_t RegisterLogMessage(Logger* logger, LogMessageDesc* desc) { return Resolve(logger)->Register(desc); }

LogArgumentKind GetLogArgumentKind(Logger* logger, int32_t messageId, uint32_t index) {
  const LogMessageDesc* desc = Resolve(logger)->Find(messageId);
  if (!desc || index >= desc->argumentCount) return LogArgumentKind::None;
  return desc->argumentKinds[index];
}

bool IsLoggingEnabled() { return g_loggingEnabled.load(std::memory_order_relaxed); }
void SetLoggingEnabled(bool enabled) { g_loggingEnabled.store(enabled, std::memory_order_relaxed); }

bool IsLogMessageEnabled(Logger* logger, int32_t messageId) {
  const LogMessageDesc* desc = Resolve(logger)->Find(messageId);
  return desc && LevelPasses(desc->level);
}

void SetLogLevelLimit(uint32_t minLevel) { g_levelLimit.store(minLevel, std::memory_order_relaxed); }
uint32_t GetLogLevelLimit() { return g_levelLimit.load(std::memory_order_relaxed); }

// Must come before the argument writers, which append at the counts reset here. Old offsets and
// kinds may stay, since argumentCount says how many are in use.
void BeginLogRecord(Logger* logger, LogRecord* record, int32_t messageId) {
  if (!record) return;
  record->messageId = Resolve(logger)->Find(messageId) ? messageId : InvalidLogMessageId;
  record->argumentCount = 0;
  record->used = 0;
  record->buffer[0] = '\0';
}

void WriteLogArgumentString(LogRecord* record, std::string_view text) {
  AppendArgument(record, LogArgumentKind::String, text.data(), text.size());
}

void WriteLogArgumentInt(LogRecord* record, int64_t value) {
  // The longest value, the lowest int64_t, takes 20 characters and a terminator.
  char text[24];
  int length = std::snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
  AppendArgument(record, LogArgumentKind::Int, text, static_cast<size_t>(length));
}

void WriteLogArgumentUInt64(LogRecord* record, uint64_t value) {
  char text[24];
  int length = std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(value));
  AppendArgument(record, LogArgumentKind::UInt64, text, static_cast<size_t>(length));
}

// %g keeps six significant digits: 1234567 is logged as 1.23457e+06.
void WriteLogArgumentFloat(LogRecord* record, double value) {
  char text[32];
  int length = std::snprintf(text, sizeof(text), "%g", value);
  AppendArgument(record, LogArgumentKind::Float, text, static_cast<size_t>(length));
}

void WriteLogArgumentBool(LogRecord* record, bool value) {
  AppendArgument(record, LogArgumentKind::Bool, value ? "true" : "false", value ? 4 : 5);
}

void CommitLogRecord(Logger* logger, LogRecord* record) {
  if (!record) return;
  const LogMessageDesc* desc = Resolve(logger)->Find(record->messageId);
  // Tested here as well as in LogSite, because callers may commit a record without asking
  // IsLogMessageEnabled first.
  if (!desc || !LevelPasses(desc->level)) return;
  constexpr uint32_t capacity = sizeof(record->buffer);
  uint32_t count = record->argumentCount < LogRecord::MaxArguments ? record->argumentCount
                                                                   : LogRecord::MaxArguments;
  std::string_view arguments[LogRecord::MaxArguments];
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = record->offsets[i];
    if (offset >= capacity) continue;  // stays empty
    // Bounded by the end of the buffer, even if no terminator follows. The argument ends at its
    // first zero byte.
    arguments[i] = std::string_view(record->buffer + offset, strnlen(record->buffer + offset, capacity - offset));
  }
  std::string text;
  AppendFilledMessage(text, desc->message, arguments, count);
  std::string line = RenderLine(desc->level, desc->category, text);
  Emit(desc->level, desc->category, desc->function, desc->message, arguments, count, line, false);
}

void LogDirect(uint32_t flags, uint32_t level, const char* category, const char* function,
               const char* format, ...) {
  (void)flags;
  if (!format || !LevelPasses(level)) return;
  char small[1024];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(again, args);
  int length = std::vsnprintf(small, sizeof(small), format, args);
  va_end(args);
  std::string text;
  if (length < 0) {
    text = format;  // an encoding error: keep the format itself
  } else if (static_cast<size_t>(length) < sizeof(small)) {
    text.assign(small, static_cast<size_t>(length));
  } else {
    // A length of 1023 still fits the small buffer with its terminator; 1024 comes here. The extra
    // byte holds the terminator and is trimmed off afterwards.
    text.resize(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(length));
  }
  va_end(again);
  // Removes one line break at most, for callers who end their format with one.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::string line = RenderLine(level, OrEmpty(category), text);
  Emit(level, category, function, text, nullptr, 0, line, true);
}

// Logs at level 6 and returns; it does not end the process, and the level limit applies as usual.
void LogFatal(const char* title, const char* text) {
  static LogSite site(6, "fatal", "{}: {}");
  site.Log({OrEmpty(title), OrEmpty(text)});
}

void AddLogSink(LogSink* sink) {
  if (!sink) return;
  SinkList& list = Sinks();
  std::lock_guard<std::recursive_mutex> lock(list.mutex);
  // A sink is listed once however often it is added, so it gets each entry once and a single
  // removal is enough.
  for (LogSink* present : list.sinks)
    if (present == sink) return;
  list.sinks.push_back(sink);
}

// Waits for an Emit running on another thread, so that the sink may be destroyed afterwards. A
// sink that is not listed is ignored.
void RemoveLogSink(LogSink* sink) {
  SinkList& list = Sinks();
  std::lock_guard<std::recursive_mutex> lock(list.mutex);
  for (size_t i = 0; i < list.sinks.size(); ++i) {
    if (list.sinks[i] == sink) {
      list.sinks.erase(list.sinks.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// Affects standard error only; sinks still get every entry.
void SetStandardErrorLogging(bool enabled) { g_standardError.store(enabled, std::memory_order_relaxed); }

// ---------------------------------------------------------------------------
// LogSite

int32_t LogSite::Register(LogArgumentKind kind, uint32_t count) const {
  // The kinds are those of whichever call comes first: after an early Id() the message has none.
  // They are added before registration, which makes the descriptor visible to readers.
  RunOnce(&once_, [&] {
    Logger* logger = GetLogger();
    LogMessageDesc* desc = DefineLogMessage(logger, level_, category_, "", message_);
    for (uint32_t i = 0; i < count; ++i) AddLogArgumentKind(desc, kind);
    AtomicStore(&id_, RegisterLogMessage(logger, desc));
  });
  return AtomicLoad(&id_);
}

int32_t LogSite::Id() const { return Register(LogArgumentKind::None, 0); }

void LogSite::Log(std::initializer_list<std::string_view> arguments) const {
  uint32_t count = static_cast<uint32_t>(arguments.size());
  if (count > LogRecord::MaxArguments) count = LogRecord::MaxArguments;
  if (!IsLoggingEnabled()) {
    std::string text;
    AppendFilledMessage(text, OrEmpty(message_), arguments.begin(), count);
    // Passed as an argument, not as the format, so that a percent sign in the text is printed as
    // it is.
    LogDirect(0, level_, category_, "", "%s", text.c_str());
    return;
  }
  Logger* logger = GetLogger();
  int32_t id = Register(LogArgumentKind::String, count);
  if (!IsLogMessageEnabled(logger, id)) return;
  LogRecord record;
  BeginLogRecord(logger, &record, id);
  // All arguments share the record's buffer, so long ones may be cut here, unlike on the path
  // above.
  for (uint32_t i = 0; i < count; ++i) WriteLogArgumentString(&record, arguments.begin()[i]);
  CommitLogRecord(logger, &record);
}

void LogSite::LogInt(int64_t value) const {
  if (!IsLoggingEnabled()) {
    std::string number = std::to_string(value);
    // Only a view: number has to live until the message is filled.
    std::string_view argument = number;
    std::string text;
    AppendFilledMessage(text, OrEmpty(message_), &argument, 1);
    LogDirect(0, level_, category_, "", "%s", text.c_str());
    return;
  }
  Logger* logger = GetLogger();
  int32_t id = Register(LogArgumentKind::Int, 1);
  if (!IsLogMessageEnabled(logger, id)) return;
  LogRecord record;
  BeginLogRecord(logger, &record, id);
  WriteLogArgumentInt(&record, value);
  CommitLogRecord(logger, &record);
}

// ---------------------------------------------------------------------------
// LogCapture

LogCapture::LogCapture() { AddLogSink(this); }
// Removal takes the sink lock, so a Write in progress on another thread ends before the members go
// away.
LogCapture::~LogCapture() { RemoveLogSink(this); }

void LogCapture::Write(const LogEntry& entry) {
  // Emit already holds the sink lock here, so the order is sink lock first, then this one. The
  // readers below take only this one.
  std::lock_guard<std::mutex> lock(*mutex_);
  entries_.push_back(entry);
}

// Returns a copy, which the caller can walk while other threads go on logging.
std::vector<LogEntry> LogCapture::Entries() const {
  std::lock_guard<std::mutex> lock(*mutex_);
  return entries_;
}

// Searches the rendered line, so the level and category match too: "[5 error]" finds any entry of
// level 5.
bool LogCapture::Contains(std::string_view textFragment) const {
  std::lock_guard<std::mutex> lock(*mutex_);
  for (const LogEntry& entry : entries_)
    if (entry.text.find(textFragment) != std::string::npos) return true;
  return false;
}

size_t LogCapture::Count() const {
  std::lock_guard<std::mutex> lock(*mutex_);
  return entries_.size();
}

void LogCapture::Clear() {
  std::lock_guard<std::mutex> lock(*mutex_);
  entries_.clear();
}

}  // namespace engine
