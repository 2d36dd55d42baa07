/*
 * Turns a movie's node tree into a list of draw commands and replays that list on a renderer,
 * together with the images, mesh lists and glyph cells this needs. PrepareMovieDraw walks the tree
 * through Builder, which collects items, batches, masks and blend changes by index and turns the
 * indices into pointers at the end; DrawList then plays the commands in order. Quads come from the
 * mesh cache, where drawn meshes stay on one list until EndFrameStep hands them to the list that
 * EvictForRoom takes from. Textures and glyph cells outlive a rebuild of the list, so unchanged
 * text is not rasterised again.
 */
#include "platform/uimovie/ui_movie_renderer.h"

#include "platform/uimovie/ui_runtime_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace engine {

// ---------------------------------------------------------------------------
// Images

int32_t UiPixelBytes(int32_t format) {
  // Zero and -1 mean different things to UiImage::Create: video is a known format that stores no
  // pixels here, while -1 marks an unknown format and is refused.
  switch (format) {
    case UiPixelBgra:
    case UiPixelRgba:
      return 4;
    case UiPixelRgb:
      return 3;
    case UiPixelAlpha:
      return 1;
    case UiPixelVideo:
      return 0;
    default:
      return -1;
  }
}

// pixels_ is sized from rowPitch_, so the class has to declare rowPitch_ before it: members are
// initialised in the order of their declaration, not of this list. The format must be a known one,
// which Create checks, because a pixel size of -1 would wrap to a huge pitch.
UiImage::UiImage(int32_t format, int32_t width, int32_t height)
    : format_(format), width_(width), height_(height),
      rowPitch_(static_cast<uint64_t>(width) * static_cast<uint64_t>(UiPixelBytes(format))),
      pixels_(static_cast<size_t>(rowPitch_) * static_cast<size_t>(height)) {}

// Returns null for an unknown format, a negative side or a side above 16384. With that limit the
// largest image is 16384 x 16384 x 4 bytes, which is 1 GiB.
UiRef<UiImage> UiImage::Create(int32_t format, int32_t width, int32_t height) {
  const int32_t bytes = UiPixelBytes(format);
  if (bytes < 0 || width < 0 || height < 0 || width > 16384 || height > 16384) return nullptr;
  // Only a format that stores no pixels may have an empty side; its pixel buffer is empty whatever
  // its size.
  if (bytes > 0 && (width == 0 || height == 0)) return nullptr;
  return UiRef<UiImage>::Adopt(new UiImage(format, width, height));
}

