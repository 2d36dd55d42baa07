#pragma once
// The decals as the scene renderer draws them: the static ones by pass and
// batch from the frame's index buffers and fade constants, the dynamic ones
// one by one; each decal becomes a box projected along its normal onto the surfaces inside
// it (the receivers the decal was placed on), showing its variant's
// rectangle of the atlas's diffuse image (without one: its type's colour,
// a disc across the box) at the strength its fade gives now. A dynamic
// decal names its object: the scene draws it only while it draws that
// object.
#include <cstdint>

#include "engine/math.h"

namespace engine {

class DecalManager;
class EffectDrawTarget;

// Where a scene object is now, for the decals kept in its space: false
// when the object is not known (its decals are then not drawn: they are
// kept relative to the object, and without it there is nothing to place
// them on). One source at a time; null removes it.
using DecalObjectWorld = bool (*)(uint32_t objectKey, int32_t nodeId, Matrix4* world, void* context);
void SetDecalObjectWorlds(DecalObjectWorld source, void* context);

// The colour of a decal of that category without an atlas image (dark for
// burns and scorches, a light paint for marks).
void DecalColourOf(const char* category, float out[4]);

// Issues the manager's decals to `out` (none: nothing); returns how many
// it took.
// The dynamic decals' instance constants are written first
// (DecalManager::UploadDynamicInstances) and the decal resources bound
// (DecalRenderInterface::BindResources: the material table and the atlas
// textures); then the static decals by pass
// and batch (DecalManager::DrawStatic), then the dynamic ones from their
// instance registers.
int32_t AddDecalsToFrame(DecalManager& manager, EffectDrawTarget* out);

}  // namespace engine
