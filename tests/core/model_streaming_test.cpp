// Model objects whose model has streamed data, through the resource loads
// the program starts: a waiting object stays held until the data has been
// read, is held again when it is dropped, and a file that has gone leaves it
// held with a logged line.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/jobs/frame_graph.h"
#include "core/objects/models/model_descriptor.h"
#include "core/objects/models/model_object.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_registries.h"
#include "core/objects/typed_records.h"
#include "core/scene/file_service.h"
#include "core/scene/model_file.h"
#include "core/scene/resource_load_module.h"
#include "core/scene/resource_loads.h"
#include "core/scene/scene.h"
#include "engine/log_capture.h"
#include "engine/startup/service_registry.h"
#include "../support/test_files.h"

namespace engine {
namespace {

struct ModelStreamingTest : ::testing::Test {
  void SetUp() override {
    DeclareTypedRecordTypes();
    ASSERT_TRUE(folder.Ok());
    std::filesystem::copy_file(std::string(GAME_SOURCE_DIR) + "/data/models/streamed.mdl", folder.Path("streamed.mdl"));
    ASSERT_TRUE(services.Set(NewService<FileService>()));
    ASSERT_TRUE(ResourceLoadModule::Init(&services));
  }
  void TearDown() override {
    while (LiveObjectCount() > 0) DestroyObject(LiveObjectAt(LiveObjectCount() - 1));
    ResourceLoadModule::Shutdown(&services);
  }

  // The model opened from its file and kept in the model registry under a
  // name of its own, as a world does with the models its types name.
  ModelResource* RegisterModel(const char* registered) {
    PackageFileSystem package(folder.Path());
    ModelFileStore store(&package);
    const ModelResource* opened = store.Find("streamed");
    if (opened == nullptr) return nullptr;
    auto copy = std::make_unique<ModelResource>(*opened);
    copy->name = EngineString(registered);
    return GetModelRegistry()->AddResource(std::move(copy));
  }

  static ModelObject* Spawn(const char* model, bool waits) {
    ModelDescriptor* part = NewModelDescriptor();
    part->modelName.SetText(model);
    part->switch1 = true;
    part->switch0 = waits;
    auto* descriptor = new ObjectDescriptor();
    descriptor->layout.AddPart(part);
    DescriptorBase::Release(part);
    CompositeObject* object = CreateNamedObjectAt(descriptor, EngineString("streamed prop"), Matrix4());
    return object != nullptr ? object->FindPartAs<ModelObject>(GetModelObjectTypeKey()) : nullptr;
  }

  static bool Held(const ModelObject* part) {
    return (part->model->flagsA & ModelInstance::HeldForStreaming) != 0 && part->waitingForStreaming;
  }

  static void Frame() { AfterMainCallables().Invoke(); }

