/*
 * Decides which textures keep their memory and their OpenGL names, using one eviction list and a
 * map of parking groups keyed by description. The list runs from segment 1 through 4 and 3 to 2,
 * and both budgets evict from its tail. Admission charges admittedBytes and residency charges
 * residentBytes, while an object handed from one texture to another leaves residentBytes as it
 * was. Unpinning and parking also put a texture at the back of its group, which is where
 * MakeResident looks for an object to take over.
 */
#include "GameStub/GL/GLTextureManager.h"

#include <unistd.h>

#include <cstdio>

// The markers are never moved or erased, so the stored iterators stay valid and an empty segment
// still has a place.
GLTextureManager::GLTextureManager() {
    // Markers of the starts of segments 4, 3 and 2, in that order after the head segment.
    for (auto& start : starts_) start = list_.insert(list_.end(), nullptr);
}

namespace {
GLTextureManager* gUsed = nullptr;
}  // namespace

GLTextureManager& GLTextureManager::Get() {
    // Allocated once and never destroyed, so it can still be used while other statics are torn
    // down at exit.
    static GLTextureManager& manager = *new GLTextureManager;
    return gUsed ? *gUsed : manager;
}

void GLTextureManager::Use(GLTextureManager* manager) {
    gUsed = manager;
}

// The second number in statm counts resident pages: 25600 pages of 4096 bytes give 100 MiB. A
// failed read returns 0, which leads ClientLimit to its largest result.
uint64_t GLProcessResidentBytes() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long long size = 0, resident = 0;
    int const read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    if (read != 2) return 0;
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

uint64_t GLTextureManager::ClientLimit(uint64_t resident) const {
    // The resident size already contains the admitted stores, so they are added back. The sum is
    // signed because a large process takes it below zero, where unsigned arithmetic would wrap to
    // a huge limit.
    int64_t limit = static_cast<int64_t>(addressSpace) - (200ll << 20) - 1 - static_cast<int64_t>(resident) +
                    static_cast<int64_t>(admittedBytes);
    if (limit < 0) limit = 0;
    return static_cast<uint64_t>(limit) < videoBudget ? videoBudget : static_cast<uint64_t>(limit);
}

// Gives the front of a segment. If the segment is empty this is the next marker or the list's end,
// and inserting before it still lands in the right segment.
std::list<GLTexture*>::iterator GLTextureManager::Point(int segment) {
    switch (segment) {
        case 4:
            return std::next(starts_[0]);
        case 3:
            return std::next(starts_[1]);
        case 2:
            return std::next(starts_[2]);
        default:
            return list_.begin();
    }
}

void GLTextureManager::Place(GLTexture* t, int segment) {
    auto const at = Point(segment);
    if (t->hasListEntry) {
        // Splicing keeps listEntry valid, and a listed texture is already counted in
        // admittedBytes.
        list_.splice(at, list_, t->listEntry);
    } else {
        t->listEntry = list_.insert(at, t);
        t->hasListEntry = true;
        admittedBytes += t->sizeBytes;
    }
}

GLTexture* GLTextureManager::Last() {
    for (auto it = list_.rbegin(); it != list_.rend(); ++it)
        if (*it) return *it;
    return nullptr;
}

// Creates a missing group, so a caller that adds nothing has to drop it again. Map nodes do not
// move, which lets parkingGroup keep the address.
std::list<GLTexture*>* GLTextureManager::Group(GLTexture* t) {
    return &groups_[t->key.Value()];
}

void GLTextureManager::DropGroupIfEmpty(std::list<GLTexture*>* group, uint64_t key) {
    auto found = groups_.find(key);
    // The lookup comes first because an eviction may already have erased this group; the pointer
    // is only followed once the map is known to hold it.
    if (found != groups_.end() && &found->second == group && group->empty()) groups_.erase(found);
}

std::vector<GLTexture*> GLTextureManager::Textures() const {
    std::vector<GLTexture*> textures;
    for (GLTexture* t : list_)
        if (t) textures.push_back(t);
    return textures;
}

void GLTextureManager::AdmitTexture(GLTexture* t) {
    clientLimit = ClientLimit(residentSize ? residentSize() : GLProcessResidentBytes());
    while (admittedBytes + t->sizeBytes > clientLimit) {
        GLTexture* last = Last();
        // A texture in use at the tail ends the eviction, and the new one is then admitted over
        // the limit.
        if (!last || last->inUse) break;
        if (last->name) residentBytes -= residentBytes < last->sizeBytes ? residentBytes : last->sizeBytes;
        RemoveTexture(last, false);
        last->Retire();
    }
    t->listEntry = list_.insert(Point(2), t);
    t->hasListEntry = true;
    t->segment = 2;
    admittedBytes += t->sizeBytes;
    t->inUse = 1;
}

