#pragma once
// Catches what the code under test writes to standard output or standard error (console
// lines, start-up diagnostics) into a temporary file, for the life of the object or until
// finish().

#include <unistd.h>

#include <QFile>
#include <QString>
#include <QTemporaryFile>
#include <cstdio>
#include <string>

namespace testing_support {

class OutputCapture {
public:
    explicit OutputCapture(FILE* stream) : OutputCapture(fileno(stream)) {}
    explicit OutputCapture(int fd = STDOUT_FILENO) : fd_(fd) {
        flush();
        file_.open();
        saved_ = ::dup(fd_);
        ::dup2(file_.handle(), fd_);
    }
    ~OutputCapture() { finish(); }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Restores the stream and returns what was written meanwhile.
    std::string finish() {
        if (saved_ >= 0) {
            flush();
            ::dup2(saved_, fd_);
            ::close(saved_);
            saved_ = -1;
            QFile f(file_.fileName());
            if (f.open(QIODevice::ReadOnly)) text_ = f.readAll().toStdString();
        }
        return text_;
    }
    // The same, as text.
    QString text() { return QString::fromStdString(finish()); }

private:
    void flush() const {
        if (fd_ == STDOUT_FILENO) std::fflush(stdout);
        if (fd_ == STDERR_FILENO) std::fflush(stderr);
    }

    int fd_;
    QTemporaryFile file_;
    int saved_ = -1;
    std::string text_;
};

}  // namespace testing_support
