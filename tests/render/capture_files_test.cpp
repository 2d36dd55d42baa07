/*
 * Saves a small patterned image through the capture writer and checks the files, the sequence
 * number, the log and the delivery callback. The folder, format letter, sequence and delivery
 * function are set through free functions and outlast a call, so the fixture sets up what its
 * tests need and puts the folder, letter and delivery back afterwards. SaveCaptureImage reports
 * success itself; the outcome of SaveOrDeliverCapture is read from the log, the folder and a
 * delivery counter.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/log_capture.h"
#include "render/frame/capture_files.h"
#include "tests/support/test_files.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

int g_deliveries = 0;
bool CountDelivery(const CapturedImage&) {
  ++g_deliveries;
  return true;
}

struct CaptureFilesTest : ::testing::Test {
  // A folder of its own per test and run (side-by-side runs share /tmp); the
  // capture folder inside it is made by the code under test.
  testing::TempFolder folder{"capture_test"};
  fs::path directory;
  std::vector<uint8_t> pixels;
  CapturedImage image;
  LogCapture log;

  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so nothing is written without a folder.
    ASSERT_TRUE(folder.Ok());
    directory = folder.Path("captures");
    SetCaptureDirectory(directory.string());
    // Expected numbers below are 7 plus the successful writes: 7 + 4 = 11, 7 + 2 = 9.
    SetCaptureSequence(7);
    g_deliveries = 0;
    SetCaptureDelivery(&CountDelivery);
    // 3 x 2 pixels, a row pitch wider than the row.
    image.desc.width = 3;
    image.desc.height = 2;
    // A row holds 3 * 4 = 12 bytes of pixels and 4 of padding; two rows make the 32 bytes below.
    image.rowPitch = 16;
    pixels.assign(32, 0);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    // The image only points into the vector, which must not be resized from here on.
    image.pixels = pixels.data();
    image.bytes = pixels.size();
  }
  void TearDown() override {
    SetCaptureDelivery(nullptr);
    SetCaptureFormatName("P");
    SetCaptureDirectory("captures");
  }
  // A file that is missing reads as an empty string, which the size check in the writer test
  // catches.
  static std::string Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<fs::path> Files() const {
    std::vector<fs::path> out;
    // With an error code, a folder that was never made lists as empty instead of throwing.
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(directory, e)) out.push_back(entry.path());
    return out;
  }
};

TEST_F(CaptureFilesTest, EachWriterLetterMakesItsFileAndOthersWriteNothing) {
  struct Case {
    const char* letter;
    int32_t format;
    const char* extension;
    std::string magic;
  };
  const Case cases[] = {{"B", 0, ".bmp", "BM"},
                        {"J", 1, ".jpg", std::string("\xff\xd8", 2)},
                        {"P", 0, ".png", std::string("\x89PNG", 4)},
                        {"P", 2, ".cap", "CAP2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    SetCaptureFormatName(c.letter);
    const std::string name = std::string("shot") + c.extension;
    ASSERT_TRUE(SaveCaptureImage(std::string("shot"), image, c.format));
    const std::string bytes = Bytes(directory / name);
    ASSERT_GE(bytes.size(), c.magic.size());
    EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic);
  }
  // The container keeps the rows without their padding.
  EXPECT_EQ(Bytes(directory / "shot.cap").size(), 16u + 3 * 4 * 2);
  EXPECT_EQ(CaptureSequence(), 11u);  // four successful writes
  SetCaptureFormatName("X");
  EXPECT_FALSE(SaveCaptureImage("other", image, 0));
  EXPECT_FALSE(fs::exists(directory / "other.png"));
  EXPECT_EQ(CaptureSequence(), 11u);
}

TEST_F(CaptureFilesTest, AutomaticNamesCarryTheSequenceWhichOnlySuccessAdvances) {
  SetCaptureFormatName("B");
  ASSERT_TRUE(SaveCaptureImage("", image, 0));
  ASSERT_TRUE(SaveCaptureImage("", image, 0));
  EXPECT_EQ(Files().size(), 2u);  // two names in the same second differ
  EXPECT_EQ(CaptureSequence(), 9u);
  // A failing write (an image without pixels) keeps the number.
  CapturedImage empty;
  EXPECT_FALSE(SaveCaptureImage("", empty, 0));
  EXPECT_EQ(CaptureSequence(), 9u);
}

TEST_F(CaptureFilesTest, PathsThatLeaveTheDirectoryAreRefusedAndLoggedAsFailedWrites) {
  // The last path is given its length, 3 + 1 + 4 = 8, or the string would end before the zero
  // byte.
  for (const std::string& path : {std::string("/tmp/abs"), std::string("../up"), std::string("a/../../b"),
                                  std::string("a\\..\\b"), std::string("nul\0byte", 8)}) {
    SCOPED_TRACE(path);
    // Otherwise the message of an earlier path would satisfy this one's check.
    log.Clear();
    SaveOrDeliverCapture(0, path, &image, 0);
    EXPECT_TRUE(log.Contains("capture not written"));
  }
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(CaptureSequence(), 7u);
}

TEST_F(CaptureFilesTest, ModeTwoDeliversEvenWhenTheWriteFails) {
  SaveOrDeliverCapture(2, "missing/dir/shot", &image, 0);  // its folder does not exist
  EXPECT_TRUE(log.Contains("capture not written"));
  EXPECT_EQ(g_deliveries, 1);
  SaveOrDeliverCapture(1, "", &image, 0);
  EXPECT_EQ(g_deliveries, 2);
  EXPECT_TRUE(Files().empty());  // mode 1 writes nothing
  SetCaptureDelivery(nullptr);
  // Mode 1 with no delivery function has nowhere to send the image and says so in the log.
  SaveOrDeliverCapture(1, "", &image, 0);
  EXPECT_TRUE(log.Contains("second output"));
}

}  // namespace
}  // namespace engine
