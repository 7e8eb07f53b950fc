#pragma once
// Small helpers shared by the driver's tests.

#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QString>
#include <QtEndian>
#include <memory>

#include "browser/browser.h"
#include "core/settings.h"

namespace browser_test {

inline browser::LaunchOptions launch_options() {
    browser::LaunchOptions o;
    o.executable = settings::chrome_path();
    o.args = {"--start-maximized", "--no-default-browser-check"};
    return o;
}

// Processes whose command line names the folder (Chrome and its helpers carry the profile).
inline int processes_using(const QString& folder) {
    int n = 0;
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool numeric = false;
        pid.toInt(&numeric);
        if (!numeric) continue;
        QFile f("/proc/" + pid + "/cmdline");
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray cmd = f.readAll();
        if (cmd.contains(folder.toUtf8())) {
            // A zombie waiting for its parent no longer runs.
            QFile st("/proc/" + pid + "/stat");
            if (st.open(QIODevice::ReadOnly) && st.readAll().contains(") Z ")) continue;
            ++n;
        }
    }
    return n;
}

// The socket inodes ("socket:[N]" → N) open in the processes whose command line names the
// folder.
inline QSet<QByteArray> sockets_of(const QString& folder) {
    QSet<QByteArray> out;
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        QFile f("/proc/" + pid + "/cmdline");
        if (!f.open(QIODevice::ReadOnly) || !f.readAll().contains(folder.toUtf8())) continue;
        const QString fds = "/proc/" + pid + "/fd/";
        for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            char target[256];
            const ssize_t n = ::readlink(QFile::encodeName(fds + fd).constData(), target, sizeof target - 1);
            if (n <= 0) continue;
            const QByteArray name(target, n);
            if (name.startsWith("socket:[")) out.insert(name.mid(8, name.size() - 9));
        }
    }
    return out;
}

// Width and height from a PNG header; {0,0} when the data is not a PNG.
inline std::pair<int, int> png_size(const QByteArray& png) {
    if (png.size() < 24 || !png.startsWith("\x89PNG\r\n\x1a\n")) return {0, 0};
    return {qFromBigEndian<qint32>(png.constData() + 16), qFromBigEndian<qint32>(png.constData() + 20)};
}

}  // namespace browser_test
