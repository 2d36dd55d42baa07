#version 450
// The blend of the pipeline does the rest: the vertex colour is already
// what that blend wants (straight, premultiplied, or added with alpha 0).
layout(location = 0) in vec4 colour;
layout(location = 0) out vec4 target;

void main() { target = colour; }
