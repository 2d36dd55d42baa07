#pragma once
// A small stand-in of the desktop's drawing interface, as far as window
// captures and the console graphs use it: device contexts, compatible
// bitmaps, the copy of a window's client area into a bitmap (and of a
// bitmap onto a window), the read-back of its pixels, stock and solid
// brushes and pens, rectangle fills, lines and texts. A window's shown
// pixels (32-bit, blue, green, red, then a spare byte, rows top to bottom)
// are whatever a test, the headless run or a copy onto the window sets.
// Fills and one-pixel lines are drawn into the memory context's bitmap;
// texts are recorded with their rectangle, format and colours (no glyphs
// are drawn). Every step can be made to fail, and every call is recorded
// in order, so tests see what was taken and released.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/window.h"

namespace engine::platform {

using GdiHandle = uintptr_t;  // 0 is the null handle
inline constexpr uint32_t GdiSourceCopy = 0x00CC0020u;
// Colours are 0x00BBGGRR; a bitmap pixel holds 0x00RRGGBB.
using GdiColour = uint32_t;
inline constexpr int32_t GdiBlackBrush = 4;
inline constexpr int32_t GdiWhitePen = 6;
inline constexpr int32_t GdiSolidPen = 0;
inline constexpr uint32_t GdiTextRight = 0x2;
inline constexpr uint32_t GdiTextNoClip = 0x100;

enum class GdiStep : uint8_t {
  None,
  ClientRect,
  GetDc,
  CreateCompatibleDc,
  CreateCompatibleBitmap,
  BitBlt,
  GetObject,
  GetDiBits,
};
// Makes one step fail (None: none).
void SetFailingGdiStep(GdiStep step);

// The pixels a window shows: width x height words; missing ones read 0.
void SetWindowPixels(const Window* window, std::vector<uint32_t> pixels);

struct GdiBitmapInfo {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 1;
  uint16_t bitsPerPixel = 32;
};
// The 40-byte description a read-back asks for (a negative height: rows top
// to bottom).
struct GdiBitmapHeader {
  uint32_t size = 40;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  int32_t xPixelsPerMetre = 0;
  int32_t yPixelsPerMetre = 0;
  uint32_t coloursUsed = 0;
  uint32_t coloursImportant = 0;
};
static_assert(sizeof(GdiBitmapHeader) == 40, "the header is 40 bytes");

bool GdiGetClientRect(const Window* window, WindowRect* out);
GdiHandle GdiGetDc(const Window* window);
GdiHandle GdiCreateCompatibleDc(GdiHandle dc);
GdiHandle GdiCreateCompatibleBitmap(GdiHandle dc, int32_t width, int32_t height);
// The object of the same kind selected before (0 for none); bitmaps,
// brushes and pens each have their slot.
GdiHandle GdiSelectObject(GdiHandle dc, GdiHandle object);
int32_t GdiBitBlt(GdiHandle to, int32_t x, int32_t y, int32_t width, int32_t height, GdiHandle from, int32_t fromX,
                  int32_t fromY, uint32_t operation);
int32_t GdiGetObject(GdiHandle bitmap, int32_t size, GdiBitmapInfo* out);
// Rows copied into `pixels` (room for width x rows words); 0 on failure.
int32_t GdiGetDiBits(GdiHandle dc, GdiHandle bitmap, uint32_t firstRow, uint32_t rows, void* pixels,
                     const GdiBitmapHeader* header, uint32_t usage);
bool GdiDeleteDc(GdiHandle dc);

// The stock brushes and pens (never deleted): black brush and white pen.
GdiHandle GdiGetStockObject(int32_t which);
GdiHandle GdiCreateSolidBrush(GdiColour colour);
GdiHandle GdiCreatePen(int32_t style, int32_t width, GdiColour colour);
// The colours before.
GdiColour GdiSetTextColor(GdiHandle dc, GdiColour colour);
GdiColour GdiSetBkColor(GdiHandle dc, GdiColour colour);
// Fills [left, right) x [top, bottom) of the context's bitmap.
int32_t GdiFillRect(GdiHandle dc, const WindowRect& rect, GdiHandle brush);
bool GdiMoveTo(GdiHandle dc, int32_t x, int32_t y);
// A line in the selected pen's colour from the current position up to, not
// including, the end point, which becomes the current position.
bool GdiLineTo(GdiHandle dc, int32_t x, int32_t y);
// Records the text; the text's height in pixels (0 on failure).
int32_t GdiDrawText(GdiHandle dc, const std::string& text, const WindowRect& rect, uint32_t format);

// What tests read: a bitmap's pixels (width x height words) and the texts
// drawn into a context, in order.
struct GdiTextRecord {
  std::string text;
  WindowRect rect;
  uint32_t format = 0;
  GdiColour colour = 0;
  GdiColour background = 0;
};
std::vector<uint32_t> GdiBitmapPixels(GdiHandle bitmap);
std::vector<GdiTextRecord> GdiDrawnTexts(GdiHandle dc);
// The pixels a window shows (as copied onto it or set).
std::vector<uint32_t> GdiWindowPixels(const Window* window);
bool GdiDeleteObject(GdiHandle object);
int32_t GdiReleaseDc(const Window* window, GdiHandle dc);

// The calls so far by name ("GetDC", "SelectObject" ...), and the handles
// still held.
std::vector<std::string> GdiCallLog();
void ClearGdiCallLog();
int32_t GdiLiveHandleCount();

}  // namespace engine::platform
