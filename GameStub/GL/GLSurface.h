#pragma once

#include "GameStub/GL/GLTexture.h"

constexpr uint32_t kGLReadOnly = 35000;
constexpr uint32_t kGLWriteOnly = 35001;
constexpr uint32_t kGLReadWrite = 35002;

// The address of texel (x, y, z) of the box (null: the whole surface) in the backing store. A
// lock while another is pending widens the pending region to the union of both; a write lock
// merged into a read-only region makes it a write region, so its texels are uploaded.
uint8_t* LockSurface(GLTextureSurface& surface, uint32_t mode, GLBox const* box);
// A read-only region is dropped; any other marks the level for upload.
void UnlockSurface(GLTextureSurface& surface);

bool IsSpecified(GLTextureSurface const& surface);
void SetSpecified(GLTextureSurface& surface, bool specified);
void SetNeedsUpload(GLTextureSurface& surface, bool flag);
// Gives OpenGL the level's storage and contents; the level is then specified and up to date.
void SpecifySurface(GLTextureSurface& surface, uint8_t* data);
// A level OpenGL never saw is specified whole; any other gets the pending region as a sub-image.
void UploadSurface(GLTextureSurface& surface);
// Drops the lock region, marks the level not specified and lets go of every framebuffer the
// surface is attached to.
void TeardownSurface(GLTextureSurface& surface);
// Lets go of every framebuffer the surface is attached to.
void DropFramebufferUses(GLTextureSurface& surface);

// The command family's spelling of the uploads.
inline void GLTextureUploadLevel(GLTextureSurface& surface) {
    SpecifySurface(surface, surface.data);
}
inline void GLTextureUploadRegion(GLTextureSurface& surface) {
    UploadSurface(surface);
}
// Reads the level back into `memory` (width x height x 4 bytes, BGRA) and waits for it.
void GLTextureReadBack(GLTextureSurface& surface, void* memory);
