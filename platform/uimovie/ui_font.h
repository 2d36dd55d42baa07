#pragma once
// The UI's text font: a font file shaped with HarfBuzz and rasterised with
// FreeType. The file is outside input: it is read whole through the
// engine's file layer, and every size and count in it is left to FreeType
// to bound; what comes back (metrics, bitmap sizes, glyph counts) is
// clamped again before it is used.
//
// Shaping and drawing use two FreeType faces of the same bytes: the drawing
// face is resized for each glyph it renders, and a HarfBuzz font over a
// face that changes size under it gives advances of the wrong size.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The font the UI uses when the setting names none or names one that
// cannot be used.
inline constexpr const char* UiDefaultFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
// Pixel sizes of text: the range a size is clamped to, and the size of text
// that names none.
inline constexpr int32_t UiMinFontSize = 4;
inline constexpr int32_t UiMaxFontSize = 96;
inline constexpr int32_t UiDefaultFontSize = 16;
// Files larger than this are refused before they are read.
inline constexpr int64_t UiMaxFontFileBytes = 64ll << 20;

// One glyph of a shaped run, in pixels (x right, y up as HarfBuzz gives it).
struct UiShapedGlyph {
  uint32_t glyph = 0;
  uint32_t cluster = 0;  // byte offset of its text
  float advanceX = 0, advanceY = 0, offsetX = 0, offsetY = 0;
};

// Line metrics of a size, in pixels: ascender above the baseline,
// descender below it (positive), the distance between baselines.
struct UiLineMetrics {
  float ascender = 0, descender = 0, height = 0;
};

// A rendered glyph: `width` x `height` bytes of coverage, its top-left
// corner `left` right of the pen and `top` above the baseline.
struct UiGlyphBitmap {
  int32_t width = 0, height = 0, left = 0, top = 0;
  std::vector<uint8_t> pixels;
};

class UiFontFace {
 public:
  // Null with the reason in `error` when the file is missing, cannot be
  // read, is not a scalable font or cannot render its own glyphs.
  static std::shared_ptr<UiFontFace> Open(std::string_view path, std::string* error);
  ~UiFontFace();
  UiFontFace(const UiFontFace&) = delete;
  UiFontFace& operator=(const UiFontFace&) = delete;

  const std::string& Path() const { return path_; }
  // The file name without its folder.
  std::string_view FileName() const;

  // Shapes one line of UTF-8 text at a pixel size (clamped); false when
  // HarfBuzz gives nothing.
  bool Shape(std::string_view text, int32_t size, std::vector<UiShapedGlyph>* out);
  UiLineMetrics Metrics(int32_t size);
  // Renders a glyph at a pixel size; false for a glyph FreeType cannot
  // load. The bitmap is at most four times the size on each side.
  bool Rasterise(uint32_t glyph, int32_t size, UiGlyphBitmap* out);

  static int32_t ClampSize(int32_t size);

 private:
  struct Faces;
  UiFontFace() = default;
  bool SetDrawSize(int32_t size);
  std::mutex mutex_;
  std::string path_;
  std::vector<uint8_t> bytes_;  // FreeType reads the faces from these
  Faces* faces_ = nullptr;
  int32_t drawSize_ = 0, shapeSize_ = 0;
};

// The UI's font. UseUiFontFile opens the named file (the default for an
// empty name) and makes it the UI's font; a file that cannot be used is
// logged once as an error naming it and the default font is used instead.
// Returns the font in use, null when not even the default can be opened.
std::shared_ptr<UiFontFace> UseUiFontFile(std::string_view path);
// The UI's font, the default opened on first use when none was chosen.
std::shared_ptr<UiFontFace> CurrentUiFont();
// Glyphs rasterised into glyph textures since the program started.
int64_t UiGlyphsRasterised();
void CountUiGlyphRasterised();

}  // namespace engine
