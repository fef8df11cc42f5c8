// The sky pass (after the common head): glows, aurora and the moon's halo per pixel, dithered
// with a noise fixed per pixel, in the levels of the display's gamma ramp where one is loaded.

uniform vec4 uRibbon[2]; // each ribbon's four phases, already reduced to [0, 2 pi)
uniform vec2 uMoon;      // the moon's centre, reference pixels
uniform bool uRampOn;
uniform sampler2D uCurve;
uniform sampler2D uNearest;
uniform sampler2D uSpacing;
uniform sampler2D uShown; // the level each code shows
uniform vec3 uRampLow;    // the lowest level each channel's ramp can show
uniform vec3 uRampBlack;  // the code of that level, divided by 255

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

// One channel without a ramp, v in codes: exactly 0 where no light falls.
float dithered(float v, float u1, float u2) {
  return v > 0.0 ? (v + ditherNoise(v, u1, u2)) / 255.0 : 0.0;
}

vec3 ribbon(float x, float y, vec3 rgb, float peak, float baseY, float thick, vec4 ph, bool refl) {
  float centre = baseY + 28.0 * sin(0.0040 * x + ph.x) + 18.0 * sin(0.0110 * x + ph.y);
  float halfThick = thick * (0.6 + 0.4 * sin(0.0060 * x + ph.z));
  float g = pow(max(0.0, 0.5 + 0.5 * sin(0.0050 * x + ph.w)), 1.6);
  float s = peak * g * (refl ? 0.30 : 1.0);
  float yy = refl ? 1512.0 - y : y;
  // 0 at the top edge, 1 at the seam, 0 again at the bottom edge, which comes sooner.
  float a = yy < centre ? (yy - (centre - halfThick)) / halfThick : 1.0 - (yy - centre) / (0.6 * halfThick);
  return rgb * smoothstep(0.0, 1.0, clamp(a, 0.0, 1.0)) * s;
}

vec3 aurora(vec2 p, bool refl) {
  return ribbon(p.x, p.y, vec3(60.0, 255.0, 170.0) / 255.0, 0.17, 324.0, 140.4, uRibbon[0], refl) +
    ribbon(p.x, p.y, vec3(150.0, 96.0, 255.0) / 255.0, 0.09, 421.2, 108.0, uRibbon[1], refl);
}

void main() {
  vec2 p = refPos();
  vec3 c = vec3(0.0);
  if (p.y <= HZ) {
    c += vec3(58.0, 92.0, 138.0) / 255.0 * (46.0 / 255.0) * fadeQ((HZ - p.y) / (0.34 * H));
  } else {
    c += vec3(42.0, 68.0, 104.0) / 255.0 * (28.0 / 255.0) * fadeQ((p.y - HZ) / (0.16 * H));
  }
  // The ribbons can light only heights 137.6 to 532, their reflections nothing above 980: the
  // rest of the sky is spared their sines.
  if (p.y >= 137.0 && p.y <= 533.0) c += aurora(p, false);
  if (p.y >= 979.0) c += aurora(p, true);

  float q = distance(p, uMoon) / 90.0;
  if (q < 1.0) {
    float a = (28.0 / 255.0) * (1.0 - q);
    c = vec3(191.0, 208.0, 255.0) / 255.0 * a * (1.0 - q) + c * (1.0 - a);
  }

  // Where no light falls (most of the sky), black needs no noise and no ramp: the code of the
  // lowest level, which is 0 without a ramp.
  if (c == vec3(0.0)) {
    outColor = vec4(uRampOn ? uRampBlack : vec3(0.0), 1.0);
    return;
  }
  uvec2 f = uvec2(gl_FragCoord.xy);
  vec3 u1 = uniform3(f, 0u);
  vec3 u2 = uniform3(f, 1u);
  vec3 v = c * 255.0;
  vec3 result;
  for (int k = 0; k < 3; k++) {
    result[k] = uRampOn ? throughRamp(v[k], k, u1[k], u2[k]) : dithered(v[k], u1[k], u2[k]);
  }
  outColor = vec4(result, 1.0);
}
