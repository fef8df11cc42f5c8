#version 300 es
// A corner of the quad that covers the viewport, in clip space.
in vec2 aCorner;

void main() {
  gl_Position = vec4(aCorner, 0.0, 1.0);
}
