#pragma once
// The Chrome processes a test started and still has: processes whose command line names
// Chromium and whose chain of parents leads to this test process. A robot run that ends must
// leave none behind.

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <map>

namespace testing_support {

inline QStringList our_chrome_processes() {
    std::map<int, int> parent;
    std::map<int, QByteArray> command;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric) continue;
        QFile stat("/proc/" + entry + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray s = stat.readAll();
        const int close = s.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> fields = s.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields[0] == "Z") continue;
        parent[pid] = fields[1].toInt();
        QFile cmd("/proc/" + entry + "/cmdline");
        if (cmd.open(QIODevice::ReadOnly)) command[pid] = cmd.readAll().replace('\0', ' ');
    }
    QStringList out;
    for (const auto& [pid, cmd] : command) {
        if (!cmd.contains("chrom")) continue;
        for (int p = parent[pid], hops = 0; p > 1 && hops < 64; p = parent[p], ++hops)
            if (p == getpid()) {
                out << QString::fromUtf8(cmd);
                break;
            }
    }
    return out;
}

}  // namespace testing_support
