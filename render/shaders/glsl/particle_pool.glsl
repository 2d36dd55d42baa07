// The GPU particle pool as its compute passes and its draws see it. Storage
// slots: 0 the particles; 1 the lists (the free list and the two live lists,
// each a count and its slots, then the count of the sorted particles); 2 the
// emitters' tables followed by the frame's spawn requests; 3 the sort keys
// (a view depth and a particle slot each).
struct Particle {
  vec4 position;  // xyz; w: age in seconds
  vec4 velocity;  // xyz; w: lifetime in seconds
  vec4 colour;    // the colour now, 0-1 a channel
  vec4 shape;     // x: half size now; y: half size at birth; z: the emitter's record (bits); w: draw bits (bits)
};

// Draw bits of an emitter's record (its word 37), kept by each particle.
const uint DrawSorted = 1u;  // drawn over what is behind, back to front
const uint DrawSoft = 2u;    // faded where it nears the scene behind it

// The tables' places in slot 2, in 32-bit words: the emitters' constant
// records (40 words each), their colour ramps (256 packed colours each),
// their curve tables (four of 64 floats each) and their state records (16
// words each); the spawn requests (20 words each) follow.
const uint ConstantsBase = 0u;
const uint RampsBase = 10240u;
const uint CurvesBase = 75776u;
const uint StatesBase = 141312u;
const uint RequestsBase = 145408u;
const uint ConstantWords = 40u;
const uint TableSlots = 256u;

#define TABLE_WORD(i) tables.words[i]
#define TABLE_FLOAT(i) uintBitsToFloat(tables.words[i])

uint Hash(uint x) {
  x ^= x >> 16; x *= 0x7feb352du;
  x ^= x >> 15; x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}
float Unit(uint x) { return float(Hash(x) >> 8) * (1.0 / 16777216.0); }
