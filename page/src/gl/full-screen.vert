#version 300 es
// A corner of the quad that covers the viewport, in clip space. At location 0 in every program
// built on it, so that one vertex array serves them all.
layout(location = 0) in vec2 aCorner;

void main() {
  gl_Position = vec4(aCorner, 0.0, 1.0);
}
