#version 300 es
// One star sprite: a square round the star, large enough for its soft glow.
in vec2 aCorner;  // (-1, -1) to (1, 1)
in vec4 aStar;    // x, y (device pixels, y down), radius (device pixels), opacity
in vec3 aColor;
uniform vec2 uRes;
out vec2 vLocal;  // offset from the star's centre, device pixels
out float vRadius;
out float vAlpha;
out vec3 vColor;

void main() {
  float size = max(aStar.z, 0.7) * 6.0 + 1.0;
  vLocal = aCorner * size;
  vRadius = aStar.z;
  vAlpha = aStar.w;
  vColor = aColor;
  vec2 place = aStar.xy + vLocal;
  gl_Position = vec4(place.x / uRes.x * 2.0 - 1.0, 1.0 - place.y / uRes.y * 2.0, 0.0, 1.0);
}
