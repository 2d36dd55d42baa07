// The composition's way from light to the display, shared by what it maps
// (the lit image) and what is added over its picture after it (the flares'
// sprites), so that light of one strength looks the same through either.

// Light as the composition shows it over nothing: scaled by the exposure
// (x), tone mapped when y is 1 and encoded for display when z is 1.
vec3 DisplayLight(vec3 light, vec4 exposure) {
  vec3 c = light * exposure.x;
  if (exposure.y > 0.5) c = c / (1.0 + c);
  if (exposure.z > 0.5) c = pow(clamp(c, 0.0, 1.0), vec3(1.0 / 2.2));
  return c;
}

// The first `count` full-view passes the composition takes over (each as
// viewpost.frag takes it: colour with its amount in a, shape x: 0 fade,
// 1 vignette, 2 tint; y: band; z: power), in order, each as its own blended
// pass would leave the output: toward the colour by the amount (a fade, a
// vignette by the distance from the middle), or times colour x amount +
// (1 - amount) (a tint). `added` is light laid over the picture: the passes
// scale it as they scale the picture, and add none of their own colour or
// cover to it.
vec4 ThroughViewPasses(vec4 colour, vec2 uv, vec4 passes[8], int count, bool added) {
  for (int i = 0; i < min(count, 4); ++i) {
    vec4 tone = passes[2 * i];
    vec4 shape = passes[2 * i + 1];
    float weight = 1.0;
    if (shape.x > 0.5 && shape.x < 1.5) {
      float r = length(uv * 2.0 - 1.0) / sqrt(2.0);
      float band = clamp(shape.y, 1e-4, 1.0);
      weight = pow(smoothstep(1.0 - band, 1.0, r), max(shape.z, 1e-4));
    }
    float amount = clamp(tone.a * weight, 0.0, 1.0);
    if (shape.x > 1.5) {
      colour.rgb = colour.rgb * (tone.rgb * amount + (1.0 - amount));
    } else {
      colour.rgb = colour.rgb * (1.0 - amount) + (added ? vec3(0.0) : tone.rgb * amount);
    }
    if (!added) colour.a = amount + colour.a * (1.0 - amount);
  }
  return colour;
}
