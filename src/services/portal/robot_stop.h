#pragma once
// A way to end a robot run from outside its thread: the main window asks it when the desk
// closes during a registration, the command line when it is interrupted. The run's thread
// attaches its browser right after launching it and detaches it before destroying it; any
// thread may then request the stop, which ends that Chrome at once. Every pending and later
// call of the run on that browser then fails as a closed page does, so the run ends the way
// it ends when the person closes the window.

#include <atomic>
#include <mutex>

namespace browser {
class Browser;
}

namespace portal {

class RobotStop {
public:
    RobotStop() = default;
    RobotStop(const RobotStop&) = delete;
    RobotStop& operator=(const RobotStop&) = delete;

    // The run's thread, right after the launch. When a stop was already requested, the
    // browser is ended at once.
    void attach(browser::Browser* b);
    // The run's thread, before the browser is destroyed. A stop requested on another thread
    // meanwhile has finished with the browser before this returns.
    void detach();
    // Any thread: ends the attached browser now, or the next one attached.
    void request_stop();
    bool stop_requested() const;

private:
    mutable std::mutex mutex_;
    browser::Browser* browser_ = nullptr;
    std::atomic<bool> requested_{false};
};

}  // namespace portal
