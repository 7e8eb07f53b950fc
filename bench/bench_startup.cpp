// Start-up benchmark: runs the application's start-up probe and a bare Qt window program
// 20 times each, interleaved, with the offscreen platform, and prints per program the median
// time from process start to the first expose, the median process wall time, and the peak
// memory (maximum resident set).
//
//   bench_startup [runs]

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
    const std::string db = scratch + "/app.db";
    const auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        if (chdir(scratch.c_str()) != 0) _exit(3);
        execl(program, program, db.c_str(), static_cast<char*>(nullptr));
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

void report(const char* name, const std::vector<Run>& runs) {
    std::vector<double> e, w, m;
    for (const Run& r : runs) {
        e.push_back(r.expose_ms);
        w.push_back(r.wall_ms);
        m.push_back(r.rss_mib);
    }
    std::printf(
        "%-22s expose median %7.1f ms   wall median %7.1f ms   peak memory median %6.1f MiB (max %.1f)\n",
        name, median(e), median(w), median(m), *std::max_element(m.begin(), m.end()));
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char tmpl[] = "/tmp/velmaran-bench-XXXXXX";
    const char* scratch = mkdtemp(tmpl);
    if (!scratch) return 2;
    if (!getenv("XDG_RUNTIME_DIR")) setenv("XDG_RUNTIME_DIR", scratch, 1);

    // One unmeasured run each: the store file is created, the caches are warm.
    run_once(PROBE_PATH, scratch);
    run_once(BARE_PATH, scratch);
    std::vector<Run> app, bare;
    for (int i = 0; i < runs; ++i) {
        app.push_back(run_once(PROBE_PATH, scratch));
        bare.push_back(run_once(BARE_PATH, scratch));
    }
    std::printf("runs: %d each, offscreen\n", runs);
    report("velmaran log-in window", app);
    report("bare Qt window", bare);
    std::printf("ratio (expose): %.2f\n", median([&] {
                                              std::vector<double> v;
                                              for (const Run& r : app) v.push_back(r.expose_ms);
                                              return v;
                                          }()) /
                                              median([&] {
                                                  std::vector<double> v;
                                                  for (const Run& r : bare) v.push_back(r.expose_ms);
                                                  return v;
                                              }()));
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    return 0;
}
