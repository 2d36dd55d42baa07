/*
 * Turns a captured four-byte image into a BMP, JPEG, PNG or format-2 file, hands it to a second
 * output, or does both. SaveOrDeliverCapture is the entry for a request; SaveCaptureImage picks
 * the writer from the format and the configured letter, and MakeCaptureFileName builds the name.
 * Each writer checks the image, encodes into a File held in memory and lets File::Close put the
 * result on disk, so an encoder that fails midway leaves no partial file. The directories and the
 * letter share one mutex, while the sequence number and the delivery function are atomics.
 */
#include "render/frame/capture_files.h"

#include <jpeglib.h>
#include <png.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

#include "engine/files.h"
#include "engine/log.h"

namespace engine {

namespace {

constinit LogSite kWriteFailed(5, "capture", "capture not written (format {}): {}");
constinit LogSite kDeliveryFailed(5, "capture", "capture not handed to the second output");

// Guards the two directory strings and the format letter. It is not recursive, so no function may
// call another that locks it while holding it.
std::mutex g_settingsMutex;
std::string g_directory = "captures";
// The scene module's directory setting as the last request read it; when
// set it takes the place of the default directory.
std::string g_settingDirectory;
char g_formatLetter = 'P';
std::atomic<uint32_t> g_sequence{0};
std::atomic<CaptureDelivery> g_delivery{nullptr};

// Every writer calls this first, since their row loops index the pixels unchecked. The last row
// must be present at full pitch too: 100 x 10 pixels with a pitch of 512 need a pitch of at least
// 400 and 5120 bytes.
bool HasFourBytePixels(const CapturedImage& image) {
  return image.pixels != nullptr && image.desc.width > 0 && image.desc.height > 0 &&
         image.rowPitch >= image.desc.width * 4 &&
         image.bytes >= static_cast<size_t>(image.rowPitch) * static_cast<size_t>(image.desc.height);
}

// The encoders write into memory; Close hands the whole image to the file
// layer, which replaces the file durably or leaves the old one as it was.
struct File {
  explicit File(const std::string& name) : path(name), f(open_memstream(&buffer, &size)) {}
  // Reached without Close on a writer's failure paths: the encoded bytes are dropped and the
  // target file is not touched.
  ~File() {
    if (f != nullptr) std::fclose(f);
    std::free(buffer);
  }
  // Closes and reports whether every write reached the file.
  bool Close() {
    // The error flag has to be read before fclose ends the stream. It covers all earlier writes,
    // which is why the writers don't check each fwrite.
    const bool ok = f != nullptr && std::ferror(f) == 0;
    // The memory stream's buffer and size are final only after a flush or close, so WriteWholeFile
    // must come after this.
    const bool closed = f != nullptr && std::fclose(f) == 0;
    // Keeps the destructor from closing the stream a second time.
    f = nullptr;
    return ok && closed && WriteWholeFile(path, buffer, size);
  }
  std::string path;
  char* buffer = nullptr;
  size_t size = 0;
  // Declared last because members initialise in this order: buffer and size must have their
  // starting values before open_memstream is given their addresses.
  FILE* f;
};

// Low byte first whatever the host's byte order: 0x4d42 becomes 42 4d.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xffffu);
  Put16(out, v >> 16);
}

// A path relative to the capture directory that stays inside it.
bool IsContainedPath(std::string_view path) {
  // The path must not be empty, as front() is read below; MakeCaptureFileName tests that before
  // calling.
  if (path.find('\0') != std::string_view::npos) return false;
  if (path.front() == '/' || path.front() == '\\' || (path.size() > 1 && path[1] == ':')) return false;
  size_t start = 0;
  // Checks each piece between separators, with both slash kinds counting. "a/../b" is refused at
  // its second piece, while "a..b" passes because only a whole ".." piece matches. A trailing
  // separator gives a last empty piece, which is harmless.
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

struct JpegErrors {
  // Must stay the first member: JpegErrorExit gets a pointer to the manager and casts it back to
  // the whole struct to find the jump buffer.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }

}  // namespace

int32_t WriteImageFileB(const std::string& name, const CapturedImage& image) {
  if (!HasFourBytePixels(image)) return 0;
  const uint32_t w = static_cast<uint32_t>(image.desc.width), h = static_cast<uint32_t>(image.desc.height);
  // Rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, stored as 16.
  const uint32_t rowBytes = (w * 3 + 3) & ~3u;
  const uint64_t dataBytes = static_cast<uint64_t>(rowBytes) * h;
  // Also keeps the file size below, 54 + dataBytes, within 32 bits.
  if (dataBytes > 0x7fffffffu) return 0;
  std::vector<uint8_t> header;
  Put16(&header, 0x4d42);  // "BM"
  Put32(&header, static_cast<uint32_t>(54 + dataBytes));
  Put32(&header, 0);
  // Pixels start after the 14-byte file header and the 40-byte info header.
  Put32(&header, 54);
  Put32(&header, 40);
  Put32(&header, w);
  Put32(&header, h);  // rows bottom to top
  Put16(&header, 1);
  Put16(&header, 24);
  // Compression, image size, the two resolutions and the two palette counts; zero is valid for
  // each in an uncompressed 24-bit image.
  for (int i = 0; i < 6; ++i) Put32(&header, 0);
  File file(name);
  if (file.f == nullptr) return 0;
  std::fwrite(header.data(), 1, header.size(), file.f);
  std::vector<uint8_t> row(rowBytes, 0);
  // Counts h-1 down to 0, so the bottom row is written first as the positive height demands. Red
  // and blue swap places because BMP stores blue first; the padding bytes keep their initial zero.
  for (uint32_t y = h; y-- > 0;) {
    const uint8_t* src = image.pixels + static_cast<size_t>(y) * static_cast<size_t>(image.rowPitch);
    for (uint32_t x = 0; x < w; ++x) {
      row[x * 3 + 0] = src[x * 4 + 2];
      row[x * 3 + 1] = src[x * 4 + 1];
      row[x * 3 + 2] = src[x * 4 + 0];
    }
    std::fwrite(row.data(), 1, row.size(), file.f);
  }
  return file.Close() ? 1 : 0;
}

int32_t WriteImageFileJ(const std::string& name, const CapturedImage& image, int32_t quality) {
  if (!HasFourBytePixels(image)) return 0;
  File file(name);
  if (file.f == nullptr) return 0;
  jpeg_compress_struct info{};
  JpegErrors errors{};
  info.err = jpeg_std_error(&errors.manager);
  // The library's own error exit would end the process (a short write to a
  // full disk reaches it): it jumps back here instead.
  errors.manager.error_exit = &JpegErrorExit;
  // Armed before the first library call that can fail. The zeroed info makes the destroy call
  // harmless even if creation itself failed.
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    return 0;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file.f);
  info.image_width = static_cast<JDIMENSION>(image.desc.width);
  info.image_height = static_cast<JDIMENSION>(image.desc.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(image.desc.width) * 3);
  while (info.next_scanline < info.image_height) {
    const uint8_t* src = image.pixels + static_cast<size_t>(info.next_scanline) * static_cast<size_t>(image.rowPitch);
    for (int32_t x = 0; x < image.desc.width; ++x) {
      row[x * 3 + 0] = src[x * 4 + 0];
      row[x * 3 + 1] = src[x * 4 + 1];
      row[x * 3 + 2] = src[x * 4 + 2];
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  // Flushes the remaining compressed data into the stream, so it has to precede file.Close.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return file.Close() ? 1 : 0;
}

int32_t WriteImageFileP(const std::string& name, const CapturedImage& image) {
  if (!HasFourBytePixels(image)) return 0;
  File file(name);
  if (file.f == nullptr) return 0;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr || info == nullptr) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return 0;
  }
  // With no error handler given, libpng reports errors by jumping here, so this must come before
  // the writing calls.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_init_io(png, file.f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.desc.width), static_cast<png_uint_32>(image.desc.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int32_t y = 0; y < image.desc.height; ++y)
    png_write_row(png, image.pixels + static_cast<size_t>(y) * static_cast<size_t>(image.rowPitch));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return file.Close() ? 1 : 0;
}

int32_t WriteImageFileFormat2(const std::string& name, const CapturedImage& image) {
  if (!HasFourBytePixels(image)) return 0;
  std::vector<uint8_t> header;
  Put32(&header, kCaptureContainerMagic);
  Put32(&header, static_cast<uint32_t>(image.desc.width));
  Put32(&header, static_cast<uint32_t>(image.desc.height));
  // The stored pitch is that of packed rows, not the source's: a width of 100 stores 400 even when
  // rowPitch is 512, and the loop below leaves the source's padding out.
  Put32(&header, static_cast<uint32_t>(image.desc.width) * 4);
  File file(name);
  if (file.f == nullptr) return 0;
  std::fwrite(header.data(), 1, header.size(), file.f);
  for (int32_t y = 0; y < image.desc.height; ++y)
    std::fwrite(image.pixels + static_cast<size_t>(y) * static_cast<size_t>(image.rowPitch), 1,
                static_cast<size_t>(image.desc.width) * 4, file.f);
  return file.Close() ? 1 : 0;
}

void SetCaptureDirectory(std::string_view directory) {
  std::lock_guard<std::mutex> guard(g_settingsMutex);
  g_directory = std::string(directory);
}

void SetCaptureDirectorySetting(std::string_view directory) {
  std::lock_guard<std::mutex> guard(g_settingsMutex);
  g_settingDirectory = std::string(directory);
}

void SetCaptureFormatName(std::string_view name) {
  std::lock_guard<std::mutex> guard(g_settingsMutex);
  // Only the first character counts, and case matters: "PNG" selects 'P', but "png" matches no
  // writer. An empty name makes every save other than format 2 fail.
  g_formatLetter = name.empty() ? '\0' : name.front();
}

uint32_t CaptureSequence() { return g_sequence.load(); }
void SetCaptureSequence(uint32_t value) { g_sequence.store(value); }

bool MakeCaptureFileName(std::string* out, std::string_view path, std::string_view extension, uint32_t sequence) {
  std::string directory;
  {
    std::lock_guard<std::mutex> guard(g_settingsMutex);
    directory = g_settingDirectory.empty() ? g_directory : g_settingDirectory;
  }
  // Refused before the directory is created, so a bad path leaves nothing on disk.
  if (!path.empty() && !IsContainedPath(path)) return false;
  // The directory itself is made on demand; folders inside it are not.
  std::error_code error;
  if (!directory.empty() && !std::filesystem::exists(directory, error))
    std::filesystem::create_directories(directory, error);
  std::string base;
  if (!path.empty()) {
    base = directory.empty() ? std::string(path) : directory + "/" + std::string(path);
  } else {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    // For example capture_0307_140509_12 for 7 March, 14:05:09, sequence 12.
    std::snprintf(text, sizeof(text), "capture_%02d%02d_%02d%02d%02d_%u", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, sequence);
    base = directory.empty() ? std::string(text) : directory + "/" + text;
  }
  *out = base + "." + std::string(extension);
  return true;
}

bool SaveCaptureImage(std::string_view path, const CapturedImage& image, int32_t format) {
  char letter = 'P';
  {
    // The lock ends with this block because MakeCaptureFileName takes the same mutex; holding it
    // across that call would deadlock.
    std::lock_guard<std::mutex> guard(g_settingsMutex);
    letter = g_formatLetter;
  }
  const uint32_t sequence = g_sequence.load();
  std::string name;
  int32_t written = 0;
  if (format == 2) {
    if (!MakeCaptureFileName(&name, path, "cap", sequence)) return false;
    written = WriteImageFileFormat2(name, image);
  } else if (letter == 'B') {
    if (!MakeCaptureFileName(&name, path, "bmp", sequence)) return false;
    written = WriteImageFileB(name, image);
  } else if (letter == 'J') {
    if (!MakeCaptureFileName(&name, path, "jpg", sequence)) return false;
    written = WriteImageFileJ(name, image, 80);
  } else if (letter == 'P') {
    if (!MakeCaptureFileName(&name, path, "png", sequence)) return false;
    written = WriteImageFileP(name, image);
  } else {
    return false;
  }
  if (written == 0) return false;
  // Advances after a successful save only, including one with an explicit path, so a failed save
  // leaves the number for the next attempt.
  g_sequence.fetch_add(1);
  return true;
}

void SetCaptureDelivery(CaptureDelivery delivery) { g_delivery.store(delivery); }

// In mode 2 the halves are independent: a failed save is logged and delivery is still tried. A
// null image counts as a failure of each requested half.
void SaveOrDeliverCapture(int32_t mode, std::string_view path, const CapturedImage* image, int32_t format) {
  if (mode == 0 || mode == 2) {
    if (image == nullptr || !SaveCaptureImage(path, *image, format)) {
      char formatText[16];
      std::snprintf(formatText, sizeof(formatText), "%d", format);
      kWriteFailed.Log({formatText, path});
    }
  }
  if (mode == 1 || mode == 2) {
    // Loaded once, so the pointer tested for null is the one called even if SetCaptureDelivery
    // runs meanwhile.
    const CaptureDelivery delivery = g_delivery.load();
    if (image == nullptr || delivery == nullptr || !delivery(*image)) kDeliveryFailed.Log();
  }
}

}  // namespace engine
