#pragma once
// The handlers through which script sources reach the script VM: the
// resource system calls a handler with the item to load (its name) and an
// input stream. The compiling handler compiles whatever it is given; the
// filtered handler takes only names with its mode's extension and only
// while the library loads scripts through the resource system (the loading
// switch set); the rooted handler serves while the switch is clear and
// takes only names below one of its two root folders.
//
// Errors stay in the handler (`failed`, `errorText`) and go to the log;
// none is raised as a script error. Load answers 0 when the handler did
// nothing or succeeded, 1 when it took the item and failed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/startup/named_handlers.h"
#include "engine/weak_ref.h"
#include "engine/string.h"

namespace engine {
class ByteStream;
class ScriptEnvironment;
namespace platform {
class ScriptVm;
}
}  // namespace engine

namespace script {

// The library's script-loading switch: not 0 while scripts come through the
// resource system (the filtered and source-file handlers serve), 0 while
// they come from the root folders (the rooted handler serves).
extern uint8_t ScriptLoadingSwitch;

// File extensions by handler mode: mode 0, 1 and 2 (any other mode accepts
// every name where a mode is tested without a table entry).
inline constexpr const char* kSourceExtensions[3] = {".script", ".scriptbin", ".scriptlib"};
// The extension of a mode, null for other modes.
const char* SourceExtensionOfMode(int32_t mode);
// Case-blind (below 0x80) suffix test; false when the suffix is longer.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);
// Whether the text holds the whole pattern from `position` on (case-blind
// below 0x80 with ignoreCase). At the text's end only the empty pattern
// matches; a pattern running past the end does not. A position past the end
// is taken as the end.
bool TextMatchesAt(std::string_view text, std::string_view pattern, bool ignoreCase, size_t position);

// Sources above this size are refused rather than read into memory.
inline constexpr int64_t kMaxSourceBytes = 16 * 1024 * 1024;

class SourceHandlerBase : public engine::NamedHandler {
 public:
  int32_t failed = 0;
  engine::EngineString errorText;
  int32_t count = 0;
  engine::EngineString name;

  // Records an error: failed := 1, errorText := text; returns 1.
  int32_t SetHandlerError(std::string_view text);
};

// Reads the rest of a stream (at most kMaxSourceBytes); false when the
// stream fails or holds more.
bool ReadSourceBytes(engine::ByteStream& stream, engine::EngineString* out);

class CompilingSourceHandler : public SourceHandlerBase {
 public:
  CompilingSourceHandler(engine::platform::ScriptVm* vm, void* context) : vm_(vm), context_(context) {}
  int32_t Load(std::string_view item, engine::ByteStream& stream);
  engine::platform::ScriptVm* Vm() const { return vm_; }
  void* Context() const { return context_; }

 private:
  engine::platform::ScriptVm* vm_;
  void* context_;
};

// A queued script source: its name and text, the unit the compiler made of
// it (kept until the batch completes). The queue owns the records.
struct PendingScriptSource {
  engine::EngineString name;
  engine::EngineString text;
  engine::CountedRef unit;
};

// Script sources queued one by one and compiled as one batch: a batch
// compiles every queued source in queue order and, when all of them are
// accepted, hands them over (the queue empties); a failed batch leaves them
// all queued for the next attempt. The queue is bounded by
// kMaxPendingSources and kMaxSourceBytes a source.
class ScriptSourceBatch {
 public:
  static constexpr size_t kMaxPendingSources = 4096;

  explicit ScriptSourceBatch(engine::platform::ScriptVm* vm) : vm_(vm) {}
  // False (nothing queued) past either bound.
  bool Queue(std::string_view name, std::string_view text);
  // The stamp of the attempt is kept with the queue.
  bool CompileAll(int64_t stamp);
  size_t PendingCount() const { return pending_.size(); }
  const PendingScriptSource& PendingAt(size_t index) const { return pending_[index]; }
  int64_t Stamp() const { return stamp_; }
  size_t CompiledCount() const { return compiled_; }

 private:
  engine::platform::ScriptVm* vm_;
  std::vector<PendingScriptSource> pending_;
  int64_t stamp_ = 0;
  size_t compiled_ = 0;
};

class FilteredSourceHandler : public SourceHandlerBase {
 public:
  FilteredSourceHandler(int32_t mode, void* engineObject, engine::ScriptEnvironment* environment)
      : mode_(mode), engineObject_(engineObject), environment_(environment) {}
  int32_t Load(std::string_view item, engine::ByteStream& stream);
  // Asks the host for the list under `ListKey` and discards the entries
  // (their texts destroyed); nothing else changes.
  void QueryList() const;
  static constexpr const char* ListKey = "script.sources";
  int32_t Mode() const { return mode_; }
  void* EngineObject() const { return engineObject_; }
  engine::ScriptEnvironment* Environment() const { return environment_; }

 private:
  int32_t mode_;
  void* engineObject_;
  engine::ScriptEnvironment* environment_;
};

// A lexical full path: '\' becomes '/', a relative path is taken from the
// working directory, "." and ".." segments are resolved (".." stops at the
// root) and repeated separators collapse.
std::string NormalizeFullPath(std::string_view path);

class RootedSourceHandler : public SourceHandlerBase {
 public:
  // An empty root serves nothing; others end with a separator, normalised.
  RootedSourceHandler(std::string_view root1, std::string_view root2);
  // The name relative to the first root it lies under ('/' separated);
  // false when it lies under neither. A root matches only at a separator.
  bool Resolve(std::string_view item, engine::EngineString* relative, engine::EngineString* full = nullptr) const;
  int32_t Load(std::string_view item, engine::ByteStream& stream);
  const engine::EngineString& Root(int32_t index) const { return index == 0 ? root1_ : root2_; }

 private:
  engine::EngineString root1_;
  engine::EngineString root2_;
};

// The error callback the named-handler set-up hands to the host: nothing
// while the loading switch is set or when the VM's own error handler takes
// the error; else the VM's current error message is logged at level 6.
void ReportScriptError(int32_t kind, int32_t line, const char* source);

}  // namespace script
