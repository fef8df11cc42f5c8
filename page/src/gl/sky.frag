// The sky pass (after the common head and the aurora): glows, aurora and the moon's halo per
// pixel, dithered with a noise fixed per pixel, in the levels of the display's gamma ramp where
// one is loaded (RAMP). With LIGHT_TEXTURE the aurora comes from the light texture, refreshed a
// slice a frame and blended between its two moments per slice; without, it is worked out here.

uniform vec2 uMoon;      // the moon's centre, reference pixels
#ifdef LIGHT_TEXTURE
uniform sampler2D uLight;
uniform ivec3 uLightRows;       // the first sky row, how many, the first lake row (device rows)
uniform int uLightHeight;       // the texture's rows: sky rows, then lake rows
uniform int uSliceRows;         // rows of one slice
uniform float uSliceMix[SLICES]; // per slice, the share of the texel's second moment
#endif
#ifdef RAMP
uniform sampler2D uCurve;
uniform sampler2D uNearest;
uniform sampler2D uSpacing;
uniform sampler2D uShown; // the level each code shows
uniform vec3 uRampLow;    // the lowest level each channel's ramp can show
uniform vec3 uRampBlack;  // the code of that level, divided by 255
#endif

// The PCG3D integer hash: uncorrelated from pixel to pixel at any size, unlike a sine hash.
uvec3 pcg3d(uvec3 v) {
  v = v * 1664525u + 1013904223u;
  v.x += v.y * v.z;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  v ^= v >> 16u;
  v.x += v.y * v.z;
  v.y += v.z * v.x;
  v.z += v.x * v.y;
  return v;
}

vec3 uniform3(uvec2 p, uint seed) {
  return vec3(pcg3d(uvec3(p, seed)) >> 8u) / 16777216.0;
}

// The dither noise, in steps, for a value t steps above the lowest level it can land on: from
// one step up the triangular noise u1 + u2 - 1 on (-1, 1); below that it narrows to the
// rectangular u1 - 0.5, so that nothing is dithered under the lowest level. Rounding t plus this
// noise gives t on average at every level, and the lowest level itself exactly.
float ditherNoise(float t, float u1, float u2) {
  return (u1 - 0.5) + clamp(t, 0.0, 1.0) * (u2 - 0.5);
}

#ifdef RAMP
float ramp(sampler2D table, float i, int k) {
  return texelFetch(table, ivec2(int(i), 0), 0)[k];
}

// The code (divided by 255) whose level is the reachable level nearest to the level yd. The fine
// entries on either side of yd give the candidates; between two, the levels they show decide, so
// the choice is exact and not off by up to half a fine step (which would shift a dithered mean).
float nearestCode(float yd, int k) {
  float f = min(floor(yd / 255.0 * 2047.0), 2046.0);
  float c0 = ramp(uNearest, f, k);
  float c1 = ramp(uNearest, f + 1.0, k);
  if (c0 == c1) return c0;
  float l0 = ramp(uShown, floor(c0 * 255.0 + 0.5), k);
  float l1 = ramp(uShown, floor(c1 * 255.0 + 0.5), k);
  return abs(l1 - yd) < abs(yd - l0) ? c1 : c0; // a tie goes to the lower level
}

// One channel through the gamma ramp: aim for the level the ramp means to show for x (codes),
// dither there by the step between the levels the card can show, and write the code of the level
// that lands on. u1 and u2 are the pixel's two uniform numbers for the channel.
float throughRamp(float x, int k, float u1, float u2) {
  x = clamp(x, 0.0, 255.0);
  float i = min(floor(x), 254.0);
  float c0 = ramp(uCurve, i, k);
  float y = c0 + (ramp(uCurve, i + 1.0, k) - c0) * (x - i);
  float gap = ramp(uSpacing, floor(y / 255.0 * 2047.0 + 0.5), k);
  float yd = clamp(y + ditherNoise((y - uRampLow[k]) / gap, u1, u2) * gap, 0.0, 255.0);
  return nearestCode(yd, k);
}
#endif

// The three channels without a ramp, v in codes: exactly 0 where no light falls. The same noise
// as ditherNoise, channel by channel, in vector arithmetic (which a software rasteriser runs far
// faster than a loop over the channels).
vec3 dithered(vec3 v, vec3 u1, vec3 u2) {
  vec3 noise = (u1 - 0.5) + clamp(v, 0.0, 1.0) * (u2 - 0.5);
  return mix(vec3(0.0), (v + noise) / 255.0, greaterThan(v, vec3(0.0)));
}

// The aurora's light at p, from the light texture or worked out.
vec3 aurora(vec2 p) {
#ifdef LIGHT_TEXTURE
  int j = int(uRes.y - gl_FragCoord.y); // the device row from the top
  bool lake = j >= uLightRows.z;
  int row = lake ? uLightRows.y + j - uLightRows.z : j - uLightRows.x;
  if ((!lake && row >= uLightRows.y) || row < 0 || row >= uLightHeight) return vec3(0.0);
  vec4 s = texelFetch(uLight, ivec2(int(gl_FragCoord.x), row), 0);
  return ribbonColour(mix(s.xy, s.zw, uSliceMix[row / uSliceRows]));
#else
  // The ribbons can light only heights 137.6 to 532, their reflections nothing above 980: the
  // rest of the sky is spared their sines.
  if (p.y >= 137.0 && p.y <= 533.0) return ribbonColour(ribbons(p, false));
  if (p.y >= 979.0) return ribbonColour(ribbons(p, true));
  return vec3(0.0);
#endif
}

void main() {
  vec2 p = refPos();
  vec3 c = vec3(0.0);
  if (p.y <= HZ) {
    c += vec3(58.0, 92.0, 138.0) / 255.0 * (46.0 / 255.0) * fadeQ((HZ - p.y) / (0.34 * H));
  } else {
    c += vec3(42.0, 68.0, 104.0) / 255.0 * (28.0 / 255.0) * fadeQ((p.y - HZ) / (0.16 * H));
  }
  c += aurora(p);

  float q = distance(p, uMoon) / 90.0;
  if (q < 1.0) {
    float a = (28.0 / 255.0) * (1.0 - q);
    c = vec3(191.0, 208.0, 255.0) / 255.0 * a * (1.0 - q) + c * (1.0 - a);
  }

  // Where no light falls (most of the sky), black needs no noise and no ramp: the code of the
  // lowest level, which is 0 without a ramp.
#ifdef RAMP
  vec3 black = uRampBlack;
#else
  vec3 black = vec3(0.0);
#endif
  if (c == vec3(0.0)) {
    outColor = vec4(black, 1.0);
    return;
  }
  uvec2 f = uvec2(gl_FragCoord.xy);
  vec3 u1 = uniform3(f, 0u);
  vec3 u2 = uniform3(f, 1u);
  vec3 v = c * 255.0;
#ifdef RAMP
  vec3 result;
  for (int k = 0; k < 3; k++) result[k] = throughRamp(v[k], k, u1[k], u2[k]);
#else
  vec3 result = dithered(v, u1, u2);
#endif
  outColor = vec4(result, 1.0);
}
