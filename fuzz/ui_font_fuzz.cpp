// Feeds arbitrary bytes, as a font file, to the UI's font face: FreeType
// opens the bytes, HarfBuzz shapes a line over them and FreeType renders
// the shaped glyphs. Byte 0 picks the pixel size (clamped by the face), the
// rest is the file. A face that opens shapes into glyphs whose clusters lie
// inside the text, gives finite metrics, and renders bitmaps of at most
// four times the size a side whose pixels fill them exactly.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/log.h"
#include "memory_file.h"
#include "platform/uimovie/ui_font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine;
  SetStandardErrorLogging(false);
  if (size == 0) return 0;
  const int32_t pixels = data[0];
  fuzzing::MemoryFile file(data + 1, size - 1);
  std::string error;
  std::shared_ptr<UiFontFace> face = UiFontFace::Open(file.Path(), &error);
  if (face == nullptr) {
    if (error.empty()) std::abort();
    return 0;
  }
  const int32_t clamped = UiFontFace::ClampSize(pixels);
  if (clamped < UiMinFontSize || clamped > UiMaxFontSize) std::abort();
  const UiLineMetrics metrics = face->Metrics(pixels);
  if (!std::isfinite(metrics.ascender) || !std::isfinite(metrics.descender) || !std::isfinite(metrics.height)) {
    std::abort();
  }
  constexpr std::string_view kText = "Ab fi 12 \xc3\xa9";
  std::vector<UiShapedGlyph> glyphs;
  if (face->Shape(kText, pixels, &glyphs)) {
    size_t rendered = 0;
    for (const UiShapedGlyph& g : glyphs) {
      if (g.cluster >= kText.size()) std::abort();
      if (!std::isfinite(g.advanceX) || !std::isfinite(g.offsetX)) std::abort();
      if (rendered++ >= 8) continue;
      UiGlyphBitmap bitmap;
      if (!face->Rasterise(g.glyph, pixels, &bitmap)) continue;
      if (bitmap.width < 0 || bitmap.height < 0 || bitmap.width > 4 * clamped || bitmap.height > 4 * clamped) {
        std::abort();
      }
      if (bitmap.pixels.size() != static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height)) {
        std::abort();
      }
    }
  }
  return 0;
}
