#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/globals/command_registry.h"
#include "engine/log_capture.h"
#include "engine/thread.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "platform/render/ui_draw_services.h"
#include "platform/uimovie/ui_font.h"
#include "platform/uimovie/ui_movie_renderer.h"
#include "render/frame/frame_journal.h"
#include "render/frame/ui_pass.h"
#include "render/scenedraw/ui_draws.h"
#include "render/scenedraw/video_plane.h"
#include "tests/ui/ui_test_support.h"
#include "ui/hud/async_result.h"
#include "ui/hud/ui_frame_jobs.h"
#include "ui/host/ui_host_helpers.h"
#include "ui/host/ui_host_module.h"
#include "ui/host/ui_render_host.h"
#include "ui/host/ui_texture.h"
#include "ui/ui_runtime_hooks.h"

namespace engine {
namespace {

// The device's UI pass as the host sees it: keeps each draw with its
// vertices and mask rectangles.
struct UiFrameRecorder : UiDrawTarget {
  struct Kept {
    UiOverlayDraw draw;
    std::vector<UiOverlayVertex> vertices;
    std::vector<UiOverlayMask> masks;
  };
  std::vector<Kept> draws;
  std::vector<UiOverlayVertex> pending;
  int32_t images = 0;
  int32_t Image(const UiOverlayImage&) override { return images++; }
  UiOverlayVertex* Vertices(uint32_t count) override {
    pending.assign(count, UiOverlayVertex{});
    return pending.data();
  }
  void AddDraw(const UiOverlayDraw& draw, const UiOverlayMask* masks, uint32_t maskCount) override {
    draws.push_back(Kept{draw, pending, std::vector<UiOverlayMask>(masks, masks + maskCount)});
  }
  bool BeginLayer(const void*, int32_t, int32_t) override { return false; }
  void EndLayer() override {}
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::SetRenderDevice(&device);
    host = new UiRenderHost(0, 0);
    host->InitRenderer(UiRendererParams());
    SetUiDrawTarget(&frame);
  }
  void TearDown() override {
    SetUiDrawTarget(nullptr);
    host->ShutdownRenderer();
    host->Release();
    platform::SetRenderDevice(previous_);
  }
  platform::CommandContext* Context() { return device.Context(); }
  int32_t CountOps(platform::ContextOp op) const {
    int32_t n = 0;
    for (int32_t i = 0; i < device.EventCount(); ++i) n += device.Events()[i].op == op ? 1 : 0;
    return n;
  }
  UiTexture* ImageTexture(int32_t format, int32_t width, int32_t height, const std::vector<uint8_t>& pixels) {
    UiRef<UiImage> image = UiImage::Create(format, width, height);
    if (!pixels.empty()) std::memcpy(image->Pixels(), pixels.data(), pixels.size());
    const int32_t size[2] = {width, height};
    return static_cast<UiTexture*>(host->TextureManager()->CreateTexture(static_cast<uint8_t>(format), size, 0,
                                                                         image.Get()));
  }

  platform::RenderDevice device;
  UiRenderHost* host = nullptr;
  UiFrameRecorder frame;

