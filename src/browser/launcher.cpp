#include "browser/launcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "browser/errors.h"

#include <cstring>

#ifdef Q_OS_UNIX
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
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
    // The address bar's suggestion lists drawn as web pages (WebUIOmniboxPopup and its AI-mode
    // list) cost every new window two pages of Chrome's own, each a renderer process, loaded
    // while the tab's first page is: the address bar keeps its plain list instead.
    QStringList features = {"Translate",
                            "MediaRouter",
                            "OptimizationHints",
                            "InterestFeedContentSuggestions",
                            "AutofillServerCommunication",
                            "PaintHolding",
                            "WebUIOmniboxPopup",
                            "WebUIOmniboxAimPopup"};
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
        "--remote-debugging-pipe",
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

namespace {

const char kProfilePrefix[] = "velmaran-chrome-";
const char kOwnerFile[] = "velmaran-owner";

// The profile's preferences before Chrome first reads them. Chrome offers to translate every
// page whose language is not its own, and its bubble covers the top of the page where a person
// types; the "Translate" feature switch no longer stops it (Chromium 156), the preference does.
void write_first_preferences(const QString& profile) {
    if (!QDir(profile).mkpath(QStringLiteral("Default")))
        throw DriverError("Could not write into the temporary browser profile");
    QFile prefs(QDir(profile).filePath(QStringLiteral("Default/Preferences")));
    if (!prefs.open(QIODevice::WriteOnly) || prefs.write(R"({"translate":{"enabled":false}})") < 0)
        throw DriverError("Could not write into the temporary browser profile");
}

// Removes a folder and everything in it, several files at a time: on a busy disk each removal
// waits its turn at the file system's journal, and a used profile holds some 150 files, which
// one by one took 300 ms and more under load. False when something is left.
bool remove_tree(const QString& path) {
    std::vector<QString> files, folders;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        (entry.isDir() && !entry.isSymLink() ? folders : files).push_back(entry.filePath());
    }
    std::atomic<size_t> next{0};
    auto remove_files = [&] {
        for (size_t i = next++; i < files.size(); i = next++) QFile::remove(files[i]);
    };
    std::vector<std::thread> helpers;
    const size_t threads = std::min<size_t>(8, files.size() / 16);
    for (size_t i = 0; i < threads; ++i) helpers.emplace_back(remove_files);
    remove_files();
    for (auto& t : helpers) t.join();
    // The deepest folders first.
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& f : folders) QDir().rmdir(f);
    return QDir().rmdir(path) || !QFileInfo::exists(path);
}

// What tells one run of a process from a later one that got the same number: its start time
// (clock ticks since boot on Linux, the creation time on Windows). Empty when no process of
// that number runs now; "running" where the system offers no start time.
QByteArray process_identity(qint64 pid) {
    if (pid <= 0) return {};
#ifdef Q_OS_WIN
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!h) return {};
    QByteArray identity;
    DWORD code = 0;
    FILETIME created, exited, kernel, user;
    if (::GetExitCodeProcess(h, &code) && code == STILL_ACTIVE &&
        ::GetProcessTimes(h, &created, &exited, &kernel, &user))
        identity = QByteArray::number((quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime);
    ::CloseHandle(h);
    return identity;
#else
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // pid (name) state ppid ... with the start time the 20th field after the name.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 19 && fields[0] != "Z") return fields[19];
        return {};
    }
    if (QFileInfo::exists(QStringLiteral("/proc/self"))) return {};
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM ? QByteArray("running") : QByteArray();
#endif
}

qint64 own_pid() { return QCoreApplication::applicationPid(); }