// Writes the image row by row into a plane of four bytes a pixel, whatever the source format; the
// converter is given the source row's length in bytes, not in pixels. The plane may be larger than
// the image, and what lies beyond the image's width and height is not passed to the converter.
bool UiImage::CopyTo(const UiImagePlane& plane, UiRowConverter convert) const {
  if (convert == nullptr || plane.pixels == nullptr || plane.width < width_ || plane.height < height_) return false;
  const uint64_t rowOut = static_cast<uint64_t>(width_) * 4;
  // The size has to cover the full pitch of the last row too. A 10 x 2 image needs a pitch of at
  // least 40, and with a pitch of 64 a size of at least 128.
  if (plane.rowPitch < rowOut || plane.size < plane.rowPitch * static_cast<uint64_t>(height_)) return false;
  for (int32_t y = 0; y < height_; ++y) {
    convert(plane.pixels + plane.rowPitch * static_cast<uint64_t>(y), pixels_.data() + rowPitch_ * static_cast<uint64_t>(y),
            rowPitch_);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Textures

UiTextureBase::UiTextureBase(UiObject* sharedObject, const int32_t size[2], uint8_t format, uint8_t usageBits,
                             UiImage* sourceImage)
    : runtimeWidth(size != nullptr ? size[0] : 0), runtimeHeight(size != nullptr ? size[1] : 0),
      requestFormat(format), usage(usageBits) {
  // Adopt takes over a reference without adding one, so the texture counts its own first and the
  // caller keeps the one it holds. The source image below is handled the same way.
  if (sharedObject != nullptr) {
    sharedObject->AddRef();
    shared = UiRef<UiObject>::Adopt(sharedObject);
  }
  if (sourceImage != nullptr) {
    sourceImage->AddRef();
    source = UiRef<UiImage>::Adopt(sourceImage);
  }
}

namespace {
class SharedTextureState : public UiObject {};
}  // namespace

UiTextureManagerBase::UiTextureManagerBase() : shared_(UiRef<UiObject>::Adopt(new SharedTextureState())) {}

// ---------------------------------------------------------------------------
// Block allocator

void UiBlockAllocator::AddSpace(uint32_t handle, uint32_t units) {
  // An empty range would match no request and only lengthen the list. Other space enters as if it
  // had been freed, so it merges with free neighbours in the same slot.
  if (units == 0) return;
  Free(handle, units);
}

// First fit over the free ranges, in units of 16 bytes as the mesh cache counts them. Returns
// false, leaving the handle unwritten, when no single range is large enough, even if the free
// units together would do.
bool UiBlockAllocator::Allocate(uint32_t units, uint32_t* handle) {
  // A request for nothing still takes one unit, so its handle is not shared with the next
  // allocation. The caller has to free that one unit.
  if (units == 0) units = 1;
  for (size_t i = 0; i < ranges_.size(); ++i) {
    Range& r = ranges_[i];
    if (r.units < units) continue;
    *handle = MakeHandle(r.slot, r.offset);
    // Taking from the front keeps the ranges sorted. A range at offset 10 with 8 units that gives
    // 3 returns offset 10 and goes on at offset 13 with 5.
    r.offset += units;
    r.units -= units;
    if (r.units == 0) ranges_.erase(ranges_.begin() + static_cast<std::ptrdiff_t>(i));
    return true;
  }
  return false;
}

// Puts a block back at its sorted place and returns the size of the free range it ends up in. With
// 0..4 and 6..10 free, freeing 2 units at offset 4 joins the next range into 4..10, then the
// previous one into 0..10, and returns 10. Both joins look only at direct neighbours, so the sort
// order by slot and offset must hold.
uint32_t UiBlockAllocator::Free(uint32_t handle, uint32_t units) {
  const uint32_t slot = SlotOf(handle), offset = UnitsOf(handle);
  auto it = std::lower_bound(ranges_.begin(), ranges_.end(), Range{slot, offset, 0}, [](const Range& a, const Range& b) {
    return a.slot != b.slot ? a.slot < b.slot : a.offset < b.offset;
  });
  it = ranges_.insert(it, Range{slot, offset, units});
  // Merge with the next range, then with the previous one.
  auto next = it + 1;
  if (next != ranges_.end() && next->slot == slot && it->offset + it->units == next->offset) {
    it->units += next->units;
    // The erase invalidates iterators from here on; it returns the place after the removed range,
    // so one step back is the merged range again.
    it = ranges_.erase(next) - 1;
  }
  if (it != ranges_.begin()) {
    auto prev = it - 1;
    if (prev->slot == slot && prev->offset + prev->units == it->offset) {
      prev->units += it->units;
      it = ranges_.erase(it) - 1;
    }
  }
  return it->units;
}

// Drops the slot's free ranges only. Blocks of the slot still handed out must not be freed
// afterwards, since Free would enter them as usable space again.
void UiBlockAllocator::RemoveSlot(uint32_t slot) {
  ranges_.erase(std::remove_if(ranges_.begin(), ranges_.end(), [slot](const Range& r) { return r.slot == slot; }),
                ranges_.end());
}

// This, and not FreeUnits, tells whether a request can succeed: two free ranges of 4 units total 8
// but cannot hold a block of 5.
uint32_t UiBlockAllocator::LargestFree() const {
  uint32_t best = 0;
  for (const Range& r : ranges_) best = std::max(best, r.units);
  return best;
}

uint64_t UiBlockAllocator::FreeUnits() const {
  uint64_t total = 0;
  for (const Range& r : ranges_) total += r.units;
  return total;
}

// ---------------------------------------------------------------------------
// Mesh cache base

UiMeshBase* UiMeshCacheBase::FindMesh(uint32_t key, const void* owner) const {
  // Searches every list, so a mesh is found whatever its age. The search does not refresh the
  // mesh; a caller that uses it moves it to the drawn list itself.
  for (const MeshList& list : lists_) {
    for (UiMeshBase* mesh = list.head; mesh != nullptr; mesh = mesh->next) {
      if (mesh->key == key && mesh->owner == owner) return mesh;
    }
  }
  return nullptr;
}

// Puts the mesh at the head, which makes the tail of each list its oldest entry. The mesh must not
// be on a list already, because its old neighbours are not told. Its totalSize must stay the same
// while it is linked, or the total would be wrong after Unlink subtracts it.
void UiMeshCacheBase::Link(UiMeshBase* mesh, int32_t list) {
  if (mesh == nullptr || list < 0 || list >= ListCount) return;
  MeshList& l = lists_[list];
  mesh->list = list;
  mesh->prev = nullptr;
  mesh->next = l.head;
  if (l.head != nullptr) l.head->prev = mesh;
  l.head = mesh;
  l.total += mesh->totalSize;
  ++l.count;
}

void UiMeshCacheBase::Unlink(UiMeshBase* mesh) {
  // A list of -1 marks a mesh that is on no list, so unlinking it twice does not count it out
  // twice.
  if (mesh == nullptr || mesh->list < 0) return;
  MeshList& l = lists_[mesh->list];
  if (mesh->prev != nullptr) mesh->prev->next = mesh->next;
  if (mesh->next != nullptr) mesh->next->prev = mesh->prev;
  if (l.head == mesh) l.head = mesh->next;
  l.total -= mesh->totalSize;
  --l.count;
  mesh->prev = mesh->next = nullptr;
  mesh->list = -1;
}

// The loop reads the head afresh on each turn and ends only because evicting a mesh takes it off
// its list. No allocator is passed here.
void UiMeshCacheBase::ClearMeshLists() {
  for (MeshList& list : lists_) {
    while (list.head != nullptr) EvictMesh(list.head, nullptr, 0);
  }
}

int32_t UiMeshCacheBase::MeshCount() const {
  int32_t count = 0;
  for (const MeshList& list : lists_) count += list.count;
  return count;
}

bool UiMeshCacheBase::ResizeStaging(uint64_t size) {
  // Up to 1 GiB. A refused size leaves the old buffer and its used count as they were; an accepted
  // one zeroes the contents and starts again from the front.
  if (size > (uint64_t{1} << 30)) return false;
  staging_.assign(static_cast<size_t>(size), 0);
  stagingUsed_ = 0;
  return true;
}

bool UiMeshCacheBase::HasRoom(uint32_t, const void*) const { return !roomClosed; }

// Looks at the previous list first, then at lists 0 and 1, and returns the tail of the first that
// holds anything. Null when all three are empty.
UiMeshBase* UiMeshCacheBase::OldestEvictable() const {
  for (int32_t list : {PreviousList, 0, 1}) {
    UiMeshBase* mesh = lists_[list].head;
    if (mesh == nullptr) continue;
    while (mesh->next != nullptr) mesh = mesh->next;  // the tail is the oldest
    return mesh;
  }
  return nullptr;
}

// Evicts meshes until one free range holds the request, rounded up to units of 16 bytes, so 17
// bytes need 2 units. Several evictions may be needed, because freed blocks help only once they
// lie side by side. False means the previous list is down to its keep limit; meshes evicted on the
// way stay evicted.
bool UiMeshCacheBase::EvictForRoom(UiBlockAllocator* allocator, uint64_t bytes, uint64_t keepLimit) {
  if (allocator == nullptr) return false;
  const uint64_t units = (bytes + 15) / 16;
  while (allocator->LargestFree() < units) {
    // Only what list 4 holds beyond the keep limit is given up here.
    UiMeshBase* mesh = lists_[PreviousList].total > keepLimit ? OldestEvictable() : nullptr;
    if (mesh == nullptr || mesh->list != PreviousList) return false;
    EvictMesh(mesh, allocator, 0);
  }
  return true;
}

bool UiMeshCacheBase::FindRoom(const UiBlockAllocator& allocator, uint64_t bytes) {
  return allocator.LargestFree() >= (bytes + 15) / 16;
}

// Moves the meshes drawn in this frame to the previous list, from where they may be evicted.
void UiMeshCacheBase::EndFrameStep(uint32_t, uint32_t, uint32_t) {
  // Oldest first, so that the list keeps its order at the front of list 4.
  UiMeshBase* mesh = lists_[DrawnList].head;
  if (mesh == nullptr) return;
  while (mesh->next != nullptr) mesh = mesh->next;
  while (mesh != nullptr) {
    // The neighbour is read before the move, because unlinking clears the mesh's links. A drawn
    // list A, B, C with C the oldest is moved as C, B, A, and so stands as A, B, C again.
    UiMeshBase* prev = mesh->prev;
    MoveToList(mesh, PreviousList);
    mesh = prev;
  }
}

void UiMeshCacheBase::MeshGone(UiMeshBase* mesh) {
  Unlink(mesh);
  ++meshesGone;
}

// ---------------------------------------------------------------------------
// Renderer base

void UiRendererBase::BeginFrame(bool draw) {
  // Passing false does not clear the flag; only EndFrame does that.
  if (draw) flags |= Drawing;
}

int32_t UiRendererBase::EndFrame() {
  flags &= ~Drawing;
  return drawCalls;
}

void UiRendererBase::EndStatistics(uint32_t, uint32_t, uint32_t) { ++statisticsSteps; }

// Drawing is allowed between BeginFrame and EndFrame, and only while the renderer is not
// suspended; the arguments play no part here.
bool UiRendererBase::BeginDrawGate(uint32_t, const char*, uint32_t) const {
  return (flags & Drawing) != 0 && (flags & Suspended) == 0;
}

void UiRendererBase::NotifyEvent(int32_t event) { events_.push_back(event); }

// The object is made on first request and kept. Running out of memory gives null and leaves
// nothing stored, so the next call tries again.
UiRef<UiObject> UiRendererBase::CurrentObject() {
  if (!current_) {
    try {
      current_ = UiRef<UiObject>::Adopt(new UiObject());
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }
  return current_;
}

// Replays the commands strictly in order, since masks and blend modes apply to what follows them.
// The list must have come through PrepareMovieDraw, which sets the item and batch pointers used
// here. A command's index points into the array of its kind, except for Blend, where it is the
// mode itself.
void UiRendererBase::DrawList(const UiDrawList& list) {
  BeginDisplay(list.display);
  for (const UiDrawCommand& command : list.commands) {
    switch (command.kind) {
      case UiDrawCommand::Batches: {
        const UiPrimitive& p = list.primitives[command.index];
        DrawBatches(p, p.firstBatch, nullptr, 0);
        break;
      }
      case UiDrawCommand::Complex: {
        const UiComplexPrimitive& c = list.complexes[command.index];
        DrawComplexMesh(c, list.items.data(), 1, 0);
        break;
      }
      case UiDrawCommand::BeginMask:
        BeginMask(list.masks[command.index]);
        break;
      case UiDrawCommand::EndMask:
        EndMask();
        break;
      case UiDrawCommand::PopMask:
        PopMask();
        break;
      case UiDrawCommand::Blend:
        SetBlendMode(static_cast<int32_t>(command.index));
        break;
    }
  }
  EndDisplay();
}

// ---------------------------------------------------------------------------
// Draw lists

UiDrawList::~UiDrawList() { delete glyphs; }

// Leaves the textures and the glyph cache alone, so names already looked up and glyphs already
// rasterised serve the next build of the list.
void UiDrawList::Clear() {
  commands.clear();
  items.clear();
  batches.clear();
  primitives.clear();
  complexes.clear();
  maskRects.clear();
  masks.clear();
  gradients.clear();
  itemStarts.clear();
  maskStarts.clear();
}

const UiVertexFormat* UiQuadVertexFormat() {
  // Static storage, not the runtime heap: it outlives every runtime. Its
  // count never drops below the first one.
  static UiVertexFormat* format = [] {
    static UiVertexFormat f;
    f.stride = 16;
    f.elements[0] = {0, 0x132};
    f.elements[1] = {8, 0x251};
    return &f;
  }();
  return format;
}

// Forgetting the manager as well as the texture makes the next Update create a new texture.
void UiGlyphCache::Reset() {
  texture_ = nullptr;
  manager_ = nullptr;
  font_ = nullptr;
  known_.clear();
  cells_.clear();
  shelves_.clear();
}

// Cells lie side by side on shelves, rows of one fixed height stacked from the top of the texture.
// Returns the cell's index, or -1 when the texture has no room. Single cells are never given back;
// the space is reused only when the whole cache is emptied.
int32_t UiGlyphCache::Place(int32_t width, int32_t height, int32_t shelfHeight) {
  // One texel of space right of and below each cell keeps sampling from
  // bleeding into the neighbour.
  const int32_t w = width + 1;
  // The height must stay below the shelf's, which leaves the free row under the cell. A bitmap 10
  // wide takes 11 texels, so its neighbour starts at x 11.
  if (w > Size || height >= shelfHeight) return -1;
  Shelf* shelf = nullptr;
  for (Shelf& s : shelves_) {
    if (s.height == shelfHeight && s.used + w <= Size) {
      shelf = &s;
      break;
    }
  }
  if (shelf == nullptr) {
    // Shelves are only added below the last one: after a first shelf of height 21 the second
    // starts at 21.
    const int32_t top = shelves_.empty() ? 0 : shelves_.back().top + shelves_.back().height;
    if (top + shelfHeight > Size) return -1;
    shelves_.push_back({top, shelfHeight, 0});
    shelf = &shelves_.back();
  }
  Cell cell;
  cell.x = shelf->used;
  cell.y = shelf->top;
  cell.width = width;
  cell.height = height;
  shelf->used += w;
  cells_.push_back(cell);
  return static_cast<int32_t>(cells_.size() - 1);
}

// Lays the text out line by line and rasterises the glyphs not yet known at this size into free
// cells. Returns the number of cells written, which is 0 for text whose glyphs are all known. The
// layout, if asked for, is relative to the text's own top left corner and holds glyphs without ink
// too.
int32_t UiGlyphCache::Update(UiTextureManagerBase* manager, std::string_view text, int32_t size,
                             UiTextLayout* layout) {
  if (layout != nullptr) *layout = UiTextLayout();
  if (manager == nullptr) return 0;
  // Cells belong to one manager's texture, so another manager means a new texture and an empty
  // cache.
  if (manager_ != manager) {
    Reset();
    manager_ = manager;
    const int32_t textureSize[2] = {Size, Size};
    UiTextureBase* texture = manager->CreateTexture(static_cast<uint8_t>(UiPixelAlpha), textureSize,
                                                    UiTextureUsageUpdatable, nullptr);
    if (texture == nullptr) return 0;
    texture_ = UiRef<UiTextureBase>::Adopt(texture);
  }
  std::shared_ptr<UiFontFace> font = CurrentUiFont();
  if (font == nullptr) return 0;
  if (font != font_) {
    // Another font: its glyphs take the cells over.
    known_.clear();
    cells_.clear();
    shelves_.clear();
    font_ = font;
  }
  // Clamped before it goes into the key, so two sizes that clamp to the same one share their
  // cells.
  size = UiFontFace::ClampSize(size);
  const UiLineMetrics metrics = font->Metrics(size);
  // A whole number of pixels a line keeps lineTop whole, which the rounding of the ink position
  // below relies on.
  const float lineHeight = std::ceil(metrics.height);
  // A cell is as tall as the size's ink reaches, and taller bitmaps are cut.
  const int32_t shelfHeight =
      std::min(Size, static_cast<int32_t>(std::ceil(metrics.ascender + metrics.descender)) + 2);
  // Uploads go out at most 16 at a time. Each update points into the pixel vector of the same
  // index, so the vectors have to live until the flush.
  constexpr uint32_t Batch = 16;
  UiTextureUpdate updates[Batch];
  std::vector<uint8_t> pixels[Batch];
  uint32_t pending = 0;
  int32_t updated = 0;
  auto flush = [&] {
    if (pending > 0 && texture_) texture_->UpdateRects(updates, pending);
    updated += static_cast<int32_t>(pending);
    pending = 0;
  };
  std::vector<UiShapedGlyph> run;
  int32_t placedCount = 0;
  float lineTop = 0, widest = 0;
  int32_t lines = 0;
  size_t start = 0;
  // The comparison includes the text's end, so empty text counts as one line and "a\n" as two, the
  // second of them empty. The glyph limit holds for the whole text, not for each line.
  while (start <= text.size() && placedCount < MaxTextGlyphs) {
    // A missing line break gives npos, the largest value, and so becomes the end of the text.
    const size_t end = std::min(text.find('\n', start), text.size());
    font->Shape(text.substr(start, end - start), size, &run);
    ++lines;
    float pen = 0;
    for (const UiShapedGlyph& g : run) {
      if (placedCount >= MaxTextGlyphs) break;
      ++placedCount;
      // The size fills the upper 32 bits and the glyph index the lower ones: glyph 36 at size 16
      // has the key 0x1000000024.
      const uint64_t key = (static_cast<uint64_t>(size) << 32) | g.glyph;
      auto found = known_.find(key);
      if (found == known_.end()) {
        // The value stored for a glyph is its cell, -1 when it has no bitmap, as for a space, or
        // -2 when no cell could be placed. The negative values are remembered too, so such a glyph
        // is not rasterised again for every text.
        int32_t cell = -1;
        UiGlyphBitmap bitmap;
        if (font->Rasterise(g.glyph, size, &bitmap) && bitmap.width > 0 && bitmap.height > 0) {
          // The rows run from the top, so a bitmap that is too tall loses its lowest rows. Place
          // refuses a height that reaches the shelf's.
          const int32_t height = std::min(bitmap.height, shelfHeight - 1);
          cell = Place(bitmap.width, height, shelfHeight);
          if (cell < 0) {
            cell = -2;
          } else {
            Cell& c = cells_[static_cast<size_t>(cell)];
            c.glyph = g.glyph;
            c.size = size;
            c.left = bitmap.left;
            c.top = bitmap.top;
            // The pixels move into the batch before their address is taken, because the bitmap is
            // gone before the flush. The width used for the pitch is a plain number and survives
            // the move.
            pixels[pending] = std::move(bitmap.pixels);
            UiTextureUpdate& u = updates[pending];
            u.left = c.x;
            u.top = c.y;
            u.right = c.x + c.width;
            u.bottom = c.y + c.height;
            u.pixels = pixels[pending].data();
            u.rowPitch = static_cast<uint64_t>(bitmap.width);
            CountUiGlyphRasterised();
            // Flushing at the sixteenth keeps the index inside both arrays for the next glyph.
            if (++pending == Batch) flush();
          }
        }
        found = known_.emplace(key, cell).first;
      }
      if (layout != nullptr) {
        UiPlacedGlyph p;
        p.glyph = g.glyph;
        p.boxLeft = pen;
        p.boxRight = pen + g.advanceX;
        p.boxTop = lineTop;
        p.boxBottom = lineTop + lineHeight;
        // Both negative values become -1 in the layout: the glyph keeps its box and its advance
        // but draws nothing.
        p.cell = found->second >= 0 ? found->second : -1;
        if (p.cell >= 0) {
          const Cell& c = cells_[static_cast<size_t>(p.cell)];
          // Bitmaps go on whole pixels, so each texel lands on one.
          p.inkLeft = std::round(pen + g.offsetX) + static_cast<float>(c.left);
          // The font's offsets point up and the layout's y runs down, hence the subtraction. With
          // an ascender of 14.6, no offset and a bitmap top of 12, the ink starts at 15 - 12 = 3
          // below the line's top.
          p.inkTop = lineTop + std::round(metrics.ascender - g.offsetY) - static_cast<float>(c.top);
        }
        layout->glyphs.push_back(p);
      }
      pen += g.advanceX;
    }
    widest = std::max(widest, pen);
    lineTop += lineHeight;
    start = end + 1;
  }
  // Sends the last, partly filled batch while the pixel vectors still exist.
  flush();
  if (layout != nullptr) {
    layout->width = widest;
    layout->height = lineTop;
    layout->lines = lines;
  }
  return updated;
}

// Names are matched exactly, in lower case; anything else, including no name, means the start
// edge. The vertical version below follows the same rule.
UiTextAlign UiHorizontalAlignNamed(std::string_view name) {
  if (name == "center" || name == "centre") return UiTextAlign::Centre;
  if (name == "right") return UiTextAlign::End;
  return UiTextAlign::Start;
}

UiTextAlign UiVerticalAlignNamed(std::string_view name) {
  if (name == "middle" || name == "center" || name == "centre") return UiTextAlign::Centre;
  if (name == "bottom") return UiTextAlign::End;
  return UiTextAlign::Start;
}

void AlignTextLayout(UiTextLayout* layout, float boxWidth, float boxHeight, UiTextAlign horizontal,
                     UiTextAlign vertical) {
  if (layout == nullptr || layout->glyphs.empty()) return;
  const auto share = [](UiTextAlign align) { return align == UiTextAlign::Centre ? 0.5f : align == UiTextAlign::End ? 1.0f : 0.0f; };
  const float down = boxHeight > 0.0f ? (boxHeight - layout->height) * share(vertical) : 0.0f;
  // A line is the run of glyphs on the same top; its width is where its
  // last advance ends.
  size_t first = 0;
  while (first < layout->glyphs.size()) {
    size_t end = first;
    float right = 0.0f;
    // Comparing floats for equality works here because all glyphs of a line were given the same
    // lineTop. The line is measured completely before its tops are changed below.
    while (end < layout->glyphs.size() && layout->glyphs[end].boxTop == layout->glyphs[first].boxTop) {
      right = std::max(right, layout->glyphs[end].boxRight);
      ++end;
    }
    // Shifts are rounded so that ink placed on whole pixels stays on them.
    const float across = boxWidth > 0.0f ? std::round((boxWidth - right) * share(horizontal)) : 0.0f;
    const float along = std::round(down);
    for (size_t i = first; i < end; ++i) {
      UiPlacedGlyph& g = layout->glyphs[i];
      g.boxLeft += across;
      g.boxRight += across;
      g.inkLeft += across;
      g.boxTop += along;
      g.boxBottom += along;
      g.inkTop += along;
    }
    first = end;
  }
}

namespace {

// A 2 x 3 transform: x' = a x + b y + tx and y' = c x + d y + ty. The defaults leave a point where
// it is.
struct Affine {
  float a = 1, b = 0, tx = 0, c = 0, d = 1, ty = 0;
};

// The result applies l first and p after it, so the parent goes on the left. With a parent that
// doubles and moves by 10, a child at 5 ends up at 2 * 5 + 10 = 20.
Affine Combine(const Affine& p, const Affine& l) {
  Affine r;
  r.a = p.a * l.a + p.b * l.c;
  r.b = p.a * l.b + p.b * l.d;
  r.tx = p.a * l.tx + p.b * l.ty + p.tx;
  r.c = p.c * l.a + p.d * l.c;
  r.d = p.c * l.b + p.d * l.d;
  r.ty = p.c * l.tx + p.d * l.ty + p.ty;
  return r;
}

// Scales are percentages and the rotation is in degrees. A point is scaled first, then rotated,
// then moved; at 90 degrees and full scale (1, 0) goes to (0, 1).
Affine LocalOf(const UiDisplayInfo& info) {
  const double radians = info.rotation * 3.14159265358979323846 / 180.0;
  const float cs = static_cast<float>(std::cos(radians)), sn = static_cast<float>(std::sin(radians));
  const float sx = static_cast<float>(info.xScale / 100.0), sy = static_cast<float>(info.yScale / 100.0);
  Affine l;
  l.a = cs * sx;
  l.b = -sn * sy;
  l.c = sn * sx;
  l.d = cs * sy;
  l.tx = static_cast<float>(info.x);
  l.ty = static_cast<float>(info.y);
  return l;
}

// A size member clamped to 0..16384 (a NaN is the fallback).
double NumberMember(UiNode* node, std::string_view name, double fallback) {
  UiValue* v = node->FindMember(name);
  if (v == nullptr) return fallback;
  const uint32_t code = v->Code();
  const double value = code == UiInt || code == UiUInt || code == UiNumber ? v->AsNumber() : fallback;
  // Only a NaN differs from itself. It has to be caught before the clamp, whose comparisons would
  // not handle it, while an infinite value is simply clamped.
  if (!(value == value)) return fallback;
  return std::max(0.0, std::min(value, UiMovieLimits::MaxStageSize));
}

// The state of one walk over the tree. Vectors of the list may move while they grow, so the
// builder notes start indices for items and mask rectangles and leaves the pointers to
// PrepareMovieDraw.
struct Builder {
  UiRendererBase* renderer;
  UiMeshCacheBase* cache;
  UiTextureManagerBase* textures;
  UiDrawList* list;
  int32_t maxItems;
  int32_t currentBlend = 0;
  UiTextLayout layout{};  // reused by every text of the list
  bool open = false;  // the last command is a primitive that may take more items

  UiTextureBase* TextureNamed(std::string_view name) {
    for (auto& entry : list->textures) {
      if (entry.first.View() == name) return entry.second.Get();
    }
    // At most 256 names are kept for a list. A name that gives no texture is not stored, so it is
    // looked up again the next time it is used.
    if (textures == nullptr || list->textures.size() >= 256) return nullptr;
    EngineString copy(name);
    UiTextureBase* texture = nullptr;
    // Images come through the host's image hook; videos and names the hook
    // does not know are textures of the manager.
    UiImageHookBase* hook = GetUiImageHook();
    if (hook != nullptr && name.substr(0, std::strlen(UiVideoFillPrefix)) != UiVideoFillPrefix) {
      UiRef<UiHostImage> image = hook->LoadImage(UiImageRequest{}, copy.CStr());
      if (image && image->image) {
        texture = image->image.Get();
        // The host's image gives up its own reference when it leaves this block, so one is added
        // for Adopt to take over below. A texture made by the manager goes to Adopt without that
        // step.
        texture->AddRef();
      }
    }
    if (texture == nullptr) texture = textures->CreateTextureByName(copy.CStr());
    if (texture == nullptr) return nullptr;
    list->textures.emplace_back(copy, UiRef<UiTextureBase>::Adopt(texture));
    return texture;
  }

  // Returns the shared quad of a size, rounded to whole pixels, creating it when the cache lacks
  // it; null when there is no cache or no room. The key packs both sides, which is why each is
  // limited to 16 bits: 100 x 50 gives 100 * 65536 + 50 = 6553650.
  UiMeshBase* QuadMesh(float width, float height) {
    if (cache == nullptr) return nullptr;
    const uint32_t w = static_cast<uint32_t>(std::lround(std::max(0.0f, std::min(width, 65535.0f))));
    const uint32_t h = static_cast<uint32_t>(std::lround(std::max(0.0f, std::min(height, 65535.0f))));
    const uint32_t key = (w << 16) | h;
    // A mesh the list refers to joins the drawn list at once, where no
    // allocation later in the same frame evicts it.
    if (UiMeshBase* found = cache->FindMesh(key, nullptr)) {
      cache->MoveToList(found, UiMeshCacheBase::DrawnList);
      return found;
    }
    UiMeshBase* mesh = nullptr;
    if (cache->AllocateMesh(&mesh, key, nullptr, 4 * 16, 1, 0, 6, 0) != UiMeshCacheBase::Allocated) return nullptr;
    cache->MoveToList(mesh, UiMeshCacheBase::DrawnList);
    mesh->format = UiQuadVertexFormat();
    mesh->vertexCount = 4;
    mesh->indexCount = 6;
    uint8_t* vertices = nullptr;
    uint8_t* indices = nullptr;
    if (cache->MapMesh(mesh, &vertices, &indices) && vertices != nullptr && indices != nullptr) {
      const float fw = static_cast<float>(w), fh = static_cast<float>(h);
      // Each corner is x, y, u, v, four floats that fill the format's stride of 16. The order is
      // top left, top right, bottom left, bottom right, and the two triangles share the edge
      // between corners 1 and 2.
      const float quad[4][4] = {{0, 0, 0, 0}, {fw, 0, 1, 0}, {0, fh, 0, 1}, {fw, fh, 1, 1}};
      std::memcpy(vertices, quad, sizeof(quad));
      const uint16_t tri[6] = {0, 1, 2, 2, 1, 3};
      std::memcpy(indices, tri, sizeof(tri));
    }
    return mesh;
  }

  static bool SameFill(const UiFill& a, const UiFill& b) {
    // The image matrix too: a batch draws all its items with its first
    // item's fill, and glyphs differ only in the cell they sample.
    return a.type == b.type && a.image == b.image && a.gradient == b.gradient && std::memcmp(a.colour, b.colour, sizeof(a.colour)) == 0 &&
           std::memcmp(a.imageMatrix, b.imageMatrix, sizeof(a.imageMatrix)) == 0;
  }

  // Adds an item to the last batch if mesh and fill match, or else starts a new primitive with a
  // batch of its own. Primitives, batches and itemStarts therefore grow together and share an
  // index. With a limit of 30, 70 matching items in a row become batches of 30, 30 and 10.
  void AddItem(UiMeshBase* mesh, const UiFill& fill, const Affine& t, const UiColorTransform& colour) {
    UiDrawItem item;
    item.rows[0][0] = t.a;
    item.rows[0][1] = t.b;
    item.rows[0][3] = t.tx;
    item.rows[1][0] = t.c;
    item.rows[1][1] = t.d;
    item.rows[1][3] = t.ty;
    item.colour = colour;
    item.hasColour = true;
    // Only the last primitive may grow, and only with no other command after it. This keeps the
    // drawing order, and keeps each batch's items next to each other in the vector.
    if (open && !list->primitives.empty()) {
      UiPrimitive& p = list->primitives.back();
      UiBatch& batch = list->batches.back();
      if (batch.mesh == mesh && SameFill(p.fill, fill) && static_cast<int32_t>(batch.count) < maxItems) {
        list->items.push_back(item);
        ++batch.count;
        ++p.itemCount;
        return;
      }
    }
    UiPrimitive p;
    p.fill = fill;
    p.itemCount = 1;
    UiBatch batch;
    batch.mesh = mesh;
    batch.kind = 2;
    batch.count = 1;
    batch.format = mesh->format;
    list->itemStarts.push_back(static_cast<uint32_t>(list->items.size()));
    list->items.push_back(item);
    list->batches.push_back(batch);
    list->primitives.push_back(p);
    list->commands.push_back({UiDrawCommand::Batches, static_cast<uint32_t>(list->primitives.size() - 1)});
    open = true;
  }

  // A canvas rectangle: a quad of its size at its place; a gradient's
  // texture coordinates map through the box's inverse into the gradient's
  // unit square. A box that cannot be inverted draws nothing.
  void AddShape(const UiCanvasShape& shape, const Affine& t, const UiColorTransform& colour) {
    UiMeshBase* mesh = QuadMesh(static_cast<float>(shape.width), static_cast<float>(shape.height));
    if (mesh == nullptr) return;
    // Only a move, as the quad already has the shape's size.
    Affine place;
    place.tx = static_cast<float>(shape.x);
    place.ty = static_cast<float>(shape.y);
    UiFill fill;
    if (shape.kind == UiCanvasShape::Solid) {
      std::memcpy(fill.colour, shape.colour, sizeof(fill.colour));
    } else {
      // The size is read back from the key because the quad was rounded: its texture coordinate 1
      // lies at w, not at shape.width.
      const double w = mesh->key >> 16, h = mesh->key & 0xffff;
      const double* m = shape.box;
      // Without a box the gradient covers the shape's own rectangle. For a shape of 100 x 50 the
      // matrix then leaves (u, v) unchanged: 1/100 * 100 is 1 and the offsets are 0.
      const double box[6] = {shape.width, 0, 0, shape.height, shape.x, shape.y};
      const double* b = shape.hasBox ? m : box;
      const double det = b[0] * b[3] - b[1] * b[2];
      // Written as a negation so that a NaN determinant is turned away as well.
      if (!(std::abs(det) > 1e-12)) return;
      // The inverse of the box, after the quad's (u, v) -> (x + w u, y + h v).
      const double ia = b[3] / det, ib = -b[1] / det, ic = -b[2] / det, id = b[0] / det;
      const double ox = shape.x - b[4], oy = shape.y - b[5];
      const float matrix[8] = {static_cast<float>(ia * w), static_cast<float>(ib * h), 0,
                               static_cast<float>(ia * ox + ib * oy), static_cast<float>(ic * w),
                               static_cast<float>(id * h), 0, static_cast<float>(ic * ox + id * oy)};
      fill.type = shape.kind == UiCanvasShape::Linear ? UiFillLinearGradient : UiFillRadialGradient;
      std::memcpy(fill.imageMatrix, matrix, sizeof(matrix));
      list->gradients.push_back(shape);
      fill.gradient = &list->gradients.back();
    }
    AddItem(mesh, fill, Combine(t, place), colour);
  }

  // A box whose "shape" member is "disc" fills the ellipse inscribed in it
  // (a map's disc) instead of the whole box.
  static bool IsDisc(UiNode* node) {
    UiValue* shape = node->FindMember("shape");
    return shape != nullptr && shape->Code() == UiString && shape->Text() == "disc";
  }

  // The disc as rows of the unit quad, each as wide as the ellipse at the
  // row's middle: a row a pixel or two high, at most DiscRows of them.
  static constexpr int32_t DiscRows = 64;
  // All rows share the unit quad and one fill, so they can go into the same batches. For a disc
  // 100 x 10, row 0 has its middle at 0.5, so v is -0.9 and half is 50 * sqrt(0.19), about 21.8;
  // the row runs from about 28.2 to 71.8. The height must be above zero, which Visit checks.
  void AddDisc(const UiFill& fill, const Affine& t, const UiColorTransform& colour, double width, double height) {
    UiMeshBase* unit = QuadMesh(1, 1);
    if (unit == nullptr) return;
    const int32_t rows = std::clamp(static_cast<int32_t>(std::ceil(height)), 1, DiscRows);
    const double rowHeight = height / rows;
    for (int32_t row = 0; row < rows; ++row) {
      const double middle = (row + 0.5) * rowHeight;
      const double v = (middle - 0.5 * height) / (0.5 * height);
      // Rounding could push v * v slightly above 1, and the root of a negative number would be a
      // NaN.
      const double half = 0.5 * width * std::sqrt(std::max(0.0, 1.0 - v * v));
      if (half <= 0.0) continue;
      Affine place;
      place.a = static_cast<float>(2.0 * half);
      place.d = static_cast<float>(rowHeight);
      place.tx = static_cast<float>(0.5 * width - half);
      place.ty = static_cast<float>(row * rowHeight);
      AddItem(unit, fill, Combine(t, place), colour);
    }
  }

  // Adds a command that changes state. It closes the open primitive, or later items would join a
  // batch that is drawn before the change.
  void Command(UiDrawCommand::Kind kind, uint32_t index) {
    list->commands.push_back({kind, index});
    open = false;
  }

  // Draws a node before its children: its box, then its canvas shapes, its text and its children
  // in order, so later ones lie on top. A hidden node hides everything below it, and nodes deeper
  // than the limit are left out.
  void Visit(UiNode* node, const Affine& parent, const UiColorTransform& parentColour, int32_t depth) {
    if (node == nullptr || depth > UiMovieLimits::MaxDepth || !node->display.visible) return;
    const Affine t = Combine(parent, LocalOf(node->display));
    UiColorTransform colour = parentColour;
    for (int i = 0; i < 4; ++i) {
      // The child's transform runs first, then the parent's. The sum therefore needs the parent's
      // multiply and comes before that is changed: a parent with multiply 0.5 and add 0.1 turns a
      // child's add of 0.2 into 0.1 + 0.5 * 0.2 = 0.2.
      colour.add[i] = colour.add[i] + colour.multiply[i] * node->color.add[i];
      colour.multiply[i] *= node->color.multiply[i];
    }
    colour.multiply[3] *= static_cast<float>(node->display.alpha / 100.0);
    // Kept so that the mode ends with this node's subtree and does not reach its siblings.
    const int32_t blendBefore = currentBlend;
    if (UiValue* blend = node->FindMember("blend"); blend != nullptr && blend->Code() == UiInt) {
      currentBlend = blend->data.i;
      Command(UiDrawCommand::Blend, static_cast<uint32_t>(currentBlend));
    }
    const double width = NumberMember(node, "width", 0), height = NumberMember(node, "height", 0);
    bool masked = false;
    // A node without a size draws no box, but its canvas, text and children are still visited.
    if (width > 0 && height > 0) {
      UiFill fill;
      UiValue* fillValue = node->FindMember("fill");
      if (fillValue != nullptr && fillValue->Code() == UiString) {
        const std::string_view name = fillValue->Text();
        fill.type = 5;
        fill.image = TextureNamed(name);
      } else {
        // A colour outside 0..0xffffffff (or not a number) is white.
        const double number = fillValue != nullptr ? fillValue->AsNumber() : -1.0;
        // The range is checked before the cast, because converting a double that does not fit is
        // undefined. The number reads as alpha, red, green, blue from the top byte down:
        // 0x80ff0000 is red at 128/255.
        const uint32_t argb = number >= 0.0 && number <= 4294967295.0 ? static_cast<uint32_t>(number) : 0xffffffffu;
        fill.type = 1;
        fill.colour[0] = static_cast<float>((argb >> 16) & 0xff) / 255.0f;
        fill.colour[1] = static_cast<float>((argb >> 8) & 0xff) / 255.0f;
        fill.colour[2] = static_cast<float>(argb & 0xff) / 255.0f;
        fill.colour[3] = static_cast<float>(argb >> 24) / 255.0f;
      }
      // A node with a true mask member does not draw its box but uses it as the mask's rectangle,
      // the unit square stretched to width and height. PopMask follows only after the children, so
      // canvas, text and children all come between.
      UiValue* mask = node->FindMember("mask");
      if (mask != nullptr && mask->Code() == UiBool && mask->data.b) {
        UiMaskRect rect;
        rect.rows[0][0] = t.a * static_cast<float>(width);
        rect.rows[0][1] = t.b * static_cast<float>(height);
        rect.rows[0][3] = t.tx;
        rect.rows[1][0] = t.c * static_cast<float>(width);
        rect.rows[1][1] = t.d * static_cast<float>(height);
        rect.rows[1][3] = t.ty;
        list->maskStarts.push_back(static_cast<uint32_t>(list->maskRects.size()));
        list->maskRects.push_back(rect);
        UiMaskPrimitive primitive;
        primitive.count = 1;
        list->masks.push_back(primitive);
        Command(UiDrawCommand::BeginMask, static_cast<uint32_t>(list->masks.size() - 1));
        Command(UiDrawCommand::EndMask, 0);
        masked = true;
      } else if (IsDisc(node) && fill.type == 1) {
        // Only a colour fill takes this path. Each row of the disc is a whole unit quad, so an
        // image would be repeated in full on every row; an image fill gets the plain box instead.
        AddDisc(fill, t, colour, width, height);
      } else if (UiMeshBase* mesh = QuadMesh(static_cast<float>(width), static_cast<float>(height))) {
        AddItem(mesh, fill, t, colour);
      }
    }
    for (const UiCanvasShape& shape : node->canvas) AddShape(shape, t, colour);
    if (!node->text.Empty() && textures != nullptr) {
      // Made for the first text and kept until the list is destroyed, as Clear does not touch it.
      if (list->glyphs == nullptr) list->glyphs = new UiGlyphCache();
      const int32_t size = static_cast<int32_t>(NumberMember(node, "fontSize", UiDefaultFontSize));
      list->glyphs->Update(textures, node->text.View(), size, &layout);
      const auto named = [node](std::string_view member) {
        UiValue* value = node->FindMember(member);
        return value != nullptr && value->Code() == UiString ? value->Text() : std::string_view();
      };
      // A text node without a width or height is not aligned in that direction, so its text starts
      // at the node's origin.
      AlignTextLayout(&layout, static_cast<float>(width), static_cast<float>(height),
                      UiHorizontalAlignNamed(named("align")), UiVerticalAlignNamed(named("verticalAlign")));
      // Asked for after Update, which may have just created or replaced the texture.
      UiTextureBase* glyphTexture = list->glyphs->Texture();
      // Every glyph draws the unit quad scaled to its bitmap, sampling its
      // cell of the glyph texture.
      UiMeshBase* unit = glyphTexture != nullptr ? QuadMesh(1, 1) : nullptr;
      for (const UiPlacedGlyph& g : layout.glyphs) {
        if (unit == nullptr || g.cell < 0) continue;
        const UiGlyphCache::Cell& cell = list->glyphs->CellAt(g.cell);
        Affine place;
        place.a = static_cast<float>(cell.width);
        place.d = static_cast<float>(cell.height);
        place.tx = g.inkLeft;
        place.ty = g.inkTop;
        UiFill fill;
        fill.type = 5;
        fill.image = glyphTexture;
        constexpr float texel = 1.0f / static_cast<float>(UiGlyphCache::Size);
        // Maps the quad's 0..1 onto the cell's part of the texture. For a cell 8 wide at x 11, u
        // runs from 11 to 19 texels, divided by the texture's size.
        const float matrix[8] = {place.a * texel, 0, 0, static_cast<float>(cell.x) * texel,
                                 0, place.d * texel, 0, static_cast<float>(cell.y) * texel};
        std::memcpy(fill.imageMatrix, matrix, sizeof(matrix));
        AddItem(unit, fill, Combine(t, place), colour);
      }
    }
    for (const UiRef<UiNode>& child : node->children) Visit(child.Get(), t, colour, depth + 1);
    if (masked) Command(UiDrawCommand::PopMask, 0);
    // Nothing needs restoring when the node named the mode that was already in force.
    if (currentBlend != blendBefore) {
      currentBlend = blendBefore;
      Command(UiDrawCommand::Blend, static_cast<uint32_t>(blendBefore));
    }
  }
};

}  // namespace

// Rebuilds the list for one drawing of the movie. False means either a missing argument or root,
// in which case the list is left as it was, or a movie with nothing to draw. The pointers set here
// hold only until the list is changed or cleared.
bool PrepareMovieDraw(UiMovie* movie, UiRendererBase* renderer, UiDrawList* list, const UiDisplayRecord& display) {
  if (movie == nullptr || renderer == nullptr || list == nullptr || movie->Root() == nullptr) return false;
  list->Clear();
  list->display = display;
  // A batch holds between 1 and 30 items whatever the renderer reports; a limit of zero would
  // otherwise be possible. Without a mesh cache no quad is made, and without a texture manager
  // text is skipped.
  Builder builder{renderer, renderer->GetMeshCache(), renderer->GetTextureManager(), list,
                  std::max(1, std::min(renderer->GetMaxBatchItems(), 30))};
  builder.Visit(movie->Root(), Affine(), UiColorTransform(), 0);
  // The pointers go in once the vectors stop growing.
  for (size_t i = 0; i < list->primitives.size(); ++i) {
    // Primitive i owns batch i and the items from itemStarts[i] on, because AddItem appends to all
    // three at once.
    list->primitives[i].items = list->items.data() + list->itemStarts[i];
    list->primitives[i].firstBatch = &list->batches[i];
  }
  for (size_t i = 0; i < list->masks.size(); ++i) list->masks[i].rects = list->maskRects.data() + list->maskStarts[i];
  return !list->commands.empty();
}

}  // namespace engine
