// Where the start-up's time goes: the probe's steps (as main takes them) timed from main, each
// run a fresh process, and per step the median over the runs. Run on the platform of
// QT_QPA_PLATFORM (offscreen when unset).
//
//   bench_startup_stages [runs]

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/shell/app_shell.h"
#include "ui/shell/login_window.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kSteps[] = {"application object",
                              "look (fonts waited for, registered)",
                              "log-in window built",
                              "polished",
                              "shown",
                              "exposed"};

// One start-up in this process: prints each step's time from main, one per line.
int run_stages(int argc, char** argv, Clock::time_point start) {
    int step = 0;
    auto mark = [&] {
        std::printf("%d %.3f\n", step++,
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    };
    shell::begin_font_warm_up();
    QApplication app(argc, argv);
    mark();
    shell::set_up_look(app);
    mark();
    LoginWindow window;
    mark();
    window.ensurePolished();
    mark();
    window.winId();
    struct Expose : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject* o, QEvent* e) override {
            if (seen && e->type() == QEvent::Expose && static_cast<QWindow*>(o)->isExposed()) {
                seen();
                seen = nullptr;
                QCoreApplication::quit();
            }
            return false;
        }
    } expose;
    expose.seen = mark;
    window.windowHandle()->installEventFilter(&expose);
    window.show();
    mark();
    if (expose.seen && window.windowHandle()->isExposed()) expose.seen();
    if (!expose.seen) return 0;
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    const auto start = Clock::now();
    if (getenv("VELMARAN_STAGES_CHILD")) return run_stages(argc, argv, start);

    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VELMARAN_STAGES_CHILD", "1", 1);
    char tmpl[] = "/tmp/velmaran-stages-XXXXXX";
    const char* scratch = mkdtemp(tmpl);
    if (!scratch) return 2;
    if (!getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", scratch, 1);

    std::map<int, std::vector<double>> times;
    for (int i = 0; i <= runs; ++i) {  // the first run only warms the caches
        int fds[2];
        if (pipe(fds) != 0) return 2;
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            if (chdir(scratch) != 0) _exit(3);
            execl("/proc/self/exe", argv[0], static_cast<char*>(nullptr));
            _exit(4);
        }
        close(fds[1]);
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "a start-up failed (status %d)\n", status);
            return 1;
        }
        if (i == 0) continue;
        int step = 0;
        double ms = 0;
        for (const char* p = out.c_str(); std::sscanf(p, "%d %lf", &step, &ms) == 2;) {
            times[step].push_back(ms);
            p = std::strchr(p, '\n');
            if (!p) break;
            ++p;
        }
    }
    std::printf("%d runs, platform %s; median time from main, and the step's own share:\n", runs,
                getenv("QT_QPA_PLATFORM"));
    double before = 0;
    for (auto& [step, v] : times) {
        std::sort(v.begin(), v.end());
        const double median = v[v.size() / 2];
        std::printf("  %-40s %6.2f ms  (+%.2f)\n", kSteps[step], median, median - before);
        before = median;
    }
    return 0;
}
