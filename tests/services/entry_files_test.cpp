/*
 * Checks how a named entry becomes bytes on disk and comes back. The first tests call the blob
 * functions directly, rebuilding the expected bytes with zlib and then trying the size limit and
 * damaged input. The fixture's tests write through one store and, where persistence matters, read
 * through a second store on the same folder, comparing the raw files as well. Which names are kept
 * as plain text comes from the process-wide PlainNameSetting, so a test sets that list before the
 * reads or writes that depend on it.
 */
#include "services/documents/file_entry_store.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/log_capture.h"
#include "services/documents/document_settings.h"
#include "support/test_files.h"

namespace engine {
namespace {

const StoreKeyPair kUser{EngineString("user"), EngineString("device")};

// Copies by count, so zero bytes inside an entry survive; the array still belongs to the caller,
// who frees it.
std::string Text(const EngineArray& bytes) {
  return std::string(static_cast<const char*>(bytes.items), static_cast<size_t>(bytes.count));
}

size_t Level5Count(const LogCapture& log) {
  size_t count = 0;
  for (const LogEntry& entry : log.Entries()) count += entry.level == 5 ? 1 : 0;
  return count;
}

// The plain list for one test.
struct PlainNames {
  // The names go into a setting shared by the whole process, and the destructor empties the entire
  // list, not just these names. Two of these alive at once would therefore undo each other.
  explicit PlainNames(std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) PlainNameSetting.Add(name);
  }
  ~PlainNames() { PlainNameSetting.Clear(); }
};

TEST(EntryBlobTest, IsAZlibStreamWithItsHeadMaskedByTheNamesCharacter) {
  // The mask takes the fourth character of a long name, the first of a
  // short one, a fixed stand-in for an empty one.
  EXPECT_EQ(EntryBlobMask("ab"), EntryBlobMask("a"));
  EXPECT_NE(EntryBlobMask("ab"), EntryBlobMask("b"));
  // Four characters already count as long: both names have 'd' at index 3, so their different
  // beginnings don't matter.
  EXPECT_EQ(EntryBlobMask("abcd"), EntryBlobMask("xyzd"));
  EXPECT_NE(EntryBlobMask("abcd"), EntryBlobMask("abce"));
  EXPECT_EQ(EntryBlobMask(""), EntryBlobMask(";"));
  EXPECT_NE(EntryBlobMask("\xff"), 0u);  // a signed character still masks

  const std::string payload(5000, 'q');
  for (const char* name : {"ab", "abcd", ""}) {
    for (size_t size : {size_t{0}, payload.size()}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(size));
      EngineArray encoded;
      ASSERT_TRUE(EncodeEntryBlob(name, reinterpret_cast<const uint8_t*>(payload.data()), size, &encoded));
      // compressBound gives the worst-case size, so the buffer is large enough even for the empty
      // payload. plainSize goes in as the capacity and comes back as the stream's real length.
      std::vector<uint8_t> plain(compressBound(size));
      uLongf plainSize = plain.size();
      // The byte-for-byte comparison below holds only while the encoder also compresses at level
      // 1.
      ASSERT_EQ(compress2(plain.data(), &plainSize, reinterpret_cast<const Bytef*>(payload.data()), size, 1), Z_OK);
      ASSERT_EQ(static_cast<uLongf>(encoded.count), plainSize);
      const uint32_t mask = EntryBlobMask(name);
      const auto* bytes = static_cast<const uint8_t*>(encoded.items);
      for (size_t i = 0; i < plainSize; ++i) {
        // The mask is applied low byte first: byte 0 takes bits 0 to 7, byte 1 takes bits 8 to 15,
        // and from byte 4 on the stream is unchanged.
        const uint8_t expected = i < 4 ? static_cast<uint8_t>(plain[i] ^ (mask >> (8 * i))) : plain[i];
        ASSERT_EQ(bytes[i], expected) << i;
      }
      EngineArray decoded;
      ASSERT_TRUE(DecodeEntryBlob(name, bytes, static_cast<size_t>(encoded.count), &decoded));
      EXPECT_EQ(Text(decoded), payload.substr(0, size));
      // Only the name it was written under decodes it.
      EXPECT_FALSE(DecodeEntryBlob("zzzz", bytes, static_cast<size_t>(encoded.count), &decoded));
      // The array held the decoded payload a moment ago; a failed decoding must empty it rather
      // than leave the old bytes.
      EXPECT_EQ(decoded.count, 0);
      decoded.Free();
      encoded.Free();
    }
  }
  uint8_t shortBlob[2] = {1, 2};
  MaskEntryBlob("abcd", shortBlob, 2);  // masks only the bytes there are
  // Masking is an exclusive or, so a second pass with the same name restores the bytes.
  MaskEntryBlob("abcd", shortBlob, 2);
  EXPECT_EQ(shortBlob[0], 1);
  EXPECT_EQ(shortBlob[1], 2);
}

