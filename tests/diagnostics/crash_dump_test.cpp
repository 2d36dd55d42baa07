/*
 * Tests crash reporting first inside this process (digest, context bytes, observers, stack
 * signature) and then with a real crash in a child. RunChild starts this same program again with a
 * filter for CrashDumpChild.Run and hands over the mode and folder through environment variables.
 * The child sets up the reporter, unless the mode is "off", and then faults. The parent waits for
 * it and judges the exit status, the error text and the files in the folder. The reporter instance
 * is shared by the context tests, so they set a known context first and compare against that.
 */
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/crash/crash_dump_reporter.h"
#include "diagnostics/crash/minidump_format.h"
#include "diagnostics/crash/minidump_reader.h"
#include "engine/digest128.h"
#include "engine/document/tagged_binary.h"
#include "engine/log_capture.h"
#include "engine/stream.h"
#include "tests/support/test_files.h"

// The parent's environment, which RunChild copies from entry by entry.
extern char** environ;

namespace engine {
namespace {

std::string DigestText(std::string_view bytes) {
  Digest128 digest;
  digest.Update(bytes.data(), bytes.size());
  uint8_t out[Digest128::Size];
  digest.Final(out);
  char text[Digest128::TextSize];
  Digest128::ToText(out, text);
  return text;
}

TEST(Digest128Test, KnownDigestsAndSplitUpdatesAgreeWithTheReference) {
  EXPECT_EQ(DigestText(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(DigestText("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(DigestText("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  // Lengths around the block and padding edges, fed in uneven pieces.
  for (size_t length : {55u, 56u, 63u, 64u, 65u, 1000u}) {
    // With 55 bytes the end marker and the 8-byte length just fill one 64-byte block; 56 bytes
    // need a second block for the padding.
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = char(i * 7 + 1);
    Digest128 digest;
    // Pieces of 13 do not line up with blocks of 64. For length 65 the fifth piece starts at 52
    // and runs across the block edge, so the digest has to carry a part-filled block between
    // updates.
    for (size_t at = 0; at < length; at += 13) digest.Update(bytes.data() + at, std::min<size_t>(13, length - at));
    uint8_t ours[16], reference[16];
    digest.Final(ours);
    unsigned int referenceSize = 0;
    EVP_Digest(bytes.data(), length, reference, &referenceSize, EVP_md5(), nullptr);
    EXPECT_EQ(0, std::memcmp(ours, reference, 16)) << length;
  }
}

std::vector<uint8_t> Serialize(const std::vector<EngineString>& entries, std::string_view note) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  EXPECT_TRUE(CrashDumpReporter::WriteContext(writer, entries, note));
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.ByteSize());
}

// Builds expected bytes by hand: each word as four bytes, lowest first, so 2 becomes 02 00 00 00.
// The tail follows with no terminator or padding.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words, std::string_view tail = {}) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
  }
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(CrashContextTest, SerializesOnlyTheSectionsThatHoldSomething) {
  EXPECT_EQ(Serialize({}, ""), Words({1, 0}));
  // The second word is the number of sections. The note is section 2, written as its length 2 and
  // its two characters.
  EXPECT_EQ(Serialize({}, "hi"), Words({1, 1, 2, 2}, "hi"));
  // The entries are section 1: a count of 2, then each text behind its own length. Words can place
  // text only at the end, so the second entry is built apart and joined on.
  std::vector<uint8_t> entries = Words({1, 1, 1, 2, 3}, "{a}");
  const std::vector<uint8_t> second = Words({1}, "b");
  entries.insert(entries.end(), second.begin(), second.end());
  EXPECT_EQ(Serialize({EngineString("{a}"), EngineString("b")}, ""), entries);
}

TEST(CrashContextTest, AnOversizedContextIsRefusedAndThePreviousKept) {
  CrashDumpReporter& reporter = CrashDumpReporter::GetInstance();
  CrashContextRecord record;
  record.note = EngineString("kept");
  ASSERT_TRUE(reporter.SetContext(record));
  // Copied into a string of its own, so that the comparison does not depend on memory the reporter
  // may rewrite.
  const std::string before(reporter.SerializedContext());
  CrashContextRecord huge;
  // The note alone is as long as the whole capacity, so with the words in front of it the context
  // cannot fit.
  huge.note = EngineString(std::string(CrashDumpReporter::ContextCapacity, 'x'));
  LogCapture capture;
  EXPECT_FALSE(reporter.SetContext(huge));
  EXPECT_EQ(reporter.SerializedContext(), before);
  EXPECT_GE(capture.Count(), 1u);
}

TEST(CrashContextTest, ObserversSeeEachNewContextBeforeItReplacesTheOldOne) {
  CrashDumpReporter& reporter = CrashDumpReporter::GetInstance();
  CrashContextRecord first;
  first.note = EngineString("first");
  // Set before any observer exists, so that the observer has a known old context to compare with.
  ASSERT_TRUE(reporter.CopyContext(first));
  const std::string old(reporter.SerializedContext());

  std::vector<std::string> seen;
  int32_t late = 0;
  const int32_t a = CrashDumpReporter::AddContextObserver([&](const CrashContextRecord& r) {
    // Still the old context while the observers are told.
    EXPECT_EQ(reporter.SerializedContext(), old);
    seen.push_back("a:" + std::string(r.note.View()));
    // One added while the list is walked is told in the same pass.
    if (late == 0) {
      late = CrashDumpReporter::AddContextObserver(
          [&](const CrashContextRecord& r2) { seen.push_back("late:" + std::string(r2.note.View())); });
    }
  });
  const int32_t b = CrashDumpReporter::AddContextObserver(
      [&](const CrashContextRecord& r) { seen.push_back("b:" + std::string(r.note.View())); });

  CrashContextRecord second;
  second.note = EngineString("second");
  ASSERT_TRUE(reporter.SetContext(second));
  // The late observer is appended behind b, and the walk still reaches it, so it comes third.
  EXPECT_EQ(seen, (std::vector<std::string>{"a:second", "b:second", "late:second"}));
  EXPECT_NE(reporter.SerializedContext(), old);

  // Copying a context tells nobody.
  seen.clear();
  ASSERT_TRUE(reporter.CopyContext(first));
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(reporter.SerializedContext(), old);

  // The observers hold references to this test's locals, so they are removed before it returns.
  // The SetContext after that shows that none of them is still called.
  for (int32_t id : {a, b, late}) CrashDumpReporter::RemoveContextObserver(id);
  ASSERT_TRUE(reporter.SetContext(second));
  EXPECT_TRUE(seen.empty());
}

TEST(CrashContextTest, OnlyTheSignatureMemberOfEachEntryFeedsTheSignature) {
  Digest128 a, b;
  // The entries differ in x and in the text that holds no signature, yet both digests must agree:
  // each is fed "base", "n" and "s1", the seven characters of the plain digest below.
  CrashDumpReporter::DigestContext(a, "base", "n", {EngineString("{\"sig\":\"s1\",\"x\":1}"), EngineString("not json")});
  CrashDumpReporter::DigestContext(b, "base", "n", {EngineString("{\"sig\":\"s1\",\"x\":2}"), EngineString("[]")});
  uint8_t da[16], db[16];
  a.Final(da);
  b.Final(db);
  EXPECT_EQ(0, std::memcmp(da, db, 16));
  Digest128 plain;
  plain.Update("basens1", 7);
  uint8_t dp[16];
  plain.Final(dp);
  EXPECT_EQ(0, std::memcmp(da, dp, 16));
}

// The stack is captured from here: its first offset lies in this function,
// its second at the one call in CaptureThroughOneSite.
__attribute__((noinline)) std::vector<uint64_t> CaptureStackHere() {
  std::vector<uint64_t> offsets;
  CrashDumpReporter::CaptureStackOffsets(&offsets);
  // Something left to do after the call keeps it from becoming a tail jump, which would take this
  // function's frame off the stack.
  asm volatile("" ::: "memory");
  return offsets;
}

__attribute__((noinline)) std::vector<uint64_t> CaptureThroughOneSite() {
  std::vector<uint64_t> offsets = CaptureStackHere();
  asm volatile("" ::: "memory");
  return offsets;
}

__attribute__((noinline)) std::string SignatureHere() {
  EngineString text;
  CrashDumpReporter::GetInstance().ComputeSignature(&text);
  asm volatile("" ::: "memory");
  return std::string(text.View());
}

TEST(CrashContextTest, StackOffsetsAreModuleRelativeAndRepeatAtOneCallSite) {
  // These two calls return to different places in this test, so only the first two offsets are
  // compared; the ones further out may differ.
  const std::vector<uint64_t> first = CaptureThroughOneSite();
  const std::vector<uint64_t> second = CaptureThroughOneSite();
  ASSERT_GE(first.size(), 2u);
  ASSERT_GE(second.size(), 2u);
  EXPECT_LE(first.size(), CrashDumpReporter::MaxStackOffsets);
  EXPECT_EQ(first[0], second[0]);
  EXPECT_EQ(first[1], second[1]);
  Dl_info module{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&CaptureStackHere), &module), 0);
  // The capture's own frame is left out; a sanitizer's hook of the stack
  // walk adds one of its own before it, so this function's frame is one of
  // the first two.
  const uintptr_t function = reinterpret_cast<uintptr_t>(&CaptureStackHere);
  bool inHere = false;
  for (size_t k = 0; k < 2 && k < first.size(); ++k) {
    // Load base plus offset gives an absolute address again. A return address lies behind the
    // function's first instruction, hence the strict comparison, and 4096 bytes is the room
    // allowed for its code.
    const uintptr_t at = reinterpret_cast<uintptr_t>(module.dli_fbase) + first[k];
    inHere = inHere || (at > function && at < function + 4096);
  }
  EXPECT_TRUE(inHere);
  // The signature of the calling stack: a digest text that another call
  // site changes.
  const std::string a = SignatureHere();
  // Has to be a separate call: its return address differs from the one above, and that alone must
  // change the signature.
  const std::string b = SignatureHere();
  EXPECT_EQ(a.size(), Digest128::TextSize - 1);
  EXPECT_NE(a, b);
}

// --- A child process that crashes -------------------------------------------

volatile int* volatile g_nowhere = nullptr;

// The fault is the point: no checker may turn it into a report first.
extern "C" __attribute__((noinline, no_sanitize("undefined", "address"))) void CrashingFunctionForDump() {
  *g_nowhere = 1;
  asm volatile("" ::: "memory");
}

// Runs only inside the child that the tests below start.
TEST(CrashDumpChild, Run) {
  const char* mode = getenv("CRASH_DUMP_CHILD_MODE");
  const char* folder = getenv("CRASH_DUMP_CHILD_FOLDER");
  // In an ordinary run of all tests the variables are missing, and the skip keeps the program from
  // crashing itself.
  if (mode == nullptr || folder == nullptr) GTEST_SKIP() << "started by the crash tests only";
  // With "off" nothing is installed, so the fault below meets the default handling of the signal.
  if (std::string(mode) != "off") {
    ASSERT_TRUE(CrashDumpReporter::Install(folder));
    CrashContextRecord record;
    // The parent serializes the same entry and note to check the dump, so the texts must be
    // changed in both places together.
    record.entries.push_back(EngineString("{\"sig\":\"level-3\"}"));
    record.note = EngineString("child note");
    ASSERT_TRUE(CrashDumpReporter::GetInstance().SetContext(record));
  }
  CrashingFunctionForDump();
}

// The status is the raw value from waitpid and has to be read with the WIF and W macros.
struct ChildResult {
  int status = 0;
  std::string stderrText;
};

// Starts the child, blocks until it has ended and returns its status with all that it wrote to its
// error output.
ChildResult RunChild(const std::string& mode, const std::string& folder, const std::string& stderrPath) {
  const std::string modeVar = "CRASH_DUMP_CHILD_MODE=" + mode;
  const std::string folderVar = "CRASH_DUMP_CHILD_FOLDER=" + folder;
  std::vector<char*> env;
  // Old child variables and the GTEST_ settings are left out, since an inherited setting could
  // alter the filter or the output of the child's run.
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "CRASH_DUMP_CHILD_", 17) != 0 && std::strncmp(*e, "GTEST_", 6) != 0) env.push_back(*e);
  }
  // The list stores bare pointers into these strings, so they have to stay alive and unchanged
  // until the spawn.
  env.push_back(const_cast<char*>(modeVar.c_str()));
  env.push_back(const_cast<char*>(folderVar.c_str()));
  // Under the address checker the child would take the fault itself: leave
  // the signals to the reporter, as in a plain build.
  std::string checkerVar = "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0";
  if (const char* given = std::getenv("ASAN_OPTIONS"); given != nullptr && *given != '\0') {
    checkerVar += ':';
    checkerVar += given;
  }
  // An inherited entry is dropped first: with two of the same name it would be open which one the
  // child reads.
  for (auto it = env.begin(); it != env.end(); ++it) {
    if (std::strncmp(*it, "ASAN_OPTIONS=", 13) == 0) {
      env.erase(it);
      break;
    }
  }
  // Taken only after the last append, because a growing string may move its characters.
  env.push_back(checkerVar.data());
  env.push_back(nullptr);
  std::string exe(4096, '\0');
  // readlink adds no terminator and returns the length, or -1 on failure. A failure leaves an
  // empty path, and the spawn check then reports it.
  const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  exe.resize(n > 0 ? size_t(n) : 0);
  std::string filter = "--gtest_filter=CrashDumpChild.Run";
  char* argv[] = {exe.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's normal test output is thrown away, while its error output goes to a file that the
  // parent can search.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  ChildResult result;
  EXPECT_EQ(0, posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, env.data()));
  posix_spawn_file_actions_destroy(&actions);
  // Waiting comes before reading, so that the error file is complete.
  waitpid(pid, &result.status, 0);
  std::ifstream in(stderrPath);
  std::stringstream text;
  text << in.rdbuf();
  result.stderrText = text.str();
  return result;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string SignatureOf(const std::string& report) {
  const size_t at = report.find("signature=");
  // "signature=" is 10 characters long and the digest text behind it 32. A report without the word
  // gives an empty string, which fails the size check in the test.
  return at == std::string::npos ? "" : report.substr(at + 10, 32);
}