 private:
  platform::RenderDevice* previous_ = nullptr;
};

TEST_F(HostTest, VideoPlanesAreCountedAndAForcedReleaseFreesThemAtOnce) {
  const int32_t textures = platform::GetTextureRegister()->TextureCount();
  host->AcquireVideoPlanes();
  host->AcquireVideoPlanes();  // only counts
  EXPECT_EQ(host->VideoPlaneUsers(), 2);
  ASSERT_EQ(host->VideoPlaneCount(), 4);
  EXPECT_EQ(platform::GetTextureRegister()->TextureCount(), textures);  // CPU planes of the host's: no device texture
  EXPECT_EQ(host->VideoPlaneAt(1)->Width(), 0);  // both sizes 0 by default
  host->ReleaseVideoPlanes(false);
  EXPECT_EQ(host->VideoPlaneCount(), 4);
  host->ReleaseVideoPlanes(true);
  EXPECT_EQ(host->VideoPlaneUsers(), 0);
  EXPECT_EQ(host->VideoPlaneCount(), 0);
  EXPECT_EQ(platform::GetTextureRegister()->TextureCount(), textures);

  host->videoPlaneSize[0] = 64;
  host->videoPlaneSize[1] = 32;
  host->AcquireVideoPlanes();
  EXPECT_EQ(host->VideoPlaneAt(0)->Width(), 64);
  EXPECT_EQ(host->VideoPlaneAt(2)->Height(), 16);  // halved
  host->ReleaseVideoPlanes(false);
  EXPECT_EQ(host->VideoPlaneCount(), 0);
}

TEST_F(HostTest, SuspendAndResumeNotifyOnlyOnAChange) {
  auto count = [&](int32_t event) {
    int32_t n = 0;
    for (int32_t e : host->Events()) n += e == event ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(host->Resume(0, 0, 0));
  EXPECT_EQ(count(3), 0);
  EXPECT_TRUE(host->Suspend());
  EXPECT_TRUE(host->Suspend());
  EXPECT_EQ(count(2), 1);
  host->refuseReinitialize = true;
  EXPECT_FALSE(host->Resume(0, 0, 0));
  EXPECT_NE(host->flags & UiRendererBase::Suspended, 0u);
  host->refuseReinitialize = false;
  EXPECT_TRUE(host->Resume(0, 0, 0));
  EXPECT_EQ(count(3), 1);
  EXPECT_EQ(host->flags & UiRendererBase::Suspended, 0u);
}

// An image texture makes no texture of the recording device: its pixels
// stay in its own image, and a change of them takes a new version (what
// the drawing device's UI pass sends again).
TEST_F(HostTest, AnImageTextureKeepsItsPixelsAndVersionsTheirChanges) {
  const int32_t textures = platform::GetTextureRegister()->TextureCount();
  UiTexture* image = ImageTexture(UiPixelRgba, 2, 2, {1, 2, 3, 4});
  UiTexture* updatable = static_cast<UiTexture*>(host->TextureManager()->CreateTexture(
      static_cast<uint8_t>(UiPixelAlpha), std::array<int32_t, 2>{4, 4}.data(), 0x10, nullptr));
  ASSERT_NE(updatable, nullptr);
  for (UiTexture* t : {image, updatable}) {
    EXPECT_EQ(t->texture, nullptr);
    EXPECT_EQ(t->GetDeviceTexture(), nullptr);
    ASSERT_NE(t->image, nullptr);
    EXPECT_NE(t->version, 0u);
  }
  EXPECT_EQ(platform::GetTextureRegister()->TextureCount(), textures);
  EXPECT_EQ(image->image->pixels[2], 3);
  EXPECT_NE(image->version, updatable->version);

  const uint64_t before = updatable->version;
  const uint8_t row[2] = {200, 100};
  UiTextureUpdate update;
  update.left = 1, update.top = 2, update.right = 3, update.bottom = 3;
  update.pixels = row;
  update.rowPitch = 2;
  EXPECT_TRUE(updatable->UpdateRects(&update, 1));
  EXPECT_NE(updatable->version, before);
  EXPECT_EQ(updatable->image->pixels[2 * updatable->image->rowPitch + 2], 100);
  EXPECT_EQ(device.EventCount(), 0);  // nothing recorded on the device
  image->Release();
  updatable->Release();
}

TEST_F(HostTest, NamedTexturesFollowTheirPrefixes) {
  int32_t created = 0, destroyed = 0;
  AddTextureCreatedListener([&](const EngineString&, UiTexture*) {
    // A listener may add listeners: the list is read afresh after each call.
    if (created++ == 0) AddTextureCreatedListener(nullptr);
  });
  AddTextureDestroyedListener([&](const EngineString&, int32_t id) { destroyed += id == -1 ? 1 : 0; });
  struct Case {
    std::string name;
    uint8_t flags;
  } cases[] = {{"video:", UiTexture::VideoImage}, {"video:intro", UiTexture::VideoImage},
               {"ui_frame:scene", UiTexture::FrameImage}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* t = static_cast<UiTexture*>(host->TextureManager()->CreateTextureByName(c.name.c_str()));
    EXPECT_EQ(t->flags, c.flags);
    EXPECT_EQ(t->width, 1);
    EXPECT_EQ(t->runtimeHeight, 1);
    t->Release();
  }
  const std::string longName(300, 'n');
  auto* cut = static_cast<UiTexture*>(host->TextureManager()->CreateTextureByName(longName.c_str()));
  EXPECT_EQ(cut->name.View().size(), 255u);
  // No such texture: the placeholder the fallback texture is, as an image.
  EXPECT_EQ(cut->texture, nullptr);
  ASSERT_NE(cut->image, nullptr);
  EXPECT_EQ(cut->width, 1);
  cut->Release();

  // A shared texture nothing has made yet is made under its name, 1 x 1,
  // so the engine finds it; a second one shares it, and it goes with the
  // last of them.
  platform::TextureRegister* textures = platform::GetTextureRegister();
  const int32_t deviceTextures = textures->TextureCount();
  auto* shared = static_cast<UiTexture*>(host->TextureManager()->CreateTextureByName("ui_shared:panel"));
  ASSERT_NE(shared->texture, nullptr);
  EXPECT_EQ(textures->FindTexture("ui_shared:panel"), shared->texture);
  EXPECT_EQ(shared->texture->Usage(), UiTexture::SharedTextureUsage);
  EXPECT_EQ(shared->texture->Width(), 1);
  EXPECT_NE(shared->texture->StorageBytes(), 0u);
  EXPECT_EQ(shared->image, nullptr);
  EXPECT_EQ(shared->width, 1);
  EXPECT_EQ(textures->TextureCount(), deviceTextures + 1);
  shared->texture->SetStorage(1, 8, 4, 1);  // the engine fills it
  auto* again = static_cast<UiTexture*>(host->TextureManager()->CreateTextureByName("ui_shared:panel"));
  EXPECT_EQ(again->texture, shared->texture);
  EXPECT_EQ(again->width, 8);
  EXPECT_EQ(again->runtimeHeight, 4);
  again->Release();
  EXPECT_EQ(textures->TextureCount(), deviceTextures + 1);
  // A name the engine's register has is that texture.
  platform::Texture* engineTexture = platform::GetTextureRegister()->CreateTexture("panel_art", 0, 1, nullptr);
  engineTexture->SetStorage(1, 4, 2, 1);
  auto* named = static_cast<UiTexture*>(host->TextureManager()->CreateTextureByName("panel_art"));
  EXPECT_EQ(named->texture, engineTexture);
  EXPECT_EQ(named->image, nullptr);
  EXPECT_EQ(named->width, 4);
  named->Release();
  platform::GetTextureRegister()->DestroyTexture(engineTexture);
  shared->Release();
  EXPECT_EQ(textures->FindTexture("ui_shared:panel"), nullptr);
  EXPECT_EQ(created, 7);
  EXPECT_EQ(destroyed, 7);
  EXPECT_EQ(TextureCreatedListenerCount(), 2);
  ClearTextureListeners();
  EXPECT_EQ(TextureCreatedListenerCount(), 0);
}

TEST_F(HostTest, ImagesWaitInTheUploadQueueUntilTheDisplayFlushesThem) {
  platform::TextureRegister textures;  // an empty register of the test's own
  platform::TextureRegister* previous = platform::SetTextureRegister(&textures);
  UiTexture* first = ImageTexture(UiPixelRgb, 1, 1, {10, 20, 30});
  UiTexture* second = ImageTexture(UiPixelRgba, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  UiTexture* third = ImageTexture(UiPixelRgba, 1, 1, {9, 9, 9, 9});
  EXPECT_EQ(first->uploaded, 0);
  ASSERT_EQ(host->PendingUploadCount(), 3);
  host->QueueUpload(second);  // already queued: one entry
  host->CancelUpload(first);  // the rest keep their order
  ASSERT_EQ(host->PendingUploadCount(), 2);
  EXPECT_EQ(host->PendingUploadAt(0), second);
  EXPECT_EQ(host->PendingUploadAt(1), third);
  third->Release();  // a destroyed texture leaves the queue
  ASSERT_EQ(host->PendingUploadCount(), 1);
  host->QueueUpload(first);

  // The display's start sends every queued image into an engine texture of
  // its name and frees the CPU copy.
  UiDisplayRecord display;
  display.width = display.height = 8;
  host->BeginDisplay(display);
  EXPECT_EQ(host->PendingUploadCount(), 0);
  for (UiTexture* t : {first, second}) {
    EXPECT_EQ(t->uploaded, 1);
    EXPECT_EQ(t->image, nullptr);
    ASSERT_NE(t->texture, nullptr);
    EXPECT_EQ(textures.FindTexture(t->name.CStr()), t->texture);
    EXPECT_EQ(t->texture->Usage(), UiTexture::ImageTextureUsage);
    EXPECT_EQ(t->texture->inUse, 1u);
  }
  int32_t pitch = 0;
  auto* texel = static_cast<const uint8_t*>(first->texture->Pixels(&pitch));
  EXPECT_EQ(std::vector<uint8_t>(texel, texel + 4), (std::vector<uint8_t>{30, 20, 10, 255}));
  texel = static_cast<const uint8_t*>(second->texture->Pixels(&pitch));
  EXPECT_EQ(std::vector<uint8_t>(texel, texel + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(second->texture->Width(), 2);
  EXPECT_EQ(CountOps(platform::ContextOp::UploadImage), 0);  // neither asks for a context upload
  // A texture that was uploaded and goes frees its engine texture.
  const int32_t count = textures.TextureCount();
  first->Release();
  EXPECT_EQ(textures.TextureCount(), count - 1);
  second->Release();
  platform::SetTextureRegister(previous);
}

TEST_F(HostTest, AnUploadFillsAFreeTextureOfTheImagesSizeAndLogsAFailure) {
  platform::TextureRegister textures;
  platform::TextureRegister* previous = platform::SetTextureRegister(&textures);
  // Candidates: only a free one named like an image, of the image's size
  // and format, is filled again.
  struct Candidate {
    const char* name;
    int32_t format, width, height;
    uint32_t inUse;
  } candidates[] = {{"ui_image_busy", 1, 2, 2, 1}, {"ui_image_small", 1, 1, 2, 0}, {"ui_image_single", 3, 2, 2, 0},
                    {"panel_art", 1, 2, 2, 0},     {"ui_image_free", 1, 2, 2, 0}};
  for (const Candidate& c : candidates) {
    platform::Texture* t = textures.CreateTexture(c.name, 0, 1, nullptr);
    t->SetStorage(c.format, c.width, c.height, 1);
    t->inUse = c.inUse;
    t->references = 2;  // its maker still holds it
  }
  platform::Texture* free = textures.FindTexture("ui_image_free");
  free->flags |= platform::TextureFlagContextUpload;
  UiTexture* image = ImageTexture(UiPixelRgba, 2, 2, {1, 2, 3, 4});
  EXPECT_TRUE(image->Upload(Context()));
  EXPECT_EQ(image->texture, free);
  EXPECT_EQ(image->name.View(), "ui_image_free");
  EXPECT_EQ(free->inUse, 1u);
  EXPECT_EQ(CountOps(platform::ContextOp::UploadImage), 1);  // its flag asks for the context
  EXPECT_EQ(static_cast<const uint8_t*>(free->Pixels(nullptr))[3], 4);
  image->Release();  // its maker's count is left
  EXPECT_EQ(textures.FindTexture("ui_image_free"), free);
  EXPECT_EQ(free->inUse, 0u);

  // A texture that refuses the pixels (mapped by someone else) keeps what it
  // had; the failure is logged at level 5 and the CPU copy still freed.
  int32_t pitch = 0;
  uint8_t* held = static_cast<uint8_t*>(free->Map(0, &pitch));
  ASSERT_NE(held, nullptr);
  held[0] = 77;
  UiTexture* refused = ImageTexture(UiPixelRgba, 2, 2, {5, 6, 7, 8});
  LogCapture log;
  EXPECT_TRUE(refused->Upload(Context()));
  EXPECT_EQ(refused->texture, free);
  EXPECT_EQ(refused->image, nullptr);
  EXPECT_EQ(held[0], 77);
  ASSERT_EQ(log.Count(), 1u);
  EXPECT_EQ(log.Entries()[0].level, 5u);
  EXPECT_TRUE(log.Contains("ui_image_free"));
  EXPECT_TRUE(log.Contains("2 x 2"));
  EXPECT_EQ(log.Entries()[0].arguments, (std::vector<std::string>{"ui_image_free", "2", "2"}));
  free->Unmap();
  refused->Release();
  host->FlushUploads(Context());  // the first image was queued too; both are gone
  platform::SetTextureRegister(previous);
}

TEST_F(HostTest, AKeptImageIsSentAgainAfterEachUpdate) {
  platform::TextureRegister textures;
  platform::TextureRegister* previous = platform::SetTextureRegister(&textures);
  const int32_t size[2] = {4, 4};
  auto* kept = static_cast<UiTexture*>(host->TextureManager()->CreateTexture(9, size, 0x10, nullptr));
  ASSERT_EQ(kept->keepImage, 1);
  EXPECT_EQ(host->PendingUploadCount(), 0);  // empty until the runtime writes into it
  const uint8_t row[2] = {200, 100};
  UiTextureUpdate update;
  update.left = 1, update.top = 2, update.right = 3, update.bottom = 3;
  update.pixels = row;
  update.rowPitch = 2;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    EXPECT_TRUE(kept->UpdateRects(&update, 1));
    EXPECT_EQ(kept->pendingUpload, 1);
    EXPECT_EQ(host->PendingUploadCount(), 1);
    host->FlushUploads(Context());
    EXPECT_EQ(kept->pendingUpload, 0);
    ASSERT_NE(kept->texture, nullptr);
    EXPECT_EQ(textures.FindTexture(kept->name.CStr()), kept->texture);
    EXPECT_EQ(textures.TextureCount(), 1);  // made once
    ASSERT_NE(kept->image, nullptr);        // the image stays for the next update
    int32_t pitch = 0;
    auto* texels = static_cast<const uint8_t*>(kept->texture->Pixels(&pitch));
    EXPECT_EQ(texels[2 * pitch + 2], 100);
    update.pixels = row + 1;  // the second pass writes 100 then what follows
    update.right = 2;
  }
  kept->Release();
  EXPECT_EQ(textures.TextureCount(), 0);
  platform::SetTextureRegister(previous);
}

TEST_F(HostTest, SurfacesAndUpdateObjectsComeFromTheTextureManager) {
  UiTextureManagerBase* manager = host->TextureManager();  // as the runtime reaches it
  UiTexture* texture = ImageTexture(UiPixelRgba, 6, 3, {});
  auto* ofTexture = static_cast<UiSurface*>(manager->CreateSurfaceForTexture(texture));
  ASSERT_NE(ofTexture, nullptr);
  EXPECT_EQ(ofTexture->width, 6);
  EXPECT_EQ(ofTexture->heightAgain, 3);
  EXPECT_EQ(ofTexture->device, &device);
  EXPECT_EQ(ofTexture->owner, host->TextureManager());
  const int32_t size[2] = {40, 20};
  auto* sized = static_cast<UiSurface*>(manager->CreateSurface(size));
  ASSERT_NE(sized, nullptr);
  EXPECT_EQ(sized->widthAgain, 40);
  EXPECT_EQ(sized->height, 20);
  EXPECT_EQ(sized->RefCount(), 1);
  EXPECT_EQ(manager->CreateSurfaceForTexture(nullptr), nullptr);
  EXPECT_EQ(manager->CreateSurface(nullptr), nullptr);

  // Update objects start empty on their own inline buffer, as the
  // manager's embedded one does.
  auto* update = static_cast<UiImageUpdate*>(manager->CreateUpdateObject(0));
  ASSERT_NE(update, nullptr);
  for (const UiImageUpdate* u : {static_cast<const UiImageUpdate*>(update), &host->TextureManager()->UpdateObject()}) {
    EXPECT_EQ(u->value, UiImageUpdate::InitialValue);
    EXPECT_EQ(u->data, u->inlineData);
    EXPECT_EQ(u->buffer.Get(), nullptr);
  }
  update->Release();
  sized->Release();
  ofTexture->Release();
  texture->Release();
}

// With no owner recorded every thread may use the manager; once one is
// recorded, only that thread.
TEST_F(HostTest, TheTextureManagerAnswersForItsOwnerThread) {
  UiTextureManager* manager = host->TextureManager();
  EXPECT_TRUE(manager->IsOwnerThread());
  const uint64_t self = Thread::GetCurrentId();
  manager->SetOwnerThread(self);
  EXPECT_TRUE(manager->IsOwnerThread());
  manager->SetOwnerThread(self + 1);
  EXPECT_FALSE(manager->IsOwnerThread());
  manager->SetOwnerThread(0);
  EXPECT_TRUE(manager->IsOwnerThread());
}

TEST_F(HostTest, ImagePixelsAreConvertedToTheDeviceLayout) {
  UiTexture* rgb = ImageTexture(UiPixelRgb, 1, 1, {10, 20, 30});
  UiTexture* bgra = ImageTexture(UiPixelBgra, 1, 1, {1, 2, 3, 4});
  UiTexture* rgba = ImageTexture(UiPixelRgba, 1, 1, {5, 6, 7, 8});
  auto pixel = [](UiTexture* t) { return std::vector<uint8_t>(t->image->pixels, t->image->pixels + 4); };
  EXPECT_EQ(pixel(rgb), (std::vector<uint8_t>{30, 20, 10, 255}));
  EXPECT_EQ(pixel(bgra), (std::vector<uint8_t>{3, 2, 1, 4}));
  EXPECT_EQ(pixel(rgba), (std::vector<uint8_t>{5, 6, 7, 8}));
  EXPECT_NE(rgb->name.View(), bgra->name.View());  // every image texture has a name of its own

  UiTexture* video = ImageTexture(UiPixelVideo, 640, 360, {});
  EXPECT_EQ(video->flags, UiTexture::VideoImage);
  EXPECT_EQ(video->width, 640);
  EXPECT_EQ(video->texture, nullptr);
  for (UiTexture* t : {rgb, bgra, rgba, video}) t->Release();
}

TEST_F(HostTest, AGlyphTextureTakesRectanglesAndKeepsItsImage) {
  UiGlyphCache glyphs;
  UiTextLayout layout;
  EXPECT_EQ(glyphs.Update(host->TextureManager(), "AB A", UiDefaultFontSize, &layout), 2);  // the space has no ink
  auto* texture = static_cast<UiTexture*>(glyphs.Texture());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->keepImage, 1);
  // Each letter's coverage is in its cell of the kept image.
  for (const int32_t index : {0, 1}) {
    const UiGlyphCache::Cell& cell = glyphs.CellAt(layout.glyphs[static_cast<size_t>(index)].cell);
    int32_t covered = 0;
    for (int32_t y = cell.y; y < cell.y + cell.height; ++y) {
      for (int32_t x = cell.x; x < cell.x + cell.width; ++x) {
        covered += texture->image->pixels[static_cast<size_t>(y) * texture->image->rowPitch + x] > 128 ? 1 : 0;
      }
    }
    EXPECT_GT(covered, cell.width * cell.height / 8) << index;
  }
  EXPECT_EQ(texture->texture, nullptr);  // its image is what the drawn UI samples
  const uint64_t version = texture->version;
  EXPECT_EQ(glyphs.Update(host->TextureManager(), "AB"), 0);
  EXPECT_EQ(texture->version, version);  // nothing new to send
  glyphs.Reset();
}

TEST_F(HostTest, AMaskIsNotDrawnButCarriedByTheDrawsInsideIt) {
  // Mask rectangles at depth 3.
  host->maskDepth = 3;
  UiMaskRect rect;
  rect.rows[0][0] = rect.rows[1][1] = 10;
  UiMaskPrimitive mask;
  mask.rects = &rect;
  mask.count = 1;
  rect.rows[0][3] = 5;
  host->originX = 2;
  const int32_t beforeMask = device.EventCount();
  host->BeginMask(mask);
  EXPECT_EQ(host->maskActive, 1);
  host->EndMask();
  EXPECT_EQ(host->maskDepth, 4);
  EXPECT_EQ(host->maskActive, 0);
  // The mask is not drawn: the draws inside it carry its rectangle, placed
  // at the origin, at its level.
  EXPECT_EQ(device.EventCount(), beforeMask);
  ASSERT_EQ(host->framePlace.masks.size(), 1u);
  EXPECT_EQ(host->framePlace.masks[0].level, 3);
  EXPECT_EQ(host->framePlace.masks[0].rows[0][0], 10.0f);
  EXPECT_EQ(host->framePlace.masks[0].rows[0][2], 7.0f);
  host->originX = 0;

  // The depth stays within 0..15, so 1 << depth fits the stencil.
  host->maskDepth = UiRenderHost::MaxMaskDepth;
  host->EndMask();
  EXPECT_EQ(host->maskDepth, 15);
  host->maskDepth = 0;
  host->PopMask();
  EXPECT_EQ(host->maskDepth, 0);
}

// The stencil submission, read back from the context's events: the state
// each mask depth gives and what the UI program is handed.
TEST_F(HostTest, SubmittedRecordsCarryTheStencilOfTheMaskDepth) {
  UiDrawRecord first, second;
  UiRenderHost::InitDrawRecord(&first);
  UiRenderHost::InitDrawRecord(&second);
  second.colourAdd[1] = 0.5f;
  const UiDrawRecord* records[2] = {&first, &second};
  struct Case {
    int32_t depth;
    bool active;
    bool stencil;
    uint32_t reference, readMask, writeMask;
    uint8_t codes[6];
  } cases[] = {
      {0, false, false, 0, 0, 0, {}},
      {3, false, true, 7, 7, 0xffff, {0, 0, 1, 0, 0, 1}},     // inside three masks
      {3, true, true, 8, 0xffff, 8, {2, 0, 0, 2, 0, 0}},      // drawing the fourth
      {40, true, true, 0x8000, 0xffff, 0x8000, {2, 0, 0, 2, 0, 0}},  // a depth past the stencil's bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth * 10 + c.active);
    const int32_t before = device.EventCount();
    host->SubmitDrawRecords(c.depth, c.active, !c.active && c.depth >= 1, 2, records, 0xc0000d);
    std::vector<platform::RenderEvent> events(device.Events() + before, device.Events() + device.EventCount());
    ASSERT_EQ(events.size(), c.stencil ? 2u : 1u);
    const platform::RenderEvent& submit = events.back();
    ASSERT_EQ(submit.op, platform::ContextOp::SetDrawRecords);
    ASSERT_NE(submit.args, nullptr);
    const auto* args = static_cast<const platform::DrawRecordsArgs*>(submit.args);
    EXPECT_EQ(args->program, UiRenderHost::UiProgram);
    EXPECT_EQ(args->count, 2u);
    EXPECT_EQ(args->recordBytes, sizeof(UiDrawRecord));
    EXPECT_EQ(args->vertexFlags, 0xc0000du);
    EXPECT_EQ(args->extraFlags, c.stencil ? 0x400u : 0u);
    EXPECT_EQ(args->values[0], 3u);
    EXPECT_EQ(args->values[1], 255u);
    EXPECT_EQ(args->values[2], 0u);
    ASSERT_EQ(args->kept, 2u);
    UiDrawRecord copy;
    std::memcpy(&copy, args->Record(1), sizeof(copy));
    EXPECT_EQ(copy.colourAdd[1], 0.5f);
    EXPECT_EQ(args->state.stencil.enabled, c.stencil);
    if (!c.stencil) continue;
    EXPECT_EQ(events[0].op, platform::ContextOp::SetStencilState);
    const platform::StencilState& stencil = args->state.stencil;
    EXPECT_EQ(stencil.reference, c.reference);
    EXPECT_EQ(stencil.readMask, c.readMask);
    EXPECT_EQ(stencil.writeMask, c.writeMask);
    EXPECT_EQ(std::memcmp(stencil.codes, c.codes, 6), 0);
    EXPECT_EQ(events[0].a, c.reference);
    EXPECT_EQ(events[0].c, c.writeMask);
  }
}

TEST_F(HostTest, AMaskStencilDrawsOneQuadPerRectangleIntoItsDepthBit) {
  UiMaskRect rects[2];
  rects[0].rows[0][0] = rects[0].rows[1][1] = 10;
  rects[0].rows[0][3] = 5;
  rects[1].rows[0][0] = rects[1].rows[1][1] = 20;
  rects[1].rows[1][3] = 6;
  UiMaskPrimitive mask;
  mask.rects = rects;
  mask.count = 2;
  host->maskDepth = 3;
  host->originX = 2;
  host->originY = 4;
  const int32_t blocks = platform::GetTransientAllocator()->LiveCount();
  const int32_t before = device.EventCount();
  host->DrawMaskStencil(mask);
  std::vector<platform::RenderEvent> events(device.Events() + before, device.Events() + device.EventCount());
  // The quad's block, then stencil, records and a strip per rectangle,
  // then the block goes.
  ASSERT_EQ(events.size(), 2u + 3u * 2u);
  EXPECT_EQ(events.front().op, platform::ContextOp::TransientAllocate);
  EXPECT_EQ(events.front().a, 64u);
  EXPECT_EQ(events.front().b, 0x20204955u);
  EXPECT_EQ(events.back().op, platform::ContextOp::TransientRelease);
  EXPECT_EQ(events.back().object, events.front().object);
  EXPECT_EQ(platform::GetTransientAllocator()->LiveCount(), blocks);
  const float translations[2][2] = {{7, 4}, {2, 10}};
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    const platform::RenderEvent& stencil = events[1 + 3 * r];
    const platform::RenderEvent& submit = events[2 + 3 * r];
    const platform::RenderEvent& draw = events[3 + 3 * r];
    ASSERT_EQ(stencil.op, platform::ContextOp::SetStencilState);
    EXPECT_EQ(stencil.a, 0u);  // reference 0
    EXPECT_EQ(stencil.b, 0xffffu);
    EXPECT_EQ(stencil.c, 8u);  // write mask: the depth's bit
    ASSERT_EQ(submit.op, platform::ContextOp::SetDrawRecords);
    const auto* args = static_cast<const platform::DrawRecordsArgs*>(submit.args);
    ASSERT_NE(args, nullptr);
    EXPECT_EQ(args->program, UiRenderHost::UiProgram);
    EXPECT_EQ(args->count, 1u);
    EXPECT_EQ(args->vertexFlags, 0x400000005u);
    EXPECT_EQ(args->extraFlags, 0x400u);
    EXPECT_EQ(args->state.stencil.writeMask, 8u);
    UiDrawRecord record;
    std::memcpy(&record, args->Record(0), sizeof(record));
    EXPECT_EQ(record.transform[0], rects[r].rows[0][0]);
    EXPECT_EQ(record.transform[5], rects[r].rows[1][1]);
    EXPECT_EQ(record.transform[3], translations[r][0]);
    EXPECT_EQ(record.transform[7], translations[r][1]);
    EXPECT_EQ(record.fillKind, 1);  // the initial record otherwise
    ASSERT_EQ(draw.op, platform::ContextOp::DrawStrip);
    ASSERT_EQ(draw.a, 4u);
    ASSERT_NE(draw.args, nullptr);
    // The unit quad {x, y, u, v}, the same for every rectangle.
    const float quad[16] = {0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1};
    EXPECT_EQ(std::memcmp(draw.args, quad, sizeof(quad)), 0);
  }
  host->originX = host->originY = 0;
  host->maskDepth = 0;
}

TEST_F(HostTest, RecordsTakeTheBlendModeFillAndVertexFormat) {
  const UiVertexElement elements[] = {{0, 0x132}, {8, 0x251}, {12, 0x1211}, {0, 0}};
  const uint64_t flags = UiRenderHost::VertexFlagsOf(elements, 4);
  EXPECT_EQ(flags, 0xc0000du);
  EXPECT_EQ(UiRenderHost::VertexClassOf(flags), 0);
  EXPECT_EQ(UiRenderHost::VertexClassOf(0xd | 0x1000000), 3);

  UiTexture* image = ImageTexture(UiPixelRgba, 2, 2, {});
  UiFill fill;
  fill.type = 5;
  fill.image = image;
  UiDrawItem item;
  item.rows[0][3] = 5;
  host->originX = 100;
  UiDrawRecord record;
  UiRenderHost::InitDrawRecord(&record);
  host->BuildDrawRecord(&record, flags, item, fill.imageMatrix, nullptr, fill, false, 2);
  EXPECT_EQ(record.fillKind, 1);
  EXPECT_EQ(record.blendState, 1);
  EXPECT_EQ(record.transform[3], 105.0f);
  EXPECT_EQ(record.itemBatch, 1);
  // Not uploaded yet: the fill uploads it at once and takes it out of the
  // queue, so the record names the engine texture holding its pixels.
  ASSERT_NE(record.textures[0], nullptr);
  EXPECT_EQ(record.textures[0], image->texture);
  EXPECT_EQ(image->uploaded, 1);
  EXPECT_EQ(image->image, nullptr);
  EXPECT_EQ(host->PendingUploadCount(), 0);

  const int32_t modes[][2] = {{3, 6}, {5, 3}, {6, 4}, {8, 2}, {9, 5}, {10, 7}, {0, 1}, {4, 1}};
  for (const auto& m : modes) EXPECT_EQ(UiRenderHost::BlendStateOf(m[0]), m[1]) << m[0];
  EXPECT_EQ(UiRenderHost::GetPositionElement(0x1032), 0x110u);
  EXPECT_EQ(UiRenderHost::GetPositionElement(100), 0x132u);

  host->SetBlendMode(10);
  UiRenderHost::InitDrawRecord(&record);
  host->BuildDrawRecord(&record, flags, item, fill.imageMatrix, nullptr, fill, false, 0);
  EXPECT_EQ(record.fillKind, 0);
  EXPECT_EQ(record.blendState, 7);
  image->Release();
}

TEST_F(HostTest, VideoAndFrameFillsSampleThePlanesAndTheFrame) {
  host->videoPlaneSize[0] = host->videoPlaneSize[1] = 8;
  host->AcquireVideoPlanes();
  UiFill fill;
  fill.type = 5;
  fill.image = host->TextureManager()->CreateTextureByName("video:clip");
  UiDrawItem item;
  UiDrawRecord record;
  UiRenderHost::InitDrawRecord(&record);
  host->BuildDrawRecord(&record, 0xd, item, fill.imageMatrix, nullptr, fill, false, 0);
  EXPECT_EQ(record.video, 1);
  // The planes are the host's CPU images, found through the fill: the record
  // names no device texture.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(record.textures[i], nullptr) << i;
  // The player's planes are the ones sampled: nothing is copied on the recorder.
  EXPECT_EQ(CountOps(platform::ContextOp::CopyTexture), 0);
  fill.image->Release();

  host->frameTexture = device.BackBuffer();
  fill.image = host->TextureManager()->CreateTextureByName("ui_frame:scene");
  UiRenderHost::InitDrawRecord(&record);
  host->BuildDrawRecord(&record, 0xd, item, fill.imageMatrix, nullptr, fill, false, 0);
  EXPECT_EQ(record.video, 0);
  EXPECT_EQ(record.textures[0], device.BackBuffer());
  fill.image->Release();
  host->ReleaseVideoPlanes(false);
}

// A mesh of the host's cache with the quad format.
UiMeshBase* QuadMesh(UiRenderHost* host, uint32_t key) {
  UiMeshBase* mesh = nullptr;
  host->meshCache.AllocateMesh(&mesh, key, nullptr, 64, 0, 0, 6, 0);
  mesh->format = UiQuadVertexFormat();
  return mesh;
}

TEST_F(HostTest, LargeBatchesAreSubmittedThirtyRecordsAtATime) {
  host->BeginFrame(true);
  std::vector<UiDrawItem> items(35);
  UiBatch batch;
  batch.mesh = QuadMesh(host, 1);
  batch.count = 35;
  batch.format = batch.mesh->format;
  UiPrimitive primitive;
  primitive.items = items.data();
  primitive.itemCount = 35;
  primitive.firstBatch = &batch;
  host->DrawBatches(primitive, nullptr, nullptr, 0);
  // Every item reaches the device's UI pass once; the context draws none.
  EXPECT_EQ(frame.draws.size(), 35u);
  EXPECT_EQ(CountOps(platform::ContextOp::DrawIndexedInstances), 0);
  EXPECT_EQ(host->drawCalls, 2);
  EXPECT_EQ(host->meshesDrawn, 35);
  EXPECT_EQ(host->trianglesDrawn, 70);
  EXPECT_EQ(batch.mesh->list, UiMeshCacheBase::DrawnList);
  host->EndFrame();
}

TEST_F(HostTest, AComplexMeshDrawsOnlyForOneItem) {
  host->BeginFrame(true);
  UiComplexEntry entries[2];
  for (UiComplexEntry& e : entries) {
    e.format = UiQuadVertexFormat();
    e.indexCount = 6;
    e.vertexCount = 4;
  }
  UiColorTransform colours[1];
  UiComplexPrimitive primitive;
  primitive.mesh = QuadMesh(host, 2);
  primitive.mesh->meshCount = 2;
  primitive.entries = entries;
  primitive.entryCount = 2;
  primitive.colours = colours;
  UiDrawItem items[2];
  host->DrawComplexMesh(primitive, items, 2, 0);
  EXPECT_EQ(host->drawCalls, 0);
  EXPECT_EQ(host->meshesDrawn, 2);
  host->DrawComplexMesh(primitive, items, 1, 0);
  EXPECT_EQ(host->drawCalls, 2);
  EXPECT_EQ(host->trianglesDrawn, 4);
  EXPECT_EQ(frame.draws.size(), 2u);  // by the device's UI pass alone
  EXPECT_EQ(CountOps(platform::ContextOp::DrawIndexed), 0);
  // A 3D item (its corners in front of the eye) goes to that pass too.
  items[0].transformHeader = 0x10;
  items[0].matrix3d[0][0] = items[0].matrix3d[1][1] = items[0].matrix3d[3][3] = 1.0f;
  host->DrawComplexMesh(primitive, items, 1, 0);
  EXPECT_EQ(frame.draws.size(), 4u);
  EXPECT_EQ(CountOps(platform::ContextOp::DrawIndexed), 0);
  host->EndFrame();
}

TEST_F(HostTest, TheHundredFirstVertexFormatIsRefused) {
  ClearUiVertexFormats();
  std::vector<UiRef<UiVertexFormat>> formats;
  for (int32_t i = 0; i < UiVertexFormatCapacity + 1; ++i) {
    auto* f = new UiVertexFormat();
    f->stride = 16;
    f->elements[0] = {i, 0x132};
    formats.push_back(UiRef<UiVertexFormat>::Adopt(f));
  }
  for (int32_t i = 0; i < UiVertexFormatCapacity; ++i) ASSERT_NE(host->MapVertexFormat(*formats[i].Get()), nullptr) << i;
  EXPECT_EQ(host->MapVertexFormat(*formats[0].Get()), UiVertexFormatAt(0));  // found again, not added
  EXPECT_EQ(host->MapVertexFormat(*formats[UiVertexFormatCapacity].Get()), nullptr);
  // The entry carries the instance element at the stride.
  EXPECT_EQ(UiVertexFormatAt(3)->elements[1].code, 0x10421u);
  EXPECT_EQ(UiVertexFormatAt(3)->elements[1].offset, 16);

  // A batch of a refused format is not drawn, but its mesh counts as drawn.
  host->BeginFrame(true);
  UiDrawItem item;
  UiBatch batch;
  batch.mesh = QuadMesh(host, 3);
  batch.count = 1;
  batch.format = formats[UiVertexFormatCapacity].Get();
  UiPrimitive primitive;
  primitive.items = &item;
  primitive.itemCount = 1;
  primitive.firstBatch = &batch;
  host->DrawBatches(primitive, nullptr, nullptr, 0);
  EXPECT_EQ(host->drawCalls, 0);
  EXPECT_EQ(batch.mesh->list, UiMeshCacheBase::DrawnList);
  host->EndFrame();
  ClearUiVertexFormats();
}

TEST_F(HostTest, ALabelDrawsOneQuadPerGlyphOverItsCell) {
  const char* text = R"({"stage": {"width": 200, "height": 100},
    "root": {"children": [
      {"name": "label", "display": {"x": 30, "y": 10}, "members": {"fontSize": 20}, "text": "Hi\nyou"}]}})";
  EngineString error;
  UiRef<UiMovieDef> definition = UiMovieDef::Parse(text, &error);
  ASSERT_TRUE(definition) << error.CStr();
  UiRef<UiMovie> movie = definition->CreateInstance(UiInstanceRecord());
  UiDrawList list;
  ASSERT_TRUE(PrepareMovieDraw(movie.Get(), host, &list, UiDisplayRecord()));
  // The same text laid out by the list's own cache gives where each quad goes.
  ASSERT_NE(list.glyphs, nullptr);
  UiTextLayout layout;
  EXPECT_EQ(list.glyphs->Update(host->TextureManager(), "Hi\nyou", 20, &layout), 0);  // all cached
  ASSERT_EQ(layout.lines, 2);
  ASSERT_EQ(list.items.size(), layout.glyphs.size());  // five letters, each with ink
  ASSERT_EQ(list.primitives.size(), 5u);  // a batch per cell: items share their fill's cell
  for (size_t i = 0; i < layout.glyphs.size(); ++i) {
    const UiPlacedGlyph& g = layout.glyphs[i];
    const UiGlyphCache::Cell& cell = list.glyphs->CellAt(g.cell);
    const UiDrawItem& item = list.items[i];
    EXPECT_FLOAT_EQ(item.rows[0][0], static_cast<float>(cell.width));
    EXPECT_FLOAT_EQ(item.rows[1][1], static_cast<float>(cell.height));
    EXPECT_FLOAT_EQ(item.rows[0][3], 30 + g.inkLeft);
    EXPECT_FLOAT_EQ(item.rows[1][3], 10 + g.inkTop);
    const UiFill& fill = list.primitives[i].fill;
    EXPECT_EQ(fill.image, list.glyphs->Texture());
    EXPECT_FLOAT_EQ(fill.imageMatrix[3] * UiGlyphCache::Size, static_cast<float>(cell.x));
    EXPECT_FLOAT_EQ(fill.imageMatrix[7] * UiGlyphCache::Size, static_cast<float>(cell.y));
    EXPECT_FLOAT_EQ(fill.imageMatrix[0] * UiGlyphCache::Size, static_cast<float>(cell.width));
  }
  // "you" starts the second line at the left edge.
  EXPECT_EQ(layout.glyphs[2].boxLeft, 0.0f);
  EXPECT_GT(layout.glyphs[2].boxTop, 20.0f);
}