// Profiles of earlier runs whose owner has gone (killed, crashed) before it could remove
// them. A folder names its owner from the moment it is made; one without that note is not
// ours to judge (another thread of this process may be making it right now).
void remove_stale_profiles() {
    QDir temp = QDir::temp();
    const QStringList folders =
        temp.entryList({QString::fromLatin1(kProfilePrefix) + '*'}, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : folders) {
        QFile note(temp.filePath(name + '/' + kOwnerFile));
        if (!note.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> owner = note.readAll().trimmed().split(' ');
        note.close();
        bool numeric = false;
        const qint64 pid = owner.value(0).toLongLong(&numeric);
        if (!numeric || pid == own_pid()) continue;
        const QByteArray now = process_identity(pid);
        if (!now.isEmpty() && (now == owner.value(1) || now == "running")) continue;
        QDir(temp.filePath(name)).removeRecursively();
    }
}

#ifdef Q_OS_UNIX
// Removes the profile once the process that launched Chrome is gone, however it ended: it
// waits for the end of its input, which only that process holds, then makes sure the
// browser's group is gone too. The driver stops it after cleaning up itself.
const char kJanitorScript[] =
    "read -r line\n"
    "kill -s KILL -- \"-$VELMARAN_GROUP\" 2>/dev/null\n"
    "n=0\n"
    "while kill -s 0 -- \"-$VELMARAN_GROUP\" 2>/dev/null && [ $n -lt 100 ]; do sleep 0.02; n=$((n+1)); done\n"
    "rm -rf -- \"$VELMARAN_PROFILE\"\n";
#endif

}  // namespace

#ifdef Q_OS_WIN
#ifndef PROC_THREAD_ATTRIBUTE_JOB_LIST
#define PROC_THREAD_ATTRIBUTE_JOB_LIST ProcThreadAttributeValue(13, FALSE, TRUE, FALSE)
#endif

// What CreateProcess gets on top of QProcess's own arguments: the job to start Chrome in
// (Windows 10 and later take it as a start-up attribute, so that no helper Chrome starts can
// escape it), and Chrome's ends of the DevTools pipe as its C runtime's descriptors 3 and 4.
// The runtime finds the descriptors it inherits in STARTUPINFO's reserved block: a count,
// one flag byte per descriptor, then one HANDLE per descriptor, packed. Descriptors 0 to 2
// are left to the standard handles.
struct ChromeProcess::WindowsStartup {
    STARTUPINFOEXW info = {};
    std::vector<char> attributes;
    std::vector<char> descriptors;
    HANDLE job = nullptr;
    HANDLE child_reads = nullptr;   // Chrome's descriptor 3
    HANDLE child_writes = nullptr;  // Chrome's descriptor 4
    bool in_job = false;

    void fill_descriptors() {
        constexpr unsigned char kOpen = 0x01, kPipe = 0x08;
        const int count = 5;
        descriptors.assign(sizeof(int) + count * (1 + sizeof(HANDLE)), 0);
        std::memcpy(descriptors.data(), &count, sizeof(int));
        auto* flags = reinterpret_cast<unsigned char*>(descriptors.data() + sizeof(int));
        char* handles = descriptors.data() + sizeof(int) + count;
        for (int fd = 0; fd < count; ++fd) {
            HANDLE h = fd == 3 ? child_reads : fd == 4 ? child_writes : INVALID_HANDLE_VALUE;
            flags[fd] = fd >= 3 ? kOpen | kPipe : 0;
            std::memcpy(handles + fd * sizeof(HANDLE), &h, sizeof(HANDLE));
        }
        info.StartupInfo.cbReserved2 = WORD(descriptors.size());
        info.StartupInfo.lpReserved2 = reinterpret_cast<LPBYTE>(descriptors.data());
    }

    ~WindowsStartup() {
        if (info.lpAttributeList) ::DeleteProcThreadAttributeList(info.lpAttributeList);
    }

    void prepare(QProcess::CreateProcessArguments* args, HANDLE job_handle) {
        info.StartupInfo = *args->startupInfo;
        info.StartupInfo.cb = sizeof(info);
        job = job_handle;
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attributes.assign(size, 0);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        if (job && size > 0 && ::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            if (::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job, sizeof(job), nullptr,
                                            nullptr)) {
                info.lpAttributeList = list;
                in_job = true;
            } else {
                ::DeleteProcThreadAttributeList(list);
            }
        }
        fill_descriptors();
        args->startupInfo = &info.StartupInfo;
        args->inheritHandles = true;
        if (in_job) args->flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
};
#endif

