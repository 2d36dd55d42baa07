/*
 * Imitates the desktop's drawing calls in memory: handles name entries in a map, bitmaps are pixel
 * vectors, and each window's visible pixels are kept in a second map. A caller gets a window
 * context, creates a memory context and bitmap from it, selects the bitmap, then draws or copies
 * with GdiBitBlt and reads the pixels back. Every public function takes the one global mutex, and
 * the calls that stand for a desktop function also log its name before checking anything, so
 * failed calls appear in the log too. The helpers in the unnamed namespace take no lock and rely
 * on the caller holding it.
 */
#include "platform/os/gdi.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace engine::platform {

namespace {

// One record serves all kinds of object, and `kind` decides which fields mean anything. Links to
// other objects are held as handles and looked up at each use, so a selected object that has since
// been deleted is simply not found.
struct Object {
  enum Kind { WindowDc, MemoryDc, Bitmap, Brush, Pen } kind;
  // Borrowed, not owned: GdiBitBlt asks the window for its size, so the window has to outlive its
  // context.
  const Window* window = nullptr;  // window DCs
  int32_t width = 0, height = 0;   // bitmaps
  std::vector<uint32_t> pixels{};  // bitmaps
  GdiHandle selected = 0;          // memory DCs: the bitmap
  GdiHandle brush = 0, pen = 0;    // DCs
  GdiColour textColour = 0, background = 0xFFFFFFu;
  // Set by GdiMoveTo and by the end of each GdiLineTo, which starts from here.
  int32_t x = 0, y = 0;            // DCs: the current position
  std::vector<GdiTextRecord> texts{};
  GdiColour colour = 0;            // brushes and pens
};

std::mutex g_mutex;
// One step at a time can be made to fail, and it keeps failing until another step or None is set.
GdiStep g_failing = GdiStep::None;
// Rows lie one after another from row 0, each as wide as the window, with one 32-bit value per
// pixel.
std::map<const Window*, std::vector<uint32_t>> g_windowPixels;
std::map<GdiHandle, Object> g_objects;
// Starts above the stock handles 1 to 3, so a created object does not collide with them.
GdiHandle g_next = 0x100;
std::vector<std::string> g_log;

bool Fails(GdiStep step) { return g_failing == step; }

// The stock handles have no entry in g_objects. Looking them up finds nothing, so they cannot be
// deleted, are not counted as live, and the stock bitmap takes no pixels.
constexpr GdiHandle kStockBitmap = 1;
constexpr GdiHandle kStockBlackBrush = 2;
constexpr GdiHandle kStockWhitePen = 3;

bool IsBrush(GdiHandle handle);
bool IsPen(GdiHandle handle);

// A COLORREF as a bitmap pixel.
uint32_t PixelOf(GdiColour colour) {
  // A COLORREF keeps red in its low byte, while a pixel keeps blue there, so the outer bytes
  // change places: 0x112233 becomes 0x332211. The top byte is dropped.
  return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

GdiColour ColourOf(GdiHandle handle);

Object* DcOf(GdiHandle handle);
Object* BitmapOf(const Object* dc);

GdiHandle Add(Object object) {
  // Numbers come from a counter and not from freed slots, so an old handle does not start to name
  // a newer object.
  const GdiHandle handle = g_next++;
  g_objects.emplace(handle, std::move(object));
  return handle;
}

Object* Find(GdiHandle handle, Object::Kind kind) {
  auto it = g_objects.find(handle);
  // A handle of the wrong kind is treated like an unknown one. The pointer stays valid while other
  // objects are added, because map nodes do not move, but it must not be used after the lock is
  // released or the object erased.
  return it != g_objects.end() && it->second.kind == kind ? &it->second : nullptr;
}

bool IsBrush(GdiHandle handle) { return handle == kStockBlackBrush || Find(handle, Object::Brush) != nullptr; }
bool IsPen(GdiHandle handle) { return handle == kStockWhitePen || Find(handle, Object::Pen) != nullptr; }

GdiColour ColourOf(GdiHandle handle) {
  if (handle == kStockBlackBrush) return 0;
  if (handle == kStockWhitePen) return 0xFFFFFFu;
  auto it = g_objects.find(handle);
  // An unknown handle counts as black, for example a pen that was deleted while still selected.
  return it != g_objects.end() ? it->second.colour : 0;
}

Object* DcOf(GdiHandle handle) {
  Object* dc = Find(handle, Object::MemoryDc);
  return dc != nullptr ? dc : Find(handle, Object::WindowDc);
}

Object* BitmapOf(const Object* dc) { return dc != nullptr ? Find(dc->selected, Object::Bitmap) : nullptr; }

void PutPixel(Object* bitmap, int32_t x, int32_t y, uint32_t pixel) {
  // Drawing code may pass any point: those outside the bitmap are dropped, and so is everything
  // when there is no bitmap.
  if (bitmap == nullptr || x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height) return;
  bitmap->pixels[static_cast<size_t>(y) * static_cast<size_t>(bitmap->width) + static_cast<size_t>(x)] = pixel;
}

}  // namespace

void SetFailingGdiStep(GdiStep step) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_failing = step;
}