TEST_F(HostTest, AMovieDrawsAsInstancedBatchesInsideItsMask) {
  const char* text = R"({"stage": {"width": 100, "height": 100},
    "root": {"children": [
      {"name": "panel", "members": {"width": 50, "height": 50, "mask": true},
       "children": [
         {"name": "a", "members": {"width": 10, "height": 10, "fill": 4278190335}},
         {"name": "b", "display": {"x": 20}, "members": {"width": 10, "height": 10, "fill": 4278190335}}]},
      {"name": "c", "members": {"width": 10, "height": 10, "fill": "video:clip"}}]}})";
  EngineString error;
  UiRef<UiMovieDef> definition = UiMovieDef::Parse(text, &error);
  ASSERT_TRUE(definition) << error.CStr();
  UiRef<UiMovie> movie = definition->CreateInstance(UiInstanceRecord());
  UiDrawList list;
  UiDisplayRecord display;
  display.x = 4;
  ASSERT_TRUE(PrepareMovieDraw(movie.Get(), host, &list, display));
  ASSERT_EQ(list.primitives.size(), 2u);
  EXPECT_EQ(list.primitives[0].itemCount, 2u);  // same mesh and fill: one batch
  host->BeginFrame(true);
  host->DrawList(list);
  // The two quads inside the panel carry its rectangle; nothing is drawn
  // through the context.
  ASSERT_GE(frame.draws.size(), 2u);
  EXPECT_EQ(frame.draws[0].masks.size(), 1u);
  EXPECT_EQ(frame.draws[1].masks.size(), 1u);
  EXPECT_EQ(CountOps(platform::ContextOp::DrawIndexedInstances), 0);
  EXPECT_EQ(CountOps(platform::ContextOp::DrawVertices), 0);
  EXPECT_EQ(host->meshesDrawn, 3);
  EXPECT_EQ(host->maskDepth, 0);  // popped after the children
  EXPECT_EQ(host->originX, 4.0f);
  host->EndFrame();
  EXPECT_EQ(host->meshCache.List(UiMeshCacheBase::PreviousList).count, 1);  // both quads share one mesh
}

