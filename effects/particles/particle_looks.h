#pragma once
// What a sprite emitter's particles look like on the frame's quads: the
// image of their sheet and its grid of frames, the depth over which a soft
// particle fades into what is behind it, and the reference that turns the
// quads of axis-oriented particles. An emitter's settings get their look
// when an emitter of theirs starts (main thread: the sheet table may grow);
// every billboard record carries the settings' slot of the instance table,
// by which the draw finds the look again (render thread).
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/scene/mesh_streams.h"
#include "engine/math.h"

namespace engine {

class EmitterSettings;

struct ParticleLook {
  std::shared_ptr<const MeshTexture> image;  // null: drawn as a round puff of its colour
  int32_t columns = 1;
  int32_t rows = 1;
  int32_t frames = 1;  // at most columns x rows
  float softDepth = 0.2f;
  Float3 alignReference;
  // The rectangle of the sheet frame `frame` (0 the first; one past the last
  // shows the last): u0, v0, u1, v1, rows from the image's top.
  void FrameRectangle(float frame, float out[4]) const;
};

// The pixels the scene renderer draws an effect's texture with, by the
// texture's name: the images particle sheets, strand materials and flare
// sprites name (the device the effects resolve their textures on keeps
// names, not pixels). A second one replaces the first; null removes it.
void RegisterEffectImage(std::string_view name, std::shared_ptr<const MeshTexture> image);
void ClearEffectImages();
// Null for a name without one (a flare sprite without one draws as a round
// glow).
std::shared_ptr<const MeshTexture> FindEffectImage(std::string_view name);

// The look of the settings: the sheet their visual names (resolved under
// kind 1 when the visual asks, else 0; an empty name: no image), with the
// image registered under the sheet's texture name, its columns, rows and
// frame count, the soft block's depth and the align reference.
ParticleLook LookOf(EmitterSettings& settings);
// The image and grid of frames of the sheet of that name (the first),
// without adding one; false (`out` untouched) when no sheet has it.
bool SheetLookNamed(std::string_view name, ParticleLook* out);

namespace ParticleLooks {
// Keeps the look of the settings (main thread, at an emitter's start).
void Set(const EmitterSettings* settings, ParticleLook look);
// The settings' slot of the instance table (any thread, when it is taken).
void BindSlot(uint32_t slot, const EmitterSettings* settings);
// The look of the settings whose slot that is; false, `out` untouched, for
// a slot or settings without one.
bool Find(uint32_t slot, ParticleLook* out);
void Clear();
}  // namespace ParticleLooks

}  // namespace engine
