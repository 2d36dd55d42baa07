#include "platform/uimovie/ui_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/document/data_file.h"
#include "engine/files.h"
#include "engine/log.h"

namespace engine {

namespace {

const LogSite g_fontRefused(5, "ui", "font file {} cannot be used ({}); the default font {} is used");
const LogSite g_defaultRefused(5, "ui", "the default font {} cannot be used ({}); text is not drawn");

std::atomic<int64_t> g_rasterised{0};

// 26.6 fixed point to pixels.
float FromFixed(FT_Pos value) { return static_cast<float>(value) / 64.0f; }

// Whether the bytes start as a font file does, so that the error tells a
// font FreeType rejects (cut short, damaged) from a file of another kind.
bool LooksLikeAFont(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 4) return false;
  const std::string_view tag(reinterpret_cast<const char*>(bytes.data()), 4);
  return tag == std::string_view("\0\1\0\0", 4) || tag == "true" || tag == "OTTO" || tag == "ttcf" ||
         tag == "typ1" || tag == "wOFF" || tag == "wOF2";
}

uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// Whether the table directory of the font at `start` (the number of tables,
// then a 16-byte record per table) lies inside the file and every table it
// records does too. FreeType reads a directory that runs past the file's
// end into the tables that follow and can crash later on what it made of
// them (seen shaping through HarfBuzz), so such a file is refused first.
bool TableDirectoryFits(const std::vector<uint8_t>& bytes, size_t start) {
  if (start > bytes.size() || bytes.size() - start < 12) return false;
  const size_t tables = static_cast<size_t>(bytes[start + 4]) << 8 | bytes[start + 5];
  if ((bytes.size() - start - 12) / 16 < tables) return false;
  for (size_t i = 0; i < tables; ++i) {
    const size_t record = start + 12 + 16 * i;
    const uint64_t offset = BigEndian32(bytes, record + 8);
    const uint64_t length = BigEndian32(bytes, record + 12);
    if (offset > bytes.size() || length > bytes.size() - offset) return false;
  }
  return true;
}

// The directory check for the sfnt forms: a plain font, or the first font
// of a collection (the one the faces open). Other forms (WOFF) are left to
// FreeType, which unpacks them first.
bool DirectoriesFit(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 4) return false;
  const std::string_view tag(reinterpret_cast<const char*>(bytes.data()), 4);
  if (tag == "ttcf") return bytes.size() >= 16 && TableDirectoryFits(bytes, BigEndian32(bytes, 12));
  if (tag == std::string_view("\0\1\0\0", 4) || tag == "true" || tag == "OTTO" || tag == "typ1") {
    return TableDirectoryFits(bytes, 0);
  }
  return true;
}

}  // namespace

