/*
 * Drives a ResourceLoadRegistry tick by tick through shared loads, idling, listener removal,
 * failures, flushes and synchronous loads. The registry finds resources through a lookup over the
 * fixture's map and reads through a reader whose futures stay pending until the test settles them,
 * so a test decides between which two ticks a read finishes. Settling alone tells listeners
 * nothing; the next Tick, Flush or LoadNow does. Outcomes are checked through recorded requests,
 * listener futures, dependent counters and captured log entries.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/scene/model_instance.h"
#include "core/scene/resource_loads.h"
#include "engine/files.h"
#include "engine/log_capture.h"
#include "../support/test_files.h"

namespace engine {
namespace {

// LookUp takes only a name, so the map it searches has to be reachable from a global. It is set
// only between SetUp and TearDown, and LookUp dereferences it unchecked.
std::map<std::string, ModelResource>* g_resources = nullptr;

// The result points at the map's own element. std::map leaves elements in place when others are
// inserted, so a test may add resources while earlier ones are in use.
ModelResource* LookUp(std::string_view name) {
  auto it = g_resources->find(std::string(name));
  return it != g_resources->end() ? &it->second : nullptr;
}

// Keeps each read pending until the test settles it, as the file thread
// would.
class ManualReader : public AsyncFileReader {
 public:
  // Request and future are pushed together, so requests[i] and reads[i] belong to the same call.
  FutureRef<ReadResult> Read(const ReadRequest& request) override {
    requests.push_back(request);
    reads.push_back(Future<ReadResult>::Create());
    return reads.back();
  }
  // The index counts reads across the whole test, not per resource.
  void Settle(size_t index, std::vector<uint8_t> bytes) {
    auto buffer = ReadResult::Adopt(new ReadBuffer());
    buffer->bytes = std::move(bytes);
    reads[index]->Resolve(buffer);
  }
  std::vector<ReadRequest> requests;
  std::vector<FutureRef<ReadResult>> reads;
};

// An active of 0 can mean never activated or activated and dropped again; activations, which never
// goes down, tells the two apart.
struct Counter {
  int active = 0;
  int activations = 0;
  static void Activate(void* c) {
    ++static_cast<Counter*>(c)->active;
    ++static_cast<Counter*>(c)->activations;
  }
  static void Deactivate(void* c) { --static_cast<Counter*>(c)->active; }
  ResourceDependent Dependent() { return {this, &Activate, &Deactivate}; }
};

class ResourceLoadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_resources = &resources;
    // Each chunk is an offset and a size. 100 + 6 = 106 is where the second chunk starts, so
    // streaming both makes one range of 10 bytes at offset 100.
    resources["crate"] = Streamed("crate.model", {{100, 6}, {106, 4}}, {0, 1});
    resources["plain"].streamedData = 0;
  }
  void TearDown() override { g_resources = nullptr; }
  static ModelResource Streamed(const std::string& path, std::vector<ModelResource::Chunk> table,
                                std::vector<int32_t> streamed) {
    ModelResource r;
    r.streamedData = 1;
    r.filePath = EngineString(path);
    r.chunkTable = std::move(table);
    r.streamedChunks = std::move(streamed);
    return r;
  }
  std::map<std::string, ModelResource> resources;
  ManualReader reader;
  // Declared last, so it is built after the reader it points to and destroyed before it.
  ResourceLoadRegistry registry{&LookUp, &reader};
};

TEST_F(ResourceLoadsTest, TwoListenersShareOneContiguousRead) {
  Counter waiting;
  registry.AddDependent("crate", waiting.Dependent());
  ListenerRef a = registry.AddListener("crate");
  ListenerRef b = registry.AddListener("crate");
  EXPECT_EQ(registry.EntryCount(), 1);
  registry.Tick();
  ASSERT_EQ(reader.requests.size(), 1u);
  EXPECT_EQ(reader.requests[0].offset, 100u);
  EXPECT_EQ(reader.requests[0].size, 10u);
  EXPECT_EQ(std::string(reader.requests[0].path.View()), "crate.model");
  registry.Tick();
  EXPECT_TRUE(a->future->IsPending()) << "nothing until the read settles";
  {
    // Captured around Settle alone: the message has to come while the read resolves, before any
    // further Tick.
    LogCapture capture;
    reader.Settle(0, std::vector<uint8_t>(10, 7));
    bool told = false;
    for (const LogEntry& e : capture.Entries()) {
      told |= e.function == "OnDataLoaded" && e.level == 2 && e.text.find("crate") != std::string::npos;
    }
    EXPECT_TRUE(told) << "the read's completion is logged with the resource's name";
  }
  ResourceLoadEntry* entry = registry.Find("crate");
  entry->WaitForRead();
  EXPECT_EQ(entry->State(), ResourceLoadState::Loading) << "waiting does not complete";
  EXPECT_TRUE(a->future->IsPending());
  // This tick publishes the bytes that already arrived: both futures resolve, the data becomes
  // resident and the dependent is activated, with no second request.
  registry.Tick();
  EXPECT_EQ(reader.requests.size(), 1u);
  ASSERT_EQ(a->future->State(), FutureState::Resolved);
  ASSERT_EQ(b->future->State(), FutureState::Resolved);
  EXPECT_EQ(a->future->Value(), &resources["crate"]);
  EXPECT_TRUE(resources["crate"].dataResident);
  EXPECT_EQ(resources["crate"].residentBytes.size(), 10u);
  EXPECT_EQ(waiting.active, 1);
  // Loaded: a new listener and a new dependent are told at once.
  ListenerRef c = registry.AddListener("crate");
  EXPECT_EQ(c->future->State(), FutureState::Resolved);
  Counter late;
  registry.AddDependent("crate", late.Dependent());
  EXPECT_EQ(late.active, 1);
}

TEST_F(ResourceLoadsTest, DataIsDroppedInTheFourthIdleTickUnlessSomeoneListens) {
  Counter waiting;
  registry.AddDependent("plain", waiting.Dependent());
  registry.Tick();
  EXPECT_EQ(waiting.active, 0) << "dependents alone never load";
  ListenerRef l = registry.AddListener("plain");
  registry.Tick();  // no streamed data: completed at once
  ResourceLoadEntry* entry = registry.Find("plain");
  ASSERT_EQ(entry->State(), ResourceLoadState::Loaded);
  l->Detach();
  registry.Tick();
  registry.Tick();
  // A listener in between starts the idle count over. If the two earlier idle ticks still counted,
  // the entry would unload in the second pass of the loop below instead of after it.
  ListenerRef keeper = registry.AddListener("plain");  // second idle tick
  registry.Tick();
  keeper->Detach();
  for (int i = 0; i < 3; ++i) {
    registry.Tick();
    EXPECT_EQ(entry->State(), ResourceLoadState::Loaded) << "idle tick " << i + 1;
    // Having no listeners is not enough to be idle; the entry reports idle only once its data is
    // dropped.
    EXPECT_FALSE(entry->IsIdle()) << "idle tick " << i + 1;
    EXPECT_FALSE(entry->CanUnload()) << "idle tick " << i + 1;
  }
  registry.Tick();
  EXPECT_EQ(entry->State(), ResourceLoadState::Unloaded) << "the fourth idle tick";
  EXPECT_TRUE(entry->IsIdle());
  EXPECT_EQ(waiting.active, 0);
  // The second listener found the data still loaded, so the dependent was not activated again.
  EXPECT_EQ(waiting.activations, 1);
}

TEST_F(ResourceLoadsTest, RemovingAllListenersDetachesAndLogsEachOne) {
  ListenerRef a = registry.AddListener("crate");
  ListenerRef b = registry.AddListener("crate");
  LogCapture capture;
  registry.RemoveAllListeners("crate");
  EXPECT_EQ(registry.Find("crate")->ListenerCount(), 0);
  // Removal clears the back pointer in each listener still held by the test, which is how a later
  // Detach can do nothing.
  EXPECT_EQ(a->entry, nullptr);
  EXPECT_EQ(b->entry, nullptr);
  size_t removals = 0;
  for (const LogEntry& e : capture.Entries()) removals += e.function == "RemoveListener" ? 1 : 0;
  EXPECT_EQ(removals, 2u);
  a->Detach();  // already gone: nothing
  EXPECT_EQ(registry.Find("crate")->ListenerCount(), 0);
}

TEST_F(ResourceLoadsTest, FlushFinishesReadsDropsEverythingAndTheNextTickReadsAgain) {
  ListenerRef l = registry.AddListener("crate");
  registry.Tick();
  // No thread settles reads here, so the bytes have to be in before the Flush that finishes the
  // read.
  reader.Settle(0, std::vector<uint8_t>(10, 1));
  registry.Flush();
  EXPECT_EQ(l->future->State(), FutureState::Resolved) << "the read in flight completed";
  EXPECT_FALSE(resources["crate"].dataResident) << "then dropped, listener or not";
  EXPECT_EQ(registry.Find("crate")->State(), ResourceLoadState::Unloaded);
  // Flush dropped the data but kept the listener registered, so this tick starts a second read.
  registry.Tick();
  EXPECT_EQ(reader.requests.size(), 2u) << "read again for its listener";
}

TEST_F(ResourceLoadsTest, FailedReadsFailTheListenersAndWaitForANewRequest) {
  // Index 3 is asked of a table with a single chunk.
  resources["holes"] = Streamed("holes.model", {{0, 4}}, {0, 3});
  // Each size fits in 32 bits, but together they do not: 4294967295 + 2 = 4294967297.
  resources["huge"] = Streamed("huge.model", {{0, 0xffffffffull}, {0, 2}}, {0, 1});
  struct Case {
    const char* name;
    const char* why;
    bool settleWithError;
  };
  // The first three fail within the first Tick. Only the crate gets as far as a read, which the
  // test must fail by hand and then publish with another Tick.
  const Case cases[] = {
      {"ghost", "unknown resource", false},
      {"holes", "outside the table", false},
      {"huge", "over 32 bits", false},
      {"crate", "disk on fire", true},
  };
  for (const Case& c : cases) {
    Counter waiting;
    registry.AddDependent(c.name, waiting.Dependent());
    ListenerRef l = registry.AddListener(c.name);
    const size_t readsBefore = reader.reads.size();
    registry.Tick();
    if (c.settleWithError) {
      ASSERT_EQ(reader.reads.size(), readsBefore + 1) << c.name;
      reader.reads.back()->Fail(5, c.why);
      registry.Tick();
    }
    ASSERT_EQ(l->future->State(), FutureState::Failed) << c.name;
    const std::string message(l->future->GetErrorMessage().View());
    EXPECT_NE(message.find(c.name), std::string::npos) << message;
    EXPECT_NE(message.find(c.why), std::string::npos) << message;
    ResourceLoadEntry* entry = registry.Find(c.name);
    EXPECT_EQ(entry->State(), ResourceLoadState::Unloaded) << c.name;
    EXPECT_EQ(waiting.activations, 0) << c.name;
    const size_t readsAfter = reader.reads.size();
    registry.Tick();
    registry.Tick();
    EXPECT_EQ(reader.reads.size(), readsAfter) << c.name << ": no retry by itself";
    // A failure is not remembered as final: a new listener starts a fresh attempt, which fails
    // again here for the same cause.
    ListenerRef again = registry.AddListener(c.name);
    registry.Tick();
    if (c.settleWithError) {
      EXPECT_EQ(reader.reads.size(), readsAfter + 1) << "a new listener asks again";
      reader.reads.back()->Fail(5, c.why);
      registry.Tick();
    }
    EXPECT_EQ(again->future->State(), FutureState::Failed) << c.name;
    registry.RemoveAllListeners(c.name);
    // The counter dies with this pass of the loop while the registry lives on, so its registration
    // is taken out, found by the counter's address.
    registry.RemoveDependent(c.name, &waiting);
  }
}

TEST_F(ResourceLoadsTest, LoadNowFinishesAReadInFlightAndLoadsEvenWithoutListeners) {
  ListenerRef l = registry.AddListener("crate");
  registry.Tick();
  ASSERT_EQ(registry.Find("crate")->State(), ResourceLoadState::Loading);
  reader.Settle(0, std::vector<uint8_t>(10, 3));
  LogCapture capture;
  registry.LoadNow("crate");
  EXPECT_EQ(registry.Find("crate")->State(), ResourceLoadState::Loaded);
  EXPECT_EQ(l->future->State(), FutureState::Resolved);
  EXPECT_EQ(reader.requests.size(), 1u) << "the read in flight, not a second one";
  // In these tests level 5 goes with errors and level 4 with warnings.
  auto logged = [&](uint32_t level, const char* fragment) {
    for (const LogEntry& e : capture.Entries()) {
      if (e.level == level && e.text.find(fragment) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(logged(5, "crate")) << "a load asked for while its read is in flight is an error";
  EXPECT_EQ(registry.Find("crate")->IdleFrames(), 0) << "it has a listener";

  // The wait counts as an idle tick of an entry nobody listens to any more.
  ListenerRef m = registry.AddListener("barrel");
  // The listener was added before the map knew this name; the resource only has to exist by the
  // Tick that starts the load.
  resources["barrel"] = Streamed("barrel.model", {{0, 4}}, {0});
  registry.Tick();
  m->Detach();
  // Read 0 was the crate's, so the barrel's is read 1.
  reader.Settle(1, std::vector<uint8_t>(4, 1));
  registry.LoadNow("barrel");
  EXPECT_EQ(registry.Find("barrel")->State(), ResourceLoadState::Loaded);
  EXPECT_EQ(registry.Find("barrel")->IdleFrames(), 1);

  // Drops the messages of the earlier loads, so the check below can only be met by the load of
  // "plain".
  capture.Clear();
  Counter waiting;
  registry.AddDependent("plain", waiting.Dependent());
  registry.LoadNow("plain");
  EXPECT_EQ(registry.Find("plain")->State(), ResourceLoadState::Loaded);
  EXPECT_EQ(waiting.active, 1);
  EXPECT_TRUE(logged(4, "without listeners"));
}

TEST_F(ResourceLoadsTest, LoadNowReadsTheStreamedRangeOfARealFile) {
  engine::testing::TempFolder folder("resource-loads");
  std::vector<uint8_t> file(64);
  // Each byte equals its own offset, so the loaded bytes show which part of the file was read.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i);
  const std::string path = folder.Path("barrel.model");
  ASSERT_TRUE(WriteWholeFile(path, file.data(), file.size()));
  // 40 + 8 = 48 joins the two chunks into the range from 40 up to, not including, 56: 16 bytes.
  resources["barrel"] = Streamed(path, {{40, 8}, {48, 8}}, {0, 1});
  ListenerRef l = registry.AddListener("barrel");
  registry.LoadNow("barrel");
  ASSERT_EQ(l->future->State(), FutureState::Resolved);
  const std::vector<uint8_t> expected(file.begin() + 40, file.begin() + 56);
  EXPECT_EQ(resources["barrel"].residentBytes, expected);
  EXPECT_TRUE(reader.reads.empty()) << "synchronous";

  // The file is never written, so opening it has to fail.
  resources["lost"] = Streamed(folder.Path("missing.model"), {{0, 4}}, {0});
  ListenerRef m = registry.AddListener("lost");
  LogCapture capture;
  registry.LoadNow("lost");
  EXPECT_EQ(m->future->State(), FutureState::Failed) << "an unopened file is no success";
  bool warned = false;
  for (const LogEntry& e : capture.Entries()) warned |= e.level == 4 && e.text.find("lost") != std::string::npos;
  EXPECT_TRUE(warned) << "a file the synchronous load cannot open is a warning naming the entry";
  EXPECT_EQ(registry.Find("lost")->State(), ResourceLoadState::Unloaded);
}

}  // namespace
}  // namespace engine
