// The check of the launcher's external resource file on arbitrary bytes: a file it accepts is
// registered with Qt and every entry is listed and read, which must stay inside the bytes.
#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QResource>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Launcher/UI/StartupFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    if (!Kestrin::CheckResourceData(data, size, &error)) return 0;
    // Qt keeps pointing into the bytes while they are registered: a copy of its own.
    const QByteArray copy(reinterpret_cast<const char*>(data), int(size));
    const auto* bytes = reinterpret_cast<const uchar*>(copy.constData());
    if (!QResource::registerResource(bytes, QStringLiteral("/fuzz"))) return 0;
    QDirIterator entries(QStringLiteral(":/fuzz"), QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        QFile file(entries.next());
        if (file.open(QIODevice::ReadOnly)) file.readAll();
    }
    QResource::unregisterResource(bytes, QStringLiteral("/fuzz"));
    return 0;
}
