#pragma once
// Finding and starting Chrome. The driver launches the Chrome installed on the computer with
// the caller's switches plus what automation needs: a fresh temporary profile (removed after
// the browser ends), the DevTools protocol on a pipe of its own (its descriptors 3 and 4), and
// no first-run or background traffic.
// Chrome ends with the process that launched it, however that ends (Linux: a parent-death
// signal; Windows: a job that is killed when its handle closes), and a profile left behind by
// a process that is gone is removed by a janitor process right away (Unix) or before the next
// launch (everywhere).

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <mutex>

#include "browser/connection.h"

class QProcess;

namespace browser {

struct LaunchOptions {
    QString executable;  // empty: find_chrome()
    QStringList args;    // the caller's own switches
    bool headless = false;
    int timeout_ms = 30000;  // limit for Chrome to come up
};

// The Chrome to start: `preferred` when not empty, else the stable Chrome's usual places
// (Windows: Program Files and the per-user local application-data folder; elsewhere
// google-chrome-stable, google-chrome, chromium, chromium-browser on PATH). DriverError
// naming everything that was looked for when none is there.
QString find_chrome(const QString& preferred = {});

// The full command line that launch() uses, for the given options and profile folder.
QStringList chrome_arguments(const LaunchOptions& options, const QString& user_data_dir);

class ChromeProcess {
public:
    // Starts Chrome with the pipe's other ends. DriverError when it cannot be started.
    explicit ChromeProcess(const LaunchOptions& options);
    ~ChromeProcess();
    ChromeProcess(const ChromeProcess&) = delete;
    ChromeProcess& operator=(const ChromeProcess&) = delete;

    // Our ends of the DevTools pipe, once (the caller owns them then).
    PipeEnds take_pipe();
    qint64 pid() const { return pid_; }
    QString user_data_dir() const;
    bool running() const;
    // Waits up to grace_ms for Chrome to end by itself, then kills what is left of it (its
    // whole process group), reaps it and removes the profile. Idempotent.
    void stop(int grace_ms);
    // Any thread: kills Chrome and its helpers now. Reaping and the profile stay for stop()
    // on the owning thread.
    void kill_now();

private:
    void kill_group();  // with group_mutex_ held
    void make_pipe();
    void close_child_ends();

    std::mutex group_mutex_;
    qint64 group_ = 0;  // Chrome's process group while it may still have members
    QProcess* janitor_ = nullptr;  // removes the profile should this process die first
#ifdef Q_OS_WIN
    struct WindowsStartup;
    std::unique_ptr<WindowsStartup> startup_;
    void* job_ = nullptr;  // HANDLE of the job that holds Chrome's processes
#endif
    std::unique_ptr<QTemporaryDir> profile_;
    QProcess* process_ = nullptr;
    PipeEnds pipe_;
    qintptr child_reads_ = -1, child_writes_ = -1;  // Chrome's ends until it has started
    qint64 pid_ = 0;
    bool stopped_ = false;
};

}  // namespace browser