void GLTextureManager::MakeResident(GLTexture* t) {
    std::list<GLTexture*>* group = Group(t);
    if (!group->empty() && group->back() != t) {
        GLTexture* candidate = group->back();
        // An unpinned texture waits in its group while still in use. With no room in the budget it
        // gives up its object only when older than minimumAge: last used in frame 10 with a
        // minimumAge of 2, it can be taken from frame 13 on.
        if (candidate->inUse) {
            if (residentBytes + t->sizeBytes <= videoBudget) {
                residentBytes += t->sizeBytes;
                t->AttachName();
            } else if (static_cast<uint32_t>(candidate->lastUse) + minimumAge < frame &&
                       !candidate->renderTarget && !candidate->pinCount) {
                // The group is kept even when this empties it, since it is read again at the end.
                RemoveTexture(candidate, true);
                candidate->DetachName(false);
                t->TakeContents(candidate);
            }
        } else {
            RemoveTexture(candidate, true);
            t->TakeContents(candidate);
            candidate->Retire();
        }
    }
    if (!t->name) {
        // If nothing more can be evicted the loop stops, and the texture still gets its name with
        // residentBytes over the budget.
        while (residentBytes + t->sizeBytes > videoBudget) {
            GLTexture* last = Last();
            if (!last) break;
            if (!last->inUse) {
                RemoveTexture(last, false);
                if (last->name)
                    residentBytes -= residentBytes < last->sizeBytes ? residentBytes : last->sizeBytes;
                last->Retire();
            } else if (frame - static_cast<uint32_t>(last->lastUse) < minimumAge || last == t) {
                break;
            } else {
                residentBytes -= residentBytes < last->sizeBytes ? residentBytes : last->sizeBytes;
                RemoveTexture(last, false);
                last->DetachName(true);
            }
        }
        residentBytes += t->sizeBytes;
        t->AttachName();
    }
    t->inUse = 1;
    DropGroupIfEmpty(group, t->key.Value());
}

void GLTextureManager::PinTexture(GLTexture* t) {
    // Only the first pin moves the texture. It keeps its place in a parking group, which is why
    // MakeResident checks pinCount on a candidate.
    if (t->pinCount) {
        ++t->pinCount;
        return;
    }
    if (!t->name) MakeResident(t);
    t->pinCount = 1;
    Place(t, 3);
    t->segment = 3;
}

void GLTextureManager::UnpinTexture(GLTexture* t) {
    if (!t->pinCount || --t->pinCount) return;
    std::list<GLTexture*>* group = Group(t);
    if (t->parkingGroup) {
        group->splice(group->end(), *t->parkingGroup, t->parkingEntry);
    } else {
        t->parkingEntry = group->insert(group->end(), t);
    }
    t->parkingGroup = group;
    if (t->name) {
        Place(t, 1);
        t->segment = 1;
    } else {
        Place(t, t->renderTarget && t->inUse ? 4 : 2);
        t->segment = 4;
    }
    t->lastUse = static_cast<int32_t>(frame);
}

void GLTextureManager::ParkTexture(GLTexture* t) {
    std::list<GLTexture*>* group = Group(t);
    if (t->parkingGroup)
        group->splice(group->end(), *t->parkingGroup, t->parkingEntry);
    else
        t->parkingEntry = group->insert(group->end(), t);
    t->parkingGroup = group;
    if (t->hasListEntry) {
        // The tail is evicted first, so among parked textures the latest one goes before the
        // others.
        list_.splice(list_.end(), list_, t->listEntry);
    } else {
        t->listEntry = list_.insert(list_.end(), t);
        t->hasListEntry = true;
        admittedBytes += t->sizeBytes;
    }
    t->segment = 1;
    t->inUse = 0;
    t->lastUse = 0;
}

void GLTextureManager::RemoveTexture(GLTexture* t, bool keepGroup) {
    if (t->hasListEntry) {
        list_.erase(t->listEntry);
        t->hasListEntry = false;
        admittedBytes -= admittedBytes < t->sizeBytes ? admittedBytes : t->sizeBytes;
    }
    t->segment = 0;
    if (std::list<GLTexture*>* group = t->parkingGroup) {
        group->erase(t->parkingEntry);
        if (!keepGroup) DropGroupIfEmpty(group, t->key.Value());
    }
    t->parkingGroup = nullptr;
}