struct UiFontFace::Faces {
  FT_Library library = nullptr;
  FT_Face draw = nullptr;
  FT_Face shape = nullptr;
  hb_font_t* font = nullptr;
  ~Faces() {
    if (font != nullptr) hb_font_destroy(font);  // releases the shaping face
    if (draw != nullptr) FT_Done_Face(draw);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

int32_t UiFontFace::ClampSize(int32_t size) { return std::clamp(size, UiMinFontSize, UiMaxFontSize); }

std::string_view UiFontFace::FileName() const {
  const size_t slash = path_.find_last_of('/');
  return slash == std::string::npos ? std::string_view(path_) : std::string_view(path_).substr(slash + 1);
}

std::shared_ptr<UiFontFace> UiFontFace::Open(std::string_view path, std::string* error) {
  auto fail = [&](const char* reason) -> std::shared_ptr<UiFontFace> {
    if (error != nullptr) *error = reason;
    return nullptr;
  };
  std::string unusable;
  FileInfo info;
  if (GetFileInfo(path, &info) && !CheckReadableFile(path, &unusable)) {
    // "is a folder, not a file", "cannot be read: Permission denied", ...
    if (error != nullptr) *error = unusable.substr(std::min(unusable.size(), path.size() + 1));
    return nullptr;
  }
  const int64_t size = GetFileSize(path);
  if (size < 0) return fail("no such file");
  if (size == 0) return fail("empty file");
  if (size > UiMaxFontFileBytes) return fail("file too large");
  std::shared_ptr<UiFontFace> face(new UiFontFace());
  face->path_ = std::string(path);
  if (!ReadWholeFile(path, &face->bytes_) || face->bytes_.empty()) return fail("cannot be read");
  if (!DirectoriesFit(face->bytes_)) return fail("a damaged or cut short font file");
  face->faces_ = new Faces();
  Faces& f = *face->faces_;
  if (FT_Init_FreeType(&f.library) != 0) return fail("the font engine cannot start");
  const auto* data = reinterpret_cast<const FT_Byte*>(face->bytes_.data());
  const auto length = static_cast<FT_Long>(face->bytes_.size());
  if (FT_New_Memory_Face(f.library, data, length, 0, &f.draw) != 0) {
    f.draw = nullptr;
    return fail(LooksLikeAFont(face->bytes_) ? "a damaged or cut short font file" : "not a font file");
  }
  if (!FT_IS_SCALABLE(f.draw) || f.draw->num_glyphs <= 0) return fail("not a scalable font");
  if (FT_Select_Charmap(f.draw, FT_ENCODING_UNICODE) != 0) return fail("no Unicode character map");
  FT_Face shape = nullptr;
  if (FT_New_Memory_Face(f.library, data, length, 0, &shape) != 0) return fail("not a font file");
  FT_Select_Charmap(shape, FT_ENCODING_UNICODE);
  f.shape = shape;
  if (FT_Set_Pixel_Sizes(shape, 0, static_cast<FT_UInt>(UiDefaultFontSize)) != 0) {
    FT_Done_Face(shape);
    f.shape = nullptr;
    return fail("cannot be sized");
  }
  f.font = hb_ft_font_create_referenced(shape);
  FT_Done_Face(shape);  // the HarfBuzz font holds its own reference
  face->shapeSize_ = UiDefaultFontSize;
  // A file cut short often opens (its table directory is whole) and fails
  // only when a glyph is read: the probe reads the outlines of a few
  // characters every Latin UI text needs.
  for (const char c : std::string_view("Ag0")) {
    const FT_UInt glyph = FT_Get_Char_Index(f.draw, static_cast<FT_ULong>(static_cast<unsigned char>(c)));
    UiGlyphBitmap bitmap;
    if (glyph == 0 || !face->Rasterise(glyph, UiDefaultFontSize, &bitmap) || bitmap.width == 0) {
      return fail("its glyphs cannot be read");
    }
  }
  std::vector<UiShapedGlyph> run;
  if (!face->Shape("Ag", UiDefaultFontSize, &run) || run.size() != 2 || run[0].glyph == 0) {
    return fail("its glyphs cannot be shaped");
  }
  if (error != nullptr) error->clear();
  return face;
}

UiFontFace::~UiFontFace() { delete faces_; }

bool UiFontFace::SetDrawSize(int32_t size) {
  if (drawSize_ == size) return true;
  if (FT_Set_Pixel_Sizes(faces_->draw, 0, static_cast<FT_UInt>(size)) != 0) return false;
  drawSize_ = size;
  return true;
}

bool UiFontFace::Shape(std::string_view text, int32_t size, std::vector<UiShapedGlyph>* out) {
  out->clear();
  size = ClampSize(size);
  std::lock_guard<std::mutex> lock(mutex_);
  if (faces_ == nullptr || faces_->font == nullptr) return false;
  if (shapeSize_ != size) {
    FT_Face face = hb_ft_font_get_face(faces_->font);
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) return false;
    hb_ft_font_changed(faces_->font);
    shapeSize_ = size;
  }
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(faces_->font, buffer, nullptr, 0);
  unsigned int count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
  out->reserve(count);
  for (unsigned int i = 0; i < count; ++i) {
    UiShapedGlyph g;
    g.glyph = infos[i].codepoint;
    g.cluster = infos[i].cluster;
    // HarfBuzz's scale is the face's size in 26.6.
    g.advanceX = FromFixed(positions[i].x_advance);
    g.advanceY = FromFixed(positions[i].y_advance);
    g.offsetX = FromFixed(positions[i].x_offset);
    g.offsetY = FromFixed(positions[i].y_offset);
    out->push_back(g);
  }
  hb_buffer_destroy(buffer);
  return !out->empty() || text.empty();
}

UiLineMetrics UiFontFace::Metrics(int32_t size) {
  size = ClampSize(size);
  std::lock_guard<std::mutex> lock(mutex_);
  UiLineMetrics m;
  const float limit = 4.0f * static_cast<float>(size);
  if (faces_ == nullptr || !SetDrawSize(size)) return m;
  const FT_Size_Metrics& metrics = faces_->draw->size->metrics;
  m.ascender = std::clamp(FromFixed(metrics.ascender), 0.0f, limit);
  m.descender = std::clamp(-FromFixed(metrics.descender), 0.0f, limit);
  m.height = std::clamp(FromFixed(metrics.height), 1.0f, limit);
  return m;
}

bool UiFontFace::Rasterise(uint32_t glyph, int32_t size, UiGlyphBitmap* out) {
  size = ClampSize(size);
  std::lock_guard<std::mutex> lock(mutex_);
  *out = UiGlyphBitmap();
  if (faces_ == nullptr || !SetDrawSize(size)) return false;
  FT_Face face = faces_->draw;
  if (glyph >= static_cast<uint32_t>(face->num_glyphs)) return false;
  // Light hinting fits the outlines vertically only, so the ink keeps to
  // the unhinted advances HarfBuzz lays the text out with.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_TARGET_LIGHT) != 0) return false;
  const int32_t limit = 4 * size;
  if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    // A damaged outline can reach millions of pixels: the bitmap the
    // rasteriser would allocate for it is refused from its box first. Ink
    // past the kept square is cut anyway, so a box within four times that
    // loses nothing a sound font draws.
    FT_BBox box;
    FT_Outline_Get_CBox(&face->glyph->outline, &box);
    const int64_t inkWidth = (static_cast<int64_t>(box.xMax) - box.xMin) / 64 + 2;
    const int64_t inkHeight = (static_cast<int64_t>(box.yMax) - box.yMin) / 64 + 2;
    if (inkWidth > 4 * limit || inkHeight > 4 * limit) return false;
  }
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_LIGHT) != 0) return false;
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  if (bitmap.width > 0 && bitmap.rows > 0 && bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) return false;
  out->width = static_cast<int32_t>(std::min<unsigned int>(bitmap.width, static_cast<unsigned int>(limit)));
  out->height = static_cast<int32_t>(std::min<unsigned int>(bitmap.rows, static_cast<unsigned int>(limit)));
  out->left = std::clamp(face->glyph->bitmap_left, -limit, limit);
  out->top = std::clamp(face->glyph->bitmap_top, -limit, limit);
  // A bitmap without width or rows has no ink (a damaged font can give one
  // side without the other, and no buffer).
  if (out->width == 0 || out->height == 0) {
    out->width = 0;
    out->height = 0;
    return true;
  }
  if (bitmap.buffer == nullptr) return false;
  out->pixels.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height), 0);
  const int32_t pitch = bitmap.pitch;
  for (int32_t y = 0; y < out->height; ++y) {
    // A negative pitch stores the rows bottom up.
    const int32_t row = pitch >= 0 ? y : static_cast<int32_t>(bitmap.rows) - 1 - y;
    const uint8_t* from = bitmap.buffer + static_cast<ptrdiff_t>(row) * std::abs(pitch);
    std::memcpy(out->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(out->width), from,
                static_cast<size_t>(out->width));
  }
  return true;
}