TEST_F(HostTest, AFullCacheNeverEvictsAMeshTheFrameAlreadyUses) {
  // Room for eight quads and no growth.
  UiMeshCacheParams small{0x400, 0, 0x400, 0, 0, 0x40000, 24, 5, 0x10, 0x10, 0x10};
  ASSERT_TRUE(host->meshCache.SetParams(small));
  std::string children;
  for (int32_t i = 0; i < 12; ++i) {
    children += std::string(i > 0 ? "," : "") + "{\"members\": {\"width\": " + std::to_string(10 + i) +
                ", \"height\": 10}}";
  }
  EngineString error;
  UiRef<UiMovieDef> definition = UiMovieDef::Parse(
      "{\"stage\": {\"width\": 100, \"height\": 100}, \"root\": {\"children\": [" + children + "]}}", &error);
  ASSERT_TRUE(definition) << error.CStr();
  UiRef<UiMovie> movie = definition->CreateInstance(UiInstanceRecord());
  UiDrawList list;
  for (int frame = 0; frame < 2; ++frame) {
    host->BeginFrame(true);
    ASSERT_TRUE(PrepareMovieDraw(movie.Get(), host, &list, UiDisplayRecord()));
    EXPECT_EQ(list.primitives.size(), 8u);  // the rest found no room
    for (const UiBatch& batch : list.batches) EXPECT_EQ(batch.mesh->list, UiMeshCacheBase::DrawnList);
    host->DrawList(list);
    EXPECT_EQ(host->drawCalls, 8);
    host->EndFrame();
  }
}

