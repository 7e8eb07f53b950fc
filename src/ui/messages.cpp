#include "ui/messages.h"

#include <QInputDialog>
#include <QMutex>
#include <QQueue>
#include <exception>
#include <utility>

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

bool record(Kind kind, const QString& title, const QString& text) {
    QMutexLocker lock(&g_mutex);
    if (!g_state.recording) return false;
    g_state.shown.append(Shown{kind, title, text});
    return true;
}

void show_box(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setLayoutDirection(Qt::RightToLeft);
    box.exec();
}

}  // namespace

void information(QWidget* parent, const QString& title, const QString& text) {
    if (record(Kind::Information, title, text)) return;
    show_box(QMessageBox::Information, parent, title, text);
}

void warning(QWidget* parent, const QString& title, const QString& text) {
    if (record(Kind::Warning, title, text)) return;
    show_box(QMessageBox::Warning, parent, title, text);
}

void critical(QWidget* parent, const QString& title, const QString& text) {
    if (record(Kind::Critical, title, text)) return;
    show_box(QMessageBox::Critical, parent, title, text);
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton default_button) {
    {
        QMutexLocker lock(&g_mutex);
        if (g_state.recording) {
            g_state.shown.append(Shown{Kind::Question, title, text});
            if (!g_state.answers.isEmpty()) return g_state.answers.dequeue();
            return default_button;
        }
    }
    QMessageBox box(QMessageBox::Question, title, text, buttons, parent);
    box.setDefaultButton(default_button);
    box.setLayoutDirection(Qt::RightToLeft);
    int r = box.exec();
    auto clicked = static_cast<QMessageBox::StandardButton>(r);
    // Closing the box with its window button counts as the escape answer (No for Yes/No).
    return buttons.testFlag(clicked) ? clicked : QMessageBox::No;
}

static QString scripted_input(const QString& title, const QString& label, bool* ok, bool* handled) {
    QMutexLocker lock(&g_mutex);
    *handled = g_state.recording;
    if (!g_state.recording) return {};
    g_state.shown.append(Shown{Kind::Input, title, label});
    std::pair<QString, bool> in{QString(), false};
    if (!g_state.inputs.isEmpty()) in = g_state.inputs.dequeue();
    if (ok) *ok = in.second;
    return in.second ? in.first : QString();
}

QString get_text(QWidget* parent, const QString& title, const QString& label, const QString& text, bool* ok) {
    bool handled = false;
    QString scripted = scripted_input(title, label, ok, &handled);
    if (handled) return scripted;
    return QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, ok);
}

QString get_multiline_text(QWidget* parent, const QString& title, const QString& label, const QString& text,
                           bool* ok) {
    bool handled = false;
    QString scripted = scripted_input(title, label, ok, &handled);
    if (handled) return scripted;
    return QInputDialog::getMultiLineText(parent, title, label, text, ok);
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
    return g_state.shown.isEmpty() ? Shown{Kind::Information, {}, {}} : g_state.shown.last();
}

void Recorder::clear() {
    QMutexLocker lock(&g_mutex);
    g_state.shown.clear();
}

}  // namespace messages
