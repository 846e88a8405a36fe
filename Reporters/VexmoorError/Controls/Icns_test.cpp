// Icon files: an image written comes back, the largest PNG entry wins, and damaged files give no
// image rather than a read past their end.
#include "Reporters/VexmoorError/Controls/Icns.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QBuffer>
#include <QDir>

namespace {

// Written out again here rather than shared with the code under test, so that a wrong byte order
// there cannot cancel itself out.
QByteArray BigEndian(uint32_t v) {
    QByteArray out;
    for (int s = 24; s >= 0; s -= 8) out.append(char((v >> s) & 0xFF));
    return out;
}

QByteArray Png(int size, QColor color) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The length covers the header too: 40 data bytes give a stored 48.
QByteArray Entry(const char* type, const QByteArray& data) {
    return QByteArray(type, 4) + BigEndian(uint32_t(data.size() + 8)) + data;
}

QByteArray File(const QByteArray& entries) {
    return "icns" + BigEndian(uint32_t(entries.size() + 8)) + entries;
}

TEST(Icns, TheLargestPngEntryIsRead) {
    // The smaller PNG comes first, so taking the first match would fail. The entry between holds
    // no PNG and has to be stepped over by its length to reach the blue one.
    const QByteArray bytes = File(Entry("ic07", Png(128, Qt::red)) + Entry("is32", QByteArray(40, 'x')) +
                                  Entry("ic08", Png(256, Qt::blue)));
    const QImage image = ParseIcnsImage(bytes);
    ASSERT_EQ(image.width(), 256);
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::blue));
}

TEST(Icns, DamagedFilesGiveNoImage) {
    const QByteArray good = Entry("ic07", Png(16, Qt::red));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each case stops at a different check. The wrong magic fails before any length is read; the
    // entry of 5000 exceeds what is left; the entry of 4 is below the eight bytes of its header;
    // and the cut file leaves 32 bytes after the file header, fewer than its entry claims.
    const Case cases[] = {
        {"empty", {}},
        {"another magic", "icnx" + BigEndian(16) + good},
        {"an entry longer than the file",
         "icns" + BigEndian(1000) + QByteArray("ic07") + BigEndian(5000) + Png(16, Qt::red)},
        {"an entry length below its header",
         "icns" + BigEndian(24) + QByteArray("ic07") + BigEndian(4) + QByteArray(8, 0)},
        {"a file cut inside the PNG", File(good).left(40)},
    };
    for (const Case& c : cases) EXPECT_TRUE(ParseIcnsImage(c.bytes).isNull()) << c.name;
}

TEST(Icns, AWrittenIconReadsBack) {
    // A single colour survives smooth scaling and PNG is lossless, so the colour can be compared
    // exactly. The 64 pixel picture comes back 256 wide because the larger of the two written
    // entries wins.
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(QColor(10, 200, 30));
    // The process id keeps test runs going on at the same time from sharing a file.
    const QString path = QDir::tempPath() + QStringLiteral("/icns-test-%1.icns").arg(::getpid());
    ASSERT_TRUE(WriteIcnsImage(path, image));
    const QImage back = LoadImageFile(path);
    ASSERT_EQ(back.width(), 256);
    EXPECT_EQ(back.pixelColor(128, 128), QColor(10, 200, 30));
    ::unlink(path.toLocal8Bit().constData());
}

}  // namespace