TEST(UiHostModule, ShutdownTakesTheCallbackAndTheImageCallableAway) {
  platform::RenderDevice device;
  platform::RenderDevice* previous = platform::SetRenderDevice(&device);
  const int32_t callbacks = UiRenderCallbackCount();
  ASSERT_TRUE(UiHostModule::Init(nullptr));
  ASSERT_NE(GetUiRenderHost(), nullptr);
  EXPECT_EQ(UiRenderCallbackCount(), callbacks + 1);
  ASSERT_TRUE(static_cast<bool>(GetUiImageCallable()));
  UiTexture* texture = GetUiImageCallable()(TextRef("video:intro"));
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->flags, UiTexture::VideoImage);
  texture->Release();
  UiHostModule::Shutdown(nullptr);
  EXPECT_EQ(GetUiRenderHost(), nullptr);
  EXPECT_EQ(UiRenderCallbackCount(), callbacks);
  EXPECT_FALSE(static_cast<bool>(GetUiImageCallable()));
  UiHostModule::AcquireVideoPlanes();  // without a host: nothing
  platform::SetRenderDevice(previous);
}

TEST(UiHostModule, TheFontSettingNamesTheFileAndABadOneFallsBack) {
  platform::RenderDevice device;
  platform::RenderDevice* previous = platform::SetRenderDevice(&device);
  const std::string missing = "/nonexistent/folder/NoSuchFont.ttf";
  const std::string mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  const std::pair<std::string, std::string> cases[] = {{mono, mono}, {missing, UiDefaultFontFile}};
  for (const auto& [setting, used] : cases) {
    ASSERT_TRUE(GetSettings()->Execute(TextRef(("set ui.fontFile " + setting).c_str()), false));
    LogCapture log;
    ASSERT_TRUE(UiHostModule::Init(nullptr));
    ASSERT_NE(CurrentUiFont(), nullptr);
    EXPECT_EQ(CurrentUiFont()->Path(), used);
    EXPECT_EQ(log.Count(), setting == used ? 0u : 1u);
    EXPECT_EQ(log.Contains(missing), setting == missing);
    UiHostModule::Shutdown(nullptr);
  }
  GetSettings()->Execute(TextRef((std::string("set ui.fontFile ") + UiDefaultFontFile).c_str()), false);
  UseUiFontFile({});
  platform::SetRenderDevice(previous);
}

