// The view texture pool: registration by node, the nearest free texture
// per attached client and pass, shared sources, the frame's reset, and
// drawing into the assigned textures.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "core/scene/model_instance.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/scenedraw/ui_draws.h"
#include "tests/ui/ui_script_fixture.h"
#include "ui/elements/ui_movie_view.h"
#include "ui/host/ui_host_module.h"
#include "ui/host/ui_render_host.h"
#include "ui/hud/view_textures.h"

namespace engine::testing_ui {
namespace {

struct ViewTexturesTest : ElementFixture {
  platform::RenderDevice device{64, 64};
  platform::TextureRegister textures;
  std::unique_ptr<ViewTexturePool> pool;
  ClassRef clientClass;
  std::vector<std::unique_ptr<SceneNode>> nodes;
  std::vector<ScriptRef> keep;

  void SetUp() override {
    ElementFixture::SetUp();
    pool = std::make_unique<ViewTexturePool>(&textures);
    SetViewTexturePool(pool.get());
    clientClass = vm.CreateClass("ViewTextureClient");
    LoadViewTextureClientClass(clientClass.Get());
  }
  void TearDown() override {
    keep.clear();
    SetViewTexturePool(nullptr);
    pool.reset();
    ReleaseViewTextureClientClass();
    clientClass = ClassRef();
    ElementFixture::TearDown();
  }
  ScriptRef NewSource() {
    ScriptRef ref;
    vm.CreateObject(environment.ObjectAllocator(), viewClass, &ref);
    keep.push_back(ref);
    return ref;
  }
  // An enabled client on a new node with a mesh, attached with `mask`.
  ViewTextureClient* NewClient(const ScriptRef& source, int32_t width, int32_t height, uint64_t mask) {
    ScriptRef ref;
    vm.CreateObject(environment.ObjectAllocator(), clientClass, &ref);
    keep.push_back(ref);
    ViewTextureClient* client = ViewTextureClientOf(ref.Get());
    nodes.push_back(std::make_unique<SceneNode>());
    nodes.back()->hasMesh = true;
    client->node = nodes.back().get();
    client->width = width;
    client->height = height;
    client->SetSource(source.Get());
    client->SetEnabled(true);
    ViewTextureAttachment attachment{client->node, mask};
    PoolAttachHook(&attachment);
    return client;
  }
};

TEST_F(ViewTexturesTest, TwelveTexturesForThirteenSources) {
  std::vector<ViewTextureClient*> clients;
  for (int i = 0; i < 13; ++i) clients.push_back(NewClient(NewSource(), 256, 256, 1));
  EXPECT_EQ(pool->RegisteredCount(), 13);
  EXPECT_EQ(pool->AttachedCount(), 13);
  PoolAssignHook(1);
  EXPECT_EQ(pool->AssignmentCount(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_NE(clients[i]->assigned, nullptr) << i;
  EXPECT_EQ(clients[12]->assigned, nullptr);
  // The nearest sizes first: the four 256 x 256 textures go to the first four.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(clients[i]->assigned, pool->TextureAt(i)) << i;
  EXPECT_EQ(BoundViewTexture(clients[0]->node), pool->TextureAt(0));
  PoolResetHook();
  EXPECT_EQ(pool->AttachedCount(), 0);
  EXPECT_EQ(pool->AssignmentCount(), 0);
  EXPECT_EQ(clients[0]->assigned, nullptr);
  EXPECT_EQ(BoundViewTexture(clients[0]->node), nullptr);
}

TEST_F(ViewTexturesTest, OneSourceSharesItsTextureAndTheirMasksJoin) {
  ScriptRef shared = NewSource();
  ViewTextureClient* first = NewClient(shared, 512, 512, 0b01);
  ViewTextureClient* second = NewClient(shared, 512, 512, 0b11);
  ViewTextureClient* other = NewClient(NewSource(), 100, 100, 0b10);
  PoolAssignHook(2);
  EXPECT_EQ(pool->AssignmentCount(), 2);
  ASSERT_NE(first->assigned, nullptr);
  EXPECT_EQ(first->assigned, second->assigned);
  EXPECT_EQ(first->assigned->Width(), 512);
  EXPECT_EQ(BoundViewTexture(second->node), first->assigned);
  EXPECT_EQ(other->assigned, pool->TextureAt(0));  // served in pass 1
  // Pass 1 draws both: the shared texture through the joined mask, each
  // movie once, into the drawing device's layer its texture names; nothing
  // goes to the recorder.
  const int32_t before = device.EventCount();
  PoolRenderHook(1);
  EXPECT_EQ(pool->DrawnTotal(), 2);
  EXPECT_EQ(device.EventCount(), before);
  PoolRenderHook(0);  // the shared texture's pass too: drawn once a frame
  EXPECT_EQ(pool->DrawnTotal(), 2);
  const platform::Texture* sharedTexture = first->assigned;
  PoolResetHook();
  // The renderer collects the meshes after the frame's reset: the nodes
  // still name the layers drawn for them, until the next frame's assign.
  EXPECT_EQ(pool->DrawnLayerOf(first->node), sharedTexture);
  EXPECT_EQ(pool->DrawnLayerOf(second->node), sharedTexture);
  EXPECT_EQ(pool->DrawnLayerOf(other->node), pool->TextureAt(0));
  PoolAssignHook(2);
  EXPECT_EQ(pool->DrawnLayerOf(other->node), nullptr);
}

// The drawing device's UI pass as the render step meets it: the layers
// begun, and each draw with the layer it went into (null: the frame).
struct LayerRecorder : UiDrawTarget {
  struct Begun {
    const void* key;
    int32_t width, height;
  };
  std::vector<Begun> begun;
  std::vector<const void*> draws;
  const void* open = nullptr;
  UiOverlayVertex room[4096];
  int32_t Image(const UiOverlayImage&) override { return 0; }
  UiOverlayVertex* Vertices(uint32_t count) override { return count <= 4096 ? room : nullptr; }
  void AddDraw(const UiOverlayDraw&, const UiOverlayMask*, uint32_t) override { draws.push_back(open); }
  bool BeginLayer(const void* key, int32_t width, int32_t height) override {
    begun.push_back(Begun{key, width, height});
    open = key;
    return true;
  }
  void EndLayer() override { open = nullptr; }
};

TEST_F(ViewTexturesTest, TheRenderStepDrawsEachMovieIntoTheLayerItsTextureNames) {
  ASSERT_TRUE(UiHostModule::Init(nullptr));
  LayerRecorder target;
  SetUiDrawTarget(&target);
  files->AddFile("panel.uimovie", R"({"stage": {"width": 64, "height": 64}, "root": {"children": [
      {"name": "panel", "members": {"width": 64, "height": 64, "fill": 4294901760}}]}})");
  ScriptRef source = NewSource();
  UiMovieView* movieView = UiMovieViewOf(source.Get());
  ASSERT_NE(movieView, nullptr);
  movieView->Open(EngineString("panel"), EngineString(), false);
  ASSERT_TRUE(movieView->IsOpen());
  ViewTextureClient* client = NewClient(source, 256, 256, 0b11);
  PoolAssignHook(2);
  ASSERT_NE(client->assigned, nullptr);
  PoolRenderHook(0);
  PoolRenderHook(1);  // drawn once a frame
  ASSERT_EQ(target.begun.size(), 1u);
  EXPECT_EQ(target.begun[0].key, client->assigned);
  EXPECT_EQ(target.begun[0].width, 256);
  EXPECT_EQ(target.begun[0].height, 256);
  // The movie's fill went into the layer, nothing over the frame.
  EXPECT_FALSE(target.draws.empty());
  for (const void* layer : target.draws) EXPECT_EQ(layer, client->assigned);
  PoolResetHook();
  SetUiDrawTarget(nullptr);
  movieView->Close();
  UiHostModule::Shutdown(nullptr);
}

TEST_F(ViewTexturesTest, RegistrationFollowsTheNode) {
  ScriptRef source = NewSource();
  ViewTextureClient* client = NewClient(source, 256, 256, 1);
  SceneNode* node = client->node;
  EXPECT_NE(node->stateFlags & ViewTextureNodeBit, 0u);
  // A node without a renderable part is refused; a registered node twice
  // stays registered once.
  SceneNode bare;
  ViewTextureClient* plain = NewClient(source, 1, 1, 1);
  plain->SetEnabled(false);
  plain->node = &bare;
  plain->SetEnabled(true);
  EXPECT_EQ(bare.stateFlags & ViewTextureNodeBit, 0u);
  EXPECT_TRUE(pool->Register(client));
  EXPECT_EQ(pool->RegisteredCount(), 1);
  // Disabled: unregistered, flags cleared, the attach hook ignores it.
  PoolResetHook();
  client->SetEnabled(false);
  EXPECT_EQ(node->stateFlags & (ViewTextureNodeBit | ViewTextureShowBit), 0u);
  EXPECT_EQ(pool->RegisteredCount(), 0);
  ViewTextureAttachment attachment{node, 1};
  PoolAttachHook(&attachment);
  EXPECT_EQ(pool->AttachedCount(), 0);
  plain->node = nullptr;
}

TEST_F(ViewTexturesTest, TwoAsksForOneTextureTheFirstInAttachOrderGetsIt) {
  ViewTextureClient* near = NewClient(NewSource(), 257, 255, 1);
  ViewTextureClient* exact = NewClient(NewSource(), 256, 256, 1);
  PoolAssignHook(1);
  EXPECT_EQ(near->assigned, pool->TextureAt(0));
  EXPECT_EQ(exact->assigned, pool->TextureAt(1));
  PoolResetHook();
}

TEST_F(ViewTexturesTest, ANodeNameNoNodeHasLeavesTheClientUnregistered) {
  ViewTextureClient* client = NewClient(NewSource(), 256, 256, 1);
  SceneNode* node = client->node;
  ASSERT_EQ(pool->RegisteredCount(), 1);
  // No scene object reaches a node: the old node's registration goes.
  client->SetNodeName(EngineString("screen"));
  EXPECT_EQ(client->node, nullptr);
  EXPECT_EQ(pool->RegisteredCount(), 0);
  EXPECT_EQ(node->stateFlags & ViewTextureNodeBit, 0u);
  EXPECT_TRUE(client->IsEnabled());
  PoolResetHook();
}

// A script may ask for any size: the ends of the 32-bit range still get the
// nearest texture (the smallest for the most negative, the largest for the
// most positive), not one chosen by a wrapped distance.
TEST_F(ViewTexturesTest, SizesAtTheEndsOfTheRangeTakeTheNearestTexture) {
  constexpr int32_t low = std::numeric_limits<int32_t>::min();
  constexpr int32_t high = std::numeric_limits<int32_t>::max();
  ViewTextureClient* negative = NewClient(NewSource(), low, low, 1);
  ViewTextureClient* positive = NewClient(NewSource(), high, high, 1);
  ViewTextureClient* wide = NewClient(NewSource(), high, low, 1);
  PoolAssignHook(1);
  ASSERT_NE(negative->assigned, nullptr);
  EXPECT_EQ(negative->assigned, pool->TextureAt(0));
  ASSERT_NE(positive->assigned, nullptr);
  EXPECT_EQ(positive->assigned->Width(), 1024);
  EXPECT_EQ(positive->assigned->Height(), 1024);
  ASSERT_NE(wide->assigned, nullptr);
  EXPECT_EQ(wide->assigned->Width(), 1024);
  EXPECT_EQ(wide->assigned->Height(), 512);
  PoolResetHook();
  platform::Texture* taken = pool->TakeNearest(low, low);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->Width(), 256);
  EXPECT_EQ(taken->Height(), 256);
}

TEST_F(ViewTexturesTest, TakeAndFree) {
  platform::Texture* t = pool->TakeNearest(300, 300);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Width(), 256);
  EXPECT_NE(pool->TakeNearest(300, 300), t);
  pool->Free(t);
  EXPECT_EQ(pool->TakeNearest(300, 300), t);
}

}  // namespace
}  // namespace engine::testing_ui
