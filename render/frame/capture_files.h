#pragma once
// Saving captured frames: the file writers (BMP by our own writer, JPEG,
// PNG, and format 2, an uncompressed container of ours), automatic file
// names with a running number, and the completion of a script's capture
// request (save, hand to the second output, or both).
//
// A script's path names a file inside the capture directory: absolute
// paths, ".." steps and NUL characters are refused and count as a failed
// write. Writers take four-byte pixels (red, green, blue, alpha) and answer
// non-zero on success.
#include <cstdint>
#include <string>
#include <string_view>

#include "render/frame/output_capture.h"

namespace engine {

int32_t WriteImageFileB(const std::string& name, const CapturedImage& image);
int32_t WriteImageFileJ(const std::string& name, const CapturedImage& image, int32_t quality);
int32_t WriteImageFileP(const std::string& name, const CapturedImage& image);
int32_t WriteImageFileFormat2(const std::string& name, const CapturedImage& image);

// The format-2 container: magic, width, height, row pitch (32-bit little
// endian each), then the rows.
inline constexpr uint32_t kCaptureContainerMagic = 0x32504143u;  // "CAP2"

// The directory automatic names go to, and the writer letter used for
// formats other than 2 (B, J or P).
void SetCaptureDirectory(std::string_view directory);
void SetCaptureFormatName(std::string_view name);
// The directory setting's text as a capture request finds it: when not
// empty it is the directory, else the one above is.
void SetCaptureDirectorySetting(std::string_view directory);
// The number the next automatic name carries; counts successful writes.
uint32_t CaptureSequence();
void SetCaptureSequence(uint32_t value);

// A file name: path inside the capture directory, or an automatic name of
// the directory, the local month, day, hour, minute, second and sequence;
// then the extension. False for a path that would leave the directory.
bool MakeCaptureFileName(std::string* out, std::string_view path, std::string_view extension, uint32_t sequence);
bool SaveCaptureImage(std::string_view path, const CapturedImage& image, int32_t format);

// The second output of captures (null: none, which fails).
using CaptureDelivery = bool (*)(const CapturedImage& image);
void SetCaptureDelivery(CaptureDelivery delivery);
// Mode 0 saves, 1 delivers, 2 both; failures are logged at level 5.
void SaveOrDeliverCapture(int32_t mode, std::string_view path, const CapturedImage* image, int32_t format);

}  // namespace engine
