#pragma once
// Captures what the code under test writes to standard output or standard error (the
// console lines of the backend client, the log's console copy) by pointing the file
// descriptor at a temporary file for the capture's life.

#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <string>

namespace testing_support {

class StreamCapture {
public:
    explicit StreamCapture(FILE* stream) : stream_(stream), fd_(fileno(stream)) {
        std::fflush(stream_);
        file_ = std::tmpfile();
        saved_ = ::dup(fd_);
        ::dup2(fileno(file_), fd_);
    }
    ~StreamCapture() { restore(); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    // Everything written so far; ends the capture.
    QString text() {
        restore();
        return QString::fromUtf8(captured_);
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stream_);
        ::dup2(saved_, fd_);
        ::close(saved_);
        saved_ = -1;
        std::fseek(file_, 0, SEEK_END);
        long size = std::ftell(file_);
        std::rewind(file_);
        captured_.resize(size > 0 ? size : 0);
        if (size > 0) captured_.resize(static_cast<qsizetype>(std::fread(captured_.data(), 1, size, file_)));
        std::fclose(file_);
        file_ = nullptr;
    }

    FILE* stream_;
    int fd_;
    int saved_ = -1;
    FILE* file_ = nullptr;
    QByteArray captured_;
};

}  // namespace testing_support
