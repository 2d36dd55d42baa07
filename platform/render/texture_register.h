#pragma once
// The engine's register of named textures: a name gives a texture record
// (texture.h: a size and format, CPU pixels when its maker gave it some,
// and their version). It is no device and makes nothing on one: the UI
// resolves a fill's name against it, the HUD's view textures and the
// render-texture slots keep their names and sizes in it, and a device that
// shows a record's pixels (the drawing device's texture table, the
// recording back end) reads them by version.
//
// One register is installed at a time (GetTextureRegister): the program's
// texture manager module installs the run's for the run; without one
// installed the process's own serves, so a caller never finds none. A
// test installs one of its own to start from an empty register. Used from
// one thread at a time, as the render lock orders its users.
#include <cstdint>

#include "engine/array.h"
#include "platform/render/texture.h"

namespace engine::platform {

// What a search of the register asks of a texture.
class TextureMatch {
 public:
  virtual ~TextureMatch() = default;
  virtual bool Matches(const Texture& texture) const = 0;
};

class TextureRegister {
 public:
  TextureRegister();
  ~TextureRegister();
  TextureRegister(const TextureRegister&) = delete;
  TextureRegister& operator=(const TextureRegister&) = delete;

  // A texture named `name` (copied, cut to 47 characters) without storage.
  // `data` is not read: a record gets its memory and first pixels from
  // Texture::SetStorage. Null when memory runs out.
  Texture* CreateTexture(const char* name, uint32_t usage, int32_t levels, const void* data);
  // Destroys a texture of this register; false for null or a foreign one.
  bool DestroyTexture(Texture* texture);
  Texture* FindTexture(const char* name) const;
  // Whether `texture` is one of this register's (by address alone).
  bool Holds(const Texture* texture) const { return IndexOf(texture) >= 0; }
  // The first texture, in creation order, that `match` accepts; null when
  // none does.
  Texture* FindMatchingTexture(const TextureMatch& match) const;
  // The request state of a named texture: `requested` is true on its first
  // request and false on its last release. False when there is no such
  // texture.
  bool SetTextureRequested(const char* name, bool requested);
  // Drops a reference; the texture is destroyed at zero. A texture not of
  // this register (null, or one of a register gone since) is left alone.
  void ReleaseTexture(Texture* texture);
  // The per-frame update with the frame delta time.
  void Update(float deltaTime);
  // The two default textures (0 and 1): 1 x 1, not counted among the named.
  Texture* DefaultTexture(int32_t which) const { return defaults_[which & 1]; }
  int32_t TextureCount() const { return textures_.count; }
  // The texture the tools select for display (null: none); kept only.
  void SelectTexture(Texture* texture) { selected_ = texture; }
  Texture* SelectedTexture() const { return selected_; }
  // The textures in creation order; null outside 0..TextureCount() - 1.
  Texture* TextureAt(int32_t index) const;
  // Textures made over the register's life (a count, not the live ones).
  int32_t TexturesMade() const { return made_; }
  float lastDeltaTime = 0.0f;
  int32_t updates = 0;
  int32_t requestChanges = 0;  // calls of SetTextureRequested that found their texture

 private:
  // The texture's place in the list, found by its address alone; -1 when
  // it is not this register's.
  int32_t IndexOf(const Texture* texture) const;

  EngineArray textures_;  // Texture*
  Texture* defaults_[2] = {};
  Texture* selected_ = nullptr;
  uint32_t nextSerial_ = 0x80000001u;
  int32_t made_ = 0;
};

// The installed register, or the process's own when none is.
TextureRegister* GetTextureRegister();
// Installs `textures` (null: the process's own again) and returns the one
// installed before (null when that was the process's own).
TextureRegister* SetTextureRegister(TextureRegister* textures);

}  // namespace engine::platform
