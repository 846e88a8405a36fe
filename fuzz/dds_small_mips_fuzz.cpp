// DDS images come with the installer's data: the small-mip extraction must refuse any image it
// cannot read without reading past it. The first four bytes choose the wanted size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "Agent/Streaming/SmallMips.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    const size_t wanted = input.Take<uint16_t>();
    const size_t skip = size < 2 ? size : 2;
    // An exact-size copy, so that a read past the image is a read past an allocation.
    std::vector<uint8_t> image(data + skip, data + size);
    std::vector<uint8_t> out(wanted);
    if (ExtractSmallMips(image, out.data(), out.size())) {
        if (std::memcmp(out.data(), "DDS ", 4) != 0 || out.size() > image.size()) __builtin_trap();
    }
    return 0;
}
