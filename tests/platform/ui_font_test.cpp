// The UI's text: glyphs shaped and rasterised from a real font into the
// glyph texture, and files that are not usable fonts.
#include <gtest/gtest.h>
#include <hb.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/files.h"
#include "engine/log_capture.h"
#include "platform/uimovie/ui_font.h"
#include "platform/uimovie/ui_movie_renderer.h"

namespace engine {
namespace {

// A glyph texture that keeps the rectangles written into it.
class CpuTexture : public UiTextureBase {
 public:
  explicit CpuTexture(const int32_t size[2])
      : UiTextureBase(nullptr, size, UiPixelAlpha, UiTextureUsageUpdatable, nullptr),
        width(size[0]),
        pixels(static_cast<size_t>(size[0]) * static_cast<size_t>(size[1])) {}
  bool UpdateRects(const UiTextureUpdate* updates, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) {
      const UiTextureUpdate& u = updates[i];
      for (int32_t y = u.top; y < u.bottom; ++y) {
        std::memcpy(&pixels[static_cast<size_t>(y * width + u.left)], u.pixels + (y - u.top) * u.rowPitch,
                    static_cast<size_t>(u.right - u.left));
      }
    }
    return true;
  }
  int32_t width;
  std::vector<uint8_t> pixels;
};
class CpuTextures : public UiTextureManagerBase {
 public:
  UiTextureBase* CreateTexture(uint8_t, const int32_t size[2], uint8_t, UiImage*) override {
    return new CpuTexture(size);
  }
  UiTextureBase* CreateTextureByName(const char*) override { return nullptr; }
};

// HarfBuzz's own shaping of the file (its OpenType functions, no FreeType
// face at all), in pixels.
std::vector<std::pair<uint32_t, float>> ReferenceAdvances(const std::string& text, int32_t size) {
  hb_blob_t* blob = hb_blob_create_from_file(UiDefaultFontFile);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_font_t* font = hb_font_create(face);
  hb_font_set_scale(font, size * 64, size * 64);
  hb_buffer_t* buffer = hb_buffer_create();
  hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(font, buffer, nullptr, 0);
  unsigned int count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
  std::vector<std::pair<uint32_t, float>> out;
  for (unsigned int i = 0; i < count; ++i) out.emplace_back(infos[i].codepoint, positions[i].x_advance / 64.0f);
  hb_buffer_destroy(buffer);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return out;
}

class UiFontTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(UseUiFontFile({}), nullptr); }
  void TearDown() override {
    UseUiFontFile({});
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  std::string Folder() {
    if (folder_.empty()) {
      std::string pattern = (std::filesystem::temp_directory_path() / "uifont-XXXXXX").string();
      if (mkdtemp(pattern.data()) != nullptr) folder_ = pattern;
    }
    return folder_;
  }
  CpuTextures textures_;
  std::string folder_;
};

TEST_F(UiFontTest, ALabelsInkLiesInsideItsShapedBoxesOnTwoLines) {
  UiGlyphCache cache;
  UiTextLayout layout;
  const int32_t rects = cache.Update(&textures_, "Hello world\nSecond line", 24, &layout);
  auto* texture = static_cast<CpuTexture*>(cache.Texture());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(rects, 11);  // the distinct letters: H e l o w r d S c n i
  ASSERT_EQ(layout.lines, 2);
  ASSERT_EQ(layout.glyphs.size(), 22u);
  const float lineHeight = layout.height / 2;
  EXPECT_GT(lineHeight, 24.0f);
  EXPECT_LT(lineHeight, 36.0f);
  // The second line starts at the break, at the left edge, one line down.
  const UiPlacedGlyph& second = layout.glyphs[11];
  EXPECT_EQ(second.boxLeft, 0.0f);
  EXPECT_EQ(second.boxTop, lineHeight);
  int32_t inked = 0;
  for (const UiPlacedGlyph& g : layout.glyphs) {
    if (g.cell < 0) continue;
    ++inked;
    const UiGlyphCache::Cell& cell = cache.CellAt(g.cell);
    int32_t written = 0;
    for (int32_t y = 0; y < cell.height; ++y) {
      for (int32_t x = 0; x < cell.width; ++x) {
        if (texture->pixels[static_cast<size_t>((cell.y + y) * texture->width + cell.x + x)] == 0) continue;
        ++written;
        const float px = g.inkLeft + static_cast<float>(x), py = g.inkTop + static_cast<float>(y);
        EXPECT_GE(px, g.boxLeft - 1) << "glyph " << g.glyph;
        EXPECT_LE(px + 1, g.boxRight + 1) << "glyph " << g.glyph;
        EXPECT_GE(py, g.boxTop);
        EXPECT_LE(py + 1, g.boxBottom);
      }
    }
    EXPECT_GT(written, 0) << "glyph " << g.glyph;
  }
  EXPECT_EQ(inked, 20);  // all but the two spaces
}

