// The GPU particle pool as its compute passes and its draw see it. Storage
// slots: 0 the particles; 1 the free list; 2 the live list being read; 3
// the live list being written (simulation) or the frame's spawn records
// (emission).
struct Particle {
  vec4 position;  // xyz; w: age in seconds
  vec4 velocity;  // xyz; w: lifetime in seconds
  vec4 colour;
  vec4 shape;     // x: half the quad's size
};
