/*
 * Checks the buffer against the image's dimensions, then feeds the rows to libpng, whose write
 * callback appends to the caller's vector. A libpng error jumps back to the setjmp branch, which
 * frees both structs and drops the partial output.
 */
#include "engine/image_encode.h"

#include <png.h>

#include <csetjmp>

namespace engine {

namespace {

void WriteBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Given a null flush callback, libpng would fall back to its own, which treats the io pointer as a
// FILE.
void FlushNothing(png_structp) {}

}  // namespace

bool EncodePngRgba(const uint8_t* pixels, size_t size, int32_t width, int32_t height, int32_t rowPitch,
                   std::vector<uint8_t>* out) {
  if (out == nullptr) return false;
  out->clear();
  if (pixels == nullptr || width <= 0 || height <= 0 || rowPitch < width * 4 || width > (1 << 16) ||
      height > (1 << 16)) {
    return false;
  }
  // The last row ends at (height - 1) * pitch + 4 * width.
  const size_t needed = static_cast<size_t>(height - 1) * static_cast<size_t>(rowPitch) + static_cast<size_t>(width) * 4;
  // A 2 by 3 image at pitch 12 needs 2 * 12 + 8 = 32 bytes, so the last row may lack its padding.
  if (needed > size) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  // Neither pointer is reassigned between here and a jump, so both still hold their values in this
  // branch.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    out->clear();
    return false;
  }
  png_set_write_fn(png, out, &WriteBytes, &FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(pixels + static_cast<size_t>(y) * static_cast<size_t>(rowPitch)));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace engine
