// A firefly (after the common head): a wide faint glow and, over it, a small bright core.

flat in vec3 vFly; // x, y (reference pixels), pulse

void main() {
  float r = length(refPos() - vFly.xy);
  float pulse = vFly.z;
  // The glow ends at 7, and the core has faded to nothing long before.
  float big = (1.0 - smoothstep(0.0, 7.0, r)) * 0.16 * pulse;
  vec4 glow = r < 7.0 ? vec4(vec3(255.0, 210.0, 122.0) / 255.0 * big, big) : vec4(0.0);
  float small = r < 7.0 ? exp(-r * r / (1.5 * 1.5)) * 0.85 * pulse : 0.0;
  outColor = over(vec4(vec3(255.0, 227.0, 160.0) / 255.0 * small, small), glow);
}
