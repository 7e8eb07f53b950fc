#include "core/log.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <cstdio>
#include <typeinfo>

namespace logging {

namespace {

QMutex g_mutex;
QFile* g_file = nullptr;

const char* level_word(Level level) {
    switch (level) {
        case Level::Info:
            return "INFO";
        case Level::Warning:
            return "WARNING";
        case Level::Error:
            return "ERROR";
    }
    return "INFO";
}

void write(Level level, const QString& message, const QString& details = QString()) {
    // The time is read under the lock so that the file's lines stay in time order when several
    // threads write at once.
    QMutexLocker lock(&g_mutex);
    QByteArray record = format_line(level, message).toUtf8();
    record += '\n';
    if (!details.isEmpty()) {
        record += details.toUtf8();
        if (!record.endsWith('\n')) record += '\n';
    }
    if (g_file) {
        g_file->write(record);
        g_file->flush();
    }
    std::fwrite(record.constData(), 1, static_cast<size_t>(record.size()), stderr);
    std::fflush(stderr);
}

}  // namespace

QString format_line(Level level, const QString& message) {
    const QDateTime now = QDateTime::currentDateTime();
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")) + QStringLiteral(" - ") +
           QLatin1String(level_word(level)) + QStringLiteral(" - ") + message;
}

void configure(const QString& file_path) {
    QMutexLocker lock(&g_mutex);
    if (g_file) return;
    auto* f = new QFile(file_path);
    if (!f->open(QIODevice::WriteOnly | QIODevice::Append)) {
        std::fprintf(stderr, "could not open the log file %s: %s\n", qPrintable(file_path),
                     qPrintable(f->errorString()));
        delete f;
        return;
    }
    g_file = f;
}

void shutdown() {
    QMutexLocker lock(&g_mutex);
    delete g_file;
    g_file = nullptr;
}

void info(const QString& message) { write(Level::Info, message); }
void warning(const QString& message) { write(Level::Warning, message); }
void error(const QString& message) { write(Level::Error, message); }
void error_with_trace(const QString& message, const QString& details) {
    write(Level::Error, message, details);
}
void error_with_trace(const QString& message, const std::exception& e) {
    write(Level::Error, message,
          QStringLiteral("Traceback: %1: %2")
              .arg(QString::fromLatin1(typeid(e).name()), QString::fromUtf8(e.what())));
}

}  // namespace logging
