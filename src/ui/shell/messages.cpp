#include "ui/shell/messages.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QMutex>
#include <QPushButton>
#include <QQueue>
#include <exception>
#include <utility>

#include "services/api_client.h"
#include "ui/shell/keys.h"
#include "ui/shell/screen_fit.h"

namespace messages {

namespace {

struct State {
    bool recording = false;
    QList<Shown> shown;
    QQueue<QMessageBox::StandardButton> answers;
    QQueue<std::pair<QString, bool>> inputs;
};

QMutex g_mutex;
State g_state;

// Under a Recorder: records what was asked and returns the next scripted answer, or
// `unanswered` when none is left; nothing when no Recorder lives (the real dialog is shown).
std::optional<QMessageBox::StandardButton> record_answer(const Shown& asked,
                                                         QMessageBox::StandardButton unanswered) {
    QMutexLocker lock(&g_mutex);
    if (!g_state.recording) return std::nullopt;
    g_state.shown.append(asked);
    return g_state.answers.isEmpty() ? unanswered : g_state.answers.dequeue();
}

// The boxes' own sheet. A box inherits its parent's sheet (a form's pale labels, the log-in
// window's dark page), and a widget's own sheet wins over an inherited one, so every colour a
// box shows is set here: light text on the dark card, at least 4.5 : 1 everywhere.
const char* const kDialogStyle = R"css(
QMessageBox, QInputDialog {
    background-color: #1e293b;
    font-family: "Vazirmatn", "Segoe UI", Tahoma;
}
QMessageBox QLabel, QInputDialog QLabel {
    color: #f8fafc;
    background: transparent;
    font-size: 13px;
    font-weight: 500;
}
QInputDialog QLineEdit, QInputDialog QPlainTextEdit {
    background-color: #0f172a;
    color: #f8fafc;
    border: 1px solid #475569;
    border-radius: 6px;
    padding: 5px 8px;
    font-size: 13px;
    selection-background-color: #0369a1;
    selection-color: #ffffff;
}
QInputDialog QLineEdit:focus, QInputDialog QPlainTextEdit:focus {
    border: 1px solid #38bdf8;
}
QMessageBox QPushButton, QInputDialog QPushButton {
    background-color: #334155;
    color: #f8fafc;
    border: 1px solid #64748b;
    border-radius: 6px;
    padding: 6px 18px;
    min-width: 64px;
    font-size: 13px;
    font-weight: 600;
}
QMessageBox QPushButton:default, QInputDialog QPushButton:default {
    background-color: #0369a1;
    border: 1px solid #0ea5e9;
    color: #ffffff;
}
QMessageBox QPushButton:hover, QInputDialog QPushButton:hover {
    background-color: #475569;
}
QMessageBox QPushButton:default:hover, QInputDialog QPushButton:default:hover {
    background-color: #075985;
}
QMessageBox QPushButton:focus, QInputDialog QPushButton:focus {
    border: 2px solid #7dd3fc;
}
)css";

QString persian_text(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Ok:
            return QStringLiteral("تایید");
        case QMessageBox::Yes:
            return QStringLiteral("بله");
        case QMessageBox::No:
            return QStringLiteral("خیر");
        case QMessageBox::Cancel:
            return QStringLiteral("انصراف");
        default:
            return {};  // Qt's own Persian translation names the rest
    }
}

bool record(Kind kind, const QString& title, const QString& text) {
    QMutexLocker lock(&g_mutex);
    if (!g_state.recording) return false;
    g_state.shown.append(Shown{kind, title, text, {}});
    return true;
}

void show_box(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text) {
    make_box(icon, parent, title, text)->exec();
}

void tell(Kind kind, QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text) {
    const QString shown = clerk_text(text);
    if (!record(kind, title, shown)) show_box(icon, parent, title, shown);
}

QString scripted_input(const QString& title, const QString& label, const QString& initial, bool* ok,
                       bool* handled) {
    QMutexLocker lock(&g_mutex);
    *handled = g_state.recording;
    if (!g_state.recording) return {};
    g_state.shown.append(Shown{Kind::Input, title, label, initial});
    std::pair<QString, bool> in{QString(), false};
    if (!g_state.inputs.isEmpty()) in = g_state.inputs.dequeue();
    if (ok) *ok = in.second;
    return in.second ? in.first : QString();
}

QString ask_input(QWidget* parent, const QString& title, const QString& label, const QString& text,
                  bool multiline, bool* ok) {
    bool handled = false;
    QString scripted = scripted_input(title, label, text, ok, &handled);
    if (handled) return scripted;
    auto dialog = make_input_dialog(parent, title, label, text, multiline);
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (ok) *ok = accepted;
    return accepted ? dialog->textValue() : QString();
}

}  // namespace

QString clerk_text(const QString& text) {
    const QString sentence = api::transport_failure_sentence(text);
    return sentence.isEmpty() ? text : sentence + u'\n' + text;
}

