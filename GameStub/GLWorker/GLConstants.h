#pragma once

#include <cstddef>
#include <cstdint>

// Symbolic constants in command text: OpenGL's names and the layer's own, ignoring case.
bool GLLookupConstantName(char const* name, uint32_t& value);
// How many OpenGL names the installed headers gave.
size_t GLOpenGLConstantCount();
// Builds the maps now rather than at the first lookup (the stub's start does it before main).
void GLBuildConstantNames();
