#pragma once
// Reads what the process-wide log wrote since a mark: the tests configure the log into a
// file of their own and look at the lines a call added.

#include <QFile>
#include <QString>
#include <QStringList>

#include "core/log.h"

class LogTail {
public:
    explicit LogTail(const QString& path) : path_(path) { mark(); }
    void mark() { offset_ = QFile(path_).size(); }
    // The messages (without stamp and level) of the lines written since the mark.
    QStringList messages() const { return lines(true); }
    // The whole lines, with the level word.
    QStringList raw() const { return lines(false); }

private:
    QStringList lines(bool message_only) const {
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly)) return {};
        f.seek(offset_);
        QStringList out;
        for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
            if (!message_only) {
                out << line;
                continue;
            }
            const int first = line.indexOf(" - ");
            const int second = first < 0 ? -1 : line.indexOf(" - ", first + 3);
            out << (second < 0 ? line : line.mid(second + 3));
        }
        return out;
    }
    QString path_;
    qint64 offset_ = 0;
};