TEST(UiHostHelpers, RemapLinearIsNotClampedAndFindPointerMissesOnEmpty) {
  EXPECT_FLOAT_EQ(RemapLinear(0, 10, 0, 2, 1), 5);
  EXPECT_FLOAT_EQ(RemapLinear(0, 10, 2, 0, 1), 5);
  EXPECT_FLOAT_EQ(RemapLinear(0, 10, 0, 2, 3), 15);
  EXPECT_FLOAT_EQ(RemapLinear(4, 10, 1, 1, 7), 4);  // c equal to d: the value at c
  int a = 0, b = 0;
  const void* pointers[] = {&a, &b, &b};
  EXPECT_EQ(FindPointer(pointers, 0, &a), -1);
  EXPECT_EQ(FindPointer(pointers, 3, &b), 1);
  EXPECT_EQ(FindPointer(pointers, -1, &a), -1);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// The UI pass draws the manager's focused view through the module's host.
struct HostModuleFixture : testing_ui::ManagerFixture {
  platform::RenderDevice device;
  FrameJournal journal;
  platform::RenderDevice* previous = nullptr;
  FrameJournal* previousJournal = nullptr;
  UiView* view = nullptr;

  void SetUp() override {
    ManagerFixture::SetUp();
    previous = platform::SetRenderDevice(&device);
    previousJournal = SetFrameJournal(&journal);
    files->AddFile("boxes.uimovie", R"({"stage": {"width": 100, "height": 100}, "root": {"children": [
      {"name": "a", "members": {"width": 10, "height": 10}},
      {"name": "b", "members": {"width": 10, "height": 10}, "text": "Hi"}]}})");
    ASSERT_TRUE(UiHostModule::Init(nullptr));
    view = new UiView();
    view->Load("boxes", EngineString(), 0);
    manager->ActivateView(view);
    manager->focusedView = view;
  }
  void TearDown() override {
    manager->focusedView = nullptr;
    manager->DeactivateView(view);
    view->Destroy();
    delete view;
    UiHostModule::Shutdown(nullptr);
    SetFrameJournal(previousJournal);
    platform::SetRenderDevice(previous);
    ManagerFixture::TearDown();
  }
  int32_t Markers(uint32_t id) const {
    int32_t n = 0;
    for (int32_t i = 0; i < journal.EventCount(); ++i) {
      n += journal.Events()[i].kind == platform::RenderEventKind::BeginMarker && journal.Events()[i].a == id ? 1 : 0;
    }
    return n;
  }
};

