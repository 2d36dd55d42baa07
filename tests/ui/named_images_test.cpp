// Named image slots: requests turned into render textures at the frame
// pass, names bound to the images the UI host made, releases.
#include <gtest/gtest.h>

#include <map>

#include "views/view_registry.h"
#include "platform/render/render_device.h"
#include "render/frame/ui_pass.h"
#include "tests/ui/ui_script_fixture.h"
#include "ui/host/ui_texture.h"
#include "ui/hud/named_images.h"

namespace engine::testing_ui {
namespace {

struct NamedImagesTest : ElementFixture {
  platform::RenderDevice device{64, 64};
  platform::RenderDevice* previousDevice = nullptr;
  ClassRef slotClass, thingClass;
  static inline std::map<ScriptObject*, RenderToTextureState>* states = nullptr;
  std::map<ScriptObject*, RenderToTextureState> stateTable;

  void SetUp() override {
    ElementFixture::SetUp();
    previousDevice = platform::SetRenderDevice(&device);
    ResetNamedImages();
    states = &stateTable;
    SetRenderToTextureFunction([](ScriptObject* target) -> RenderToTextureState* {
      auto it = states->find(target);
      return it != states->end() ? &it->second : nullptr;
    });
    slotClass = vm.CreateClass("NamedImageSlot");
    LoadNamedImageSlotClass(slotClass.Get());
    thingClass = vm.CreateClass("Thing");
  }
  void TearDown() override {
    ResetNamedImages();
    SetRenderToTextureFunction(nullptr);
    ReleaseNamedImageSlotClass();
    slotClass = thingClass = ClassRef();
    platform::SetRenderDevice(previousDevice);
    ElementFixture::TearDown();
  }
  ScriptRef New(const ClassRef& c) {
    ScriptRef ref;
    vm.CreateObject(environment.ObjectAllocator(), c, &ref);
    return ref;
  }
  // The image hooks as the UI host runs them.
  static UiTexture* NewImage(const char* name) {
    const int32_t size[2] = {4, 4};
    auto* image = new UiTexture(nullptr, size, 0, 0, nullptr);
    image->name = EngineString(name);
    OnUiImageCreated(image);
    return image;
  }
};

// With a recorder in the run or none (the drawing device's alone): the
// slot's texture is the engine's register's either way.
TEST_F(NamedImagesTest, ANameSetBeforeTheTextureBindsOnceEnabled) {
  for (bool recorder : {true, false}) {
    platform::SetRenderDevice(recorder ? &device : nullptr);
    ScriptRef slotRef = New(slotClass), target = New(thingClass);
    stateTable[target.Get()] = {};
    NamedImageSlot* slot = NamedImageSlotOf(slotRef.Get());
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->textureId, -1);
    UiTexture* image = NewImage("minimap");
    slot->SetName(EngineString("minimap"));  // no texture yet: nothing queued
    ProcessNamedImages();
    EXPECT_EQ(image->renderTargetId, -1);

    slot->target = target;
    slot->width = 128;
    slot->height = 64;
    slot->SetEnabled(true);
    EXPECT_EQ(stateTable[target.Get()].mode, 1);
    EXPECT_EQ(stateTable[target.Get()].width, 128);
    ProcessNamedImages();
    ASSERT_GE(slot->textureId, 0) << recorder;
    platform::Texture* texture = GetFrameRenderTarget(slot->textureId);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->Width(), 128);
    EXPECT_EQ(GetNumberedViewSlot(1)->value, slot->textureId);
    EXPECT_EQ(image->renderTargetId, slot->textureId);
    EXPECT_EQ(slot->boundName.View(), "minimap");
    EXPECT_TRUE(slot->pendingName.Empty());

    // Released by the UI host: the name goes, the texture id is freed next pass.
    const int32_t id = slot->textureId;
    OnUiImageReleased(image);
    image->renderTargetId = -1;
    image->Release();
    EXPECT_EQ(NamedImageCount(), 0);
    ProcessNamedImages();
    EXPECT_EQ(GetFrameRenderTarget(id), nullptr);
  }
  platform::SetRenderDevice(&device);
}

TEST_F(NamedImagesTest, EnablingWithADeadTargetDoesNothing) {
  ScriptRef slotRef = New(slotClass);
  NamedImageSlot* slot = NamedImageSlotOf(slotRef.Get());
  slot->SetEnabled(true);
  EXPECT_FALSE(slot->IsEnabled());
  ScriptRef target = New(thingClass);
  target->flags |= ScriptObject::DestroyedFlag;
  slot->target = target;
  slot->SetEnabled(true);
  EXPECT_FALSE(slot->IsEnabled());
  ProcessNamedImages();
  EXPECT_EQ(slot->textureId, -1);
  slot->target.Reset();
}

TEST_F(NamedImagesTest, AReleaseWithoutAnIdOnlyDropsTheName) {
  UiTexture* image = NewImage("panel");
  EXPECT_EQ(NamedImageCount(), 1);
  OnUiImageReleased(image);  // id -1
  image->Release();
  EXPECT_EQ(NamedImageCount(), 0);
  ScriptRef slotRef = New(slotClass), target = New(thingClass);
  NamedImageSlot* slot = NamedImageSlotOf(slotRef.Get());
  slot->target = target;
  slot->width = slot->height = 32;
  slot->SetEnabled(true);
  ProcessNamedImages();
  slot->SetName(EngineString("panel"));
  ProcessNamedImages();
  EXPECT_EQ(slot->boundName.View(), "");  // waits for the name to come again
  EXPECT_EQ(slot->pendingName.View(), "panel");
  // The slot's script object goes: its texture is freed at the next pass.
  const int32_t id = slot->textureId;
  slotRef.Reset();
  ProcessNamedImages();
  EXPECT_EQ(GetFrameRenderTarget(id), nullptr);
}

// The size is the script's: only a side a texture can have gets a render
// texture at the frame pass; any other leaves the slot and its image without.
TEST_F(NamedImagesTest, OnlyASizeATextureHoldsGetsATexture) {
  const struct {
    int32_t width, height;
    bool made;
  } cases[] = {{16384, 1, true}, {16385, 16, false}, {16, 1 << 30, false}, {0, 16, false}, {-5, -5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    ScriptRef slotRef = New(slotClass), target = New(thingClass);
    stateTable[target.Get()] = {};
    NamedImageSlot* slot = NamedImageSlotOf(slotRef.Get());
    UiTexture* image = NewImage("scope");
    slot->target = target;
    slot->width = c.width;
    slot->height = c.height;
    slot->SetName(EngineString("scope"));
    slot->SetEnabled(true);
    ProcessNamedImages();
    EXPECT_EQ(slot->textureId >= 0, c.made);
    EXPECT_EQ(image->renderTargetId, slot->textureId);
    if (c.made) {
      EXPECT_EQ(GetFrameRenderTarget(slot->textureId)->Width(), c.width);
    }
    OnUiImageReleased(image);
    image->Release();
    slotRef.Reset();
    ProcessNamedImages();
    stateTable.erase(target.Get());
  }
}

}  // namespace
}  // namespace engine::testing_ui
