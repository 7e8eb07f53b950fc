#pragma once
// The Chrome a test process started: the driver starts it as a direct child, so a test can
// kill it like a person closing the window, and check that none is left after a run.

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace testing_support {

// The process id of a Chrome that is a direct child of this process, 0 when there is none.
inline pid_t chrome_child() {
    const QString me = QString::number(::getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        entry.toInt(&numeric);
        if (!numeric) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromLatin1(stat.readAll());
        const QStringList rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1] == me && text.contains(QStringLiteral("chrom"))) return entry.toInt();
    }
    return 0;
}

}  // namespace testing_support
