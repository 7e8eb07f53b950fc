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
    // A window of the desk, also photographed on the desk's own screen (a printed page is not).
    bool on_screen = true;
};

// The desk's own screen, 1366 x 768: the windows are shown as they open there (the main
// window at the size it takes there, a dialog at its own size), not at the sizes the entries
// ask for on the gallery's large screen.
inline const QSize DESK_SCREEN(1366, 768);
void set_desk_screen(bool on);
bool desk_screen();
// Makes the offscreen platform's one screen `size` (a file in `folder`); before the
// application object exists.
void use_offscreen_screen(const QString& folder, QSize size);

// The last box the window showed through the seam, shown as the real box, and the printer a
// print dialog needs; no box when none was shown.
struct ShownBox {
    std::unique_ptr<QPrinter> printer;
    std::unique_ptr<QWidget> box;
};
ShownBox show_last_box(Bench& bench, QWidget* window);
// What the gallery writes for an entry: its window, with an open list, a tooltip and the last
// box drawn over it.
QImage picture(Bench& bench, QWidget* subject);

// The entries, in the order of the files (entries.cpp).
const std::vector<Entry>& entries();

// Canned backend replies the entries share (a reception, free customers, statements).
void install_backend(testing_support::FakeServer& server);
Json sample_reception();
Json sample_free_customer();

}  // namespace gallery
