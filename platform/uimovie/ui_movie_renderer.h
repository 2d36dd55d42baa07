#pragma once
// The movie runtime's renderer side. The runtime does not draw by itself:
// a movie prepares a draw list from its display tree (batches of items over
// cached meshes, with solid, image or video fills, complex meshes, masks and
// blend modes) and hands it to a renderer that the host derives from
// UiRendererBase. Meshes live in the host's mesh cache (UiMeshCacheBase:
// mesh lists, a block allocator, a staging area, room checks and an
// eviction order); images become textures of the host's texture manager
// (UiTextureManagerBase). Glyph textures are updated a rectangle at a time.
//
// The stand-in's display objects draw as rectangles: a display object with
// a "width" and "height" member (numbers) is one item of a quad mesh of its
// size; its "fill" member picks the fill: a number is a solid colour
// (0xAARRGGBB), a string starting with the video prefix a video fill,
// another string an image fill by URL (through the image hook). A "mask"
// member set true masks the object's children with its rectangle, a
// "blend" member (integer) sets the blend mode for the object, and a text
// updates the glyph texture with one rectangle per glyph it has not seen.
// The rectangles of an object's canvas (UiCanvasShape) draw before its
// children as solid or gradient fills (types 3 and 4).
// Items of consecutive display objects with the same mesh and fill share a
// batch of at most the renderer's batch size.
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/uimovie/ui_font.h"
#include "platform/uimovie/ui_movie_runtime.h"

namespace engine {

class UiGlyphCache;
class UiRendererBase;
class UiTextureBase;
class UiTextureManagerBase;

// ---------------------------------------------------------------------------
// Images

// Runtime pixel formats: 1 and 2 four bytes per pixel (1 with the first
// and third byte swapped), 3 three bytes, 9 one byte, 201 a video image
// (no pixels).
inline constexpr int32_t UiPixelBgra = 1;
inline constexpr int32_t UiPixelRgba = 2;
inline constexpr int32_t UiPixelRgb = 3;
inline constexpr int32_t UiPixelAlpha = 9;
inline constexpr int32_t UiPixelVideo = 201;
int32_t UiPixelBytes(int32_t format);

// A plane that an image copies its pixels into.
struct UiImagePlane {
  int32_t width = 0, height = 0;
  uint64_t rowPitch = 0;
  uint64_t size = 0;
  uint8_t* pixels = nullptr;
  int32_t format = 0;
};
// Converts one row: `sourceBytes` bytes of source pixels into the plane.
using UiRowConverter = void (*)(uint8_t* destination, const uint8_t* source, uint64_t sourceBytes);

class UiImage : public UiObject {
 public:
  // Null for an unknown format or a size outside 0..16384 (0 only for
  // video images).
  static UiRef<UiImage> Create(int32_t format, int32_t width, int32_t height);
  int32_t Format() const { return format_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  uint64_t RowPitch() const { return rowPitch_; }
  uint8_t* Pixels() { return pixels_.data(); }
  const uint8_t* Pixels() const { return pixels_.data(); }
  // Copies every row through the converter into the plane; false when the
  // plane is smaller than the image or its pitch cannot hold a converted
  // row of four bytes per pixel.
  bool CopyTo(const UiImagePlane& plane, UiRowConverter convert) const;

 private:
  UiImage(int32_t format, int32_t width, int32_t height);
  int32_t format_, width_, height_;
  uint64_t rowPitch_;
  std::vector<uint8_t> pixels_;
};

// ---------------------------------------------------------------------------
// Textures

// One rectangle of a partial update (right and bottom exclusive) with its
// source plane.
struct UiTextureUpdate {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  const uint8_t* pixels = nullptr;
  uint64_t rowPitch = 0;
};

class UiTextureBase : public UiObject {
 public:
  UiTextureBase(UiObject* shared, const int32_t size[2], uint8_t format, uint8_t usage, UiImage* source);
  // Partial updates of a texture that keeps its pixels (glyph textures).
  virtual bool UpdateRects(const UiTextureUpdate* updates, uint32_t count) = 0;

