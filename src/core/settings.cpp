#include "core/settings.h"

#include <QCoreApplication>
#include <QDir>

namespace settings {

namespace {
QString from_env(const char* name, const char* fallback) {
    QByteArray v = qgetenv(name);
    if (!v.isEmpty()) return QString::fromUtf8(v);
    return QString::fromUtf8(fallback);
}
}  // namespace

QString api_url() { return from_env("VELMARAN_API_URL", VELMARAN_DEFAULT_API_URL); }
QString portal_url() { return from_env("VELMARAN_PORTAL_URL", VELMARAN_DEFAULT_PORTAL_URL); }
QString chrome_path() { return from_env("VELMARAN_CHROME", VELMARAN_DEFAULT_CHROME); }
QString dealership_name() { return from_env("VELMARAN_DEALERSHIP_NAME", VELMARAN_DEFAULT_DEALERSHIP_NAME); }
bool packaged() { return VELMARAN_PACKAGED != 0; }

QString resource_base_dir() {
    if (!packaged()) return QString::fromUtf8(VELMARAN_SOURCE_ROOT);
    // Installed layout: <prefix>/bin/velmaran and <prefix>/share/velmaran/assets.
    QString exe_dir = QCoreApplication::applicationDirPath();
    QDir d(exe_dir);
    if (d.exists(QStringLiteral("../share/velmaran")))
        return QDir::cleanPath(d.filePath("../share/velmaran"));
    return exe_dir;
}

}  // namespace settings