void SetWindowPixels(const Window* window, std::vector<uint32_t> pixels) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_windowPixels[window] = std::move(pixels);
}

bool GdiGetClientRect(const Window* window, WindowRect* out) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("GetClientRect");
  if (window == nullptr || Fails(GdiStep::ClientRect)) return false;
  // The window is called with the mutex held. The mutex is not recursive, so that method must not
  // call back into the functions here.
  return window->GetClientRect(out);
}

GdiHandle GdiGetDc(const Window* window) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("GetDC");
  if (window == nullptr || Fails(GdiStep::GetDc)) return 0;
  // The context adds an entry to the live count until GdiReleaseDc is called with the same window.
  return Add({Object::WindowDc, window});
}

GdiHandle GdiCreateCompatibleDc(GdiHandle dc) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("CreateCompatibleDC");
  // Only a window context will do as the model; passing a memory context gives 0.
  if (Find(dc, Object::WindowDc) == nullptr || Fails(GdiStep::CreateCompatibleDc)) return 0;
  // A new memory context holds the stock one-pixel bitmap, as the desktop's do.
  Object memory{Object::MemoryDc};
  memory.selected = kStockBitmap;
  return Add(std::move(memory));
}

GdiHandle GdiCreateCompatibleBitmap(GdiHandle dc, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("CreateCompatibleBitmap");
  if (Find(dc, Object::WindowDc) == nullptr || width <= 0 || height <= 0 || Fails(GdiStep::CreateCompatibleBitmap))
    return 0;
  Object bitmap{Object::Bitmap};
  bitmap.width = width;
  bitmap.height = height;
  // A new bitmap starts with every pixel 0. The sizes are widened before multiplying, so the
  // product is not computed in 32 bits.
  bitmap.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  return Add(std::move(bitmap));
}

GdiHandle GdiSelectObject(GdiHandle dc, GdiHandle object) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("SelectObject");
  Object* context = DcOf(dc);
  // Nothing is selected in place of a null object.
  if (context == nullptr || object == 0) return 0;
  // The object's kind picks the slot. Whatever is neither a brush nor a pen goes to the bitmap
  // slot, which is how the stock bitmap can be selected back.
  GdiHandle* slot = IsBrush(object) ? &context->brush : (IsPen(object) ? &context->pen : &context->selected);
  // Window contexts draw nowhere: they take brushes and pens only.
  if (slot == &context->selected && context->kind != Object::MemoryDc) return 0;
  // The previous handle is returned so that the caller can restore it. A memory context's first
  // bitmap returns the stock one; a first brush or pen returns 0, because those slots start empty.
  const GdiHandle before = *slot;
  *slot = object;
  return before;
}

GdiHandle GdiGetStockObject(int32_t which) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("GetStockObject");
  return which == GdiBlackBrush ? kStockBlackBrush : (which == GdiWhitePen ? kStockWhitePen : 0);
}

GdiHandle GdiCreateSolidBrush(GdiColour colour) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("CreateSolidBrush");
  Object brush{Object::Brush};
  // Only the three colour bytes are kept.
  brush.colour = colour & 0xFFFFFFu;
  return Add(std::move(brush));
}

GdiHandle GdiCreatePen(int32_t style, int32_t width, GdiColour colour) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("CreatePen");
  // Solid pens are the only style accepted. The width is checked but not stored, so lines are one
  // pixel wide whatever it is.
  if (style != GdiSolidPen || width < 0) return 0;
  Object pen{Object::Pen};
  pen.colour = colour & 0xFFFFFFu;
  return Add(std::move(pen));
}

GdiColour GdiSetTextColor(GdiHandle dc, GdiColour colour) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("SetTextColor");
  Object* context = DcOf(dc);
  // The failure value has its top byte set, which sets it apart from a plain three-byte colour.
  if (context == nullptr) return 0xFFFFFFFFu;
  const GdiColour before = context->textColour;
  context->textColour = colour;
  return before;
}

