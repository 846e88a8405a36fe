#include "Launcher/Core/Sizes.h"

#include <QCoreApplication>
#include <QLocale>
#include <QString>
#include <cmath>
#include <cstdio>
#include <string>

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

QString GetSizeUnitName(int unit) {
    static const char* const kNames[] = {
        QT_TRANSLATE_NOOP("Sizes", " Bytes"),
        QT_TRANSLATE_NOOP("Sizes", "KB"),
        QT_TRANSLATE_NOOP("Sizes", "MB"),
        QT_TRANSLATE_NOOP("Sizes", "GB"),
    };
    if (unit < 0 || unit > 3) return QString();
    return QCoreApplication::translate("Sizes", kNames[unit]);
}

QString FormatByteSize(uint64_t bytes, int unit, bool dashForZero, int digits) {
    if (dashForZero && bytes == 0) return QStringLiteral("--");
    double c = double(bytes);
    for (int i = 0; i < unit; ++i) c /= 1000;
    // Rounding up must not turn a product's last bit of binary noise into a digit: 1.1 x 100 is
    // 110.00000000000001, which would round up to 111. Only a value that lies within that noise
    // of a whole number is that number; shrinking every value instead takes a whole 1 off 10^12.
    const auto roundUp = [](double value) {
        const double nearest = std::round(value);
        if (std::fabs(value - nearest) <= std::fabs(nearest) * 1e-12) return nearest;
        return std::ceil(value);
    };
    if (c > 0) {
        double d = 1;
        for (int i = 1; i < digits; ++i) d *= 10;
        if (d > c) {
            int k = 0;
            while (c < d) {
                c *= 10;
                ++k;
            }
            c = roundUp(c);
            while (k-- > 0) c /= 10;
        } else {
            c = roundUp(c);
        }
    }
    char printed[64];
    std::snprintf(printed, sizeof printed, "%.2f", c);
    std::string text;
    int counted = 0;
    bool inFraction = false;
    for (const char* p = printed; *p; ++p) {
        if (*p == '.') {
            if (counted >= digits) break;
            inFraction = true;
            text += *p;
            continue;
        }
        text += *p;
        ++counted;
        if (inFraction && counted >= digits) break;
    }
    QString result = QString::fromLatin1(text.c_str());
    const QLocale locale;
    result.replace(QLatin1String(","), QLatin1String("TEMPGROUPSEPARATOR"));
    result.replace(QLatin1String("."), QString(locale.decimalPoint()));
    result.replace(QLatin1String("TEMPGROUPSEPARATOR"), QString(locale.groupSeparator()));
    return result;
}

QString FormatSize(uint64_t bytes) {
    const int unit = SelectSizeUnit(bytes);
    return FormatByteSize(bytes, unit, false, 3) + GetSizeUnitName(unit);
}

QString FormatByteSizeWithUnit(int64_t bytes) {
    // A count below none is none: its bits read unsigned would show as 18 quintillion bytes.
    return FormatSize(bytes > 0 ? uint64_t(bytes) : 0);
}

}  // namespace Kestrin
