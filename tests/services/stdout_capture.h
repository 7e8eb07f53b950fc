#pragma once
// Catches what the code under test writes to standard output (the console lines of the
// transport and of the user dump) into a temporary file.

#include <unistd.h>

#include <QFile>
#include <QTemporaryFile>
#include <cstdio>
#include <string>

class StdoutCapture {
public:
    StdoutCapture() {
        std::fflush(stdout);
        file_.open();
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(file_.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { finish(); }

    // Restores standard output and returns what was written meanwhile.
    std::string finish() {
        if (saved_ >= 0) {
            std::fflush(stdout);
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
            saved_ = -1;
            QFile f(file_.fileName());
            if (f.open(QIODevice::ReadOnly)) text_ = f.readAll().toStdString();
        }
        return text_;
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
    std::string text_;
};
