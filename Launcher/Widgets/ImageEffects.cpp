/*
 * Makes softened, recoloured and layered copies of images. Each public function works on a
 * premultiplied ARGB copy that Qt detaches on the first write, so the caller's image stays
 * unchanged. Shadow and glow are chains: blur the whole image, send its colours through a
 * 256-entry table, then paint the result over the original. The functions share no state.
 */
#include "Launcher/Widgets/ImageEffects.h"

#include <algorithm>
#include <cstdint>

namespace Kestrin {

namespace {

// Gives the weight, in sixteenths, of a new pixel against the running colour. The radius is first
// cut to 8 bits: 300 becomes 44 and gets weight 1, while 200 becomes -56 and gets 16, which
// changes nothing.
int BlurAlpha(int radius) {
    static const int table[17] = {14, 10, 8, 6, 5, 5, 4, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2};
    const int r = int(int8_t(radius));
    if (r < 1) return 16;
    if (r > 17) return 1;
    return table[r - 1];
}

// One pass along a line of pixels: `count` pixels from `first`, `step` bytes apart.
void BlurLine(uint8_t* first, int count, ptrdiff_t step, int alpha) {
    int acc[3];
    // The sums are kept in sixteenths so that fractions carry on to the next pixel. With alpha 14,
    // a 160 followed by zeros runs 2560, 320, 40, stored as 160, 20, 2.
    for (int c = 0; c < 3; ++c) acc[c] = first[c] << 4;
    for (int i = 1; i < count; ++i) {
        uint8_t* pixel = first + i * step;
        for (int c = 0; c < 3; ++c) {
            acc[c] += ((pixel[c] << 4) - acc[c]) * alpha / 16;
            pixel[c] = uint8_t(acc[c] >> 4);
        }
    }
}

QImage MapColours(const QImage& image, const int (&table)[256]) {
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const QRgb p = line[x];
            // A table may lift 0, as darkening by 0.5 turns it into 128; skipping keeps wholly
            // empty pixels empty.
            if (p == 0) continue;
            line[x] = qRgba(table[qRed(p)], table[qGreen(p)], table[qBlue(p)], qAlpha(p));
        }
    }
    return result;
}

}  // namespace

QImage BlurImage(const QImage& image, const QRect& rect, int radius) {
    QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Clipping to the image keeps the pointer writes below inside its buffer.
    const QRect area = rect.intersected(result.rect());
    if (area.isEmpty()) return result;
    const int alpha = BlurAlpha(radius);
    const ptrdiff_t line = result.bytesPerLine();
    // Bytes 0 to 2 of a pixel in memory are its blue, green and red on this little-endian machine.
    uint8_t* origin = result.bits() + area.top() * line + area.left() * 4;
    const int w = area.width(), h = area.height();
    for (int x = 0; x < w; ++x) BlurLine(origin + x * 4, h, line, alpha);
    for (int y = 0; y < h; ++y) BlurLine(origin + y * line, w, 4, alpha);
    // The backward passes start at the far edge and step by a negative amount, to offset the drift
    // of the first two.
    for (int x = 0; x < w; ++x) BlurLine(origin + (h - 1) * line + x * 4, h, -line, alpha);
    for (int y = 0; y < h; ++y) BlurLine(origin + y * line + (w - 1) * 4, w, -4, alpha);
    return result;
}

QImage BrightenImage(const QImage& image, double factor) {
    int table[256];
    for (int i = 0; i < 256; ++i) table[i] = std::min(255, int(i * factor));
    return MapColours(image, table);
}

QImage DarkenImage(const QImage& image, double factor) {
    int table[256];
    // A factor above 1 lowers a colour (2.0 takes 200 to 145); one below 1 raises it (0.5 takes
    // 100 to 178).
    for (int j = 0; j < 256; ++j) table[j] = 255 - std::min(255, int((255 - j) * factor));
    return MapColours(image, table);
}

QImage CompositeImage(const QImage& base, const QImage& overlay, double opacity,
                      QPainter::CompositionMode mode) {
    QImage result = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.setCompositionMode(mode);
    painter.setOpacity(opacity);
    painter.drawImage(0, 0, overlay);
    return result;
}

QImage ShadowImage(const QImage& image, int radius, double darkness, double opacity,
                   QPainter::CompositionMode mode) {
    return CompositeImage(image, DarkenImage(BlurImage(image, image.rect(), radius), darkness), opacity,
                          mode);
}

QImage GlowImage(const QImage& image, int radius, double brightness, double opacity,
                 QPainter::CompositionMode mode) {
    return CompositeImage(image, BrightenImage(BlurImage(image, image.rect(), radius), brightness), opacity,
                          mode);
}

}  // namespace Kestrin
