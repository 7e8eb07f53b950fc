#pragma once
// The Playwright side of the side-by-side benchmarks: bench/browser_bench_playwright.js in a
// node process, asked one line at a time and answering one JSON line each. Available only
// when bench/node_modules holds playwright-core (npm install in bench/).

#include <QFileInfo>
#include <QProcess>
#include <cstdio>
#include <stdexcept>

#include "core/json.h"

class PlaywrightPeer {
public:
    // Starts the peer on the replica at `base` with that Chrome; false (with a line on standard
    // error) when playwright-core is missing or the peer does not come up.
    bool start(const QString& bench_dir, const QString& base, const QString& chrome, bool headless) {
        if (!QFileInfo::exists(bench_dir + "/node_modules/playwright-core")) {
            std::fprintf(stderr, "playwright-core is not installed in bench/ (npm install); measuring ours only\n");
            return false;
        }
        node_.setProgram("node");
        node_.setArguments({bench_dir + "/browser_bench_playwright.js", base, chrome, headless ? "headless" : "headful"});
        node_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        node_.start();
        running_ = node_.waitForStarted(10000) && node_.waitForReadyRead(30000) && node_.readLine().trimmed() == "ready";
        if (!running_) std::fprintf(stderr, "Playwright side did not start; measuring ours only\n");
        return running_;
    }
    bool running() const { return running_; }

    // One request line, one JSON answer; an answer with "error" throws.
    Json ask(const QByteArray& line, int timeout_ms = 180000) {
        node_.write(line + "\n");
        while (!node_.canReadLine())
            if (!node_.waitForReadyRead(timeout_ms)) throw std::runtime_error("Playwright side stopped answering");
        const Json j = Json::parse(node_.readLine().toStdString());
        if (j.contains("error")) throw std::runtime_error("Playwright: " + j["error"].get<std::string>());
        return j;
    }

    ~PlaywrightPeer() {
        if (!running_) return;
        node_.write("quit\n");
        node_.waitForFinished(10000);
    }

private:
    QProcess node_;
    bool running_ = false;
};

// One round of a side-by-side measurement, the sides taking turns to go first so that
// neither always meets a warmer machine.
template <typename Ours, typename Theirs>
void interleaved(int round, Ours&& ours, Theirs&& theirs) {
    if (round % 2 == 0) {
        ours();
        theirs();
    } else {
        theirs();
        ours();
    }
}
