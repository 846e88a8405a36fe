#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>

#include "GameStub/GL/GLTexture.h"

// Keeps texture memory within two budgets: backing stores against the address space left to the
// process, and textures holding OpenGL names against video memory. Released textures are parked
// by description, so a new texture of that description takes over an OpenGL object instead of
// making one. Only the recording thread uses it.
class GLTextureManager {
public:
    GLTextureManager();
    GLTextureManager(GLTextureManager const&) = delete;
    GLTextureManager& operator=(GLTextureManager const&) = delete;
    static GLTextureManager& Get();
    // Points Get at another manager (null: the process's own again). Textures made under one
    // manager must not meet another.
    static void Use(GLTextureManager* manager);

    void AdmitTexture(GLTexture* texture);
    void MakeResident(GLTexture* texture);
    void PinTexture(GLTexture* texture);
    void UnpinTexture(GLTexture* texture);
    void ParkTexture(GLTexture* texture);
    void RemoveTexture(GLTexture* texture, bool keepGroup);

    // The limit for admitted bytes given the process's resident size: never below 0 before it is
    // raised to the video budget, so a large process still evicts.
    uint64_t ClientLimit(uint64_t residentBytes) const;
    // The textures in list order, head first.
    std::vector<GLTexture*> Textures() const;

    // The address space a process may use; 4 GiB as on the 32-bit target.
    uint64_t addressSpace = 4ull << 30;
    // The process's resident size; reads /proc/self/statm unless a test sets its own.
    std::function<uint64_t()> residentSize;

    uint64_t clientLimit = 0;
    // Until the device sets what the renderer probe found.
    uint32_t videoBudget = 256u << 20;
    uint64_t residentBytes = 0;
    uint64_t admittedBytes = 0;
    uint32_t minimumAge = 0;
    uint32_t frame = 0;

private:
    std::list<GLTexture*>::iterator Point(int segment);
    void Place(GLTexture* texture, int segment);
    void TakeOut(GLTexture* texture);
    GLTexture* Last();
    std::list<GLTexture*>* Group(GLTexture* texture);
    void DropGroupIfEmpty(std::list<GLTexture*>* group, uint64_t key);

    std::map<uint64_t, std::list<GLTexture*>> groups_;
    // Null entries mark the starts of segments 4, 3 and 2; segment 1 is the head.
    std::list<GLTexture*> list_;
    std::list<GLTexture*>::iterator starts_[3];
};

uint64_t GLProcessResidentBytes();
