// The slow light's refresh (after the common head and the aurora): the two ribbons' light for one
// row of the light texture, which holds the rows the aurora can light and then the rows its
// reflection can light. A texel keeps two moments: (green, violet) then (green, violet) again;
// the colour mask chooses which of them this draw writes.

uniform ivec3 uLightRows; // the first sky row, how many, the first lake row (device rows from the top)

void main() {
  int row = int(gl_FragCoord.y);
  bool refl = row >= uLightRows.y;
  float j = float(refl ? uLightRows.z + row - uLightRows.y : uLightRows.x + row);
  vec2 s = ribbons(vec2(gl_FragCoord.x, j + 0.5) / uK, refl);
  outColor = vec4(s, s);
}