std::unique_ptr<QMessageBox> make_box(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                      const QString& text, QMessageBox::StandardButtons buttons,
                                      QMessageBox::StandardButton default_button) {
    auto box = std::make_unique<QMessageBox>(icon, title, text, buttons, parent);
    box->setLayoutDirection(Qt::RightToLeft);
    box->setStyleSheet(QString::fromUtf8(kDialogStyle));
    screen_fit::fit_dialog(box.get());
    for (QAbstractButton* b : box->buttons()) {
        const QString persian = persian_text(box->standardButton(b));
        if (!persian.isEmpty()) b->setText(persian);
        b->setCursor(Qt::PointingHandCursor);
    }
    if (default_button != QMessageBox::NoButton) box->setDefaultButton(default_button);
    return box;
}

std::unique_ptr<QInputDialog> make_input_dialog(QWidget* parent, const QString& title, const QString& label,
                                                const QString& text, bool multiline) {
    auto dialog = std::make_unique<QInputDialog>(parent);
    dialog->setLayoutDirection(Qt::RightToLeft);
    dialog->setStyleSheet(QString::fromUtf8(kDialogStyle));
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setInputMode(QInputDialog::TextInput);
    if (multiline) dialog->setOption(QInputDialog::UsePlainTextEditForTextInput);
    dialog->setTextValue(text);
    keys::tab_leaves_text_boxes(dialog.get());
    screen_fit::fit_dialog(dialog.get());
    dialog->setOkButtonText(persian_text(QMessageBox::Ok));
    dialog->setCancelButtonText(persian_text(QMessageBox::Cancel));
    return dialog;
}

void information(QWidget* parent, const QString& title, const QString& text) {
    tell(Kind::Information, QMessageBox::Information, parent, title, text);
}

void warning(QWidget* parent, const QString& title, const QString& text) {
    tell(Kind::Warning, QMessageBox::Warning, parent, title, text);
}

void critical(QWidget* parent, const QString& title, const QString& text) {
    tell(Kind::Critical, QMessageBox::Critical, parent, title, text);
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button) {
    if (const auto answer = record_answer(Shown{Kind::Question, title, text, {}}, default_button))
        return *answer;
    auto box = make_box(QMessageBox::Question, parent, title, text, buttons, default_button);
    auto clicked = static_cast<QMessageBox::StandardButton>(box->exec());
    // Closing the box with its window button counts as the escape answer (No for Yes/No).
    return buttons.testFlag(clicked) ? clicked : QMessageBox::No;
}

QString get_text(QWidget* parent, const QString& title, const QString& label, const QString& text, bool* ok) {
    return ask_input(parent, title, label, text, false, ok);
}

QString get_multiline_text(QWidget* parent, const QString& title, const QString& label, const QString& text,
                           bool* ok) {
    return ask_input(parent, title, label, text, true, ok);
}

QString get_save_file_name(QWidget* parent, const QString& title, const QString& suggested,
                           const QString& filter) {
    {
        QMutexLocker lock(&g_mutex);
        if (g_state.recording) {
            g_state.shown.append(Shown{Kind::SaveFile, title, suggested, {}});
            if (g_state.inputs.isEmpty()) return {};
            const auto [text, ok] = g_state.inputs.dequeue();
            return ok ? text : QString();
        }
    }
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

void critical_on_error(QWidget* parent, const QString& title, const QString& prefix,
                       const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        critical(parent, title, prefix + QString::fromUtf8(e.what()));
    } catch (...) {
        critical(parent, title, prefix + QStringLiteral("unknown error"));
    }
}

Recorder::Recorder() {
    QMutexLocker lock(&g_mutex);
    g_state = State{};
    g_state.recording = true;
}

Recorder::~Recorder() {
    QMutexLocker lock(&g_mutex);
    g_state = State{};
}

std::optional<QMessageBox::StandardButton> recorded_answer(Kind kind, const QString& title) {
    return record_answer(Shown{kind, title, QString(), {}}, QMessageBox::Cancel);
}

void Recorder::set_next_answer(QMessageBox::StandardButton answer) {
    QMutexLocker lock(&g_mutex);
    g_state.answers.enqueue(answer);
}

void Recorder::set_next_input(const QString& text, bool ok) {
    QMutexLocker lock(&g_mutex);
    g_state.inputs.enqueue({text, ok});
}

QList<Shown> Recorder::shown() const {
    QMutexLocker lock(&g_mutex);
    return g_state.shown;
}

int Recorder::count() const {
    QMutexLocker lock(&g_mutex);
    return g_state.shown.size();
}

Shown Recorder::last() const {
    QMutexLocker lock(&g_mutex);
    Q_ASSERT(!g_state.shown.isEmpty());
    return g_state.shown.isEmpty() ? Shown{Kind::Information, {}, {}, {}} : g_state.shown.last();
}

void Recorder::clear() {
    QMutexLocker lock(&g_mutex);
    g_state.shown.clear();
}

}  // namespace messages
