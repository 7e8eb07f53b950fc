#pragma once
// The part of a desktop's window manager that minimises and restores windows, for tests under
// Xvfb, where no window manager runs and a window's request to be minimised goes unanswered.
// It listens on the root window as a window manager does and honours what a client asks for:
// the iconify request (WM_CHANGE_STATE) hides the window the way a window manager does
// (_NET_WM_STATE_HIDDEN, WM_STATE iconic, unmapped), and a _NET_WM_STATE change that removes
// the hidden state maps it again, and so does a request to bring it to the front
// (_NET_ACTIVE_WINDOW), which it counts. It manages nothing else (no frames, focus or stacking).
// Runs on a thread of its own until destroyed.

#include <atomic>
#include <thread>

struct xcb_connection_t;

namespace browser_test {

class IconifyingWindowManager {
public:
    IconifyingWindowManager();  // on $DISPLAY; ok() is false when that cannot be opened
    ~IconifyingWindowManager();
    IconifyingWindowManager(const IconifyingWindowManager&) = delete;
    IconifyingWindowManager& operator=(const IconifyingWindowManager&) = delete;

    bool ok() const { return connection_ != nullptr; }
    // How many windows it has hidden and shown again so far.
    int hidden() const { return hidden_.load(); }
    int shown() const { return shown_.load(); }
    // How many times a client asked to bring one of its windows to the front.
    int activations() const { return activations_.load(); }

private:
    void run();
    struct Atoms;

    xcb_connection_t* connection_ = nullptr;
    Atoms* atoms_ = nullptr;
    unsigned root_ = 0;
    int stop_pipe_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<int> hidden_{0};
    std::atomic<int> shown_{0};
    std::atomic<int> activations_{0};
};

}  // namespace browser_test
