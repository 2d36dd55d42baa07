/*
 * Drives the registry that counts texture requests per level, first directly with C++ requests and
 * then through script objects and their promises. Registering a request raises a count for each of
 * its textures at one level and marks them requested, a flush completes the pending requests whose
 * textures have stopped loading, and a release takes the counts back. Both fixtures begin with
 * streamed textures still loading, and the tests finish a load by changing the streaming flags by
 * hand. Each test therefore depends on its order of register, flag change, flush and release.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "core/scene/model_instance.h"
#include "render/scene/texture_requests.h"

namespace engine::testing {
namespace {

using platform::RenderDevice;
using platform::Texture;

// Records what the registry tells the texture register.
class TextureRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      // The number in the name equals the index in textures; the node test relies on this when it
      // adds a material called "streamed 1" and expects textures[1] to be requested.
      const std::string name = "streamed " + std::to_string(i);
      Texture* t = named.CreateTexture(name.c_str(), 0x10, 1, nullptr);
      t->hasStreamingInfo = true;
      t->streamingFlags = TextureStreamedBit;  // loading
      textures.push_back(t);
    }
  }
  // Runs while the registry and the register still exist, since gtest calls TearDown before the
  // fixture's members are destroyed.
  void TearDown() override {
    for (TextureRequest* r : made) TextureRequest::Release(r);
  }
  // The fixture keeps the pointer and releases it in TearDown, so a test must not release the
  // object itself; registry.ReleaseRequest is a separate matter and gives back counts.
  TextureRequest* Make() {
    made.push_back(new TextureRequest());
    return made.back();
  }
  bool Requested(int i) const { return textures[i]->requested; }
  // The index here is that of the registry's entry, not of the texture. Entries are numbered as
  // textures are first registered, so the two agree only where textures[0] was registered first.
  uint32_t Count(int i, int level) const { return registry.EntryAt(i)->counts[level]; }

  // Declared before the registry, which takes its address, so it is built first and destroyed
  // after it.
  platform::TextureRegister named;
  TextureRequestRegistry registry{&named};
  std::vector<Texture*> textures;
  std::vector<TextureRequest*> made;
};

TEST_F(TextureRequestsTest, TheManagerHearsOfTheFirstRequestAndTheLastRelease) {
  TextureRequest* low = Make();
  TextureRequest* high = Make();
  ASSERT_TRUE(registry.Register(low, &textures[0], 1, 2));
  EXPECT_EQ(named.requestChanges, 1);
  ASSERT_TRUE(registry.Register(high, &textures[0], 1, 5));
  EXPECT_EQ(named.requestChanges, 1) << "told once, on the first request";
  EXPECT_EQ(registry.EntryCount(), 1);
  // The active level is the highest one with a count: with one request at 2 and one at 5 it is 5,
  // and it falls back to 2 when the higher request goes.
  EXPECT_EQ(registry.EntryAt(0)->ActiveLevel(), 5);
  EXPECT_EQ(low->Id(), 0);
  EXPECT_EQ(high->Id(), 1);

  registry.ReleaseRequest(high);
  EXPECT_TRUE(Requested(0)) << "still held at level 2";
  EXPECT_EQ(registry.EntryAt(0)->ActiveLevel(), 2);
  registry.ReleaseRequest(high);  // a second release changes nothing
  EXPECT_EQ(Count(0, 2), 1u);
  registry.ReleaseRequest(low);
  EXPECT_FALSE(Requested(0));
  EXPECT_EQ(named.requestChanges, 2) << "told once more, with false";
  registry.ReleaseRequest(nullptr);
  // The entry outlives its last release and can still be read; -1 means that no level has a count.
  EXPECT_EQ(registry.EntryAt(0)->ActiveLevel(), -1);
}

TEST_F(TextureRequestsTest, RefusedRegistrationsChangeNothing) {
  TextureRequest* r = Make();
  // Valid levels are 0 to 6, so -1 and 7 are the nearest values on either side.
  for (int32_t level : {-1, 7, 100}) EXPECT_FALSE(registry.Register(r, &textures[0], 1, level)) << level;
  EXPECT_FALSE(registry.Register(nullptr, &textures[0], 1, 0));
  EXPECT_EQ(registry.EntryCount(), 0);
  EXPECT_EQ(registry.PendingCount(), 0);
  // A refused registration must not use up an id, or the ids would no longer follow the accepted
  // requests.
  EXPECT_EQ(registry.NextId(), 0);
  ASSERT_TRUE(registry.Register(r, &textures[0], 1, 0));
  // The refusal concerns the request, not the texture: textures[1] is free, but this request
  // already has a registration.
  EXPECT_FALSE(registry.Register(r, &textures[1], 1, 0)) << "registered once";
  EXPECT_EQ(registry.PendingCount(), 1);
  // More than a byte's worth of requests at one level still counts.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(registry.Register(Make(), &textures[0], 1, 0));
  // One from the first request and 300 from the loop; a count kept in a byte would have wrapped to
  // 301 - 256 = 45.
  EXPECT_EQ(Count(0, 0), 301u);
}

TEST_F(TextureRequestsTest, ReleasesThatFindNoCountsTellNothing) {
  TextureRequest* r = Make();
  ASSERT_TRUE(registry.Register(r, &textures[0], 1, 3));
  registry.ReleaseRequest(r);
  // Taken after the first release, so it already covers the change to requested and the change
  // back.
  const int32_t changes = named.requestChanges;
  registry.ReleaseRequest(r);       // released already
  registry.ReleaseRequest(Make());  // never registered
  EXPECT_EQ(named.requestChanges, changes);
  // The count is unsigned, so a release that went below zero would show as a huge number here
  // rather than as -1.
  EXPECT_EQ(Count(0, 3), 0u);
  EXPECT_EQ(registry.EntryAt(0)->ActiveLevel(), -1);
}

TEST_F(TextureRequestsTest, LoadedRequestsCompleteAtTheNextFlushInPendingOrder) {
  registry.Flush();  // empty: nothing happens
  TextureRequest* a = Make();
  TextureRequest* b = Make();
  TextureRequest* c = Make();
  TextureRequest* dropped = Make();
  // Passes a run of two pointers starting at textures[0], which works because a vector's elements
  // are contiguous.
  ASSERT_TRUE(registry.Register(a, &textures[0], 2, 1));  // textures 0 and 1
  ASSERT_TRUE(registry.Register(b, &textures[2], 1, 1));
  // Null with a count of zero is a valid registration; having nothing to wait for, it completes at
  // the next flush.
  ASSERT_TRUE(registry.Register(c, nullptr, 0, 1));
  ASSERT_TRUE(registry.Register(dropped, &textures[2], 1, 1));
  registry.ReleaseRequest(dropped);

  std::vector<int32_t> order;
  // Notes the id of each request as its future gets a value, so the vector ends up holding the
  // order of completion. The value itself is ignored.
  struct Recorder : FutureContinuation<int32_t> {
    std::vector<int32_t>* order;
    int32_t id;
    void OnValue(const int32_t&) override { order->push_back(id); }
    void OnError(const FutureError&) override {}
  };
  for (TextureRequest* r : {a, b, c, dropped}) {
    auto* recorder = new Recorder();
    recorder->order = &order;
    // Read after Register, which is what assigns the id: a, b, c and dropped have 0, 1, 2 and 3.
    recorder->id = r->Id();
    r->Completion()->Then(SharedRef<FutureContinuation<int32_t>>::Adopt(recorder));
  }
  registry.Flush();
  EXPECT_EQ(order, (std::vector<int32_t>{2})) << "no textures: complete";
  // Four were pending: the flush completes c and removes the released one, leaving a and b.
  EXPECT_EQ(registry.PendingCount(), 2) << "the released one is dropped unresolved";
  EXPECT_TRUE(dropped->Completion()->IsPending());

  // Loaded: bit 6 set; bit 4 clear (not streamed) is no longer loading either.
  textures[2]->streamingFlags |= TextureResidentBit;
  textures[0]->streamingFlags |= TextureResidentBit;
  textures[1]->streamingFlags = 0;
  registry.Flush();
  // Texture 2 was marked loaded first, yet a (id 0) completes before b (id 1), because a flush
  // goes through requests in the order they were registered. Request a also needed both of its
  // textures.
  EXPECT_EQ(order, (std::vector<int32_t>{2, 0, 1}));
  EXPECT_EQ(registry.PendingCount(), 0);
  EXPECT_TRUE(Requested(0)) << "completion keeps the counts until release";
}

TEST_F(TextureRequestsTest, OnlyOrdinaryStreamedTexturesQualify) {
  Texture plain(1, "plain", 0);
  EXPECT_FALSE(IsRequestableTexture(&plain)) << "no streaming information";
  plain.hasStreamingInfo = true;
  plain.streamingFlags = TextureStreamedBit;
  EXPECT_TRUE(IsRequestableTexture(&plain));
  plain.kind = 2;
  EXPECT_FALSE(IsRequestableTexture(&plain));
  // Puts the kind back so that the next refusal can come only from the flag bit.
  plain.kind = 1;
  plain.flags = uint64_t{1} << 14;
  EXPECT_FALSE(IsRequestableTexture(&plain));
  EXPECT_FALSE(IsRequestableTexture(nullptr));
}

}  // namespace
}  // namespace engine::testing

namespace engine::testing {
namespace {

TEST_F(TextureRequestsTest, NodeGroupsRequestTheTexturesOfTheirMaterials) {
  const uint32_t material = MaterialLibrary::Add("streamed 1");
  SceneNode node;
  node.hasMesh = true;
  // The item count is a field apart from the vector's size, so the two have to be set together.
  node.itemCount = 2;
  node.items.resize(2);
  node.items[0].material = &MaterialLibrary::Entry(material)->single;
  node.items[1].material = &MaterialLibrary::Entry(material)->single;  // the same texture once
  // The null element shows that a gap in the list is skipped rather than failing the whole
  // request.
  SceneNode* nodes[] = {&node, nullptr};
  ASSERT_TRUE(RequestNodeTextures(&registry, nodes, 2, 3));
  EXPECT_TRUE(Requested(1));
  EXPECT_FALSE(Requested(0));
  ASSERT_EQ(registry.EntryCount(), 1);
  // Entry 0 is textures[1] here, as it is the first texture registered. The count is 1 although
  // two items use it, because a request counts a texture once.
  EXPECT_EQ(registry.EntryAt(0)->counts[3], 1u);
  // A kind outside the levels makes no request.
  EXPECT_FALSE(RequestNodeTextures(&registry, nodes, 2, 7));
  EXPECT_FALSE(RequestNodeTextures(&registry, nodes, 2, -1));
  EXPECT_EQ(registry.PendingCount(), 1);
}

}  // namespace
}  // namespace engine::testing

#include "core/scene/model_instance.h"
#include "render/scene/scene_library.h"
#include "script/values/script_promise.h"
#include "tests/core/entity_script_support.h"

namespace engine::testing {
namespace {

// Requests made for scripts: objects of the request class over the
// module's registry, with their promises.
class ScriptTextureRequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both setters return what was installed before, which TearDown needs to put the process-wide
    // state back.
    previousDevice = platform::SetRenderDevice(&device);
    previousTextures = platform::SetTextureRegister(&named);
    ASSERT_TRUE(TextureRequestRegistry::Initialize());
    registry = GetTextureRequestRegistry();
    promiseClass = fixture.vm.CreateClass("Promise");
    SetScriptPromiseCallbacks(promiseClass.Get());
    SetScriptPromiseClass(promiseClass.Get());
    requestClass = fixture.vm.CreateClass("TextureRequest");
    // Request objects are made from the class stored under this hash; while it is empty, a request
    // yields no object.
    SceneClassRef(TextureRequestClassHash).Assign(requestClass.Get());
    LoadTextureRequestClass(requestClass.Get());

    // root (streamed 0, a plain texture) -> child (streamed 1, an excluded
    // texture, streamed 0 again).
    const char* names[] = {"streamed 0", "streamed 1", "excluded", "plain"};
    // One index serves names, textures and materials alike: 0 and 1 are streamed, 2 is excluded
    // and 3 is plain.
    for (const char* name : names) {
      Texture* t = named.CreateTexture(name, 0x10, 1, nullptr);
      t->flags = TextureListedBit;
      // The plain texture still gets the streamed bit below, so the missing streaming information
      // alone is what rules it out.
      t->hasStreamingInfo = std::string(name) != "plain";
      t->streamingFlags = TextureStreamedBit;
      textures.push_back(t);
      materials.push_back(MaterialLibrary::Add(name));
    }
    // Bit 14 is the flag that IsRequestableTexture refuses.
    textures[2]->flags |= uint64_t{1} << 14;
    const int32_t root = model.Nodes().Add("root", 7, -1, {});
    model.Nodes().Add("child", 8, root, {});
    Give(model.Nodes().At(0), {0, 3});
    Give(model.Nodes().At(1), {1, 2, 0});
  }
  // Shuts the registry down first, while the register and device it was set up with are still
  // installed, then restores those two in the reverse order of SetUp.
  void TearDown() override {
    TextureRequestRegistry::Shutdown();
    SetScriptPromiseClass(nullptr);
    platform::SetTextureRegister(previousTextures);
    platform::SetRenderDevice(previousDevice);
  }
  // The numbers in the list index materials, so {0, 3} gives the node two items, using "streamed
  // 0" and "plain".
  void Give(SceneNode* node, std::initializer_list<int> which) {
    node->hasMesh = true;
    node->items.resize(which.size());
    node->itemCount = static_cast<int32_t>(which.size());
    size_t i = 0;
    for (int w : which) node->items[i++].material = &MaterialLibrary::Entry(materials[w])->single;
  }
  // A request stores 16-bit entry indices rather than textures, so each is looked up in the
  // registry. An object without a request gives an empty list.
  std::vector<Texture*> Held(const ScriptRef& object) {
    std::vector<Texture*> out;
    TextureRequest* r = TextureRequestOf(object.Get());
    for (int32_t i = 0; r != nullptr && i < r->Entries().count; ++i) {
      out.push_back(registry->EntryAt(ArrayAt<uint16_t>(r->Entries(), i))->texture);
    }
    return out;
  }

  RenderDevice device{64, 64};
  platform::RenderDevice* previousDevice = nullptr;
  platform::TextureRegister named;
  platform::TextureRegister* previousTextures = nullptr;
  EntityScriptFixture fixture;
  // Declared after the script fixture, so these references are destroyed before the machine that
  // made the classes.
  ClassRef promiseClass, requestClass;
  TextureRequestRegistry* registry = nullptr;
  std::vector<Texture*> textures;
  std::vector<uint32_t> materials;
  ModelInstance model{7};
};

TEST_F(ScriptTextureRequestsTest, ASceneObjectsRequestHoldsItsStreamedTexturesAndSettlesItsPromise) {
  ScriptRef request;
  RequestSceneObjectTextures(registry, &request, &model, 4, "unused label");
  ASSERT_NE(TextureRequestOf(request.Get()), nullptr);
  std::vector<Texture*> expected = {textures[0], textures[1]};
  // The request lists its textures by address, which need not follow the order of creation, so the
  // expected list is sorted the same way.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Held(request), expected) << "the whole subtree, by address, each once; excluded and plain ones left";
  EXPECT_TRUE(textures[0]->requested);
  EXPECT_FALSE(textures[2]->requested);
  EXPECT_EQ(TextureRequestOf(request.Get())->Describe(), EngineString("texture request 0 level 4"));

  // Fetched before any flush, so the same promise can be watched going from pending to resolved.
  const ScriptValue promise = fixture.Call(request.Get(), TextureRequestPromiseHash);
  ASSERT_NE(promise.AsObject(), nullptr);
  const ScriptRef promiseRef(promise.AsObject());
  FlushTextureRequests();
  EXPECT_EQ(GetScriptPromiseState(promiseRef), ScriptPromiseState::Pending) << "still loading";
  textures[0]->streamingFlags |= TextureResidentBit;
  textures[1]->streamingFlags |= TextureResidentBit;
  FlushTextureRequests();
  EXPECT_EQ(GetScriptPromiseState(promiseRef), ScriptPromiseState::Resolved);
  EXPECT_EQ(GetScriptPromiseValue(promiseRef).AsObject(), nullptr);
  EXPECT_TRUE(textures[1]->requested) << "completion keeps the counts";

  fixture.Call(request.Get(), TextureRequestReleaseHash);
  EXPECT_FALSE(textures[0]->requested);
  EXPECT_FALSE(textures[1]->requested);
  EXPECT_FALSE(fixture.TakeError());
  EXPECT_EQ(textures[0]->references, 1) << "the collection gives back the counts it took";
}

TEST_F(ScriptTextureRequestsTest, NodeRequestsTakeTheNodeOrItsSubtreeAndNeedTheClass) {
  ScriptRef own, whole, list;
  RequestNodeTextures(registry, &own, model.Nodes(), model.Nodes().At(1), false, 2, "");
  EXPECT_EQ(Held(own).size(), 2u) << "streamed 1 and streamed 0";
  // With false the node's children are left out: the root has "streamed 0" and the plain texture,
  // and only the first qualifies.
  RequestNodeTextures(registry, &whole, model.Nodes(), model.Nodes().At(0), false, 2, "");
  EXPECT_EQ(Held(whole), (std::vector<Texture*>{textures[0]})) << "the root alone";
  SceneNode* nodes[] = {model.Nodes().At(0), model.Nodes().At(1)};
  // With true each listed node brings its subtree, so the child is reached twice, once through the
  // root and once by itself. Level 6 is the highest accepted.
  RequestNodeListTextures(registry, &list, model.Nodes(), nodes, 2, true, 6, "");
  EXPECT_EQ(Held(list).size(), 2u) << "the child's subtree adds nothing new";
  for (int32_t i = 0; i < registry->EntryCount(); ++i) {
    if (registry->EntryAt(i)->texture == textures[0]) {
      // The requests own and whole each add one at level 2; the list request counts at level 6 and
      // does not show here.
      EXPECT_EQ(registry->EntryAt(i)->counts[2], 2u);
    }
  }

  // A request whose promise is dropped by the script before it completes.
  const ScriptRef promise(fixture.Call(own.Get(), TextureRequestPromiseHash).AsObject());
  // Drops the script's reference to the request while it is still pending; only the promise is
  // kept here.
  own.Reset();
  textures[0]->streamingFlags |= TextureResidentBit;
  textures[1]->streamingFlags |= TextureResidentBit;
  FlushTextureRequests();
  EXPECT_EQ(GetScriptPromiseState(promise), ScriptPromiseState::Resolved) << "the registry held the request";

  // Without the class no object is made and nothing is registered.
  SceneClassRef(TextureRequestClassHash).Release();
  ScriptRef none;
  const int32_t pending = registry->PendingCount();
  RequestSceneObjectTextures(registry, &none, &model, 1, "");
  EXPECT_EQ(none.Get(), nullptr);
  EXPECT_EQ(registry->PendingCount(), pending);
  // A bad level makes the object but registers nothing.
  SceneClassRef(TextureRequestClassHash).Assign(requestClass.Get());
  ScriptRef bad;
  RequestSceneObjectTextures(registry, &bad, &model, 7, "");
  ASSERT_NE(TextureRequestOf(bad.Get()), nullptr);
  // An id of -1 marks a request that was never registered.
  EXPECT_EQ(TextureRequestOf(bad.Get())->Id(), -1);
  EXPECT_EQ(registry->PendingCount(), pending);
}

}  // namespace
}  // namespace engine::testing