namespace {

std::mutex g_fontMutex;
std::shared_ptr<UiFontFace> g_font;
bool g_fontChosen = false;

std::shared_ptr<UiFontFace> OpenDefault() {
  std::string reason;
  std::shared_ptr<UiFontFace> font = UiFontFace::Open(UiDefaultFontFile, &reason);
  if (font == nullptr) g_defaultRefused.Log({UiDefaultFontFile, reason});
  return font;
}

}  // namespace

std::shared_ptr<UiFontFace> UseUiFontFile(std::string_view path) {
  std::shared_ptr<UiFontFace> font;
  if (path.empty() || path == UiDefaultFontFile) {
    font = OpenDefault();
  } else {
    std::string reason;
    font = UiFontFace::Open(path, &reason);
    if (font == nullptr) {
      g_fontRefused.Log({path, reason, UiDefaultFontFile});
      font = OpenDefault();
    }
  }
  std::lock_guard<std::mutex> lock(g_fontMutex);
  g_font = font;
  g_fontChosen = true;
  return font;
}

std::shared_ptr<UiFontFace> CurrentUiFont() {
  {
    std::lock_guard<std::mutex> lock(g_fontMutex);
    if (g_fontChosen) return g_font;
  }
  return UseUiFontFile({});
}

int64_t UiGlyphsRasterised() { return g_rasterised.load(std::memory_order_relaxed); }
void CountUiGlyphRasterised() { g_rasterised.fetch_add(1, std::memory_order_relaxed); }

}  // namespace engine