TEST(CrashDumpTest, ACrashingChildLeavesADumpWithItsContextAndIsKilledBySignal) {
  testing::TempFolder folder("crash-dump");
  ASSERT_TRUE(folder.Ok());
  const std::string dumpPath = folder.Path("crashes/crash.dmp");
  const std::string reportPath = folder.Path("crashes/crash.report");
  const ChildResult first = RunChild("crash", folder.Path(), folder.Path("stderr1"));
  // Writing the dump must not hide the crash: the child still has to die from the signal, not exit
  // normally.
  ASSERT_TRUE(WIFSIGNALED(first.status)) << first.status << " " << first.stderrText;
  EXPECT_EQ(WTERMSIG(first.status), SIGSEGV);

  const std::string dump = ReadFile(dumpPath);
  minidump::DumpView view;
  ASSERT_TRUE(minidump::ReadDump(dump, view));
  for (uint32_t type : {3u, 4u, 5u, 6u, 7u, 10u, 0x47670009u}) EXPECT_NE(view.Find(type), nullptr) << type;
  CrashContextRecord expected;
  const std::vector<uint8_t> context = Serialize({EngineString("{\"sig\":\"level-3\"}")}, "child note");
  // The dump must carry the context byte for byte as the parent serializes it from the same texts.
  EXPECT_EQ(view.Find(minidump::CommentStreamA)->bytes,
            std::string_view(reinterpret_cast<const char*>(context.data()), context.size()));
  EXPECT_EQ(view.signal, uint32_t(SIGSEGV));
  // The child writes through a null pointer, so the address of the fault is 0.
  EXPECT_EQ(view.faultAddress, 0u);
  EXPECT_EQ(view.context.size(), minidump::ContextAmd64Size);
  EXPECT_FALSE(view.stack.empty());
  EXPECT_LE(view.stack.size(), 256u * 1024u);
  bool sawSelf = false;
  for (const minidump::ModuleView& m : view.modules) {
    if (m.name.find("test_diagnostics") != std::string::npos) {
      sawSelf = true;
      ASSERT_GE(m.codeView.size(), 8u);  // signature and a build id
      EXPECT_EQ(0, std::memcmp(m.codeView.data(), "LEpB", 4));
    }
  }
  EXPECT_TRUE(sawSelf);
  const std::string signature = SignatureOf(ReadFile(reportPath));
  EXPECT_EQ(signature.size(), 32u);

  // The same crash again: the same signature, the file replaced.
  std::remove(reportPath.c_str());
  // The old report was removed just before, so an equal signature can come only from a report that
  // this run wrote.
  const ChildResult second = RunChild("crash", folder.Path(), folder.Path("stderr2"));
  EXPECT_TRUE(WIFSIGNALED(second.status));
  EXPECT_EQ(SignatureOf(ReadFile(reportPath)), signature);
  minidump::DumpView again;
  EXPECT_TRUE(minidump::ReadDump(ReadFile(dumpPath), again));

  // The debugger reads it and names the crashing function.
  if (system("command -v lldb >/dev/null 2>&1") != 0) GTEST_SKIP() << "no debugger installed";
  std::string exe(4096, '\0');
  // A failed readlink returns -1; the max turns that into an empty name instead of a huge size.
  exe.resize(size_t(std::max<ssize_t>(0, readlink("/proc/self/exe", exe.data(), exe.size() - 1))));
  const std::string command = "lldb -b -c '" + dumpPath + "' '" + exe + "' -o bt > '" + folder.Path("bt") + "' 2>&1";
  system(command.c_str());
  // The plain name can be searched for because the function is declared extern "C" and so is not
  // mangled.
  EXPECT_NE(ReadFile(folder.Path("bt")).find("CrashingFunctionForDump"), std::string::npos) << ReadFile(folder.Path("bt"));
}