  UiRef<UiObject> shared;
  UiRef<UiImage> source;
  int32_t runtimeWidth = 0, runtimeHeight = 0;
  uint8_t requestFormat = 0;
  uint8_t one = 1;
  uint8_t usage = 0;
  uint64_t extra = 0;
};

// The usage bits of textures that keep a CPU image for partial updates.
inline constexpr uint8_t UiTextureUsageUpdatable = 0x10;

class UiTextureManagerBase : public UiObject {
 public:
  UiTextureManagerBase();
  virtual UiTextureBase* CreateTexture(uint8_t format, const int32_t size[2], uint8_t usage, UiImage* source) = 0;
  virtual UiTextureBase* CreateTextureByName(const char* name) = 0;
  // Render surfaces (of a texture's runtime size or of a given size) and
  // image-update objects, each with a count for the caller; a manager that
  // makes none answers null.
  virtual UiObject* CreateSurfaceForTexture(UiTextureBase* /*texture*/) { return nullptr; }
  virtual UiObject* CreateSurface(const int32_t /*size*/[2]) { return nullptr; }
  virtual UiObject* CreateUpdateObject(uint32_t /*hint*/) { return nullptr; }
  // The object every texture of the manager shares.
  UiObject* Shared() const { return shared_.Get(); }

 private:
  UiRef<UiObject> shared_;
};

// ---------------------------------------------------------------------------
// Meshes

// Vertex formats: a stride and an element list {offset, code} ending with
// code 0.
struct UiVertexElement {
  int32_t offset = 0;
  uint32_t code = 0;
};
struct UiVertexFormat : UiObject {
  uint32_t stride = 0;
  UiVertexElement elements[16] = {};
};

// A mesh of the cache. The base keeps the list links; the cache's own mesh
// class adds where its data lives.
class UiMeshBase {
 public:
  UiMeshBase(uint32_t key, const void* owner, uint64_t totalSize, uint32_t a, uint32_t b)
      : key(key), owner(owner), totalSize(totalSize), valueA(a), valueB(b) {}
  virtual ~UiMeshBase() = default;
  uint32_t key;
  const void* owner;
  uint64_t totalSize;
  uint32_t valueA, valueB;
  int32_t list = -1;
  UiMeshBase* prev = nullptr;
  UiMeshBase* next = nullptr;
  int32_t meshCount = 1;
  uint32_t vertexCount = 0;
  uint32_t indexCount = 0;
  const UiVertexFormat* format = nullptr;
};

// Free space of up to 256 chunks in 16-byte units. A handle is the chunk
// slot in bits 24-31 and the offset in units in bits 0-23.
class UiBlockAllocator {
 public:
  static uint32_t MakeHandle(uint32_t slot, uint32_t units) { return (slot << 24) | (units & 0xffffffu); }
  static uint32_t SlotOf(uint32_t handle) { return handle >> 24; }
  static uint32_t UnitsOf(uint32_t handle) { return handle & 0xffffffu; }

  // Adds a free range (a new chunk's space).
  void AddSpace(uint32_t handle, uint32_t units);
  // First fit; false when no free range holds `units`.
  bool Allocate(uint32_t units, uint32_t* handle);
  // Frees a block and returns the size in units of the free range it now
  // belongs to (merged with its neighbours).
  uint32_t Free(uint32_t handle, uint32_t units);
  // Forgets every free range of the slot (its chunk is gone).
  void RemoveSlot(uint32_t slot);
  uint32_t LargestFree() const;
  uint64_t FreeUnits() const;
  void Clear() { ranges_.clear(); }

 private:
  struct Range {
    uint32_t slot, offset, units;
  };
  std::vector<Range> ranges_;  // sorted by slot, then offset
};

class UiMeshCacheBase {
 public:
  static constexpr int32_t ListCount = 5;
  // List 0 new meshes, 2 drawn in this frame, 3 kept, 4 drawn before.
  static constexpr int32_t DrawnList = 2;
  static constexpr int32_t KeptList = 3;
  static constexpr int32_t PreviousList = 4;
  struct MeshList {
    UiMeshBase* head = nullptr;
    uint64_t total = 0;
    int32_t count = 0;
  };

  UiMeshCacheBase() = default;
  virtual ~UiMeshCacheBase() = default;
  UiMeshCacheBase(const UiMeshCacheBase&) = delete;
  UiMeshCacheBase& operator=(const UiMeshCacheBase&) = delete;