TEST(EntryBlobTest, DecodingFailsWholeAboveTheLargestBlob) {
  // 0x40000 is 262144 bytes, the largest payload that decodes. The limit sits in the decoder
  // alone: encoding one byte more still succeeds.
  for (const auto& [size, decodes] : std::vector<std::pair<size_t, bool>>{{0x40000, true}, {0x40001, false}}) {
    SCOPED_TRACE(size);
    const std::string payload(size, 'x');
    EngineArray encoded;
    ASSERT_TRUE(EncodeEntryBlob("name", reinterpret_cast<const uint8_t*>(payload.data()), size, &encoded));
    LogCapture log;
    EngineArray decoded;
    EXPECT_EQ(DecodeEntryBlob("name", static_cast<const uint8_t*>(encoded.items),
                              static_cast<size_t>(encoded.count), &decoded),
              decodes);
    EXPECT_EQ(static_cast<size_t>(decoded.count), decodes ? size : 0);
    EXPECT_EQ(Level5Count(log), decodes ? 0u : 1u);
    decoded.Free();
    encoded.Free();
  }
  // A damaged stream fails too, and the input is left as it was.
  uint8_t damaged[12] = {0x78, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  // Masked first, so that the decoder's own unmasking yields the bytes listed above and the
  // failure comes from the stream, not from a wrong name.
  MaskEntryBlob("name", damaged, sizeof damaged);
  const std::vector<uint8_t> before(damaged, damaged + sizeof damaged);
  EngineArray decoded;
  EXPECT_FALSE(DecodeEntryBlob("name", damaged, sizeof damaged, &decoded));
  EXPECT_EQ(std::vector<uint8_t>(damaged, damaged + sizeof damaged), before);
  decoded.Free();
}

class EntryFilesTest : public ::testing::Test {
 protected:
  void Set(EntryStore& store, const char* name, const std::string& value) {
    store.SetValue(kUser, name, reinterpret_cast<const uint8_t*>(value.data()), value.size());
  }
  // On a miss the value is overwritten too, with the empty text of an untouched array.
  bool Get(EntryStore& store, const char* name, std::string* value) {
    EngineArray out;
    const bool found = store.GetValue(kUser, name, &out);
    *value = Text(out);
    out.Free();
    return found;
  }
  // Reads the file directly, bypassing the stores, so a test sees the form on disk.
  std::string FileText(const char* name) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(folder_.Path(std::string(name) + ".entry"), &bytes)) return "<none>";
    return std::string(bytes.begin(), bytes.end());
  }
  testing::TempFolder folder_{"entry-files"};
};