TEST_F(HostModuleFixture, TheRenderJobDrawsTheFocusedViewUnlessPaused) {
  EXPECT_EQ(manager->Loader()->GetState(14)->Kind(), 14);  // the host's texture manager state
  const int64_t frames = GetUiHostFrameStats().frames;
  RenderUiViews();
  EXPECT_EQ(Markers(31), 1);
  const UiHostFrameStats stats = GetUiHostFrameStats();
  EXPECT_EQ(stats.frames, frames + 1);
  EXPECT_EQ(stats.draws, 3);  // the boxes share a batch; each glyph of the text samples its own cell
  EXPECT_EQ(stats.meshes, 4);
  EXPECT_EQ(GetUiRenderHost()->drawCalls, 0);  // cleared by the statistics step

  manager->pauseFlags = 1;
  RenderUiViews();
  EXPECT_EQ(GetUiHostFrameStats().frames, frames + 1);
  manager->pauseFlags = 0;

  // A view whose movie data is still awaited is not drawn.
  AsyncResult* data = AsyncResult::Create();
  GetUiRuntimeHooks().movieObjectMaker = [data](std::string_view) { return data->Acquire(); };
  view->Load("boxes", EngineString(), 0);
  GetUiRuntimeHooks().movieObjectMaker = nullptr;
  RenderUiViews();
  EXPECT_EQ(GetUiHostFrameStats().frames, frames + 1);
  data->ResolveWithPointer(nullptr);
  RenderUiViews();
  EXPECT_EQ(GetUiHostFrameStats().frames, frames + 2);
  data->Release();

  // Taking a host down starts with the loader's texture state, also
  // without a host.
  UiRenderHost::Destroy(nullptr);
  EXPECT_EQ(manager->Loader()->GetState(14).Get(), nullptr);
}


