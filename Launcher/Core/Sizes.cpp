#include "Launcher/Core/Sizes.h"

namespace Kestrin {

int GetSizeUnitIndex(uint64_t bytes) {
    if (bytes == 0) return 1;
    double value = double(bytes);
    if (value < 1000) return 0;
    for (int divisions = 1; divisions <= 3; ++divisions) {
        value /= 1000;
        if (value < 1000) return divisions;
    }
    return 0;
}

}  // namespace Kestrin