// A text of two lines of different widths in a 300 x 120 box: each line
// stands at the box's left, centre or right, and the block at its top,
// middle or bottom, as the names ask; an unknown name keeps the corner.
TEST_F(UiFontTest, TextStandsInItsBoxAsItsAlignmentNamesAsk) {
  UiGlyphCache cache;
  UiTextLayout laid;
  cache.Update(&textures_, "Play\nQuit the game", 24, &laid);
  ASSERT_EQ(laid.lines, 2);
  const float boxWidth = 300, boxHeight = 120;
  struct Line {
    float left, right, top, bottom;
  };
  const auto lines = [](const UiTextLayout& layout) {
    std::vector<Line> out;
    for (const UiPlacedGlyph& g : layout.glyphs) {
      if (out.empty() || g.boxTop != out.back().top) out.push_back({g.boxLeft, g.boxRight, g.boxTop, g.boxBottom});
      out.back().right = std::max(out.back().right, g.boxRight);
    }
    return out;
  };
  struct Case {
    const char* align;
    const char* vertical;
    float across;  // the share of the free width left of each line
    float down;    // the share of the free height above the block
  } cases[] = {
      {"left", "top", 0, 0},        {"center", "middle", 0.5f, 0.5f}, {"centre", "center", 0.5f, 0.5f},
      {"right", "bottom", 1, 1},    {"", "", 0, 0},                   {"justify", "baseline", 0, 0},
  };
  for (const Case& c : cases) {
    UiTextLayout layout = laid;
    AlignTextLayout(&layout, boxWidth, boxHeight, UiHorizontalAlignNamed(c.align), UiVerticalAlignNamed(c.vertical));
    const std::vector<Line> got = lines(layout);
    ASSERT_EQ(got.size(), 2u) << c.align;
    for (const Line& line : got) {
      const float width = line.right - line.left;
      EXPECT_NEAR(line.left, (boxWidth - width) * c.across, 1.0f) << c.align;
    }
    EXPECT_NEAR(got.front().top, (boxHeight - laid.height) * c.down, 1.0f) << c.vertical;
    EXPECT_NEAR(got.back().bottom - got.front().top, laid.height, 1e-3f) << "the lines keep their spacing";
    // The ink moves with its box.
    for (size_t i = 0; i < layout.glyphs.size(); ++i) {
      EXPECT_FLOAT_EQ(layout.glyphs[i].inkLeft - layout.glyphs[i].boxLeft, laid.glyphs[i].inkLeft - laid.glyphs[i].boxLeft);
      EXPECT_FLOAT_EQ(layout.glyphs[i].inkTop - layout.glyphs[i].boxTop, laid.glyphs[i].inkTop - laid.glyphs[i].boxTop);
    }
  }
}

TEST_F(UiFontTest, AdvancesMatchHarfBuzzsOwnAtEverySize) {
  UiGlyphCache cache;
  const std::string text = "Wavy Type, fjord AV.";
  // The drawing face is resized between the shapings; the advances must
  // not follow it.
  for (const int32_t size : {12, 40, 16, 96, 24}) {
    UiTextLayout layout;
    cache.Update(&textures_, text, size, &layout);
    cache.Update(&textures_, "Q", size == 12 ? 40 : 12);
    const auto reference = ReferenceAdvances(text, size);
    ASSERT_EQ(layout.glyphs.size(), reference.size()) << size;
    for (size_t i = 0; i < reference.size(); ++i) {
      const UiPlacedGlyph& g = layout.glyphs[i];
      EXPECT_EQ(g.glyph, reference[i].first);
      EXPECT_NEAR(g.boxRight - g.boxLeft, reference[i].second, 1.0f) << "size " << size << " glyph " << i;
    }
  }
}

TEST_F(UiFontTest, AFullGlyphTextureRefusesWhatHasNoRoom) {
  UiGlyphCache cache;
  std::string text;
  for (char c = 'A'; c <= 'Z'; ++c) text += c;
  for (char c = 'a'; c <= 'z'; ++c) text += c;
  UiTextLayout layout;
  const int32_t rects = cache.Update(&textures_, text, UiMaxFontSize, &layout);
  ASSERT_EQ(layout.glyphs.size(), text.size());
  EXPECT_GT(rects, 0);
  EXPECT_LT(rects, static_cast<int32_t>(text.size()));  // 96-pixel letters: not all fit 256 x 256
  const int32_t refused =
      static_cast<int32_t>(std::count_if(layout.glyphs.begin(), layout.glyphs.end(), [](const UiPlacedGlyph& g) {
        return g.cell < 0;
      }));
  EXPECT_EQ(refused, static_cast<int32_t>(text.size()) - rects);
  for (const UiPlacedGlyph& g : layout.glyphs) {
    if (g.cell < 0) continue;
    const UiGlyphCache::Cell& cell = cache.CellAt(g.cell);
    EXPECT_LE(cell.x + cell.width, UiGlyphCache::Size);
    EXPECT_LE(cell.y + cell.height, UiGlyphCache::Size);
  }
  // Refused glyphs are not tried again, and a long text draws at most the
  // cap of glyphs.
  EXPECT_EQ(cache.Update(&textures_, text, UiMaxFontSize), 0);
  cache.Update(&textures_, std::string(400, 'x'), 12, &layout);
  EXPECT_EQ(layout.glyphs.size(), static_cast<size_t>(UiGlyphCache::MaxTextGlyphs));
}