  // Status codes of AllocateMesh.
  static constexpr int32_t Allocated = 3;
  static constexpr int32_t NoRoom = 4;
  static constexpr int32_t NoBlock = 0;
  virtual int32_t AllocateMesh(UiMeshBase** out, uint32_t key, const void* owner, uint64_t vertexBytes, uint32_t a,
                               uint32_t b, uint32_t indexCount, uint32_t value) = 0;
  // Pointers to the mesh's vertex and index bytes until the frame ends.
  virtual bool MapMesh(UiMeshBase* mesh, uint8_t** vertices, uint8_t** indices) = 0;
  // Frees the mesh's blocks, tells the runtime, returns the size of the free
  // range that freeing made in `interest` (bytes).
  virtual uint64_t EvictMesh(UiMeshBase* mesh, UiBlockAllocator* interest, uint32_t value) = 0;
  virtual bool BeginFrame() = 0;
  virtual void EndFrame() = 0;

  // A mesh of the key and owner in any list, null when none.
  UiMeshBase* FindMesh(uint32_t key, const void* owner) const;
  void Link(UiMeshBase* mesh, int32_t list);
  void Unlink(UiMeshBase* mesh);
  void MoveToList(UiMeshBase* mesh, int32_t list) {
    Unlink(mesh);
    Link(mesh, list);
  }
  // Every mesh is evicted (its blocks freed through EvictMesh).
  void ClearMeshLists();
  const MeshList& List(int32_t index) const { return lists_[index]; }
  int32_t MeshCount() const;

  // The staging area the runtime tessellates into.
  bool ResizeStaging(uint64_t size);
  uint64_t StagingSize() const { return staging_.size(); }
  void ResetStaging() { stagingUsed_ = 0; }

  // Room checks: the runtime's budget for new meshes (tests close it).
  bool HasRoom(uint32_t key, const void* owner) const;
  bool CanMakeRoom() const { return !roomClosed; }
  bool roomClosed = false;
  // Evicts meshes of lists 4 then 0 (oldest first) until `allocator` has
  // a free range of `bytes`, leaving `keepLimit` bytes of list 4; true when
  // it made the room.
  bool EvictForRoom(UiBlockAllocator* allocator, uint64_t bytes, uint64_t keepLimit);
  // True when the allocator already has a free range of `bytes`.
  static bool FindRoom(const UiBlockAllocator& allocator, uint64_t bytes);
  // The oldest mesh that may be evicted (list 4, then 0, then 1), null when
  // every list is empty but the drawn and kept ones.
  UiMeshBase* OldestEvictable() const;
  // End of frame: the meshes drawn in it join the front of list 4.
  void EndFrameStep(uint32_t a, uint32_t b, uint32_t c);

  // Bit 0 set while a frame is open.
  uint32_t frameFlags = 0;
  // The runtime is told that a mesh is gone (counted).
  void MeshGone(UiMeshBase* mesh);
  int64_t meshesGone = 0;