TEST(CrashDumpTest, AnUnwritableFolderEndsWithTheFatalTextAndReportingOffKeepsTheDefault) {
  testing::TempFolder folder("crash-dump");
  ASSERT_TRUE(folder.Ok());
  // The dump folder's place is taken by a file.
  { std::ofstream(folder.Path("crashes")) << "file"; }
  // The reporter cannot create its folder where a file stands, so the child ends by exit code 255
  // with the fatal text and not by the signal.
  const ChildResult blocked = RunChild("crash", folder.Path(), folder.Path("stderr1"));
  ASSERT_TRUE(WIFEXITED(blocked.status)) << blocked.status;
  EXPECT_EQ(WEXITSTATUS(blocked.status), 255);
  EXPECT_NE(blocked.stderrText.find("fatal: the crash report could not be written"), std::string::npos)
      << blocked.stderrText;

  // A new folder, since in the first one the name "crashes" is already taken and the check for a
  // missing dump would prove nothing.
  testing::TempFolder other("crash-dump");
  const ChildResult off = RunChild("off", other.Path(), other.Path("stderr"));
  ASSERT_TRUE(WIFSIGNALED(off.status));
  EXPECT_EQ(WTERMSIG(off.status), SIGSEGV);
  EXPECT_FALSE(std::filesystem::exists(other.Path("crashes/crash.dmp")));
}

}  // namespace
}  // namespace engine
