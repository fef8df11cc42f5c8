#version 300 es
// A star as the eye sees one: a Gaussian with the light of a disc of its radius (no hard rim),
// and a faint glow three times as wide.
precision highp float;

uniform vec2 uRes;
flat in vec2 vCentre;
flat in float vRadius;
flat in float vAlpha;
flat in vec3 vColor;
out vec4 outColor;

void main() {
  vec2 local = vec2(gl_FragCoord.x, uRes.y - gl_FragCoord.y) - vCentre; // device pixels
  float sigma = max(vRadius, 0.7);
  float s2 = sigma * sigma;
  float d2 = dot(local, local);
  // Below 0.7 device pixels a star keeps its light but not its size: its peak is lowered.
  float core = exp(-d2 / s2) * min(1.0, vRadius * vRadius / s2);
  float glow = 0.03 * exp(-d2 / (9.0 * s2));
  float a = vAlpha * min(1.0, core + glow);
  outColor = vec4(vColor * a, a);
}
