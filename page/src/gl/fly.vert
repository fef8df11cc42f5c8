#version 300 es
// One firefly as a point sprite, the i-th of uFly: a square round its glow, or nothing while it
// is dark. The viewport reaches uMargin device pixels past the canvas, as for the stars.
uniform vec4 uFly[16]; // x, y (reference pixels), pulse
uniform vec2 uRes;
uniform float uK;
uniform float uMargin;
flat out vec3 vFly;

void main() {
  vec4 fly = uFly[gl_VertexID];
  vFly = fly.xyz;
  gl_PointSize = 2.0 * (7.0 * uK + 1.0);
  vec2 place = (fly.xy * uK + uMargin) / (uRes + 2.0 * uMargin);
  // A dark firefly lies beyond the far plane: clipped, it draws nothing.
  gl_Position = vec4(place.x * 2.0 - 1.0, 1.0 - place.y * 2.0, fly.z < 0.02 ? 2.0 : 0.0, 1.0);
}
