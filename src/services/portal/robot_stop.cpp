#include "services/portal/robot_stop.h"

#include "browser/browser.h"

namespace portal {

void RobotStop::attach(browser::Browser* b) {
    std::lock_guard<std::mutex> lock(mutex_);
    browser_ = b;
    if (browser_ && requested_) browser_->abort();
}

void RobotStop::detach() {
    // Taking the lock waits for a stop that is ending the browser right now.
    std::lock_guard<std::mutex> lock(mutex_);
    browser_ = nullptr;
}

void RobotStop::request_stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    requested_ = true;
    if (browser_) browser_->abort();
}

bool RobotStop::stop_requested() const { return requested_; }

}  // namespace portal
