// The streaming service's reads on its own thread: loose files and package
// entries, and requests still queued when the service goes away.
#include "audio/streaming/streaming_service.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "support/test_files.h"

namespace engine {
namespace {

// Byte i is i * 7 + 3 modulo 256: 3, 10, 17, and at i = 37 it wraps from 262 to 6. The values
// repeat only after 256 bytes, so a read from a slightly wrong offset does not match.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// The fatal assertion needs a function returning void, and it leaves only this helper, not the
// calling test.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

TEST(StreamingServiceTest, ReadsLooseFilesAndPackageEntries) {
  testing::TempFolder folder("streaming");
  ASSERT_TRUE(folder.Ok());
  const std::vector<uint8_t> content = Pattern(300);
  WriteFile(folder.Path("sound.bin"), content);
  PackageService packages;
  packages.AddEntry("packed/sound.bin", content);
  PackageLookup* lookup = PackageLookup::Open(&packages, "packed");

  struct Case {
    const char* name;
    std::string path;
    bool fromPackage;
    uint64_t offset, length;
    uint32_t status;
    uint64_t transferred;
  };
  const Case cases[] = {
      {"whole file", folder.Path("sound.bin"), false, 0, 300, StreamCompleted, 300},
      {"file tail past its end", folder.Path("sound.bin"), false, 250, 100, StreamCompleted, 50},
      {"missing file", folder.Path("none.bin"), false, 0, 10, StreamFailed, 0},
      {"package entry", "packed/sound.bin", true, 20, 40, StreamCompleted, 40},
      {"no such entry", "packed/none.bin", true, 0, 10, StreamFailed, 0},
      {"nothing asked", folder.Path("none.bin"), false, 0, 0, StreamCompleted, 0},
  };
  StreamingService service;
  for (const Case& c : cases) {
    // For a length of 0 the vector is empty and its data pointer may be null. That request must
    // still complete, even though its file is missing.
    std::vector<uint8_t> out(c.length, 0xEE);
    StreamRequestDesc desc;
    desc.path = c.path;
    desc.looseFile = c.fromPackage ? 0 : 1;
    if (c.fromPackage) {
      lookup->AddRef();  // the request's count
      desc.package = lookup;
    }
    desc.offset = c.offset;
    desc.length = c.length;
    // The request writes through this raw pointer, so the buffer must stay alive until Wait
    // returns.
    desc.destination = out.data();
    StreamRequest* request = service.Submit(std::move(desc));
    ASSERT_NE(request, nullptr) << c.name;
    request->Wait();
    // Neither starting value is an expected result, so Result has to write both.
    uint32_t status = StreamRunning;
    uint64_t transferred = 99;
    request->Result(&status, &transferred);
    request->Release();
    EXPECT_EQ(status, c.status) << c.name;
    // Fatal, because the loop below indexes by this count. For the tail case it checks 50 bytes,
    // content[250] to content[299].
    ASSERT_EQ(transferred, c.transferred) << c.name;
    for (uint64_t i = 0; i < transferred; ++i) ASSERT_EQ(out[i], content[c.offset + i]) << c.name << " " << i;
  }
  EXPECT_EQ(service.RequestsSubmitted(), std::size(cases));
  lookup->Release();
}

TEST(StreamingServiceTest, RequestsLeftQueuedFinishAsFailedWhenTheServiceGoes) {
  const std::vector<uint8_t> content = Pattern(4096);
  PackageService packages;
  packages.AddEntry("big", content);
  PackageLookup* lookup = PackageLookup::Open(&packages, "");
  constexpr int kRequests = 64;
  // Declared outside the service's scope and sized once, so the destinations stay valid while the
  // service shuts down.
  std::vector<std::vector<uint8_t>> outs(kRequests, std::vector<uint8_t>(content.size()));
  // Each pointer carries a count of its own, which keeps the request readable after the service is
  // gone.
  std::vector<StreamRequest*> requests;
  {
    StreamingService service;
    for (int i = 0; i < kRequests; ++i) {
      StreamRequestDesc desc;
      desc.path = "big";
      desc.looseFile = 0;
      lookup->AddRef();
      desc.package = lookup;
      desc.length = content.size();
      desc.destination = outs[i].data();
      requests.push_back(service.Submit(std::move(desc)));
      ASSERT_NE(requests.back(), nullptr);
      if (i % 2 == 1) requests.back()->Cancel();  // one already running still finishes
    }
  }
  for (int i = 0; i < kRequests; ++i) {
    requests[i]->Wait();  // returns for every request, run or not
    uint32_t status = StreamRunning;
    uint64_t transferred = 0;
    requests[i]->Result(&status, &transferred);
    requests[i]->Release();
    // How many requests ran before the service went depends on timing, so both endings are
    // accepted but nothing in between: either all 4096 bytes, or a failure with 0 transferred.
    if (status == StreamCompleted) {
      EXPECT_EQ(transferred, content.size());
      EXPECT_EQ(outs[i], content) << i;
    } else {
      EXPECT_EQ(status, StreamFailed) << i;
      EXPECT_EQ(transferred, 0u) << i;
    }
  }
  // Gives back the count from Open. The ones added in the loop belonged to the requests.
  lookup->Release();
}

}  // namespace
}  // namespace engine