 private:
  MeshList lists_[ListCount];
  std::vector<uint8_t> staging_;
  uint64_t stagingUsed_ = 0;
};

// ---------------------------------------------------------------------------
// Draw primitives

// Fill types: 1, 2 solid; 3 linear and 4 radial gradients; 5-13 images
// (5-10 with a texture matrix).
inline constexpr int32_t UiFillLinearGradient = 3;
inline constexpr int32_t UiFillRadialGradient = 4;
struct UiFill {
  int32_t type = 1;
  float colour[4] = {1, 1, 1, 1};
  UiTextureBase* image = nullptr;
  // Gradients: the stops (the draw list's copy of the canvas shape); the
  // image matrix maps the mesh's texture coordinate to the gradient's.
  const UiCanvasShape* gradient = nullptr;
  // Maps the mesh's texture coordinate (u, v) to (m0 u + m1 v + m3,
  // m4 u + m5 v + m7): a glyph's quad samples its cell this way.
  float imageMatrix[8] = {1, 0, 0, 0, 0, 1, 0, 0};
};
struct UiDrawItem {
  float rows[2][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}};  // {a, b, 0, tx}, {c, d, 0, ty}
  float matrix3d[4][4] = {};
  uint32_t transformHeader = 0;  // bit 4: the item uses matrix3d
  UiColorTransform colour;
  bool hasColour = false;
};
// Batch kinds: 0 one item, 1 vertex batch, 2 instanced items.
struct UiBatch {
  UiMeshBase* mesh = nullptr;
  uint32_t kind = 2;
  uint32_t start = 0, count = 0;
  const UiVertexFormat* format = nullptr;
  UiBatch* next = nullptr;
};
struct UiPrimitive {
  const UiDrawItem* items = nullptr;
  uint32_t itemCount = 0;
  UiFill fill;
  UiBatch* firstBatch = nullptr;
};
struct UiComplexEntry {
  const UiVertexFormat* format = nullptr;
  uint32_t vertexOffset = 0, startIndex = 0, indexCount = 0, vertexCount = 0;
  UiFill fill;
  int32_t colourIndex = 0;
};
struct UiComplexPrimitive {
  UiMeshBase* mesh = nullptr;
  const UiComplexEntry* entries = nullptr;
  uint32_t entryCount = 0;
  const UiColorTransform* colours = nullptr;
};
struct UiMaskRect {
  float rows[2][4] = {};
};
struct UiMaskPrimitive {
  const UiMaskRect* rects = nullptr;
  uint32_t count = 0;
};
struct UiDisplayRecord {
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t viewWidth = 0, viewHeight = 0;
};

// What a movie hands its renderer for one display.
struct UiDrawCommand {
  enum Kind : uint8_t { Batches, Complex, BeginMask, EndMask, PopMask, Blend };
  Kind kind = Batches;
  uint32_t index = 0;  // into primitives, complexes or masks; the mode for Blend
};
class UiDrawList {
 public:
  UiDisplayRecord display;
  std::vector<UiDrawCommand> commands;
  std::vector<UiDrawItem> items;
  std::vector<UiBatch> batches;
  std::vector<UiPrimitive> primitives;
  std::vector<UiComplexPrimitive> complexes;
  std::vector<UiMaskRect> maskRects;
  std::vector<UiMaskPrimitive> masks;
  std::vector<uint32_t> itemStarts;  // per primitive, into items
  std::vector<uint32_t> maskStarts;  // per mask, into maskRects
  // Textures of the movie's image and video fills by name, and its glyphs;
  // kept across frames.
  std::vector<std::pair<EngineString, UiRef<UiTextureBase>>> textures;
  UiGlyphCache* glyphs = nullptr;  // owned
  // The gradients the fills point at, for this frame's list.
  std::deque<UiCanvasShape> gradients;
  UiDrawList() = default;
  UiDrawList(const UiDrawList&) = delete;
  UiDrawList& operator=(const UiDrawList&) = delete;
  ~UiDrawList();
  // Empties the list and keeps its memory (and the textures).
  void Clear();
};

// ---------------------------------------------------------------------------
// Renderer

class UiRendererBase : public UiObject {
 public:
  // Flag bits.
  static constexpr uint32_t Initialised = 1u << 0;
  static constexpr uint32_t Drawing = 1u << 5;
  static constexpr uint32_t Suspended = 1u << 13;

  UiRendererBase() = default;

  // The frame: drawing is enabled between the two.
  virtual void BeginFrame(bool draw);
  virtual int32_t EndFrame();
  virtual void BeginDisplay(const UiDisplayRecord& display) = 0;
  virtual void EndDisplay() = 0;
  virtual int32_t GetMaxBatchItems() const = 0;
  virtual void DrawBatches(const UiPrimitive& primitive, const UiBatch* batch, const UiBatch* end,
                           uint32_t gate) = 0;
  virtual void DrawComplexMesh(const UiComplexPrimitive& primitive, const UiDrawItem* items, uint32_t itemCount,
                               uint32_t gate) = 0;
  virtual void BeginMask(const UiMaskPrimitive& mask) = 0;
  virtual void EndMask() = 0;
  virtual void PopMask() = 0;
  virtual void SetBlendMode(int32_t mode) = 0;
  virtual UiMeshCacheBase* GetMeshCache() = 0;
  virtual UiTextureManagerBase* GetTextureManager() = 0;
  // The statistics step at the end of a frame (counted).
  virtual void EndStatistics(uint32_t a, uint32_t b, uint32_t c);

  // Walks a prepared list: BeginDisplay, each command, EndDisplay.
  void DrawList(const UiDrawList& list);
  // The gate every draw passes: open while drawing is enabled and the
  // renderer is not suspended.
  bool BeginDrawGate(uint32_t kind, const char* label, uint32_t argument) const;
  // Runtime events (0 initialised, 2 suspended, 3 resumed): recorded.
  void NotifyEvent(int32_t event);
  const std::vector<int32_t>& Events() const { return events_; }
  // The runtime object current on this renderer, counted for the caller:
  // made on the first ask and the same one until the renderer goes; null
  // when the runtime heap is out of memory.
  virtual UiRef<UiObject> CurrentObject();

