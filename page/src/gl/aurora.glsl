// The aurora's two ribbons at a place in the reference space, after the common head: how strongly
// each lights it (the colour is the caller's), exactly at the pixel's own column.

uniform vec4 uRibbon[2]; // each ribbon's four phases, already reduced to [0, 2 pi)

const vec3 GREEN_RIBBON = vec3(60.0, 255.0, 170.0) / 255.0;
const vec3 VIOLET_RIBBON = vec3(150.0, 96.0, 255.0) / 255.0;

float ribbon(float x, float y, float peak, float baseY, float thick, vec4 ph, bool refl) {
  float centre = baseY + 28.0 * sin(0.0040 * x + ph.x) + 18.0 * sin(0.0110 * x + ph.y);
  float halfThick = thick * (0.6 + 0.4 * sin(0.0060 * x + ph.z));
  float g = pow(max(0.0, 0.5 + 0.5 * sin(0.0050 * x + ph.w)), 1.6);
  float s = peak * g * (refl ? 0.30 : 1.0);
  float yy = refl ? 1512.0 - y : y;
  // 0 at the top edge, 1 at the seam, 0 again at the bottom edge, which comes sooner.
  float a = yy < centre ? (yy - (centre - halfThick)) / halfThick : 1.0 - (yy - centre) / (0.6 * halfThick);
  return smoothstep(0.0, 1.0, clamp(a, 0.0, 1.0)) * s;
}

// The green ribbon's light and the violet one's, directly or (refl) mirrored in the lake.
vec2 ribbons(vec2 p, bool refl) {
  return vec2(ribbon(p.x, p.y, 0.17, 324.0, 140.4, uRibbon[0], refl),
    ribbon(p.x, p.y, 0.09, 421.2, 108.0, uRibbon[1], refl));
}

vec3 ribbonColour(vec2 s) {
  return GREEN_RIBBON * s.x + VIOLET_RIBBON * s.y;
}
