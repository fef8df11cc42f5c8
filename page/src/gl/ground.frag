// The ground pass (after the common head), back to front: the crescent, the moon's path on the
// water, the shooting star, the far ridge, the near ridge with its pines. Every shape from its
// exact signed distance, in reference pixels. It is drawn only over the regions where one of
// them can lie (gl/regions.js); the fireflies follow as sprites of their own.

uniform sampler2D uRidges; // red the far ridge's y, green the near one's, a texel every 8
uniform vec3 uMoonDisc;    // centre and radius
uniform vec4 uDash[6];     // centre x, centre y, width, opacity (0: not drawn)
uniform vec4 uShoot;       // tail x, tail y, head x, head y
uniform float uShootFade;  // 0 while none is crossing

const vec3 MOON = vec3(242.0, 235.0, 216.0) / 255.0;

// Signed distance to a ridge's filled shape (negative inside): to the line of the outline's
// segment under the pixel, and to the horizon, the shape's lower edge.
float ridgeDist(vec2 p, int channel) {
  int i = int(floor(p.x / 8.0));
  float y0 = texelFetch(uRidges, ivec2(i, 0), 0)[channel];
  float y1 = texelFetch(uRidges, ivec2(i + 1, 0), 0)[channel];
  float slope = (y1 - y0) / 8.0;
  float y = y0 + (y1 - y0) * (p.x - 8.0 * float(i)) / 8.0;
  float d = (p.y - y) / sqrt(1.0 + slope * slope);
  return max(-d, p.y - HZ);
}

float boxDist(vec2 p, vec2 centre, vec2 halfSize) {
  vec2 d = abs(p - centre) - halfSize;
  return length(max(d, 0.0)) + min(0.0, max(d.x, d.y));
}

void main() {
  vec2 p = refPos();
  vec4 result = vec4(0.0);

  // A bright shape's soft edge reaches this far out (reference pixels): beyond it, nothing.
  float reach = max(1.0, 0.6 * uK) / uK;

  vec2 m = uMoonDisc.xy;
  float R = uMoonDisc.z;
  float disc = length(p - m) - R;
  if (disc < reach) {
    float bite = length(p - (m + vec2(0.55 * R, -0.25 * R))) - 0.92 * R;
    float a = soft(max(disc, -bite)) * 230.0 / 255.0;
    result = over(vec4(MOON * a, a), result);
  }

  // The dashes lie on the water, below the moon's mirrored centre (at least 801 down).
  if (p.y > HZ) {
    for (int i = 0; i < 6; i++) {
      vec4 dash = uDash[i];
      if (dash.w <= 0.0) continue;
      float da = soft(boxDist(p, dash.xy, vec2(dash.z / 2.0, 0.8))) * dash.w;
      result = over(vec4(MOON * da, da), result);
    }
  }

  if (uShootFade > 0.0) {
    vec2 tail = uShoot.xy;
    vec2 v = uShoot.zw - tail;
    float u = clamp(dot(p - tail, v) / dot(v, v), 0.0, 1.0);
    float sa = soft(length(p - (tail + v * u)) - 0.8) * 0.85 * uShootFade * u;
    result = over(vec4(sa), result);
  }

  // The ridges rise at most 118.8 above the horizon (y 637.2); their steepest slopes (the pines,
  // about 5.7) shrink a distance at most six times, so a few device pixels more cover the edge.
  if (p.y >= 637.2 - 4.0 / uK && p.y <= HZ + 1.0 / uK) {
    float farCover = cover(ridgeDist(p, 0));
    result = over(vec4(vec3(4.0, 6.0, 10.0) / 255.0 * farCover, farCover), result);
    float nearCover = cover(ridgeDist(p, 1));
    result = over(vec4(0.0, 0.0, 0.0, nearCover), result);
  }

  outColor = result;
}
