// The image effects of the launcher's text shadows and glows, on 32-bit premultiplied ARGB images.
#pragma once

#include <QImage>
#include <QPainter>

namespace Kestrin {

// A four-pass running blur of the colour bytes inside rect (down, right, up, left), strength by
// radius (1 to 17; less is none, more is the strongest); alpha stays as it was.
QImage BlurImage(const QImage& image, const QRect& rect, int radius);
// Red, green and blue of every non-zero pixel times the factor, at most 255.
QImage BrightenImage(const QImage& image, double factor);
// Red, green and blue of every non-zero pixel moved toward 0: 255 - min(255, (255 - v) × factor).
QImage DarkenImage(const QImage& image, double factor);
// The overlay drawn over the base at the opacity in the mode.
QImage CompositeImage(const QImage& base, const QImage& overlay, double opacity,
                      QPainter::CompositionMode mode);
// The image with its blurred, darkened copy over it.
QImage ShadowImage(const QImage& image, int radius, double darkness, double opacity,
                   QPainter::CompositionMode mode);
// The image with its blurred, brightened copy over it.
QImage GlowImage(const QImage& image, int radius, double brightness, double opacity,
                 QPainter::CompositionMode mode);

}  // namespace Kestrin
