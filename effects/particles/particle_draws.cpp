/*
 * Turns CPU particles into what the scene renderer can draw: axes for oriented quads, and meshes
 * for mesh particles. For each mesh particle the draw item leads to the record, the record to its
 * source and variant, and those to vertex streams that are built on first use and then shared. The
 * cache of streams is one global map without a lock, so its users must not run at the same time.
 */
#include "effects/particles/particle_draws.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "effects/particles/draw_submission.h"
#include "effects/particles/emitter_instance.h"
#include "effects/particles/particle_math.h"

namespace engine {

namespace {

// The data pointers and the triangle count identify the data the streams were built from; a
// variant stays null until it is first asked for.
struct HeldStreams {
  const uint8_t* data[2] = {};
  uint32_t triangles = 0;
  std::vector<std::shared_ptr<const MeshStreams>> variants;
};

std::unordered_map<const ParticleMeshSource*, HeldStreams>& Held() {
  static std::unordered_map<const ParticleMeshSource*, HeldStreams> held;
  return held;
}

// Reads one float of a corner by copying bytes, so the data needs no alignment. NaN and infinity
// become 0 and cannot spread into the mesh.
float FloatAt(const uint8_t* data, size_t element, int32_t component) {
  float value;
  std::memcpy(&value, data + element * ParticleMeshSource::ElementSize + static_cast<size_t>(component) * 4, 4);
  return std::isfinite(value) ? value : 0.0f;
}

// A packed orientation: a byte a component, x in the low byte, 0..255 over -1..1.
Quaternion UnpackOrientation(uint32_t packed) {
  float c[4];
  // Byte 0 gives -1 and 255 gives 1, but none gives exactly 0 (127 and 128 give about -0.004 and
  // 0.004), so the result is scaled back to unit length.
  for (int32_t k = 0; k < 4; ++k) c[k] = static_cast<float>((packed >> (8 * k)) & 0xffu) / 127.5f - 1.0f;
  const float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
  if (!(length > 1e-4f)) return Quaternion::Identity();
  return Quaternion{c[0] / length, c[1] / length, c[2] / length, c[3] / length};
}

}  // namespace

void OrientedQuadAxes(const Float3& axis, const Float3& alignReference, float cosine, float sine, Float3* right,
                      Float3* up) {
  const Float3 a = NormalizeOr(axis, Float3{0.0f, 0.0f, 1.0f});
  const Float3 e1 = PerpendicularUnit(a);
  const Float3 e2 = Cross(a, e1);
  float x = alignReference.x;
  float y = alignReference.y;
  const float l2 = x * x + y * y + alignReference.z * alignReference.z;
  // z counts towards the length but not the direction: (3, 0, 4) gives x = 0.6, which the next
  // step normalises again. With x and y both 0 the reference falls back to e1.
  if (l2 >= 1e-12f) {
    const float inverse = 1.0f / std::sqrt(l2);
    x *= inverse;
    y *= inverse;
  }
  const Float3 reference = NormalizeOr(e1 * x + e2 * y, e1);
  *up = NormalizeOr(reference * cosine + Cross(a, reference) * sine, e1);
  *right = NormalizeOr(Cross(*up, a), e2);
}

std::shared_ptr<const MeshStreams> ParticleMeshStreams(const ParticleMeshSource& source, int32_t variant) {
  // Widened to 64 bits for the limit test below: in 32 bits, 1431655766 triangles times 3 would
  // wrap to 2 and pass.
  const uint64_t triangles = source.triangleCount;
  const uint64_t variants = std::max<uint32_t>(source.variantCount, 1);
  if (variant < 0 || static_cast<uint64_t>(variant) >= variants || triangles == 0 ||
      triangles * variants * 3 > MaxParticleMeshCorners || source.streamData[0] == nullptr ||
      source.streamData[1] == nullptr) {
    return nullptr;
  }
  HeldStreams& held = Held()[&source];
  // Other data under the same source: made again.
  if (held.data[0] != source.streamData[0] || held.data[1] != source.streamData[1] || held.triangles != triangles ||
      held.variants.size() != variants) {
    // Drops only the cache's own references; meshes already handed out keep the old streams alive.
    held = HeldStreams{};
    held.data[0] = source.streamData[0];
    held.data[1] = source.streamData[1];
    held.triangles = static_cast<uint32_t>(triangles);
    held.variants.resize(static_cast<size_t>(variants));
  }
  std::shared_ptr<const MeshStreams>& streams = held.variants[static_cast<size_t>(variant)];
  if (streams != nullptr) return streams;
  auto made = std::make_shared<MeshStreams>();
  // Variants lie one after another, so with 10 triangles each, variant 2 begins at corner 60.
  const size_t first = static_cast<size_t>(variant) * static_cast<size_t>(triangles) * 3;
  for (size_t k = 0; k < triangles * 3; ++k) {
    MeshVertex v;
    v.position = Float3{FloatAt(source.streamData[0], first + k, 0), FloatAt(source.streamData[0], first + k, 1),
                        FloatAt(source.streamData[0], first + k, 2)};
    // The texture coordinate is split: u is the fourth float of the first stream, v the fourth of
    // the second.
    v.u = FloatAt(source.streamData[0], first + k, 3);
    v.normal = NormalizeOr(Float3{FloatAt(source.streamData[1], first + k, 0), FloatAt(source.streamData[1], first + k, 1),
                                  FloatAt(source.streamData[1], first + k, 2)},
                           Float3{0.0f, 1.0f, 0.0f});
    v.v = FloatAt(source.streamData[1], first + k, 3);
    made->vertices.push_back(v);
    made->indices.push_back(static_cast<uint32_t>(k));
  }
  for (int32_t c = 0; c < 3; ++c) {
    const float value = source.rows[0][c];
    made->baseColour[c] = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 1.0f;
  }
  made->baseColour[3] = 1.0f;
  // streams refers to the cache slot, so this assignment is what stores the result for the next
  // call.
  streams = made;
  return streams;
}

void ReleaseParticleMeshFrameStreams() { Held().clear(); }

int32_t AddMeshParticlesToFrame(std::vector<WorkerDrawLists>& workers, int32_t kind, EffectDrawTarget* frame) {
  if (frame == nullptr || kind < 0 || kind > 3) return 0;
  int32_t added = 0;
  std::vector<const ParticleMeshSource*> drawn;
  ParticleDrawStats& stats = GetParticleDrawStats();
  for (WorkerDrawLists& worker : workers) {
    const std::vector<ParticleDrawItem>* items = worker.List(kind, 0);
    if (items == nullptr) continue;
    for (const ParticleDrawItem& item : *items) {
      // The limit counts meshes added over all workers, not per list.
      if (added >= MaxDrawItems) return added;
      const ParticleRecord* p = item.particle;
      if (p == nullptr) continue;
      const ParticleMeshSource* source = GetParticleMeshSource(p->meshSourceId);
      if (source == nullptr) continue;
      std::shared_ptr<const MeshStreams> streams = ParticleMeshStreams(*source, p->meshVariant);
      const float scale = item.scale;
      // The negated comparison rejects NaN as well as zero; infinity needs the separate test.
      if (streams == nullptr || !(std::fabs(scale) > 0.0f) || !std::isfinite(scale)) continue;
      uint32_t packed;
      std::memcpy(&packed, &p->rotation, 4);
      const Matrix4 placed = Matrix4::FromQuaternionTranslation(UnpackOrientation(packed), p->renderPosition);
      Matrix4 world;
      // Scale comes first, so the particle's position is not scaled with the mesh.
      Matrix4::Multiply(&world, Matrix4::Scale(Float3{scale, scale, scale}), placed);
      EffectMesh mesh{std::move(streams), world};
      // The particle's own colour, brightened by its intensity, and its alpha.
      const float intensity = std::isfinite(item.intensity) ? std::max(item.intensity, 0.0f) : 1.0f;
      for (int32_t c = 0; c < 3; ++c) {
        // Not limited above, so an intensity over 1 can take the colour past 1: byte 255 at
        // intensity 2 gives 2.
        mesh.colour[c] = static_cast<float>(item.colour[c]) / 255.0f * intensity;
      }
      mesh.colour[3] = std::isfinite(item.alpha) ? std::clamp(item.alpha, 0.0f, 1.0f) : 1.0f;
      // A mesh the target refuses counts neither towards the limit nor in the stats.
      if (!frame->Mesh(mesh)) continue;
      ++added;
      ++stats.items[kind];
      // The list spans all workers of this call, so a source met in several lists counts as one
      // draw.
      if (std::find(drawn.begin(), drawn.end(), source) == drawn.end()) {
        drawn.push_back(source);
        ++stats.draws[kind];
      }
    }
  }
  return added;
}

}  // namespace engine