ChromeProcess::ChromeProcess(const LaunchOptions& options) {
    const QString executable = find_chrome(options.executable);
    remove_stale_profiles();
    profile_ = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QString::fromLatin1(kProfilePrefix) + "XXXXXX"));
    if (!profile_->isValid()) throw DriverError("Could not create a temporary browser profile");
    {
        QFile note(QDir(profile_->path()).filePath(kOwnerFile));
        if (!note.open(QIODevice::WriteOnly) ||
            note.write(QByteArray::number(own_pid()) + ' ' + process_identity(own_pid()) + '\n') < 0)
            throw DriverError("Could not write into the temporary browser profile");
    }
    write_first_preferences(profile_->path());
    process_ = new QProcess();
    process_->setProgram(executable);
    process_->setArguments(chrome_arguments(options, profile_->path()));
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_WIN
    // Chrome's ends are inheritable until it has started, and CreateProcess hands a child
    // every inheritable handle: one launch at a time, so that no other Chrome of the desk
    // holds (and keeps open) this one's pipe.
    static std::mutex launching;
    std::unique_lock<std::mutex> one_launch(launching);
#endif
    make_pipe();
#ifdef Q_OS_UNIX
    const pid_t parent = ::getpid();
    const int child_reads = int(child_reads_), child_writes = int(child_writes_);
    process_->setChildProcessModifier([parent, child_reads, child_writes] {
        // Its own process group, so that closing reaches every helper process Chrome started,
        // and a terminal's Control+C reaches the desk alone.
        ::setsid();
#ifdef Q_OS_LINUX
        // Chrome dies with the thread that launched it, even when the desk is killed. (That
        // thread owns the browser and closes it before it ends.)
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);  // gone already, before the line above
#endif
        // The pipe's ends become 3 and 4 (dup2 leaves them open across exec), by way of
        // numbers above both so that neither overwrites the other.
        const int in = ::fcntl(child_reads, F_DUPFD_CLOEXEC, 10);
        const int out = ::fcntl(child_writes, F_DUPFD_CLOEXEC, 10);
        if (in < 0 || out < 0 || ::dup2(in, 3) < 0 || ::dup2(out, 4) < 0) ::_exit(127);
    });
#endif
#ifdef Q_OS_WIN
    // Every process of Chrome runs in a job that ends when its last handle closes: ours, which
    // closes with the desk's process however that ends.
    job_ = ::CreateJobObjectW(nullptr, nullptr);
    if (job_) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        ::SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }
    startup_ = std::make_unique<WindowsStartup>();
    startup_->child_reads = reinterpret_cast<HANDLE>(child_reads_);
    startup_->child_writes = reinterpret_cast<HANDLE>(child_writes_);
    process_->setCreateProcessArgumentsModifier(
        [this](QProcess::CreateProcessArguments* args) { startup_->prepare(args, job_); });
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
    // Chrome holds its ends now; ours would keep the pipe open after Chrome has gone.
    close_child_ends();
#ifdef Q_OS_WIN
    one_launch.unlock();
#endif
#ifdef Q_OS_WIN
    if (job_ && !startup_->in_job) {
        // Older Windows cannot start a process inside a job: put it there now, before it has
        // had much time to start helpers outside it.
        HANDLE h = ::OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid_));
        if (h) {
            ::AssignProcessToJobObject(job_, h);
            ::CloseHandle(h);
        }
    }
#endif
#ifdef Q_OS_UNIX
    janitor_ = new QProcess();
    janitor_->setProgram(QStringLiteral("/bin/sh"));
    janitor_->setArguments({"-c", QString::fromLatin1(kJanitorScript), "velmaran-janitor"});
    // In its environment rather than on its command line, which names no profile of ours.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELMARAN_PROFILE"), profile_->path());
    env.insert(QStringLiteral("VELMARAN_GROUP"), QString::number(pid_));
    janitor_->setProcessEnvironment(env);
    janitor_->setStandardOutputFile(QProcess::nullDevice());
    janitor_->setStandardErrorFile(QProcess::nullDevice());
    janitor_->setChildProcessModifier([] { ::setsid(); });
    janitor_->start(QIODevice::WriteOnly);
