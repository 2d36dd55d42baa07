/*
 * Checks the object registry over a real ConnectionManager with a fake transport. Init with a
 * stream adds one frame-update callback to the session and destruction takes that one back,
 * handing each object still alive to its type's factory. The session and the factory must
 * therefore outlive the registry.
 */
#include "net/support/net_object_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/stream.h"
#include "net/session/connection_manager.h"
#include "tests/net/session_test_support.h"

namespace engine {
namespace {

using testing_support::FakeSessionTransport;

class CountingFactory : public NetObjectFactory {
 public:
  void* Create(BitReader*, uint32_t) override { return nullptr; }
  void Destroy(uint32_t handle, void* object) override { destroyed.push_back({handle, object}); }
  std::vector<std::pair<uint32_t, void*>> destroyed;
};

// Close comes before the bytes are taken from out, so the returned stream holds a complete header
// and no batches.
std::shared_ptr<ByteStream> HeaderOnlyRecording(MemoryStream* out) {
  Recorder recorder;
  recorder.OpenStream(out, "registry");
  recorder.WriteHeader();
  recorder.Close();
  return std::make_shared<MemoryStream>(out->Data(), out->ByteSize());
}

TEST(NetObjectRegistryTest, DestructionDestroysLiveObjectsAndRemovesOnlyItsCallbacks) {
  FakeSessionTransport transport;
  ConnectionManager session(&transport);
  session.AfterFrameUpdate().Add([] {});  // another's callback stays
  CountingFactory factory;
  {
    auto empty = std::make_unique<NetObjectRegistry>();
    empty->Init(nullptr, nullptr, 0, &session);  // no stream: nothing registered
    EXPECT_EQ(empty->updateCallbackKey, NoCallbackKey);
  }
  EXPECT_EQ(session.AfterFrameUpdate().Size(), 1u);

  // Set beforehand so that the check after Init can show that Init clears it.
  transport.globalFlag = true;
  MemoryStream file;
  auto registry = std::make_unique<NetObjectRegistry>();
  registry->Init(HeaderOnlyRecording(&file), nullptr, 2, &session);
  EXPECT_TRUE(registry->StreamOpen());
  EXPECT_NE(registry->updateCallbackKey, NoCallbackKey);
  EXPECT_FALSE(transport.globalFlag);
  EXPECT_EQ(registry->writers.target, 2);
  EXPECT_EQ(registry->resumeIndex, -1);
  session.AfterFrameUpdate().Invoke();
  EXPECT_EQ(registry->Steps(), 1);

  registry->types[5].factory = &factory;
  int object = 0;
  // The low 13 bits of a handle are the object's index and the rest its generation: 3 << 13 | 77
  // is 24653, index 77. ObjectAt takes the index, while the factory gets the whole handle.
  registry->Place(3u << 13 | 77, 5, &object);
  EXPECT_EQ(registry->ObjectAt(77), &object);
  registry.reset();
  ASSERT_EQ(factory.destroyed.size(), 1u);
  EXPECT_EQ(factory.destroyed[0].first, 3u << 13 | 77);
  EXPECT_EQ(factory.destroyed[0].second, &object);
  EXPECT_EQ(session.AfterFrameUpdate().Size(), 1u);
}

TEST(NetObjectRegistryTest, TypeGenerationsSkipZeroAndRecordsCopyEveryField) {
  auto registry = std::make_unique<NetObjectRegistry>();
  EXPECT_EQ(registry->payloadReader.modeByte, 1);
  EXPECT_EQ(registry->writers.writers[2].modeByte, 3);
  // Two steps from here the counter would wrap to 0, which is skipped, so the second call gives 1.
  registry->lastTypeGeneration = 0xfffffffeu;
  EXPECT_EQ(registry->NextTypeGeneration(), 0xffffffffu);
  EXPECT_EQ(registry->NextTypeGeneration(), 1u);

  NetTypeRecord source;
  source.typeHash = 0x1234;
  // Slot 63 lies far past fieldCount = 3, which shows that Copy takes the whole array and not just
  // the counted fields.
  source.fieldValues[63] = 9;
  source.fieldCount = 3;
  source.name = InternedString::FromCString("crate");
  NetTypeRecord copy;
  NetTypeRecord::Copy(&copy, source);
  EXPECT_EQ(copy.typeHash, 0x1234u);
  EXPECT_EQ(copy.fieldValues[63], 9);
  EXPECT_EQ(copy.fieldCount, 3);
  EXPECT_EQ(copy.name, source.name);
}

}  // namespace
}  // namespace engine
