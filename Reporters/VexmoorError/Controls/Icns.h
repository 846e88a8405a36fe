// Icon files of the application bundle ("Warning.icns", "Bug.icns"): a big-endian "icns" header and
// typed entries, of which those holding PNG data are read and written here.
#pragma once

#include <QImage>
#include <QString>

// The largest PNG entry of an icon file; a null image when the file holds none or is malformed.
QImage ReadIcnsImage(const QString& path);
// The same over bytes in memory.
QImage ParseIcnsImage(const QByteArray& bytes);
// An icon file with the image as 256 and 128 pixel PNG entries; false when it cannot be written.
bool WriteIcnsImage(const QString& path, const QImage& image);
// An image file of any kind Qt reads, or an icon file.
QImage LoadImageFile(const QString& path);
