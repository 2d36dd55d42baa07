#pragma once
// The process's crash dump reporter. The game keeps a small crash context
// in it while it runs; when the process faults (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT) the signal handler writes a minidump of the crashing
// thread with the serialized context as its comment stream, computes the
// crash signature, writes a report file beside the dump for the reporter
// program and raises the signal again with its default action.
//
// Everything the handler needs (alternate stack, buffers, paths, the
// folder) is made at install; the handler itself only makes system calls on
// those buffers: no allocation, lock, stdio or document parsing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/digest128.h"
#include "engine/string.h"
#include "engine/sync.h"

namespace engine {

class TaggedBinaryWriter;

// What the game hands to SetContext.
struct CrashContextRecord {
  // Feeds the signature only; never serialized.
  EngineString signatureBase;
  // The context entries, each the text of a member-document object.
  std::vector<EngineString> entries;
  EngineString note;
};

class CrashDumpReporter {
 public:
  // Largest serialized context; a larger one is refused.
  static constexpr size_t ContextCapacity = 0x100000;
  // The member of an entry that feeds the signature and the report digest.
  static constexpr std::string_view EntrySignatureKey = "sig";
  static constexpr std::string_view DumpFileName = "crash.dmp";
  static constexpr std::string_view ReportFileName = "crash.report";
  static constexpr std::string_view DumpSubFolder = "crashes";

  // The process's reporter, built once on first use; never destroyed.
  static CrashDumpReporter& GetInstance();
  // Makes the dump folder and the handler's buffers and puts the signal
  // handlers in place; every call after the first only re-installs the
  // handlers. `dataFolder` replaces the user's data folder when not empty.
  // False when the buffers cannot be made (the default handlers stay).
  static bool Install(std::string_view dataFolder);
  // The installed reporter, or null.
  static CrashDumpReporter* Installed();
  // The folder the dump and its report file go to for a data folder
  // (empty: the user's data folder), as Install makes it.
  static std::string DumpFolderFor(std::string_view dataFolder);
  // Puts the default signal actions back (tests).
  static void RemoveHandlers();

  // Told of every new context before it replaces the current one, in the
  // order they were added. An observer may add further observers while it
  // is told; those are told of the same context in this pass.
  using ContextObserver = std::function<void(const CrashContextRecord&)>;
  static int32_t AddContextObserver(ContextObserver observer);
  // For an observer whose owner goes away before the process ends.
  static void RemoveContextObserver(int32_t id);

  // Tells the observers, then replaces the context as CopyContext does.
  bool SetContext(const CrashContextRecord& record);
  // Replaces the context without telling the observers. The serialized form
  // goes into the buffer that the handler does not read, then is published
  // at once. A context whose serialized form is over ContextCapacity is
  // refused: the previous one is kept, a level-5 message is logged and false
  // returned.
  bool CopyContext(const CrashContextRecord& record);

  // The serialized context: u32 version 1, u32 section count, section 1
  // (entries: id, count, texts) when there are entries, section 2 (the
  // note) when there is a note.
  static bool WriteContext(TaggedBinaryWriter& writer, const std::vector<EngineString>& entries,
                           std::string_view note);
  // The published serialized context (empty context until SetContext ran).
  std::string_view SerializedContext() const;
  // Feeds the signature part of a context into a fresh digest: the base, the
  // note, each entry's signature member (entries that do not parse, or have
  // no such member, add nothing).
  static void DigestContext(Digest128& digest, std::string_view signatureBase, std::string_view note,
                            const std::vector<EngineString>& entries);
  // The signature text of the published context with these module-relative
  // return addresses.
  void ComputeSignature(const uint64_t* offsets, size_t count, char out[Digest128::TextSize]) const;
  // The same with the calling thread's own stack (CaptureStackOffsets).
  // Not for the crash handler, which walks the crashed thread's frames.
  EngineString* ComputeSignature(EngineString* out) const;
  // The calling thread's return addresses, its caller's first, each minus
  // the base of the module it lies in; the walk ends at the first address
  // that lies in no module. At most MaxStackOffsets.
  static constexpr size_t MaxStackOffsets = 64;
  static void CaptureStackOffsets(std::vector<uint64_t>* out);

  // The paths the handler writes to (empty before Install).
  const char* DumpPath() const { return dumpPath_; }
  const char* ReportPath() const { return reportPath_; }

  CrashDumpReporter(const CrashDumpReporter&) = delete;
  CrashDumpReporter& operator=(const CrashDumpReporter&) = delete;

 private:
  CrashDumpReporter();
  struct Published {
    size_t size = 0;
    Digest128 digest;  // the context's part of the signature
  };

  friend struct CrashHandlerAccess;

  Mutex lock_;
  uint8_t* buffers_[2] = {nullptr, nullptr};
  Published published_[2];
  std::atomic<int> current_{0};
  char dumpPath_[1024] = {};
  char reportPath_[1024] = {};
};

// The engine's name for the installed crash reporter.
using CrashHandler = CrashDumpReporter;

}  // namespace engine