TEST_F(EntryFilesTest, EntriesLiveInOneFileEachAcrossStores) {
  PlainNames plain({"config"});
  {
    EncodedEntryStore store(folder_.Path());
    Set(store, "profile", "level 7");
    Set(store, "config", "plain text");
    store.Flush();
  }
  EXPECT_EQ(FileText("config"), "plain text");
  EXPECT_NE(FileText("profile"), "level 7");  // encoded
  // A new store has nothing in memory from the first one, so these values come from the files.
  EncodedEntryStore store(folder_.Path());
  std::string value;
  EXPECT_TRUE(Get(store, "profile", &value));
  EXPECT_EQ(value, "level 7");
  // Started after the profile was read, so the one record counted below belongs to config: its
  // bytes are tried as a blob before the plain list lets them through.
  LogCapture log;
  EXPECT_TRUE(Get(store, "config", &value));  // after the failed decoding's record
  EXPECT_EQ(value, "plain text");
  EXPECT_EQ(Level5Count(log), 1u);
  store.ClearValue(kUser, "profile");
  store.Flush();
  EXPECT_EQ(FileText("profile"), "<none>");
}

TEST_F(EntryFilesTest, ANameNeverStoredReadsAsAbsentWithoutAnErrorRecord) {
  PlainNames plain({"config"});
  EncodedEntryStore store(folder_.Path());
  LogCapture log;
  std::string value = "?";
  for (const char* name : {"profile", "config"}) {  // encoded and plain
    SCOPED_TRACE(name);
    EXPECT_FALSE(Get(store, name, &value));
    // A missing entry counts as finished loading, not as still pending.
    EXPECT_TRUE(store.IsSettled()) << "loaded, without a value";
  }
  EXPECT_EQ(Level5Count(log), 0u);
}

TEST_F(EntryFilesTest, UnreadableFilesReadAsMissingAndAreKept) {
  {
    // The plain list is still empty here, so config is written encoded; it becomes a plain name
    // only further down.
    EncodedEntryStore store(folder_.Path());
    Set(store, "config", "was encoded");
    Set(store, "stray", "x");
    store.Flush();
  }
  // Too large for an entry: refused before anything is allocated.
  const std::string big(MaxEntryFileBytes + 1, 'b');
  ASSERT_TRUE(WriteWholeFile(folder_.Path("stray.entry"), big.data(), big.size()));
  PlainNames plain({"config"});
  EncodedEntryStore store(folder_.Path());
  const std::string encoded = FileText("config");
  // The starting text differs from the empty one, so the check below proves that a failed read
  // replaced it.
  std::string value = "?";
  LogCapture log;
  EXPECT_FALSE(Get(store, "config", &value));  // a plain name holding an encoded blob
  EXPECT_FALSE(Get(store, "stray", &value));
  EXPECT_EQ(value, "");
  EXPECT_GE(Level5Count(log), 1u);
  store.Flush();  // neither file is removed for not being understood
  EXPECT_EQ(FileText("config"), encoded);
  EXPECT_EQ(GetFileSize(folder_.Path("stray.entry")), static_cast<int64_t>(big.size()));
}

TEST_F(EntryFilesTest, NamesThatCannotNameAFileStayOutOfTheFolder) {
  FileEntryStore files(folder_.Path());
  EXPECT_EQ(files.BuildPath("a"), folder_.Path("a.entry"));
  for (const char* name : {"../escape", "a/b", "", ".."}) {
    SCOPED_TRACE(name);
    // An empty path is how a name is refused; the calls below show that setting and flushing such
    // a name creates no file.
    EXPECT_EQ(files.BuildPath(name), "");
    Set(files, name, "data");
  }
  files.Flush();
  EXPECT_FALSE(FileExists(folder_.Path("../escape.entry")));
  EXPECT_FALSE(FileExists(folder_.Path("a")));
}

TEST(EntryStoreDefaultTest, IsTheEncodedStoreUnderTheStorageFolder) {
  EntryStore* store = EntryStore::CreateDefault(nullptr, nullptr);
  auto* encoded = dynamic_cast<EncodedEntryStore*>(store);
  ASSERT_NE(encoded, nullptr);
  EXPECT_EQ(encoded->Files().Folder(), JoinPath(GetStorageFolder(), "entries"));
  // CreateDefault hands ownership to the caller.
  delete store;
}

}  // namespace
}  // namespace engine
