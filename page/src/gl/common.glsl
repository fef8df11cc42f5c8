#version 300 es
// The head of both full-screen fragment shaders: the pixel in the reference space (1080 tall,
// y down), the glows' fade, the two edge ramps and the over operator for premultiplied colour.
precision highp float;
precision highp int;

uniform vec2 uRes; // canvas size, device pixels
uniform float uK;  // device pixels per reference pixel
out vec4 outColor;

const float H = 1080.0;
const float HZ = 756.0;

vec2 refPos() {
  return vec2(gl_FragCoord.x, uRes.y - gl_FragCoord.y) / uK;
}

// The light a colour fading to transparent black (unpremultiplied) leaves over black.
float fadeQ(float q) {
  q = clamp(q, 0.0, 1.0);
  return (1.0 - q) * (1.0 - q);
}

// Coverage from a signed distance in reference pixels: one device pixel wide, for dark shapes.
float cover(float d) {
  return clamp(0.5 - d * uK, 0.0, 1.0);
}

// A softer edge for bright shapes: about two device pixels, never under 1.2 reference pixels.
float soft(float d) {
  float w = max(1.0, 0.6 * uK);
  return 1.0 - smoothstep(-w, w, d * uK);
}

vec4 over(vec4 top, vec4 under) {
  return top + under * (1.0 - top.a);
}
