#pragma once
// The gallery: every window, tab and dialog of the desk in its important states, rendered to
// PNG files in one folder, against a test backend on 127.0.0.1, with the real font, under the
// offscreen platform. A person reviewing the interface opens one folder.
//
// One entry per window state (entries.cpp): a name, which is the file name, and a function
// that builds the window, drives it as a clerk would, and returns what to photograph. A box
// the window showed through the message seam is drawn over it, a combo box's open list too.

#include <QImage>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <vector>

#include "core/json.h"
#include "support/fake_server.h"
#include "ui/shell/messages.h"

class FreeCustomerAPI;
class QPrinter;
class QComboBox;
class QWidget;

namespace gallery {

class Bench {
public:
    explicit Bench(testing_support::FakeServer& server);
    ~Bench();

    testing_support::FakeServer& server;
    messages::Recorder recorder;
    FreeCustomerAPI* free_api() const { return free_api_.get(); }

    // Takes the window, sizes and shows it, and waits until it is on screen.
    template <class W>
    W* show(W* window, QSize size = QSize()) {
        windows_.emplace_back(window);
        place(window, size);
        return window;
    }

    // Typing and clicking as a clerk does (Persian text too).
    static void type(QWidget* widget, const QString& text);
    static void click(QWidget* widget);
    // Lets queued work and repaints run.
    static void settle();

    // Opens the combo's list, to be drawn over its window.
    void open_popup(QComboBox* combo);
    // Photographs `window` while `blocking` runs (a backend call that waits for its reply):
    // the desk as the clerk sees it while it is busy.
    void while_busy(QWidget* window, const std::function<void()>& blocking);

    // What the runner photographs once the entry returns.
    QWidget* subject = nullptr;
    QImage busy_picture;
    QComboBox* popup = nullptr;

private:
    void place(QWidget* window, QSize size);

    std::vector<std::unique_ptr<QWidget>> windows_;
    std::unique_ptr<FreeCustomerAPI> free_api_;
};

struct Entry {
    const char* name;                     // the file name, without ".png"
    std::function<QWidget*(Bench&)> run;  // returns the window to photograph
    // A window of the desk, also photographed on the desks' 1366 x 768 screen (a printed page
    // is not).
    bool on_screen = true;
};

// The desks' own screen, 1366 x 768. On it (set_on_desk_1366 before the entries run, with
// use_desk_screen given this size) the windows are shown as they open there: the main window
// at the size it takes there, a dialog at its own size, a bare widget at the size the entry
// asks for as far as the screen goes; entries that are no window are left out.
inline const QSize DESK_1366(1366, 768);
void set_on_desk_1366(bool on);
bool on_desk_1366();

// The last box the window showed through the seam, shown as the real box, and the printer a
// print dialog needs; no box when none was shown.
struct ShownBox {
    std::unique_ptr<QPrinter> printer;
    std::unique_ptr<QWidget> box;
};
ShownBox show_last_box(Bench& bench, QWidget* window);

// The entries, in the order of the files (entries.cpp).
const std::vector<Entry>& entries();

// Canned backend replies the entries share (a reception, free customers, statements).
void install_backend(testing_support::FakeServer& server);
Json sample_reception();
Json sample_free_customer();

// Gives the offscreen platform a desk-sized screen (1920 x 1200, or `size`) before the
// QApplication is made; `dir` keeps the screen's description and must outlive the application.
void use_desk_screen(QTemporaryDir& dir, QSize size = QSize(1920, 1200));

// Runs every entry whose name contains `only` (every entry when it is empty) against a local
// store of its own and the test backend, as the desk's logged-in user. `look` gets the entry,
// its bench and the window it returned, while the windows still stand. An entry that throws,
// or whose `look` throws, is a failure, told on stderr.
struct RunCount {
    int run = 0;
    int failures = 0;
};
RunCount run_entries(const QString& only, const std::function<void(const Entry&, Bench&, QWidget*)>& look);

}  // namespace gallery
