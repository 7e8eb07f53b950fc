#pragma once
// The Chrome a test process started. The driver starts it as a direct child, so a test can
// kill it like a person closing the window; and a robot run that ends must leave none of
// Chrome's processes behind (those whose chain of parents leads to this test process).

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

namespace testing_support {

struct ProcessEntry {
    int pid = 0;
    int parent = 0;
    QByteArray name;     // the kernel's short name, between the parentheses of its stat line
    QByteArray command;  // the command line, blanks between the arguments
    bool zombie = false;  // ended, not yet collected by its parent
};

// Every process, from /proc.
inline std::vector<ProcessEntry> process_table() {
    std::vector<ProcessEntry> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const int pid = entry.toInt(&numeric);
        if (!numeric) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray s = stat.readAll();
        const int open = s.indexOf('('), close = s.lastIndexOf(')');
        if (open < 0 || close < open) continue;
        const QList<QByteArray> fields = s.mid(close + 2).split(' ');
        if (fields.size() < 2) continue;
        ProcessEntry p;
        p.pid = pid;
        p.zombie = fields[0] == "Z";
        p.parent = fields[1].toInt();
        p.name = s.mid(open + 1, close - open - 1);
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmd.open(QIODevice::ReadOnly)) p.command = cmd.readAll().replace('\0', ' ');
        out.push_back(std::move(p));
    }
    return out;
}

// The process id of a Chrome that is a direct child of this process, 0 when there is none.
inline pid_t chrome_child() {
    const int me = ::getpid();
    for (const ProcessEntry& p : process_table())
        if (p.parent == me && p.name.contains("chrom")) return p.pid;
    return 0;
}

// The command lines of the Chrome processes this test process started and still has.
inline QStringList our_chrome_processes() {
    const std::vector<ProcessEntry> table = process_table();
    std::map<int, int> parent;
    for (const ProcessEntry& p : table)
        if (!p.zombie) parent[p.pid] = p.parent;
    QStringList out;
    for (const ProcessEntry& p : table) {
        if (p.zombie || !p.command.contains("chrom")) continue;
        for (int up = p.parent, hops = 0; up > 1 && hops < 64; up = parent[up], ++hops)
            if (up == ::getpid()) {
                out << QString::fromUtf8(p.command);
                break;
            }
    }
    return out;
}

}  // namespace testing_support
