#version 450
// One thread a new particle: it finds its spawn request (the group words
// give each request's first particle, in order), takes a slot from the free
// list, adds it to the live list and starts it as its emitter's records
// say: where (the emitter's state record, the request's offset and the
// record's shape), how fast (the request's speed, or the record's speed
// range, and a spread), how long (the lifetime range) and how large (the
// size range). A full pool drops the rest.
#extension GL_GOOGLE_include_directive : require
#include "particle_pool.glsl"
layout(local_size_x = 64) in;
layout(std140, binding = 0) readonly buffer EmitConstants {
  uvec4 counts;  // x: particles in the batch, y: requests, z: the free list's first word, w: the live list's
} emit;
layout(std430, binding = 1) buffer Particles { Particle items[]; } particles;
layout(std430, binding = 6) buffer Lists { int words[]; } lists;
layout(std430, binding = 7) readonly buffer Tables { uint words[]; } tables;

vec3 TableVec3(uint at) { return vec3(TABLE_FLOAT(at), TABLE_FLOAT(at + 1u), TABLE_FLOAT(at + 2u)); }

// Words of request r: its first particle is kept in its unused word 7.
uint RequestWord(uint r, uint w) { return TABLE_WORD(RequestsBase + r * 20u + w); }

vec3 SphereUnit(uint seed) {
  float z = Unit(seed) * 2.0 - 1.0;
  float a = Unit(seed + 1u) * 6.2831853;
  float s = sqrt(max(0.0, 1.0 - z * z));
  return vec3(s * cos(a), z, s * sin(a));
}

void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i >= emit.counts.x) return;
  uint low = 0u, high = emit.counts.y;
  while (high - low > 1u) {
    uint middle = (low + high) / 2u;
    if (RequestWord(middle, 7u) <= i) low = middle; else high = middle;
  }
  uint freeBase = emit.counts.z;
  int f = atomicAdd(lists.words[freeBase], -1) - 1;
  if (f < 0) {
    atomicAdd(lists.words[freeBase], 1);
    return;
  }
  uint slot = uint(lists.words[freeBase + 1u + uint(f)]);
  uint seed = RequestWord(low, 0u) * 7u + (i - RequestWord(low, 7u)) * 13u;

  uint record = min(RequestWord(low, 18u) / 10u, TableSlots - 1u);
  uint c = ConstantsBase + record * ConstantWords;
  uint stateAt = StatesBase + min(RequestWord(low, 16u) / 4u, TableSlots - 1u) * 16u;
  bool local = (TABLE_WORD(stateAt + 15u) & 8u) != 0u;

  vec3 direction = vec3(uintBitsToFloat(RequestWord(low, 8u)), uintBitsToFloat(RequestWord(low, 9u)),
                        uintBitsToFloat(RequestWord(low, 10u)));
  vec3 second = vec3(uintBitsToFloat(RequestWord(low, 12u)), uintBitsToFloat(RequestWord(low, 13u)),
                     uintBitsToFloat(RequestWord(low, 14u)));
  vec3 third = cross(direction, second);
  vec3 offset = vec3(uintBitsToFloat(RequestWord(low, 4u)), uintBitsToFloat(RequestWord(low, 5u)),
                     uintBitsToFloat(RequestWord(low, 6u)));

  // The shape: 1 a shell between two radii, 2 a box of three half
  // extents, 3 a disc across the direction with a cone of directions.
  uint shape = TABLE_WORD(c + 14u);
  if (shape == 1u) {
    float r0 = TABLE_FLOAT(c + 20u), r1 = TABLE_FLOAT(c + 21u);
    offset += SphereUnit(seed + 3u) * mix(r0, r1, Unit(seed + 5u));
  } else if (shape == 2u) {
    vec3 half_ = TableVec3(c + 23u);
    offset += (vec3(Unit(seed + 3u), Unit(seed + 4u), Unit(seed + 5u)) * 2.0 - 1.0) * half_;
  } else if (shape == 3u) {
    float radius = TABLE_FLOAT(c + 23u) * sqrt(Unit(seed + 3u));
    float a = Unit(seed + 4u) * 6.2831853;
    offset += (second * cos(a) + third * sin(a)) * radius;
    float cone = TABLE_FLOAT(c + 28u) * Unit(seed + 5u);
    float b = Unit(seed + 6u) * 6.2831853;
    direction = normalize(direction * cos(cone) + (second * cos(b) + third * sin(b)) * sin(cone));
  }

  float speed = uintBitsToFloat(RequestWord(low, 11u));
  if (speed <= 0.0) speed = mix(TABLE_FLOAT(c + 1u), TABLE_FLOAT(c + 2u), Unit(seed + 7u));
  vec3 velocity = direction * speed + SphereUnit(seed + 8u) * (TABLE_FLOAT(c + 3u) * Unit(seed + 10u));

  vec3 at;
  if (local) {
    // The state record holds the emitter's rows and its translation.
    mat3 rows = mat3(TableVec3(stateAt), TableVec3(stateAt + 4u), TableVec3(stateAt + 8u));
    at = TableVec3(stateAt + 12u) + rows * offset;
    velocity = rows * velocity;
  } else {
    // The current place (the previous one is where the emitter was before
    // its last move, however long ago: not a path of this step).
    at = TableVec3(stateAt + 4u) + offset;
  }
  vec2 lifetimes = unpackHalf2x16(TABLE_WORD(c + 7u));
  float lifetime = max(mix(lifetimes.x, lifetimes.y, Unit(seed + 12u)), 1e-4);
  float halfSize = mix(TABLE_FLOAT(c + 8u), TABLE_FLOAT(c + 9u), Unit(seed + 13u));

  uint ramp = RampsBase + min(TABLE_WORD(c + 30u), TableSlots - 1u) * 256u;
  vec4 first = unpackUnorm4x8(TABLE_WORD(ramp));
  Particle p;
  p.position = vec4(at, 0.0);
  p.velocity = vec4(velocity, lifetime);
  p.colour = vec4(first.b, first.g, first.r, first.a);  // packed A, R, G, B from the top
  p.shape = vec4(halfSize, halfSize, uintBitsToFloat(record), uintBitsToFloat(TABLE_WORD(c + 37u)));
  particles.items[slot] = p;
  lists.words[emit.counts.w + 1u + uint(atomicAdd(lists.words[emit.counts.w], 1))] = int(slot);
}
