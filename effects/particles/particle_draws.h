#pragma once
// How the CPU particles reach the scene renderer's frame list beside their
// instance records: the quad axes of oriented particles, and mesh particles
// as meshes of the scene (each source's triangles made into streams once,
// shared by every particle drawn with them).
#include <cstdint>
#include <memory>
#include <vector>

#include "core/scene/mesh_streams.h"
#include "effects/particles/frame_steps.h"
#include "render/scenedraw/effect_draws.h"

namespace engine {

struct ParticleMeshSource;

// The quad of an axis-oriented particle: perpendicular to its render axis,
// its up the align reference (x and y, in a frame built around the axis)
// turned about the axis by the record's angle (cosine and sine); unit
// vectors.
void OrientedQuadAxes(const Float3& axis, const Float3& alignReference, float cosine, float sine, Float3* right,
                      Float3* up);

// The streams of variant `variant` of a source (its corners' places,
// normals and first texture coordinates, lit in the source's first colour);
// null for a source without that variant or with more corners than a mesh
// may hold. Made once per source and variant (render thread).
std::shared_ptr<const MeshStreams> ParticleMeshStreams(const ParticleMeshSource& source, int32_t variant);
// Drops the streams made (the sources go).
void ReleaseParticleMeshFrameStreams();
inline constexpr uint64_t MaxParticleMeshCorners = 1u << 20;

// Every mesh particle of the workers' lists of `kind` (0-2 the sorted
// passes', 3 the special one; view kind 0) to the effects' draw target
// (none: nothing), at most MaxDrawItems: its source's streams under its
// scale, orientation and place, in its colour (times its intensity) and
// alpha. Counted in the particle draw stats of the kind: the items, and a
// draw per source (the scene renderer draws the copies of a mesh at once).
// Returns how many.
int32_t AddMeshParticlesToFrame(std::vector<WorkerDrawLists>& workers, int32_t kind, EffectDrawTarget* frame);

}  // namespace engine