// With no recorder in the run (the drawing device's alone) the UI pass
// draws the focused view as it does with one: the same draws over the same
// places reach the device's UI pass, and the pass is noted in the frame's
// journal.
TEST_F(HostModuleFixture, WithoutARecorderTheRenderJobDrawsTheFocusedViewAsWithOne) {
  UiFrameRecorder frames[2];
  for (bool recorder : {true, false}) {
    UiFrameRecorder& frame = frames[recorder ? 0 : 1];
    platform::SetRenderDevice(recorder ? &device : nullptr);
    SetUiDrawTarget(&frame);
    const int64_t drawn = GetUiHostFrameStats().frames;
    journal.BeginFrame(1);
    RenderUiViews();
    // The UI pass is a step of the frame's journal either way.
    int32_t uiMarkers = 0;
    for (int32_t e = 0; e < journal.EventCount(); ++e) {
      const RenderEvent& event = journal.Events()[e];
      uiMarkers += event.kind == RenderEventKind::BeginMarker && event.a == 31u ? 1 : 0;
    }
    EXPECT_TRUE(journal.EndFrame().Clean()) << recorder;
    EXPECT_EQ(uiMarkers, 1) << recorder;
    SetUiDrawTarget(nullptr);
    EXPECT_EQ(GetUiHostFrameStats().frames, drawn + 1) << recorder;
  }
  platform::SetRenderDevice(&device);
  ASSERT_FALSE(frames[0].draws.empty());
  ASSERT_EQ(frames[1].draws.size(), frames[0].draws.size());
  for (size_t i = 0; i < frames[0].draws.size(); ++i) {
    const std::vector<UiOverlayVertex>& with = frames[0].draws[i].vertices;
    const std::vector<UiOverlayVertex>& without = frames[1].draws[i].vertices;
    ASSERT_EQ(without.size(), with.size()) << i;
    for (size_t v = 0; v < with.size(); ++v) {
      EXPECT_EQ(without[v].x, with[v].x) << i << " " << v;
      EXPECT_EQ(without[v].y, with[v].y) << i << " " << v;
    }
  }
}

// Records what the UI pass asks of an overlay and which locks it holds.
struct RecordingOverlay : UiOverlayRenderer {
  UiManager* manager = nullptr;
  std::string calls;
  bool updateHeldViews = false, updateHeldScreen = false, drawHeldScreen = false, drawHeldViews = false;
  platform::Texture* frameAtDraw = nullptr;
  void Prepare() override { calls += "p"; }
  void Update(bool draw) override {
    calls += draw ? "u" : "U";
    updateHeldViews = manager->ViewLock().IsHeldByCurrentThread();
    updateHeldScreen = manager->ScreenLock().IsHeldByCurrentThread();
  }
  void Draw() override {
    calls += "d";
    drawHeldScreen = manager->ScreenLock().IsHeldByCurrentThread();
    drawHeldViews = manager->ViewLock().IsHeldByCurrentThread();
    frameAtDraw = GetUiRenderHost()->frameTexture;
  }
  void Finish() override { calls += "f"; }
};

TEST_F(HostModuleFixture, TheOverlayDrawsAfterTheViewUnderOneLockAtATime) {
  RecordingOverlay overlay;
  overlay.manager = manager;
  EXPECT_EQ(SetUiOverlayRenderer(&overlay), nullptr);
  auto* frame = reinterpret_cast<platform::Texture*>(&overlay);  // only compared
  UiHostModule::RenderFrame(nullptr, frame);
  EXPECT_EQ(overlay.calls, "pudf");
  EXPECT_TRUE(overlay.updateHeldViews);
  EXPECT_FALSE(overlay.updateHeldScreen);
  EXPECT_TRUE(overlay.drawHeldScreen);
  EXPECT_FALSE(overlay.drawHeldViews);
  EXPECT_EQ(overlay.frameAtDraw, frame);
  manager->pauseFlags = 2;
  UiHostModule::RenderFrame(nullptr, frame);
  EXPECT_EQ(overlay.calls, "pudf") << "paused: the overlay is left alone";
  manager->pauseFlags = 0;
  EXPECT_EQ(SetUiOverlayRenderer(nullptr), &overlay);
  UiHostModule::RenderFrame(nullptr, frame);
  EXPECT_EQ(overlay.calls, "pudf");
}

}  // namespace
}  // namespace engine
