// The 3D engine's own message texts, as CP932 format strings (converted once, on first use).
#pragma once

namespace l3d::msg {

// Adapter table.
const char* NoDirect3D();            // no Direct3D object can be made
const char* NoAdapter();             // no adapter passed the filter
// Device creation.
const char* AlreadyCreated();
const char* BadAdapter();            // %d: adapter number
const char* NoMode();                // %s/%s: description, driver
const char* CannotCreateDevice();
const char* NoColorFormat();
const char* NoAlphaFormat();
// Render-state cache (the trailing 2: a number in range that the cache does not keep).
const char* BadRenderState();
const char* BadRenderState2();
const char* BadSamplerNumber();
const char* BadSamplerState();
const char* BadSamplerState2();
const char* BadStageNumber();
const char* BadStageState();
const char* BadStageState2();
const char* BadTextureStage();
const char* BadTextureStage2();
// Textures.
const char* TextureExists();         // %s: name
const char* CannotCreateTexture();
const char* CannotLockKind();        // a texture that cannot be locked
const char* LockFailed();
const char* CannotRestoreTexture();
// Texture files.
const char* PackTextureExists();     // %s: name
const char* PackTextureBroken();     // %s: stream name
const char* TextureDataBroken();     // %s: stream name
const char* DxtTextureExists();      // %s: name
const char* NoCompression();
const char* DxtCannotRead();         // %s: stream name
const char* ColorImageUnreadable();  // %s: file
const char* AlphaImageUnreadable();  // %s: file
const char* ImageSizesDiffer();      // %s: file
// Buffers and shaders.
const char* VBufferNoMemory();
const char* IBufferNoMemory();
const char* VBufferResetNoMemory();
const char* IBufferResetNoMemory();
const char* CannotSeek();            // %s: stream name
const char* CannotGetSize();         // %s: stream name
const char* CannotCreateVShader();   // %s: stream name

} // namespace l3d::msg
