// Feeds arbitrary bytes to the movie runtime stand-in's file reader, and on
// any movie that loads makes an instance, walks its display tree, advances
// it and prepares and walks its draw list over a renderer that draws
// nothing, so that a loaded movie never leads outside its limits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/uimovie/ui_movie_renderer.h"
#include "platform/uimovie/ui_movie_runtime.h"

using namespace engine;

namespace {

// Counts the value itself plus everything below it, depth first. The root enters at depth 0; a
// value at depth 65 still counts as one but its children are not visited, which bounds the
// recursion however deeply a loaded tree nests.
int Walk(const UiValue& value, int depth) {
  int count = 1;
  if (depth > 64) return count;
  value.VisitChildren([&count, depth](const char*, const UiValue& child) { count += Walk(child, depth + 1); });
  return count;
}

// A mesh cache over plain memory, textures without pixels and a renderer
// that only counts.
class FuzzMeshCache : public UiMeshCacheBase {
 public:
  // Cleared here, while virtual calls still reach this class's overrides; once the base destructor
  // runs they no longer do.
  ~FuzzMeshCache() override { ClearMeshLists(); }
  int32_t AllocateMesh(UiMeshBase** out, uint32_t key, const void* owner, uint64_t vertexBytes, uint32_t a,
                       uint32_t b, uint32_t indexCount, uint32_t) override {
    // Checked before anything is allocated, so a refusal leaves *out untouched. Indices take two
    // bytes each: 32 of them fill the 64-byte array, and 33 need 66 and get NoRoom.
    if (vertexBytes > sizeof(vertices_) || indexCount * 2u > sizeof(indices_) || MeshCount() > 4096) return NoRoom;
    *out = new UiMeshBase(key, owner, vertexBytes + indexCount * 2u, a, b);
    Link(*out, 0);
    return Allocated;
  }
  // Every mesh maps to the same two arrays, so each mapping overwrites the last one's contents.
  // That is enough here because the renderer never reads vertices back.
  bool MapMesh(UiMeshBase*, uint8_t** v, uint8_t** i) override {
    *v = vertices_;
    *i = indices_;
    return true;
  }
  // MeshGone needs the mesh still alive, so it comes before the delete.
  uint64_t EvictMesh(UiMeshBase* mesh, UiBlockAllocator*, uint32_t) override {
    MeshGone(mesh);
    delete mesh;
    return 0;
  }
  bool BeginFrame() override { return true; }
  void EndFrame() override {}

 private:
  uint8_t vertices_[256] = {};
  uint8_t indices_[64] = {};
};
class FuzzTexture : public UiTextureBase {
 public:
  using UiTextureBase::UiTextureBase;
  bool UpdateRects(const UiTextureUpdate*, uint32_t) override { return true; }
};
class FuzzTextures : public UiTextureManagerBase {
 public:
  UiTextureBase* CreateTexture(uint8_t format, const int32_t size[2], uint8_t usage, UiImage* source) override {
    return new FuzzTexture(Shared(), size, format, usage, source);
  }
  UiTextureBase* CreateTextureByName(const char*) override {
    const int32_t size[2] = {1, 1};
    return new FuzzTexture(Shared(), size, 0, 0, nullptr);
  }
};
class FuzzRenderer : public UiRendererBase {
 public:
  void BeginDisplay(const UiDisplayRecord&) override {}
  void EndDisplay() override {}
  int32_t GetMaxBatchItems() const override { return 30; }
  // Follows the next links to null and ignores the end pointer. Each batch adds its count, plus
  // one when the primitive has items: counts 3 and 5 with items add 10.
  void DrawBatches(const UiPrimitive& p, const UiBatch* batch, const UiBatch*, uint32_t) override {
    for (; batch != nullptr; batch = batch->next) items += static_cast<int32_t>(batch->count) + (p.items != nullptr);
  }
  void DrawComplexMesh(const UiComplexPrimitive&, const UiDrawItem*, uint32_t, uint32_t) override {}
  void BeginMask(const UiMaskPrimitive& mask) override { items += static_cast<int32_t>(mask.count); }
  void EndMask() override {}
  void PopMask() override {}
  void SetBlendMode(int32_t) override {}
  UiMeshCacheBase* GetMeshCache() override { return &cache; }
  UiTextureManagerBase* GetTextureManager() override { return textures.Get(); }
  FuzzMeshCache cache;
  UiRef<FuzzTextures> textures = UiRef<FuzzTextures>::Adopt(new FuzzTextures());
  int32_t items = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EngineString error;
  UiRef<UiMovieDef> def = UiMovieDef::Parse(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!def) return 0;
  UiRef<UiMovie> movie = def->CreateInstance(UiInstanceRecord{});
  if (!movie) return 0;
  Walk(movie->RootValue(), 0);
  // Each exported symbol is attached before the advance, so the advance runs with them in place.
  for (const auto& item : def->Exports()) movie->AttachSymbol(UiValue(), item.first.View(), "");
  movie->Advance(1.0f, 0, true);
  {
    // The inner scope destroys the draw list first and then drops this renderer reference, both
    // while the movie and its definition are still held.
    auto renderer = UiRef<FuzzRenderer>::Adopt(new FuzzRenderer());
    UiDrawList list;
    if (PrepareMovieDraw(movie.Get(), renderer.Get(), &list, UiDisplayRecord{})) {
      renderer->BeginFrame(true);
      renderer->DrawList(list);
      renderer->EndFrame();
    }
  }
  UiValue out;
  // The lookup's result is ignored; only resolving a dotted path after advancing and drawing
  // matters.
  movie->GetVariable(&out, "a.b.c");
  return 0;
}