GdiColour GdiSetBkColor(GdiHandle dc, GdiColour colour) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("SetBkColor");
  Object* context = DcOf(dc);
  if (context == nullptr) return 0xFFFFFFFFu;
  const GdiColour before = context->background;
  context->background = colour;
  return before;
}

int32_t GdiFillRect(GdiHandle dc, const WindowRect& rect, GdiHandle brush) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("FillRect");
  Object* context = DcOf(dc);
  if (context == nullptr || !IsBrush(brush)) return 0;
  Object* bitmap = BitmapOf(context);
  // A context without a real bitmap, such as a window's or a new memory context, reports success
  // and draws nothing.
  if (bitmap == nullptr) return 1;
  const uint32_t pixel = PixelOf(ColourOf(brush));
  // Clipping first keeps the loops to the bitmap's size even for a huge rectangle. Right and
  // bottom are exclusive: left 2 and right 5 fill columns 2, 3 and 4. An inverted rectangle fills
  // nothing.
  const int32_t left = std::max(rect.left, 0), right = std::min(rect.right, bitmap->width);
  const int32_t top = std::max(rect.top, 0), bottom = std::min(rect.bottom, bitmap->height);
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) PutPixel(bitmap, x, y, pixel);
  }
  return 1;
}

bool GdiMoveTo(GdiHandle dc, int32_t x, int32_t y) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("MoveToEx");
  Object* context = DcOf(dc);
  if (context == nullptr) return false;
  context->x = x;
  context->y = y;
  return true;
}

bool GdiLineTo(GdiHandle dc, int32_t x, int32_t y) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("LineTo");
  Object* context = DcOf(dc);
  if (context == nullptr) return false;
  Object* bitmap = BitmapOf(context);
  // A context with no pen selected draws with the stock white one.
  const uint32_t pixel = PixelOf(ColourOf(context->pen != 0 ? context->pen : kStockWhitePen));
  // Bresenham from the current position; the end point is left out.
  int64_t cx = context->x, cy = context->y;
  // 64-bit arithmetic keeps the differences and the doubled error from overflowing for any pair of
  // 32-bit points. dy is held negative, as this form of the algorithm needs.
  const int64_t dx = std::llabs(int64_t{x} - cx), dy = -std::llabs(int64_t{y} - cy);
  const int64_t sx = cx < x ? 1 : -1, sy = cy < y ? 1 : -1;
  int64_t error = dx + dy;
  // A line walks at most 65,536 pixels: callers clamp far-off points, and
  // a stand-in need not draw past any bitmap it holds.
  int64_t budget = 1 << 16;
  while ((cx != x || cy != y) && budget-- > 0) {
    if (bitmap != nullptr) PutPixel(bitmap, static_cast<int32_t>(cx), static_cast<int32_t>(cy), pixel);
    // Both tests use the value from before either step, so one round can move diagonally. From
    // (0,0) to (3,1) the error starts at 2 and the pixels set are (0,0), (1,0) and (2,1).
    const int64_t twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      cx += sx;
    }
    if (twice <= dx) {
      error += dx;
      cy += sy;
    }
  }
  // The position moves to the requested end even when the walk stopped early, so the next line
  // starts where the caller expects.
  context->x = x;
  context->y = y;
  return true;
}

int32_t GdiDrawText(GdiHandle dc, const std::string& text, const WindowRect& rect, uint32_t format) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("DrawText");
  Object* context = DcOf(dc);
  if (context == nullptr) return 0;
  // Text is recorded, not drawn into the bitmap. The colours are stored with it, so later colour
  // changes do not alter earlier records. The returned height is the same for any text.
  context->texts.push_back({text, rect, format, context->textColour, context->background});
  return 14;
}

std::vector<uint32_t> GdiBitmapPixels(GdiHandle bitmap) {
  std::lock_guard<std::mutex> guard(g_mutex);
  Object* object = Find(bitmap, Object::Bitmap);
  // The pixels are copied out, so the caller can use them after the lock is released. An unknown
  // handle gives an empty vector.
  return object != nullptr ? object->pixels : std::vector<uint32_t>{};
}

std::vector<GdiTextRecord> GdiDrawnTexts(GdiHandle dc) {
  std::lock_guard<std::mutex> guard(g_mutex);
  Object* context = DcOf(dc);
  return context != nullptr ? context->texts : std::vector<GdiTextRecord>{};
}

