// Start-up benchmark: runs the application's start-up probe and a bare Qt window program in
// rounds, interleaved, on the platform of QT_QPA_PLATFORM (offscreen when unset; xcb under
// tests/support/with-display), and prints per program the range over the rounds of each
// round's median time from process start to the first expose, median process wall time and
// median peak memory (maximum resident set), and the ratio of the two expose times.
//
//   bench_startup [runs per round] [rounds]

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double expose_ms = -1;
    double wall_ms = 0;
    double rss_mib = 0;
};

Run run_once(const char* program, const std::string& scratch) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(2);
    const auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (chdir(scratch.c_str()) != 0) _exit(3);
        execl(program, program, static_cast<char*>(nullptr));
        _exit(4);
    }
    close(fds[1]);
    Run r;
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
        got.append(buf, static_cast<size_t>(n));
        if (r.expose_ms < 0 && got.find("exposed\n") != std::string::npos)
            r.expose_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.wall_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    r.rss_mib = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || r.expose_ms < 0) {
        std::fprintf(stderr, "%s did not reach an exposed window (status %d)\n", program, status);
        std::exit(1);
    }
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Per round: the median of that round's runs. Printed: the range of the rounds' figures.
struct Rounds {
    std::vector<double> expose, wall, rss;
    void add(const std::vector<Run>& runs) {
        std::vector<double> e, w, m;
        for (const Run& r : runs) {
            e.push_back(r.expose_ms);
            w.push_back(r.wall_ms);
            m.push_back(r.rss_mib);
        }
        expose.push_back(median(e));
        wall.push_back(median(w));
        rss.push_back(median(m));
    }
};

std::string range(const std::vector<double>& v, const char* format) {
    char buf[96];
    std::snprintf(buf, sizeof buf, format, *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()));
    return buf;
}

void report(const char* name, const Rounds& r) {
    std::printf("%-24s expose %s ms   wall %s ms   peak memory %s MiB\n", name,
                range(r.expose, "%.1f–%.1f").c_str(), range(r.wall, "%.1f–%.1f").c_str(),
                range(r.rss, "%.1f–%.1f").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    // The platform the caller chose (xcb under Xvfb, say); offscreen when none.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char tmpl[] = "/tmp/velmaran-bench-XXXXXX";
    const char* scratch = mkdtemp(tmpl);
    if (!scratch) return 2;
    if (!getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", scratch, 1);

    // One unmeasured run each: the caches are warm.
    run_once(PROBE_PATH, scratch);
    run_once(BARE_PATH, scratch);
    Rounds app, bare;
    std::vector<double> ratio, rss_ratio;
    for (int round = 0; round < rounds; ++round) {
        std::vector<Run> a, b;
        for (int i = 0; i < runs; ++i) {  // interleaved: both see the same machine
            a.push_back(run_once(PROBE_PATH, scratch));
            b.push_back(run_once(BARE_PATH, scratch));
        }
        app.add(a);
        bare.add(b);
        ratio.push_back(app.expose.back() / bare.expose.back());
    }
    std::printf(
        "%d rounds of %d runs each, interleaved, platform %s; per round the median, here the range:\n",
        rounds, runs, getenv("QT_QPA_PLATFORM"));
    report("velmaran log-in window", app);
    report("bare Qt window", bare);
    std::printf("ratio (expose) per round: %s   RSS: %s MiB against %s\n", range(ratio, "%.2f–%.2f").c_str(),
                range(app.rss, "%.1f–%.1f").c_str(), range(bare.rss, "%.1f–%.1f").c_str());
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return 0;
}
