/*
 * Keeps device images by identity and sends pixels only when the version differs. The mesh texture
 * overload of Get goes through Has and Find first and falls back to the general Get to send. Get
 * and Find stamp an entry with the current frame, and EndFrame advances that frame and sweeps out
 * stale entries. Lookups also test for expired owners, since an entry can outlive its texture
 * until the next sweep.
 */
#include "render/scenedraw/texture_table.h"

#include <functional>

namespace engine {

namespace gpu = platform::gpu;

// An unlisted value falls back to Rgba8 rather than failing.
gpu::Format MeshTextureFormat(uint32_t format) {
  switch (format) {
    case 1: return gpu::Format::Bc1;
    case 3: return gpu::Format::Bc3;
    case 7: return gpu::Format::Bc7;
    default: return gpu::Format::Rgba8;
  }
}

// The multiplication spreads small consecutive ids over the whole word before they are mixed with
// the address; id 0 leaves the address hash unchanged.
size_t TextureTable::IdentityHash::operator()(const Identity& identity) const {
  return std::hash<const void*>()(identity.key) ^ (identity.id * 0x9e3779b97f4a7c15ull);
}

// The device must outlive the table, which destroys its images through it.
TextureTable::~TextureTable() {
  for (auto& [identity, entry] : entries_) device_->DestroyImage(entry.image);
}

// Does not stamp the entry, so asking Has alone does not keep an image from ageing out.
bool TextureTable::Has(const Identity& identity, uint64_t version) const {
  const auto found = entries_.find(identity);
  return version != 0 && found != entries_.end() && !Gone(found->second) && found->second.version == version;
}

gpu::Image* TextureTable::Get(const Identity& identity, uint64_t version, const Pixels& pixels,
                              std::weak_ptr<const void> owner) {
  if (identity.key == nullptr) return nullptr;
  auto found = entries_.find(identity);
  if (found == entries_.end()) {
    // Only a new identity meets the limit; entries already held can still take new versions.
    if (entries_.size() >= MaxImages) return nullptr;
    found = entries_.emplace(identity, Entry{}).first;
  }
  Entry& entry = found->second;
  // Must come before the version test: every mesh texture uses version 1, so a new texture at a
  // reused address would otherwise match and get the old image.
  if (Gone(entry)) {
    // Another texture at the address of one that has gone: nothing of the
    // old one is its.
    device_->DestroyImage(entry.image);
    entry = Entry{};
  }
  entry.lastFrame = frame_;
  // Without a live owner the entry keeps whatever owner it had; one that never had any goes only
  // by age or Release.
  if (!owner.expired()) {
    entry.owner = std::move(owner);
    entry.owned = true;
  }
  // Returns null when this version was refused before. Version 0 never matches, so its pixels are
  // sent on each call.
  if (version != 0 && entry.version == version) return entry.image;
  const int32_t levels = static_cast<int32_t>(pixels.levels.size());
  if (entry.image != nullptr &&
      (device_->ImageWidth(entry.image) != pixels.width || device_->ImageHeight(entry.image) != pixels.height ||
       device_->ImageFormat(entry.image) != pixels.format)) {
    device_->DestroyImage(entry.image);
    entry.image = nullptr;
  }
  if (entry.image == nullptr && levels > 0 && pixels.width > 0 && pixels.height > 0) {
    entry.image = device_->CreateImage(pixels.format, pixels.width, pixels.height, levels, gpu::Sampled);
  }
  bool sent = entry.image != nullptr;
  size_t bytes = 0;
  // Stops at the first level refused; the image is then dropped whole, and its bytes are not
  // counted.
  for (int32_t level = 0; sent && level < levels; ++level) {
    const Level& l = pixels.levels[static_cast<size_t>(level)];
    sent = device_->UploadImage(entry.image, level, l.bytes, l.size);
    bytes += l.size;
  }
  entry.version = version;
  // Refused pixels are not sent again every frame: the version is had,
  // with no image.
  entry.refused = !sent;
  if (!sent) {
    device_->DestroyImage(entry.image);
    entry.image = nullptr;
    return nullptr;
  }
  bytesSent_ += static_cast<int64_t>(bytes);
  return entry.image;
}

gpu::Image* TextureTable::Find(const Identity& identity) {
  const auto found = entries_.find(identity);
  if (found == entries_.end() || Gone(found->second)) return nullptr;
  found->second.lastFrame = frame_;
  return found->second.image;
}

gpu::Image* TextureTable::Get(const std::shared_ptr<const MeshTexture>& texture) {
  if (texture == nullptr) return nullptr;
  const Identity identity{texture.get(), 0};
  // Its levels are its own for its life: the first version is the only one.
  if (Has(identity, 1)) return Find(identity);
  Pixels pixels;
  pixels.format = MeshTextureFormat(texture->format);
  pixels.width = texture->width;
  pixels.height = texture->height;
  // The levels are borrowed, not copied; the caller's shared pointer keeps them alive through the
  // upload.
  for (const std::vector<uint8_t>& level : texture->levels) pixels.levels.push_back(Level{level.data(), level.size()});
  return Get(identity, 1, pixels, std::weak_ptr<const void>(texture));
}

// Image pointers handed out earlier for this identity are invalid from here on.
void TextureTable::Release(const Identity& identity) {
  const auto found = entries_.find(identity);
  if (found == entries_.end()) return;
  device_->DestroyImage(found->second.image);
  entries_.erase(found);
}

void TextureTable::EndFrame() {
  ++frame_;
  for (auto it = entries_.begin(); it != entries_.end();) {
    const Entry& entry = it->second;
    // The frame has already advanced, so an entry asked for in the frame just ended differs by 1
    // and goes at a difference of 121.
    if (Gone(entry) || frame_ - entry.lastFrame > UnusedFrames) {
      device_->DestroyImage(entry.image);
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace engine
