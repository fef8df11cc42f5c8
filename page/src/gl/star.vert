#version 300 es
// One star as a point sprite: a square round the star, large enough for its soft glow. The
// viewport reaches uMargin device pixels past every edge of the canvas, so that a reflection
// wobbled just off the screen still shows the part of its glow that lies on it.
in vec4 aStar;    // x, y (device pixels, y down), radius (device pixels), opacity
in vec3 aColor;
uniform vec2 uRes;
uniform float uMargin;
flat out vec2 vCentre; // device pixels, y down
flat out float vRadius;
flat out float vAlpha;
flat out vec3 vColor;

void main() {
  float size = max(aStar.z, 0.7) * 6.0 + 1.0; // half the square's side
  vCentre = aStar.xy;
  vRadius = aStar.z;
  vAlpha = aStar.w;
  vColor = aColor;
  gl_PointSize = 2.0 * size;
  vec2 place = (aStar.xy + uMargin) / (uRes + 2.0 * uMargin);
  gl_Position = vec4(place.x * 2.0 - 1.0, 1.0 - place.y * 2.0, 0.0, 1.0);
}
