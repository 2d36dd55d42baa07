// A user document written over an older one while the disk fails at any
// file call, or the allocator at any allocation: a fresh provider reads the
// old document or the new one, whole, never a mix or a damaged text.
#include <errno.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/document/member_document.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "services/documents/file_entry_store.h"
#include "services/documents/user_document_provider.h"
#include "support/child_run.h"
#include "support/file_faults.h"
#include "support/test_files.h"

namespace engine {
namespace {

constexpr const char* kName = "options";
constexpr const char* kOld = R"({"volume": 3, "name": "old"})";
// Longer than the old one, so that a mix or a cut is seen.
constexpr const char* kNew = R"({"volume": 7, "name": "new", "keys": ["w", "a", "s", "d"], "invert": true})";

MemberDocument Parsed(const char* text) {
  MemberDocument document;
  EngineString error;
  EXPECT_TRUE(MemberDocument::ParseText(document, text, error));
  return document;
}

void WriteDocument(const std::string& folder, const char* text) {
  EncodedEntryStore store(folder);
  UserDocumentProvider provider(&store);
  provider.Write(kName, Parsed(text), true);
}

// "old", "new", or what else a fresh provider reads.
std::string ReadDocument(const std::string& folder) {
  EncodedEntryStore store(folder);
  UserDocumentProvider provider(&store);
  MemberDocument read;
  provider.Read(&read, kName);
  const MemberDocument old = Parsed(kOld), now = Parsed(kNew);
  if (MemberDocument::Equals(&read, &old)) return "old";
  if (MemberDocument::Equals(&read, &now)) return "new";
  return "other";
}

class UserDocumentFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetStandardErrorLogging(false);
    ASSERT_TRUE(folder_.Ok());
    WriteDocument(folder_.Path(), kOld);
    ASSERT_EQ(ReadDocument(folder_.Path()), "old");
  }
  void TearDown() override { SetStandardErrorLogging(true); }
  testing::TempFolder folder_{"user-document-faults"};
};

TEST_F(UserDocumentFaultsTest, AWriteFailingAtAnyFileCallLeavesTheOldDocumentOrTheNew) {
  bool fired = true;
  int32_t kept = 0;
  for (int64_t n = 1; fired; ++n) {
    SCOPED_TRACE(n);
    WriteDocument(folder_.Path(), kOld);
    {
      testing::FileFaults faults;
      faults.FailAt(n, n % 2 ? ENOSPC : EIO);
      WriteDocument(folder_.Path(), kNew);
      fired = faults.Fired();
    }
    const std::string read = ReadDocument(folder_.Path());
    EXPECT_TRUE(read == "old" || read == "new") << read;
    kept += read == "old";
    if (!fired) {
      EXPECT_EQ(read, "new");
    }
    ASSERT_LT(n, 200);
  }
  EXPECT_GT(kept, 0);
}

// Each run in a child: a text that cannot be had ends the process with the
// string layer's out-of-memory stop, its rule; any other run leaves the old
// document or the new one and no live block.
TEST_F(UserDocumentFaultsTest, AWriteAndReadFailingAtAnyAllocationLeaveTheOldDocumentOrTheNew) {
  int64_t total = 0;
  {
    testing::AllocationFault none(0, true);
    WriteDocument(folder_.Path(), kNew);
    ReadDocument(folder_.Path());
    total = none.Counted();
  }
  ASSERT_GT(total, 0);
  enum : int { kOldRead = testing::kFirstVerdict, kNewRead, kOther, kLeaked };
  std::vector<int64_t> points;
  for (int64_t n = 1; n <= total; ++n) points.push_back(n);
  int32_t outOfMemory = 0;
  testing::SweepInChildren(
      points, total,
      [&](int64_t n) {
        WriteDocument(folder_.Path(), kOld);
        const int64_t blocks = GetAllocationStats().liveBlocks;
        std::string read;
        {
          testing::AllocationFault fault(n, true);
          WriteDocument(folder_.Path(), kNew);
          read = ReadDocument(folder_.Path());
        }
        if (GetAllocationStats().liveBlocks != blocks) _exit(kLeaked);
        // What the failed read could not give, a fresh one gives.
        if (read == "other") read = ReadDocument(folder_.Path());
        _exit(read == "old" ? kOldRead : read == "new" ? kNewRead : kOther);
      },
      [&](int64_t, int code) {
        EXPECT_NE(code, kOther) << "a document that is neither";
        EXPECT_NE(code, kLeaked) << "live blocks left";
        EXPECT_TRUE(code == -1 || code == kOldRead || code == kNewRead) << "exit code " << code;
        outOfMemory += code == -1;
      });
  std::printf("[ sweep ] %zu of %lld allocations, %d out-of-memory ends\n", points.size(),
              static_cast<long long>(total), outOfMemory);
}

}  // namespace
}  // namespace engine