  testing::TempFolder folder{"model-streaming"};
  ServiceRegistry services;
};

TEST_F(ModelStreamingTest, AWaitingObjectIsShownOnceItsDataIsReadAndHeldAgainWhenItIsDropped) {
  ModelResource* resource = RegisterModel("loads/streamed");
  ASSERT_NE(resource, nullptr);
  ASSERT_NE(resource->streamedData, 0u);
  uint64_t streamedBytes = 0;
  for (int32_t index : resource->streamedChunks) streamedBytes += resource->chunkTable[static_cast<size_t>(index)].size;

  ModelObject* waiter = Spawn("loads/streamed", true);
  ASSERT_NE(waiter, nullptr);
  ASSERT_NE(waiter->model, nullptr);
  EXPECT_TRUE(Held(waiter));
  EXPECT_EQ(waiter->model->flagsA & ModelInstance::RenderModeChosen, 0u);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_TRUE(Held(waiter)) << "a waiter alone asks for no read";

  // A listener on the name (what a script's load adds): the frame starts the
  // read on the file service's thread, and its completion wakes the waiter
  // on the main thread.
  ResourceLoadRegistry* loads = GetResourceLoadRegistry();
  ListenerRef listener = loads->AddListener("loads/streamed");
  Frame();
  loads->WaitForLoads();
  EXPECT_FALSE(Held(waiter));
  EXPECT_NE(waiter->model->flagsA & ModelInstance::RenderModeChosen, 0u) << "its render mode chosen when it woke";
  EXPECT_TRUE(resource->dataResident);
  EXPECT_EQ(resource->residentBytes.size(), streamedBytes);

  // Nobody listens: the data goes in the fourth idle frame and the waiter is
  // held again; an object that loads at once brings it back.
  listener->Detach();
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_FALSE(resource->dataResident);
  EXPECT_TRUE(Held(waiter));
  ModelObject* eager = Spawn("loads/streamed", false);
  ASSERT_NE(eager, nullptr);
  EXPECT_FALSE(Held(eager));
  EXPECT_TRUE(resource->dataResident) << "loaded before its create returned";
  EXPECT_FALSE(Held(waiter));

  // Both leave their entry when they go: dropping the data later touches
  // neither.
  ResourceLoadEntry* entry = loads->Find("loads/streamed");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->ListenerCount(), 1);
  EXPECT_EQ(entry->DependentCount(), 1);
  DestroyObject(eager->owner);
  DestroyObject(waiter->owner);
  EXPECT_EQ(entry->ListenerCount(), 0);
  EXPECT_EQ(entry->DependentCount(), 0);
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_FALSE(resource->dataResident);
}

TEST_F(ModelStreamingTest, AStreamedFileThatHasGoneLeavesTheWaiterHeldWithALoggedLine) {
  ModelResource* resource = RegisterModel("loads/gone");
  ASSERT_NE(resource, nullptr);
  std::filesystem::remove(folder.Path("streamed.mdl"));
  LogCapture capture;

  ModelObject* waiter = Spawn("loads/gone", true);
  ASSERT_NE(waiter, nullptr);
  ListenerRef listener = GetResourceLoadRegistry()->AddListener("loads/gone");
  Frame();
  GetResourceLoadRegistry()->WaitForLoads();
  Frame();
  EXPECT_TRUE(Held(waiter));
  EXPECT_EQ(listener->future->State(), FutureState::Failed);
  EXPECT_FALSE(resource->dataResident);
  EXPECT_TRUE(capture.Contains("loads/gone: the streamed data could not be loaded"));

  // An object that loads at once is made all the same, its data absent.
  capture.Clear();
  ModelObject* eager = Spawn("loads/gone", false);
  ASSERT_NE(eager, nullptr);
  EXPECT_NE(eager->model, nullptr);
  EXPECT_TRUE(Held(waiter));
  EXPECT_TRUE(capture.Contains("loads/gone: the streamed data could not be loaded"));
}

TEST_F(ModelStreamingTest, AModelReplacedUnderItsNameIsLoadedAfreshNotReportedFromTheOldCopy) {
  ModelResource* first = RegisterModel("loads/replaced");
  ASSERT_NE(first, nullptr);
  ModelObject* waiter = Spawn("loads/replaced", true);
  ASSERT_NE(waiter, nullptr);
  ListenerRef listener = GetResourceLoadRegistry()->AddListener("loads/replaced");
  Frame();
  GetResourceLoadRegistry()->WaitForLoads();
  ASSERT_TRUE(first->dataResident);
  ASSERT_FALSE(Held(waiter));

  // A second world registers the model again: the old copy's data goes and
  // its objects are held; the new copy is read for the listener that stays.
  ModelResource* second = RegisterModel("loads/replaced");
  ASSERT_NE(second, first);
  EXPECT_FALSE(first->dataResident);
  EXPECT_TRUE(Held(waiter));
  ModelObject* fresh = Spawn("loads/replaced", true);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(Held(fresh)) << "not woken by the old copy's data";
  Frame();
  GetResourceLoadRegistry()->WaitForLoads();
  EXPECT_TRUE(second->dataResident);
  EXPECT_EQ(GetResourceLoadRegistry()->Find("loads/replaced")->Resource(), second);
  EXPECT_FALSE(Held(fresh));
}

}  // namespace
}  // namespace engine
