// The OpenGL 3.3 core device: into an SDL2 window made for OpenGL, or headless through EGL
// without a surface (the back buffer is then a framebuffer object of the back-buffer size).
//
// Texture formats offered (checkDeviceFormat and createTexture): A8R8G8B8, X8R8G8B8,
// A8B8G8R8, X8B8G8R8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, X4R4G4B4, DXT1, DXT3, DXT5
// (through S3TC, or decoded in software where the driver lacks it). R8G8B8 is not offered for
// textures, as the hardware of the time did not offer it; depth formats D16, D24X8, D24S8 and
// D32 serve the automatic depth buffer only.
// Vertex processing: vertex shaders from Direct3D 9 bytecode (translated to GLSL), with 256
// float constants with hardware vertex processing and 1024 in software mode (a uniform array of
// each program, or one uniform block where the driver holds fewer uniforms); without a vertex
// shader only pre-transformed vertices (FVF_XYZRHW) are drawn.
// Draws send only the states, bindings and constants that changed since the last draw; where the
// driver has separate shader stages, the vertex shader and the pixel stages are bound apart.
// Vertex and index buffers are ranges of a few shared GL buffers, so that draws from different
// buffers of one layout differ only in their base vertex and first index.
#pragma once
#include "os/d3d9/d3d9.h"

#include <cstdint>
#include <vector>

namespace os::d3d9 {

// The GL device for the adapter (creation through Direct3D9::createDevice of the GL back end).
HResult createGlDevice(const Caps& caps, const CreationParameters& creation, PresentParameters* params,
                       Device** out);

// The back buffer as 0xAARRGGBB pixels, row 0 at the top (tests and tools). False for a device
// that is not a GL device.
bool readBackBuffer(Device* device, std::vector<uint32_t>* pixels, uint32_t* width, uint32_t* height);

// Makes new GL devices decode DXT textures in software even when the driver has S3TC (tests).
void forceSoftwareDxt(bool on);

// Makes new GL devices link each vertex shader with the pixel stages into one program even when
// the driver offers separate shader stages (tests of the other path).
void forceLinkedPrograms(bool on);

// Makes new GL devices keep the vertex-shader float constants in one uniform block even when
// the driver holds them as a uniform array of each program (tests of the other path).
void forceConstantBlock(bool on);

// Starts making the vertex shaders of these token streams ahead, for each vertex-processing
// mode the device draws in, on worker threads whose contexts share the device's objects, so
// that creating them afterwards, one by one, waits only for each one's own result: a creation
// still fails where the translator or GL refuses the shader. Streams the validator refuses are
// left to their creation. Nothing for other devices, without separate shader stages, or where
// no shared context can be made.
void prepareVertexShaders(Device* device, const std::vector<std::vector<uint32_t>>& streams);

// Makes new GL devices find no shared context for workers, so they make every vertex shader on
// their own thread (tests of that path).
void forceSerialVertexShaders(bool on);

// How many of the compiled vertex shaders worker threads made (tests).
uint64_t vertexShadersMadeAhead();

// How many translated vertex shaders GL devices have compiled since the process started
// (tests). A device compiles a shader's bytecode once for each constant range it can draw it
// with (both on a mixed device), when the first shader of it is made, however many are made
// from it; a new device compiles again.
uint64_t vertexShaderCompiles();

// How many OpenGL calls GL devices and their resources have made since the process started
// (benchmarks and tests).
uint64_t glCallCount();

// The device's context was used by other code (a benchmark's own drawing): its next draw
// sends every state again instead of what changed since its last.
void forgetGlState(Device* device);

} // namespace os::d3d9
