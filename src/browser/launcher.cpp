#include "browser/launcher.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>

#include "browser/errors.h"

#ifdef Q_OS_UNIX
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace browser {

QString find_chrome(const QString& preferred) {
    QStringList looked;
    if (!preferred.isEmpty()) {
        QFileInfo info(preferred);
        if (info.exists() && info.isExecutable()) return info.absoluteFilePath();
        QString on_path = QStandardPaths::findExecutable(preferred);
        if (!on_path.isEmpty()) return on_path;
        throw DriverError("Chrome was not found at the configured path: " + preferred.toStdString());
    }
#ifdef Q_OS_WIN
    const auto env = QProcessEnvironment::systemEnvironment();
    for (const char* var : {"PROGRAMFILES", "PROGRAMFILES(X86)", "LOCALAPPDATA"}) {
        QString base = env.value(QString::fromLatin1(var));
        if (base.isEmpty()) continue;
        QString candidate = QDir(base).filePath("Google/Chrome/Application/chrome.exe");
        looked << candidate;
        if (QFileInfo::exists(candidate)) return candidate;
    }
#else
    for (const char* name : {"google-chrome-stable", "google-chrome", "chromium", "chromium-browser"}) {
        looked << QString::fromLatin1(name);
        QString found = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!found.isEmpty()) return found;
    }
#endif
    throw DriverError("Chrome was not found; looked for: " + looked.join(", ").toStdString() +
                      " (set VELMARAN_CHROME to the Chrome executable)");
}

QStringList chrome_arguments(const LaunchOptions& options, const QString& user_data_dir) {
    // What every automated Chrome needs: no first-run dialogs, no traffic of its own to
    // outside hosts, no throttling of a tab the person is not looking at.
    QStringList features = {"Translate",
                            "MediaRouter",
                            "OptimizationHints",
                            "InterestFeedContentSuggestions",
                            "AutofillServerCommunication",
                            "PaintHolding"};
    QStringList args;
    for (const QString& a : options.args) {
        if (a.startsWith("--disable-features=")) {
            for (const QString& f : a.mid(19).split(',', Qt::SkipEmptyParts))
                if (!features.contains(f)) features << f;
        } else {
            args << a;
        }
    }
    QStringList out = {
        "--remote-debugging-port=0",
        "--user-data-dir=" + QDir::toNativeSeparators(user_data_dir),
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--disable-default-apps",
        "--disable-extensions",
        "--disable-client-side-phishing-detection",
        "--disable-domain-reliability",
        "--disable-breakpad",
        "--disable-background-timer-throttling",
        "--disable-backgrounding-occluded-windows",
        "--disable-renderer-backgrounding",
        "--disable-hang-monitor",
        "--disable-ipc-flooding-protection",
        "--metrics-recording-only",
        "--no-service-autorun",
        "--password-store=basic",
        "--no-startup-window",
    };
    out << "--disable-features=" + features.join(',');
    if (options.headless)
        out << "--headless=new"
            << "--hide-scrollbars"
            << "--mute-audio";
#ifdef Q_OS_UNIX
    // Chrome refuses to run as root with its sandbox on.
    if (::geteuid() == 0) out << "--no-sandbox";
#endif
    out << args;
    return out;
}

ChromeProcess::ChromeProcess(const LaunchOptions& options) {
    const QString executable = find_chrome(options.executable);
    profile_ = std::make_unique<QTemporaryDir>(QDir::temp().filePath("velmaran-chrome-XXXXXX"));
    if (!profile_->isValid()) throw DriverError("Could not create a temporary browser profile");
    process_ = new QProcess();
    process_->setProgram(executable);
    process_->setArguments(chrome_arguments(options, profile_->path()));
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
    // Its own process group, so that closing reaches every helper process Chrome started.
    process_->setChildProcessModifier([] { ::setsid(); });
#endif
    // A negative limit is no time, not "wait without end".
    const int limit = std::max(0, options.timeout_ms);
    process_->start();
    if (!process_->waitForStarted(limit)) {
        QString why = process_->errorString();
        stop(0);
        throw DriverError("Chrome could not be started (" + executable.toStdString() +
                          "): " + why.toStdString());
    }
    pid_ = process_->processId();
    {
        std::lock_guard lock(group_mutex_);
        group_ = pid_;
    }

    // Chrome writes the port and the browser's WebSocket path into DevToolsActivePort.
    const QString port_file = QDir(profile_->path()).filePath("DevToolsActivePort");
    QDeadlineTimer deadline(limit);
    for (;;) {
        QFile f(port_file);
        if (f.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = f.readAll().split('\n');
            if (lines.size() >= 2 && !lines[0].trimmed().isEmpty() && !lines[1].trimmed().isEmpty()) {
                ws_url_ = QUrl(QStringLiteral("ws://127.0.0.1:%1%2")
                                   .arg(QString::fromLatin1(lines[0].trimmed()),
                                        QString::fromLatin1(lines[1].trimmed())));
                break;
            }
        }
        if (process_->state() == QProcess::NotRunning) {
            stop(0);
            throw DriverError("Chrome exited before it was ready (" + executable.toStdString() + ")");
        }
        if (deadline.hasExpired()) {
            stop(0);
            throw TimeoutError("Chrome did not open its DevTools endpoint in time");
        }
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

ChromeProcess::~ChromeProcess() { stop(0); }

QString ChromeProcess::user_data_dir() const { return profile_ ? profile_->path() : QString(); }

bool ChromeProcess::running() const { return process_ && process_->state() != QProcess::NotRunning; }

void ChromeProcess::kill_group() {
#ifdef Q_OS_UNIX
    if (group_ > 0) ::kill(-static_cast<pid_t>(group_), SIGKILL);
#endif
    // A killed group takes no new members: nothing is left to kill later, and its number may
    // be handed to someone else once it is empty.
    group_ = 0;
}

void ChromeProcess::kill_now() {
    std::lock_guard lock(group_mutex_);
    kill_group();
}

void ChromeProcess::stop(int grace_ms) {
    if (stopped_) return;
    stopped_ = true;
    if (process_) {
        if (process_->state() != QProcess::NotRunning && grace_ms > 0) process_->waitForFinished(grace_ms);
        {
            // Whatever is left of the group (the browser or its helpers) goes now.
            std::lock_guard lock(group_mutex_);
            kill_group();
        }
        if (process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(5000);
        }
        delete process_;
        process_ = nullptr;
    }
    if (profile_) {
        // Helpers may still be writing for a moment after the group was killed.
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (profile_->remove() || !QFileInfo::exists(profile_->path())) break;
            QEventLoop loop;
            QTimer::singleShot(25, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        profile_.reset();
    }
}

}  // namespace browser
