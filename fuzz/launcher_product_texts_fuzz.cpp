// Product codes and style sheets of any text: a code always names a kind and variant within their
// ranges, and the East-Asian style fixes of every product end on any sheet.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Launcher/ProductSpecific/ProductSpecific.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 14)) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const Kestrin::ProductId id = Kestrin::ParseProductCode(text);
    if (id.kind < 0 || id.kind > 3 || id.variant < 0 || id.variant > 2) __builtin_trap();

    static const std::unique_ptr<Kestrin::BaseProductSpecific> products[] = {
        std::make_unique<Kestrin::ProductSpecific_TX2>(Kestrin::ProductId{1, 0}),
        std::make_unique<Kestrin::ProductSpecific_M3>(Kestrin::ProductId{2, 0}),
        std::make_unique<Kestrin::ProductSpecific_DRV>(Kestrin::ProductId{3, 0}),
    };
    for (const auto& product : products) {
        for (const char* locale : {"zhCN", "zhTW", "koKR", "enUS"}) {
            QString sheet = text;
            product->LocalizeStyleSheet(sheet, locale);
        }
    }
    return 0;
}
