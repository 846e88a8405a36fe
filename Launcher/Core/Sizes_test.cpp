/*
 * Checks the choice of unit, the rounding and the finished text of byte counts against tables,
 * then the decimal sign under a German default locale. The other expected texts contain a point,
 * so they need a default locale that writes one.
 */
#include "Launcher/Core/Sizes.h"

#include <gtest/gtest.h>

// Neighbours of a limit show where the unit changes: 999999 divided once is 999.999 and stays in
// KB, while 1000000 needs a second division and becomes MB. At 10^12 three divisions still leave
// 1000, so the index falls back to 0.
TEST(SizeUnit, ByMagnitude) {
    struct Case {
        uint64_t bytes;
        int unit;
    } cases[] = {
        {0, 1},       {1, 0},         {999, 0},          {1000, 1},          {999999, 1},
        {1000000, 2}, {999999999, 2}, {999999999999, 3}, {1000000000000, 0}, {UINT64_MAX, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Kestrin::GetSizeUnitIndex(c.bytes), c.unit) << c.bytes;
}

#include <QLocale>
#include <QString>

TEST(ByteSizes, AsText) {
    struct Case {
        uint64_t bytes;
        int unit;
        bool dash;
        const char* text;
    } cases[] = {
        {0, 1, false, "0.00"},
        {0, 1, true, "--"},
        {999, 0, false, "999"},
        {1500, 1, false, "1.50"},
        {12345, 1, false, "12.4"},
        {1234567, 2, false, "1.24"},
        {999999, 1, false, "1000"},
        {1100, 1, false, "1.10"},
        {123456789, 2, false, "124"},
        {13100000, 2, false, "13.1"},
        // Large whole counts keep every digit: rounding up never takes one off.
        {1000000000000, 0, false, "1000000000000"},
        {2000000000000, 0, false, "2000000000000"},
        {1000000000001, 0, false, "1000000000001"},
        {999999999999, 3, false, "1000"},
        {1000000, 3, false, "0.00"},
    };
    // Rounding up acts on significant digits, not on the printed decimals: 1234567 in MB is scaled
    // to 123.4567, raised to 124 and shown as 1.24, but 1000000 in GB stays 0.001 and prints as
    // 0.00.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        if (c.unit == 4) continue;  // below
        EXPECT_EQ(Kestrin::FormatByteSize(c.bytes, c.unit, c.dash, 3), QString(c.text));
    }
    // Past GB there is no unit name; the number stands alone.
    EXPECT_EQ(Kestrin::GetSizeUnitName(4), QString());
    // The unit is just a number of divisions here, so 4 works without having a name.
    EXPECT_EQ(Kestrin::FormatByteSize(5000000000000, 4, false, 3), QString("5.00"));
    struct WithUnit {
        uint64_t bytes;
        const char* text;
    } withUnit[] = {
        {0, "0.00KB"}, {999, "999 Bytes"}, {1500, "1.50KB"}, {12345, "12.4KB"}, {1234567, "1.24MB"}};
    for (const WithUnit& c : withUnit) EXPECT_EQ(Kestrin::FormatSize(c.bytes), QString(c.text)) << c.bytes;
    EXPECT_EQ(Kestrin::FormatByteSizeWithUnit(13100000), QString("13.1MB"));
    EXPECT_EQ(Kestrin::FormatSize(1000000000000), QString("1000000000000 Bytes"));
    // A count below none, as an Agent may report one, is none.
    EXPECT_EQ(Kestrin::FormatByteSizeWithUnit(-18446744073691105LL), QString("0.00KB"));
    EXPECT_EQ(Kestrin::FormatByteSizeWithUnit(INT64_MIN), QString("0.00KB"));
}

TEST(ByteSizes, InTheDefaultLocalesDigits) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Kestrin::FormatByteSize(1500, 1, false, 3), QString("1,50"));
    // The default locale is shared by the whole process, so it is put back for later tests; a
    // failed EXPECT above does not skip this.
    QLocale::setDefault(previous);
    EXPECT_EQ(Kestrin::FormatByteSize(1500, 1, false, 3), QString("1.50"));
}