#endif

}

void ChromeProcess::make_pipe() {
#ifdef Q_OS_WIN
    // Inheritable, for Chrome; our own ends are then made private again.
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE child_reads = nullptr, to_browser = nullptr, from_browser = nullptr, child_writes = nullptr;
    if (!::CreatePipe(&child_reads, &to_browser, &inherit, 1 << 20))
        throw DriverError("Could not make the pipe to Chrome");
    if (!::CreatePipe(&from_browser, &child_writes, &inherit, 1 << 20)) {
        ::CloseHandle(child_reads);
        ::CloseHandle(to_browser);
        throw DriverError("Could not make the pipe to Chrome");
    }
    ::SetHandleInformation(to_browser, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(from_browser, HANDLE_FLAG_INHERIT, 0);
    child_reads_ = reinterpret_cast<qintptr>(child_reads);
    child_writes_ = reinterpret_cast<qintptr>(child_writes);
    pipe_.to_browser = reinterpret_cast<qintptr>(to_browser);
    pipe_.from_browser = reinterpret_cast<qintptr>(from_browser);
#else
    // Close-on-exec from the start, so that no other child launched meanwhile (another
    // thread's Chrome) holds an end.
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0) throw DriverError("Could not make the pipe to Chrome");
    if (::pipe2(from, O_CLOEXEC) != 0) {
        ::close(to[0]);
        ::close(to[1]);
        throw DriverError("Could not make the pipe to Chrome");
    }
    child_reads_ = to[0];
    child_writes_ = from[1];
    pipe_.to_browser = to[1];
    pipe_.from_browser = from[0];
    for (int fd : {to[1], from[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
#endif
}

void ChromeProcess::close_child_ends() {
    PipeEnds child{child_reads_, child_writes_};
    close_pipe_ends(child);
    child_reads_ = child_writes_ = -1;
}

PipeEnds ChromeProcess::take_pipe() {
    PipeEnds ends = pipe_;
    pipe_ = PipeEnds();
    return ends;
}

ChromeProcess::~ChromeProcess() { stop(0); }

QString ChromeProcess::user_data_dir() const { return profile_ ? profile_->path() : QString(); }

bool ChromeProcess::running() const { return process_ && process_->state() != QProcess::NotRunning; }

void ChromeProcess::kill_group() {
#ifdef Q_OS_UNIX
    if (group_ > 0) ::kill(-static_cast<pid_t>(group_), SIGKILL);
#endif
#ifdef Q_OS_WIN
    if (group_ > 0 && job_) ::TerminateJobObject(job_, 1);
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
    close_child_ends();
    close_pipe_ends(pipe_);  // ends never handed to a connection (a launch that failed)
    if (process_) {
        if (process_->state() != QProcess::NotRunning && grace_ms > 0) process_->waitForFinished(grace_ms);
        {
            // Whatever is left of the group (the browser or its helpers) goes now.
            std::lock_guard lock(group_mutex_);
            kill_group();
        }
#ifdef Q_OS_UNIX
        // A killed process runs no more code of its own, and the files it held open can go
        // while the system still takes it down (which takes longer than the removal).
        if (profile_ && remove_tree(profile_->path())) profile_.reset();
#endif
        if (process_->state() != QProcess::NotRunning) {
            process_->kill();
            process_->waitForFinished(5000);
        }
        delete process_;
        process_ = nullptr;
    }
#ifdef Q_OS_WIN
    if (job_) {
        ::CloseHandle(job_);
        job_ = nullptr;
    }
#endif
    if (profile_) {
        // Helpers may still be writing for a moment after the group was killed (a write under
        // way when the kill came still ends).
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (remove_tree(profile_->path()) || profile_->remove()) break;
            QEventLoop loop;
            QTimer::singleShot(25, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        profile_.reset();
    }
    if (janitor_) {
        // The profile is gone; its janitor has nothing left to do.
        janitor_->kill();
        janitor_->waitForFinished(1000);
        delete janitor_;
        janitor_ = nullptr;
    }
}

}  // namespace browser
