/*
 * Finds the widest PNG picture inside an icon container and writes such a container from one
 * picture. Reading steps from entry to entry by the lengths stored in them and lets Qt decode the
 * PNG payloads. Writing scales the picture, builds the entries in memory and stores them with one
 * write. In both directions a stored length includes its own eight header bytes, so the two sides
 * must change together.
 */
#include "Reporters/VexmoorError/Controls/Icns.h"

#include <QBuffer>
#include <QFile>
#include <cstdint>

namespace {

uint32_t ReadBigEndian(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

// Highest byte first: 264 is appended as 00 00 01 08.
void AppendBigEndian(QByteArray& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((value >> shift) & 0xFF));
}

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

}  // namespace

QImage ParseIcnsImage(const QByteArray& bytes) {
    if (bytes.size() < 8 || !bytes.startsWith("icns")) return {};
    // The header's length is trusted only as far as the bytes reach.
    const qsizetype end = std::min<qsizetype>(bytes.size(), ReadBigEndian(bytes.constData() + 4));
    QImage best;
    // Going on only while eight bytes are left keeps the entry header read below inside the data.
    for (qsizetype at = 8; at + 8 <= end;) {
        const uint32_t length = ReadBigEndian(bytes.constData() + at + 4);
        // An entry length of 0 would keep the loop on the same spot, and one past the end has no
        // full payload. Either ends the walk, but an image found before it is still returned.
        if (length < 8 || length > uint64_t(end - at)) break;
        const QByteArray data = bytes.mid(at + 8, length - 8);
        // The payload decides, not the type code, so a PNG under any type counts.
        if (data.startsWith(kPngSignature)) {
            QImage image;
            // A null image has width 0, so the first decoded PNG wins over it; of two equally wide
            // ones the earlier stays.
            if (image.loadFromData(data, "PNG") && image.width() > best.width()) best = image;
        }
        at += length;
    }
    return best;
}

QImage ReadIcnsImage(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // At most 64 MiB are read; an entry reaching past that ends the walk like one in a cut file.
    return ParseIcnsImage(file.read(64 << 20));
}

bool WriteIcnsImage(const QString& path, const QImage& image) {
    QByteArray entries;
    for (const auto& [type, size] : {std::pair{"ic08", 256}, std::pair{"ic07", 128}}) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // The aspect ratio is not kept: a 64 by 32 picture is stretched to a square.
        if (!image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(&buffer, "PNG"))
            return false;
        entries.append(type, 4);
        AppendBigEndian(entries, uint32_t(png.size() + 8));
        entries.append(png);
    }
    QByteArray file("icns");
    AppendBigEndian(file, uint32_t(entries.size() + 8));
    file.append(entries);
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(file) == file.size();
}

QImage LoadImageFile(const QString& path) {
    if (path.endsWith(QLatin1String(".icns"), Qt::CaseInsensitive)) return ReadIcnsImage(path);
    QImage image(path);
    // A file Qt cannot load gets a second try by content, so an icon file under another extension
    // is still found.
    return image.isNull() ? ReadIcnsImage(path) : image;
}
