#version 450
// A fragment of the vertex's colour as it is: the pipeline's blend does the
// rest. For draws whose vertex stage hands on nothing but a colour (the GPU
// particles); the CPU effects' stage reads the scene's depth and shape.
layout(location = 0) in vec4 colour;
layout(location = 0) out vec4 target;

void main() { target = colour; }
