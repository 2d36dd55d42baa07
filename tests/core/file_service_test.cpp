/*
 * Follows a model file from disk to resident bytes: names are resolved inside a package folder,
 * the chunk table is read and checked, and a file service reads byte ranges on its own thread. The
 * load registry ties these together by finding a resource by name, reading its streamed chunks and
 * dropping them again once nobody listens. Reads answer through futures, so a test waits until
 * they are no longer pending before it looks at the result. The model file store, the registry and
 * the script environment are installed globally, and the tests that install them take them out
 * again.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/entity/world_callbacks.h"
#include "core/jobs/frame_graph.h"
#include "core/scene/file_service.h"
#include "core/scene/model_file.h"
#include "core/scene/model_instance.h"
#include "core/scene/resource_load_module.h"
#include "core/scene/resource_loads.h"
#include "engine/files.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "platform/scriptvm/script_vm.h"
#include "../support/test_files.h"

namespace engine {
namespace {

// Byte i is seed + 7 * i, cut to eight bits, so Bytes(3, 1) is 1, 8, 15. Different seeds make
// swapped or shifted chunks visible in a comparison.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  return out;
}

// Waits by yielding, with no time limit, so another thread has to settle the future; one that
// stays pending hangs the test.
template <class T>
void SettleOf(const FutureRef<T>& future) {
  while (future->State() == FutureState::Pending) std::this_thread::yield();
}

TEST(PackageFileSystem, PlainRelativeNamesResolveInsideTheFolderOthersAreRefused) {
  PackageFileSystem package("/data/pack");
  EngineString path;
  ASSERT_TRUE(package.ResolvePath("crate.mdl", &path));
  EXPECT_EQ(path.View(), "/data/pack/crate.mdl");
  ASSERT_TRUE(package.ResolvePath("props/crate.mdl", &path));
  EXPECT_EQ(path.View(), "/data/pack/props/crate.mdl");
  // One name per rule: empty, absolute, leading and inner parent steps, an empty segment, a dot
  // segment, a trailing slash, a backslash, a zero byte and too great a length. The name with the
  // zero byte needs its length given, since a plain literal would end at the zero.
  const std::string refused[] = {"",  "/etc/passwd", "../x.mdl", "a/../../x", "a//b", "./a",
                                 "a/", "a\\b",       std::string("a\0b", 3), std::string(5000, 'n')};
  for (const std::string& name : refused) {
    // Set again for each name, so that a write by one refused call cannot hide behind the next.
    path = EngineString("kept");
    EXPECT_FALSE(package.ResolvePath(name, &path)) << name;
    EXPECT_EQ(path.View(), "kept") << "a refused name leaves the output";
  }
}

TEST(FileService, ReadsRangesOnItsThreadAndFailsNamingTheFile) {
  engine::testing::TempFolder folder("file-service");
  const std::vector<uint8_t> file = Bytes(100, 3);
  const std::string path = folder.Path("data.bin");
  ASSERT_TRUE(WriteWholeFile(path, file.data(), file.size()));

  FileService service;
  ASSERT_TRUE(service.IsRunning());
  // Offset 10 and size 20 cover bytes 10 to 29 of the 100 in the file.
  FutureRef<ReadResult> good = service.Read({EngineString(path), 10, 20});
  SettleOf(good);
  ASSERT_EQ(good->State(), FutureState::Resolved);
  EXPECT_EQ(good->Value()->bytes, std::vector<uint8_t>(file.begin() + 10, file.begin() + 30));

  struct Case {
    std::string path;
    uint64_t offset, size;
    const char* why;
  };
  // The second case asks for 20 bytes where only 10 are left after offset 90. The third asks for
  // 2^32 bytes, one more than the largest 32-bit number.
  const Case cases[] = {
      {folder.Path("missing.bin"), 0, 4, "could not be opened"},
      {path, 90, 20, "short read"},
      {path, 0, 0x100000000ull, "over 32 bits"},
  };
  for (const Case& c : cases) {
    FutureRef<ReadResult> f = service.Read({EngineString(c.path), c.offset, c.size});
    SettleOf(f);
    ASSERT_EQ(f->State(), FutureState::Failed) << c.why;
    const std::string message(f->GetErrorMessage().View());
    EXPECT_NE(message.find(c.why), std::string::npos) << message;
    EXPECT_NE(message.find(c.path), std::string::npos) << message;
  }
  // One good read and three failed ones: a failure counts as settled too.
  EXPECT_EQ(service.ReadsSettled(), 4);
}

TEST(FileService, ReadsStillQueuedWhenTheServiceGoesAreSettled) {
  engine::testing::TempFolder folder("file-service");
  const std::vector<uint8_t> file = Bytes(4096, 1);
  const std::string path = folder.Path("data.bin");
  ASSERT_TRUE(WriteWholeFile(path, file.data(), file.size()));
  std::vector<FutureRef<ReadResult>> reads;
  {
    // The service is destroyed at the end of this block, probably with reads still waiting, while
    // the futures outside live on.
    FileService service;
    for (int i = 0; i < 64; ++i) reads.push_back(service.Read({EngineString(path), 0, 4096}));
  }
  // Timing decides how many reads finished, so resolved and failed are both accepted; a pending
  // one would leave its waiter stuck.
  for (const FutureRef<ReadResult>& f : reads) EXPECT_NE(f->State(), FutureState::Pending);
}

class ModelFileTest : public ::testing::Test {
 protected:
  // Each call uses a new name, m1.mdl, then m2.mdl, so one damaged file does not overwrite
  // another. The write is checked with EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  std::string Write(const std::vector<uint8_t>& bytes) {
    const std::string path = folder.Path(std::string("m").append(std::to_string(++files)) + ".mdl");
    EXPECT_TRUE(WriteWholeFile(path, bytes.data(), bytes.size()));
    return path;
  }
  engine::testing::TempFolder folder{"model-file"};
  int files = 0;
};

TEST_F(ModelFileTest, WrittenFilesReadBackTheirTableAndStreamedRun) {
  const std::string path = folder.Path("crate.mdl");
  ASSERT_TRUE(WriteModelFile(path, {Bytes(5, 1), Bytes(7, 2), Bytes(3, 3)}, {0, 1}));
  ModelResource r;
  std::string why;
  ASSERT_TRUE(ReadModelFile(path, &r, &why)) << why;
  ASSERT_EQ(r.chunkTable.size(), 3u);
  EXPECT_EQ(r.streamedChunks, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(r.streamedData, 1u);
  // Chunks lie back to back: the first has 5 bytes, so the second starts 5 further on. That is
  // what lets one read cover the streamed run.
  EXPECT_EQ(r.chunkTable[1].offset, r.chunkTable[0].offset + 5);
  EXPECT_EQ(r.filePath.View(), path);
  // The one read starts at the first record: streamed chunks that are not
  // one run from there cannot be planned.
  EXPECT_FALSE(WriteModelFile(folder.Path("gap.mdl"), {Bytes(5, 1), Bytes(7, 2), Bytes(3, 3)}, {0, 2}));
  EXPECT_FALSE(WriteModelFile(folder.Path("late.mdl"), {Bytes(5, 1), Bytes(7, 2), Bytes(3, 3)}, {1, 2}));
  // A file with one chunk has only index 0, so streamed index 1 names no chunk.
  EXPECT_FALSE(WriteModelFile(folder.Path("far.mdl"), {Bytes(5, 1)}, {1}));
}

TEST_F(ModelFileTest, DamagedFilesAreRefusedAndLeaveTheResource) {
  const std::string good = folder.Path("good.mdl");
  ASSERT_TRUE(WriteModelFile(good, {Bytes(8, 1), Bytes(8, 2)}, {0, 1}));
  std::vector<uint8_t> base;
  ASSERT_TRUE(ReadWholeFile(good, &base));
  // Writes a 32-bit value with the low byte first. The vector is taken by value, so `base` stays
  // intact for the next case.
  auto put32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The offsets follow the file's layout: a 16-byte header, a 16-byte record per chunk, then the
  // streamed indices. With two chunks the second record starts at 16 + 16 = 32 and the indices at
  // 16 + 32 = 48. The last case turns the indices 0, 1 into 1, 0: both exist, but they no longer
  // run upwards from the first record.
  const Case cases[] = {
      {"header cut", std::vector<uint8_t>(base.begin(), base.begin() + 10)},
      {"magic", put32(base, 0, 0x12345678)},
      {"version", put32(base, 4, 4)},
      {"too many chunks", put32(base, 8, MaxModelChunks + 1)},
      {"streamed above chunks", put32(base, 12, 3)},
      {"table past the end", put32(base, 8, 1000)},
      {"chunk outside the file", put32(base, 16 + 16 + 8, 1000)},
      {"offset inside the table", put32(base, 16, 4)},
      {"index outside the table", put32(base, 16 + 32 + 4, 9)},
      {"not one run", put32(put32(base, 16 + 32, 1), 16 + 32 + 4, 0)},
  };
  for (const Case& c : cases) {
    ModelResource r;
    // A known value beforehand shows that a refused file leaves the resource untouched, not half
    // filled.
    r.filePath = EngineString("before");
    std::string why;
    EXPECT_FALSE(ReadModelFile(Write(c.bytes), &r, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
    EXPECT_EQ(r.filePath.View(), "before") << c.what;
    EXPECT_TRUE(r.chunkTable.empty()) << c.what;
  }
  ModelResource r;
  std::string why;
  EXPECT_FALSE(ReadModelFile(folder.Path("none.mdl"), &r, &why));
}

TEST_F(ModelFileTest, ResourcesLoadByNameThroughTheStoreAndTheFileService) {
  ASSERT_TRUE(WriteModelFile(folder.Path("crate.mdl"), {Bytes(6, 1), Bytes(10, 2)}, {0, 1}));
  PackageFileSystem package(folder.Path());
  ModelFileStore store(&package);
  SetModelFileStore(&store);
  FileService files;
  {
    // Lives in an inner block, so it is gone before the file service and the store it works with.
    ResourceLoadRegistry registry(&FindModelFileResource, &files);
    ListenerRef l = registry.AddListener("crate");
    // The tick starts the load for the new listener; the bytes arrive from the service's thread,
    // hence the wait that follows.
    registry.Tick();
    registry.WaitForLoads();
    ASSERT_EQ(l->future->State(), FutureState::Resolved);
    ModelResource* crate = store.Find("crate");
    EXPECT_EQ(l->future->Value(), crate);
    std::vector<uint8_t> expected = Bytes(6, 1);
    const std::vector<uint8_t> second = Bytes(10, 2);
    expected.insert(expected.end(), second.begin(), second.end());
    // The two streamed chunks end up joined in file order, 6 + 10 = 16 bytes.
    EXPECT_EQ(crate->residentBytes, expected);
    // Without a listener the resource is idle, and the ticks below count towards dropping its
    // data.
    l->Detach();
    for (int i = 0; i < 4; ++i) registry.Tick();
    EXPECT_FALSE(crate->dataResident) << "dropped in the fourth idle tick";

    ListenerRef ghost = registry.AddListener("../crate");
    registry.Tick();
    // Already failed after the tick, with no wait for loads: the name is refused before there is
    // anything to read.
    EXPECT_EQ(ghost->future->State(), FutureState::Failed) << "no name outside the package";
  }
  // The refused name left no entry in the store, only crate did.
  EXPECT_EQ(store.Count(), 1);
  // The store is a local, so the global pointer to it must be cleared before it goes.
  SetModelFileStore(nullptr);
}

TEST(ResourceLoadModule, InitInstallsTheRegistryHandlersAndCallbacksAndShutdownTakesThemOut) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  // Counts are taken before Init and compared as differences, because other code may have
  // callbacks installed already.
  const int32_t flushes = WorldCallbackCount(WorldCallbackPoint::ObjectsRemoved);
  const int32_t ticks = AfterMainCallables().Count();
  ServiceRegistry services;
  // Has to be there before Init, which takes the registry's reader from the services.
  ASSERT_TRUE(services.Set(NewService<FileService>()));

  ASSERT_TRUE(ResourceLoadModule::Init(&services));
  ASSERT_NE(GetResourceLoadRegistry(), nullptr);
  EXPECT_EQ(GetResourceLoadRegistry()->Reader(), services.Get<FileService>());
  for (uint32_t hash : {ResourceRequestClassHash, ResourceLoaderClassHash, GetResourceLoaderHash}) {
    EXPECT_EQ(environment.HandlerCount(hash), 1) << std::hex << hash;
  }
  EXPECT_EQ(WorldCallbackCount(WorldCallbackPoint::ObjectsRemoved), flushes + 1);
  EXPECT_EQ(AfterMainCallables().Count(), ticks + 1);

  ASSERT_TRUE(ResourceLoadModule::Init(&services)) << "a second start replaces the registry";
  // A second Init must not add a second tick or a second set of handlers, or one Shutdown would
  // leave some behind.
  EXPECT_EQ(AfterMainCallables().Count(), ticks + 1);
  EXPECT_EQ(environment.HandlerCount(ResourceLoaderClassHash), 1) << "handlers are registered once";

  ResourceLoadModule::Shutdown(&services);
  EXPECT_EQ(GetResourceLoadRegistry(), nullptr);
  for (uint32_t hash : {ResourceRequestClassHash, ResourceLoaderClassHash, GetResourceLoaderHash}) {
    EXPECT_EQ(environment.HandlerCount(hash), 0) << std::hex << hash;
  }
  EXPECT_EQ(WorldCallbackCount(WorldCallbackPoint::ObjectsRemoved), flushes);
  EXPECT_EQ(AfterMainCallables().Count(), ticks);
  // A second shutdown, with nothing installed any more, has to be harmless.
  ResourceLoadModule::Shutdown(&services);
  // `environment` is a local, so the previous one is put back before it is destroyed.
  SetScriptEnvironment(previous);
}

}  // namespace
}  // namespace engine