std::vector<uint32_t> GdiWindowPixels(const Window* window) {
  std::lock_guard<std::mutex> guard(g_mutex);
  auto it = g_windowPixels.find(window);
  return it != g_windowPixels.end() ? it->second : std::vector<uint32_t>{};
}

int32_t GdiBitBlt(GdiHandle to, int32_t x, int32_t y, int32_t width, int32_t height, GdiHandle from, int32_t fromX,
                  int32_t fromY, uint32_t operation) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("BitBlt");
  // A memory context's bitmap onto a window: the window shows those pixels.
  if (Object* windowDc = Find(to, Object::WindowDc)) {
    Object* fromDc = Find(from, Object::MemoryDc);
    Object* shownBitmap = BitmapOf(fromDc);
    // Only a plain source copy is supported. The source context must have a real bitmap selected,
    // since the stock one is not found.
    if (shownBitmap == nullptr || operation != GdiSourceCopy || Fails(GdiStep::BitBlt)) return 0;
    const int32_t windowWidth = windowDc->window->Width(), windowHeight = windowDc->window->Height();
    std::vector<uint32_t>& shown = g_windowPixels[windowDc->window];
    // The copy below indexes by row times window width, so the vector must hold exactly the
    // window's area first; added pixels are 0.
    shown.resize(static_cast<size_t>(windowWidth) * static_cast<size_t>(windowHeight), 0);
    for (int32_t row = 0; row < height; ++row) {
      // The sums are made in 64 bits so that a large offset plus a row cannot overflow. Positions
      // outside either side are skipped one by one.
      const int64_t dy = int64_t{y} + row, sy = int64_t{fromY} + row;
      if (dy < 0 || dy >= windowHeight || sy < 0 || sy >= shownBitmap->height) continue;
      for (int32_t col = 0; col < width; ++col) {
        const int64_t dx = int64_t{x} + col, sx = int64_t{fromX} + col;
        if (dx < 0 || dx >= windowWidth || sx < 0 || sx >= shownBitmap->width) continue;
        shown[static_cast<size_t>(dy * windowWidth + dx)] =
            shownBitmap->pixels[static_cast<size_t>(sy * shownBitmap->width + sx)];
      }
    }
    return 1;
  }
  // In the other direction, the window's pixels are captured into the bitmap selected in the
  // memory context.
  Object* memory = Find(to, Object::MemoryDc);
  Object* source = Find(from, Object::WindowDc);
  Object* bitmap = memory != nullptr ? Find(memory->selected, Object::Bitmap) : nullptr;
  if (bitmap == nullptr || source == nullptr || operation != GdiSourceCopy || Fails(GdiStep::BitBlt)) return 0;
  // A window whose pixels were never set gets an empty vector here, so a capture of it reads as
  // zeros.
  const std::vector<uint32_t>& shown = g_windowPixels[source->window];
  const int64_t windowWidth = source->window->Width();
  // Whole rows of the window onto whole rows of the bitmap: one copy.
  if (x == 0 && fromX == 0 && y >= 0 && fromY >= 0 && width == bitmap->width && windowWidth == width && height > 0 &&
      int64_t{y} + height <= bitmap->height &&
      (int64_t{fromY} + height) * windowWidth <= static_cast<int64_t>(shown.size())) {
    // Equal widths make the rows contiguous on both sides. The checks above keep the block within
    // both vectors, and the final 4 is the bytes per pixel.
    std::memcpy(bitmap->pixels.data() + int64_t{y} * width, shown.data() + int64_t{fromY} * windowWidth,
                static_cast<size_t>(height) * static_cast<size_t>(width) * 4);
    return 1;
  }
  // Row by row: the part of each row inside both the bitmap and the shown
  // pixels is copied, the rest of the bitmap row reads 0.
  for (int32_t row = 0; row < height; ++row) {
    const int64_t dy = int64_t{y} + row, sy = int64_t{fromY} + row;
    if (dy < 0 || dy >= bitmap->height) continue;
    uint32_t* out = bitmap->pixels.data() + dy * bitmap->width;
    for (int32_t col = 0; col < width;) {
      const int64_t dx = int64_t{x} + col, sx = int64_t{fromX} + col;
      if (dx < 0 || dx >= bitmap->width) {
        ++col;
        continue;
      }
      // The index of the first wanted pixel. With a window 4 wide, a bitmap 8 wide, fromX 2 and
      // width 6, the run is 6 but only 2 pixels are available: those are copied and the other 4
      // become 0.
      const int64_t s0 = sy * windowWidth + sx;
      const int64_t run = std::min<int64_t>(width - col, bitmap->width - dx);
      const int64_t available =
          sy >= 0 && sx >= 0 && sx < windowWidth && s0 < static_cast<int64_t>(shown.size())
              ? std::min<int64_t>({run, windowWidth - sx, static_cast<int64_t>(shown.size()) - s0})
              : 0;
      if (available > 0) std::memcpy(out + dx, shown.data() + s0, static_cast<size_t>(available) * 4);
      for (int64_t k = std::max<int64_t>(available, 0); k < run; ++k) out[dx + k] = 0;
      // The run is at least 1, because both `col` and `dx` are inside their limits here, so the
      // loop moves forward.
      col += static_cast<int32_t>(run);
    }
  }
  return 1;
}

