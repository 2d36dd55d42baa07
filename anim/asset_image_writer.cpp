/*
 * Appends each record to one growing byte buffer as a 32-byte header and its payload, and puts the
 * image header in front only when the finished image is asked for.
 */
#include "anim/asset_image_writer.h"

#include "platform/animation/animation_runtime.h"

namespace engine {

namespace {

// Low byte first whatever the host order: 0x01020304 goes out as 04 03 02 01.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

AssetImageWriter& AssetImageWriter::Add(int32_t type, uint32_t id, const void* payload, uint32_t size,
                                        uint32_t alignment, const uint8_t* key) {
  PutU32(records_, static_cast<uint32_t>(type));
  PutU32(records_, id);
  for (int i = 0; i < 16; ++i) records_.push_back(key != nullptr ? key[i] : 0);
  // The size is stored unpadded: a 5-byte payload is written as size 5, then 3 zeros bring the 37
  // bytes to 40, so the next header starts on a multiple of 4.
  PutU32(records_, size);
  PutU32(records_, alignment);
  const auto* bytes = static_cast<const uint8_t*>(payload);
  if (bytes != nullptr) {
    records_.insert(records_.end(), bytes, bytes + size);
  } else {
    records_.insert(records_.end(), size, 0);
  }
  while (records_.size() % 4 != 0) records_.push_back(0);
  ++count_;
  return *this;
}

std::vector<uint8_t> AssetImageWriter::Finish() const {
  std::vector<uint8_t> image;
  image.reserve(AnimationRuntime::ImageHeaderBytes + records_.size());
  PutU32(image, AnimationRuntime::ImageMagic);
  PutU32(image, AnimationRuntime::ImageVersion);
  PutU32(image, count_);
  PutU32(image, 0);
  image.insert(image.end(), records_.begin(), records_.end());
  return image;
}

}  // namespace engine
