#pragma once
// Every message box, question and input dialog of the product goes through here. In the
// application it shows the real Qt dialog; under a recorder (tests) it records what the user
// would have been told and returns a scripted answer instead of blocking.

#include <QList>
#include <QMessageBox>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QInputDialog;
class QPrintDialog;
class QPrinter;
class QWidget;

namespace messages {

enum class Kind { Information, Warning, Critical, Question, Input, Print, SaveFile };

struct Shown {
    Kind kind;
    QString title;
    QString text;
    QString initial;  // an input dialog's starting text
};

void information(QWidget* parent, const QString& title, const QString& text);
void warning(QWidget* parent, const QString& title, const QString& text);
void critical(QWidget* parent, const QString& title, const QString& text);

// A question with the given buttons; `default_button` is the one Return picks.
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                            QMessageBox::No,
                                     QMessageBox::StandardButton default_button = QMessageBox::No);

// Input dialogs: `ok` tells whether the user confirmed.
QString get_text(QWidget* parent, const QString& title, const QString& label, const QString& text, bool* ok);
QString get_multiline_text(QWidget* parent, const QString& title, const QString& label, const QString& text,
                           bool* ok);

// The print dialog (QPrintDialog on `printer`, titled `title`) with "ذخیره PDF" offered beside
// printing. Print: the clerk chose a printer (set up in `printer`); SavePdf: the clerk wants a
// PDF file instead; Cancel: nothing. Under a Recorder: recorded as Kind::Print; the scripted
// answer Save gives SavePdf, Ok or Yes gives Print, anything else (or none) Cancel.
enum class PrintChoice { Print, SavePdf, Cancel };
PrintChoice print_dialog(QWidget* parent, QPrinter* printer, const QString& title);

// The file dialog that names a file to write; empty when the clerk cancels. Under a Recorder:
// recorded as Kind::SaveFile with the suggested name as its text; the next scripted input is
// the answer (a cancel when none is left).
QString get_save_file_name(QWidget* parent, const QString& title, const QString& suggested,
                           const QString& filter);

// Runs a user action; an error it raises is shown in a critical box titled `title`, with
// `prefix` before the error's text ("unknown error" for one that carries none). Nothing may
// escape into Qt's event loop, so every click handler that can fail unexpectedly runs here.
void critical_on_error(QWidget* parent, const QString& title, const QString& prefix,
                       const std::function<void()>& action);

// What a box tells the clerk: the text as given, led by a Persian sentence on a line of its
// own when it is one of the backend transport's English failure messages.
QString clerk_text(const QString& text);

// The real dialogs exactly as the application shows them: the desk's dark palette, right to
// left, Persian button texts ("تایید", "بله", "خیر", "انصراف"), whatever the parent's own
// style sheet says. Built here, run by the calls above; tests look at them without running them.
std::unique_ptr<QMessageBox> make_box(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                      const QString& text,
                                      QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                      QMessageBox::StandardButton default_button = QMessageBox::NoButton);
// The print dialog with its "ذخیره PDF" button where the dialog is Qt's own (every platform but
// Windows); the button ends the dialog with PRINT_DIALOG_SAVE_PDF.
inline constexpr int PRINT_DIALOG_SAVE_PDF = 2;
std::unique_ptr<QPrintDialog> make_print_dialog(QWidget* parent, QPrinter* printer, const QString& title);
std::unique_ptr<QInputDialog> make_input_dialog(QWidget* parent, const QString& title, const QString& label,
                                                const QString& text, bool multiline);

// Test seam. While a Recorder lives, nothing is shown: every call is recorded, questions
// take the next scripted answer (or the question's default when none is left, as if the user
// pressed Return), input dialogs take the next scripted input (or a cancel).
class Recorder {
public:
    Recorder();
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void set_next_answer(QMessageBox::StandardButton answer);
    void set_next_input(const QString& text, bool ok = true);

    QList<Shown> shown() const;
    int count() const;
    Shown last() const;  // asserts that something was shown
    void clear();
};

// Under a Recorder: records a call of `kind` titled `title` and returns the next scripted
// answer (Cancel when none is left); nothing when no Recorder lives. For the dialogs kept in a
// file of their own (the print dialog).
std::optional<QMessageBox::StandardButton> recorded_answer(Kind kind, const QString& title);

}  // namespace messages
