#include "Launcher/Core/Browser.h"

#include <QByteArray>
#include <QUrl>

#include "Launcher/Core/LogPaths.h"
#include "System/SysInfo/SysInfo.h"

namespace Kestrin {

bool OpenUrlInSystemBrowser(const QUrl& url) {
    const QByteArray encoded = url.toEncoded();
    // The handler opens whatever it is given: a page may link a local file or a program's scheme.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        WriteLauncherLog("Refused to open %s: only http and https links open in the browser.\n",
                         encoded.constData());
        return false;
    }
    return Vexmoor::System::OpenURL(encoded.constData());
}

}  // namespace Kestrin