  uint32_t flags = 0;
  int32_t drawCalls = 0;
  int32_t meshesDrawn = 0;
  int32_t trianglesDrawn = 0;
  int32_t statisticsSteps = 0;

 private:
  std::vector<int32_t> events_;
  UiRef<UiObject> current_;
};

// The movie's side: builds the draw list of its display tree over the
// renderer's mesh cache and texture manager. False when the movie has
// nothing to draw or the renderer is missing.
bool PrepareMovieDraw(UiMovie* movie, UiRendererBase* renderer, UiDrawList* list, const UiDisplayRecord& display);
// The vertex format of the stand-in's quads: position (0x132) at 0,
// texture coordinate (0x251) at 8; stride 16.
const UiVertexFormat* UiQuadVertexFormat();
// The video prefix of fill names.
inline constexpr const char* UiVideoFillPrefix = "video:";

// The glyph texture of a renderer's texture manager: 256 x 256, one byte
// of coverage per pixel, updated by one rectangle per new glyph. Text is
// shaped with the UI's font (UseUiFontFile) and each glyph it has not
// seen at that size is rasterised into a cell of a shelf as tall as the
// size's line; a glyph that finds no room is refused (laid out, not drawn),
// and a text draws at most MaxTextGlyphs glyphs.
struct UiPlacedGlyph {
  uint32_t glyph = 0;
  // The glyph's box as shaping gives it: from the pen to the pen plus its
  // advance, over the line's height; y grows down from the text's top.
  float boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
  // Where its bitmap goes, and the bitmap's cell in the texture (-1 for a
  // glyph with no ink or no room).
  float inkLeft = 0, inkTop = 0;
  int32_t cell = -1;
};
struct UiTextLayout {
  std::vector<UiPlacedGlyph> glyphs;
  float width = 0, height = 0;
  int32_t lines = 0;
};
// Where a text stands in its display object's box: each line along the
// width (left, centre, right) and the block of lines along the height (top,
// middle, bottom), as the object's "align" and "verticalAlign" members
// name them ("left", "center" or "centre", "right"; "top", "middle" or
// "center", "bottom"). Unnamed or unknown: left and top, the text at the
// box's corner.
enum class UiTextAlign : uint8_t { Start, Centre, End };
UiTextAlign UiHorizontalAlignNamed(std::string_view name);
UiTextAlign UiVerticalAlignNamed(std::string_view name);
// Moves a laid-out text into a box of the size: every glyph's box and ink
// by its line's offset and the block's. A box of no size along an axis
// keeps that axis as laid out.
void AlignTextLayout(UiTextLayout* layout, float boxWidth, float boxHeight, UiTextAlign horizontal,
                     UiTextAlign vertical);
class UiGlyphCache {
 public:
  static constexpr int32_t Size = 256;
  static constexpr int32_t MaxTextGlyphs = 256;
  struct Cell {
    uint32_t glyph = 0;
    int32_t size = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    int32_t left = 0, top = 0;  // of the bitmap from the pen, up from the baseline
  };
  // Shapes the text at the pixel size (lines broken at each '\n'), makes
  // sure each of its glyphs has a cell and lays it out into `layout` when
  // given; returns the number of rectangles updated.
  int32_t Update(UiTextureManagerBase* manager, std::string_view text, int32_t size = UiDefaultFontSize,
                 UiTextLayout* layout = nullptr);
  UiTextureBase* Texture() const { return texture_.Get(); }
  int32_t GlyphCount() const { return static_cast<int32_t>(known_.size()); }
  const Cell& CellAt(int32_t index) const { return cells_[static_cast<size_t>(index)]; }
  void Reset();

 private:
  struct Shelf {
    int32_t top, height, used;
  };
  // The cell of a new glyph's bitmap, -1 when no shelf has room.
  int32_t Place(int32_t width, int32_t height, int32_t shelfHeight);
  UiRef<UiTextureBase> texture_;
  UiTextureManagerBase* manager_ = nullptr;
  std::shared_ptr<UiFontFace> font_;
  // Cell of each glyph seen (size << 32 | glyph): -1 no ink, -2 refused.
  std::unordered_map<uint64_t, int32_t> known_;
  std::vector<Cell> cells_;
  std::vector<Shelf> shelves_;
};

}  // namespace engine
