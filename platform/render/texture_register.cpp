/*
 * Owns a list of named texture records and finds them by name, by address or by a caller's test. A
 * record enters the list in CreateTexture and leaves it through DestroyTexture, the last
 * ReleaseTexture or the register's destructor, which free it. Callers therefore hold borrowed
 * pointers. A process-wide pointer selects the register in use, with a lazily made one behind it
 * when none is installed.
 */
#include "platform/render/texture_register.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/memory.h"

namespace engine::platform {

namespace {

// Handed to Grow and RemoveAt alike, as the array is told its element on each call; both must get
// the same word.
constexpr uint32_t PointerWord = ElementWordOf<void*>();

Texture* NewTexture(uint32_t serial, const char* name, uint32_t usage) {
  void* memory = EngineAlloc(sizeof(Texture), alignof(Texture));
  return memory != nullptr ? ::new (memory) Texture(serial, name, usage) : nullptr;
}

// Pairs with NewTexture: the memory came from EngineAlloc, so the destructor is run by hand and a
// plain delete must not be used.
void DeleteTexture(Texture* texture) {
  if (texture == nullptr) return;
  texture->~Texture();
  EngineFree(texture);
}

std::atomic<TextureRegister*> g_installed{nullptr};

}  // namespace

// The defaults stay outside textures_, so searches don't find them and DestroyTexture and
// ReleaseTexture leave them alone. Either may be null if memory ran out.
TextureRegister::TextureRegister() {
  defaults_[0] = NewTexture(0x7fff0001u, "default texture", 0u);
  defaults_[1] = NewTexture(0x7fff0002u, "default texture 2", 0u);
  for (Texture* texture : defaults_) {
    if (texture != nullptr) texture->SetStorage(1, 1, 1, 1);
  }
}

// Frees the textures whatever their reference counts. g_installed is not touched, so an installed
// register has to be replaced through SetTextureRegister before it is destroyed.
TextureRegister::~TextureRegister() {
  for (int32_t i = 0; i < textures_.count; ++i) DeleteTexture(ArrayAt<Texture*>(textures_, i));
  textures_.Free();
  DeleteTexture(defaults_[0]);
  DeleteTexture(defaults_[1]);
}

Texture* TextureRegister::CreateTexture(const char* name, uint32_t usage, int32_t levels, const void* data) {
  (void)data;
  Texture* texture = NewTexture(nextSerial_, name, usage);
  if (texture == nullptr) return nullptr;
  // The serial advances only after the list has taken the texture, so a failed call uses up no
  // number.
  if (textures_.Grow(PointerWord, &texture) == nullptr) {
    DeleteTexture(texture);
    return nullptr;
  }
  ++nextSerial_;
  ++made_;
  // Format 0 and no storage: Map and Pixels give null until SetStorage succeeds.
  texture->SetSize(0, 0, levels > 0 ? levels : 1, 0);
  return texture;
}

int32_t TextureRegister::IndexOf(const Texture* texture) const {
  if (texture == nullptr) return -1;
  for (int32_t i = 0; i < textures_.count; ++i) {
    if (ArrayAt<Texture*>(textures_, i) == texture) return i;
  }
  return -1;
}

bool TextureRegister::DestroyTexture(Texture* texture) {
  const int32_t at = IndexOf(texture);
  if (at < 0) return false;
  // Cleared before the delete, or SelectedTexture would return freed memory. The reference count
  // is not consulted here.
  if (selected_ == texture) selected_ = nullptr;
  textures_.RemoveAt(at, 1, PointerWord);
  DeleteTexture(texture);
  return true;
}

Texture* TextureRegister::TextureAt(int32_t index) const {
  return index >= 0 && index < textures_.count ? ArrayAt<Texture*>(textures_, index) : nullptr;
}

// When several textures share a name, the one earliest in the list is returned.
Texture* TextureRegister::FindTexture(const char* name) const {
  if (name == nullptr) return nullptr;
  for (int32_t i = 0; i < textures_.count; ++i) {
    Texture* texture = ArrayAt<Texture*>(textures_, i);
    if (std::strcmp(texture->Name(), name) == 0) return texture;
  }
  return nullptr;
}

Texture* TextureRegister::FindMatchingTexture(const TextureMatch& match) const {
  for (int32_t i = 0; i < textures_.count; ++i) {
    Texture* texture = ArrayAt<Texture*>(textures_, i);
    if (match.Matches(*texture)) return texture;
  }
  return nullptr;
}

bool TextureRegister::SetTextureRequested(const char* name, bool requested) {
  Texture* texture = FindTexture(name);
  if (texture == nullptr) return false;
  texture->requested = requested;
  // Counts the call even when the flag already had this value.
  ++requestChanges;
  return true;
}

void TextureRegister::ReleaseTexture(Texture* texture) {
  // Only its own: a texture of a register gone since (a run's, released
  // by a late owner) is not read, since that register freed it.
  const int32_t at = IndexOf(texture);
  if (at < 0) return;
  // A new texture starts with one reference, so without further ones the first release destroys
  // it.
  if (--texture->references <= 0) {
    if (selected_ == texture) selected_ = nullptr;
    textures_.RemoveAt(at, 1, PointerWord);
    DeleteTexture(texture);
  }
}

void TextureRegister::Update(float deltaTime) {
  lastDeltaTime = deltaTime;
  ++updates;
}

TextureRegister* GetTextureRegister() {
  // The acquire load pairs with the exchange in SetTextureRegister, so a register installed by
  // another thread is seen fully built.
  if (TextureRegister* installed = g_installed.load(std::memory_order_acquire)) return installed;
  // The process's own: made on first use and kept to the end, so a texture
  // released during shutdown still finds its register.
  static TextureRegister* const own = new TextureRegister();
  return own;
}

// Ownership does not move: the caller keeps both the register it installs and the one it gets
// back. Installing A over none returns null; passing null afterwards returns A.
TextureRegister* SetTextureRegister(TextureRegister* textures) {
  return g_installed.exchange(textures, std::memory_order_acq_rel);
}

}  // namespace engine::platform