TEST_F(UiFontTest, AnUnusableFontFileFallsBackToTheDefaultWithOneError) {
  std::vector<uint8_t> font;
  ASSERT_TRUE(ReadWholeFile(UiDefaultFontFile, &font));
  const std::string folder = Folder();
  ASSERT_FALSE(folder.empty());
  struct Case {
    const char* name;
    size_t bytes;  // of the real font; 0 writes text instead, 2 a folder; SIZE_MAX writes nothing
    const char* reason;
  };
  const Case cases[] = {
      {"missing.ttf", SIZE_MAX, "no such file"},
      {"folder.ttf", 2, "is a folder, not a file"},
      {"empty.ttf", 0, "empty file"},
      {"header.ttf", 400, "cut short"},
      {"half.ttf", font.size() / 2, "cut short"},
      {"text.ttf", 1, "not a font file"},
  };
  for (const Case& c : cases) {
    const std::string path = folder + "/" + c.name;
    if (c.bytes == 2) {
      ASSERT_TRUE(std::filesystem::create_directory(path));
    } else if (c.bytes == 1) {
      const char text[] = "this is not a font\n";
      ASSERT_TRUE(WriteWholeFile(path, text, sizeof(text) - 1));
    } else if (c.bytes != SIZE_MAX) {
      ASSERT_TRUE(WriteWholeFile(path, font.data(), c.bytes));
    }
    LogCapture log;
    const auto used = UseUiFontFile(path);
    ASSERT_NE(used, nullptr) << c.name;
    EXPECT_EQ(used->Path(), UiDefaultFontFile) << c.name;
    std::vector<LogEntry> errors;
    for (const LogEntry& e : log.Entries()) {
      if (e.level >= 5) errors.push_back(e);
    }
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_NE(errors[0].text.find(path), std::string::npos) << errors[0].text;
    EXPECT_NE(errors[0].text.find(c.reason), std::string::npos) << errors[0].text;
    // The UI still draws text.
    UiGlyphCache cache;
    EXPECT_GT(cache.Update(&textures_, "Go on", 16), 0) << c.name;
  }
  // A usable file is the font the UI uses, without a word.
  LogCapture log;
  const auto serif = UseUiFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  ASSERT_NE(serif, nullptr);
  EXPECT_EQ(serif->FileName(), "DejaVuSansMono.ttf");
  EXPECT_EQ(log.Count(), 0u);
}

// Font files damaged in the ways fuzzing found (kept among the font
// target's seeds as found-*: byte 0 a pixel size, the rest the file): a
// table directory that runs past the file's end, which FreeType took and
// then crashed on while shaping, and glyphs that render with rows but no
// width. Each is refused, or opens and shapes and renders its glyphs into
// bitmaps that their pixels fill.
TEST_F(UiFontTest, FontFilesDamagedAsFuzzingFoundAreRefusedOrDrawnWithinBounds) {
  const std::filesystem::path seeds = std::filesystem::path(GAME_SOURCE_DIR) / "fuzz/corpus/ui_font_fuzz";
  const std::string folder = Folder();
  ASSERT_FALSE(folder.empty());
  int32_t found = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("found-", 0) != 0) continue;
    ++found;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadWholeFile(entry.path().string(), &bytes)) << name;
    ASSERT_GT(bytes.size(), 1u) << name;
    const std::string path = folder + "/" + name + ".ttf";
    ASSERT_TRUE(WriteWholeFile(path, bytes.data() + 1, bytes.size() - 1));
    std::string error;
    const auto face = UiFontFace::Open(path, &error);
    if (face == nullptr) {
      EXPECT_FALSE(error.empty()) << name;
      continue;
    }
    std::vector<UiShapedGlyph> glyphs;
    if (!face->Shape("Ab fi 12", bytes[0], &glyphs)) continue;
    for (const UiShapedGlyph& g : glyphs) {
      UiGlyphBitmap bitmap;
      if (!face->Rasterise(g.glyph, bytes[0], &bitmap)) continue;
      EXPECT_EQ(bitmap.pixels.size(), static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height)) << name;
    }
  }
  EXPECT_GE(found, 2);
}

}  // namespace
}  // namespace engine
