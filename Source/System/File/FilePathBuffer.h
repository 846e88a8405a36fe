// Private to the file layer: a path copied with '\' turned into '/', on the
// stack up to 1023 characters. Long paths are cut unless the caller allows
// them, in which case they are copied to the heap.
#pragma once

#include <cstdlib>
#include <cstring>

namespace Vexmoor::File {

inline constexpr std::size_t kPathBufferSize = 1024;

class PathBuffer {
public:
    enum LongPaths { kCut, kAllowLong };

    explicit PathBuffer(const char* path, LongPaths longPaths = kCut) {
        if (!path) path = "";
        std::size_t length = std::strlen(path);
        if (length >= kPathBufferSize) {
            if (longPaths == kAllowLong) {
                heap_ = static_cast<char*>(std::malloc(length + 1));
            }
            if (!heap_) {
                length = kPathBufferSize - 1;
                truncated_ = true;
            }
        }
        char* out = heap_ ? heap_ : local_;
        for (std::size_t i = 0; i < length; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
        out[length] = '\0';
    }
    PathBuffer(const PathBuffer&) = delete;
    PathBuffer& operator=(const PathBuffer&) = delete;
    ~PathBuffer() { std::free(heap_); }

    const char* c_str() const { return heap_ ? heap_ : local_; }
    char* data() { return heap_ ? heap_ : local_; }
    bool truncated() const { return truncated_; }

private:
    char local_[kPathBufferSize];
    char* heap_ = nullptr;
    bool truncated_ = false;
};

}  // namespace Vexmoor::File