int32_t GdiGetObject(GdiHandle bitmapHandle, int32_t size, GdiBitmapInfo* out) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("GetObject");
  Object* bitmap = Find(bitmapHandle, Object::Bitmap);
  // The caller must offer at least 32 bytes, and 32 is also the success result. Only the width and
  // height are written; other fields keep their values.
  if (bitmap == nullptr || out == nullptr || size < 32 || Fails(GdiStep::GetObject)) return 0;
  out->width = bitmap->width;
  out->height = bitmap->height;
  return 32;
}

int32_t GdiGetDiBits(GdiHandle dc, GdiHandle bitmapHandle, uint32_t firstRow, uint32_t rows, void* pixels,
                     const GdiBitmapHeader* header, uint32_t) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("GetDIBits");
  Object* bitmap = Find(bitmapHandle, Object::Bitmap);
  // The context must be a live memory context, but the bitmap need not be the one selected in it.
  if (Find(dc, Object::MemoryDc) == nullptr || bitmap == nullptr || pixels == nullptr || header == nullptr ||
      header->bitCount != 32 || Fails(GdiStep::GetDiBits))
    return 0;
  const uint32_t height = static_cast<uint32_t>(bitmap->height);
  // The rows lie one after another on both sides: one copy for all of them
  // (a large copy streams; row by row it would not).
  const uint32_t copied = firstRow < height ? std::min(rows, height - firstRow) : 0;
  if (copied > 0) {
    // The caller's buffer must hold all the copied rows at 4 bytes a pixel. With a height of 10,
    // firstRow 8 and rows 5, two rows are copied and 2 is returned; a start past the end copies
    // nothing.
    std::memcpy(pixels, bitmap->pixels.data() + static_cast<size_t>(firstRow) * bitmap->width,
                static_cast<size_t>(copied) * static_cast<size_t>(bitmap->width) * 4);
  }
  return static_cast<int32_t>(copied);
}

bool GdiDeleteDc(GdiHandle dc) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("DeleteDC");
  // Window contexts are refused here and go back through GdiReleaseDc. The bitmap, brush and pen
  // selected in the context are not deleted with it.
  return Find(dc, Object::MemoryDc) != nullptr && g_objects.erase(dc) == 1;
}

bool GdiDeleteObject(GdiHandle object) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("DeleteObject");
  const bool deletable = Find(object, Object::Bitmap) != nullptr || Find(object, Object::Brush) != nullptr ||
                         Find(object, Object::Pen) != nullptr;
  // Contexts and stock objects return false. A context that still has the object selected is not
  // changed; its handle just stops being found.
  return deletable && g_objects.erase(object) == 1;
}

int32_t GdiReleaseDc(const Window* window, GdiHandle dc) {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.push_back("ReleaseDC");
  Object* windowDc = Find(dc, Object::WindowDc);
  // The window must be the one the context was made for; on a mismatch the context stays alive.
  if (windowDc == nullptr || windowDc->window != window) return 0;
  g_objects.erase(dc);
  return 1;
}

std::vector<std::string> GdiCallLog() {
  std::lock_guard<std::mutex> guard(g_mutex);
  // Returns a copy, in call order. The log grows until ClearGdiCallLog empties it.
  return g_log;
}

void ClearGdiCallLog() {
  std::lock_guard<std::mutex> guard(g_mutex);
  g_log.clear();
}

int32_t GdiLiveHandleCount() {
  std::lock_guard<std::mutex> guard(g_mutex);
  // Counts contexts, bitmaps, brushes and pens together, so it is back at 0 once every created
  // handle has been deleted or released.
  return static_cast<int32_t>(g_objects.size());
}

}  // namespace engine::platform
