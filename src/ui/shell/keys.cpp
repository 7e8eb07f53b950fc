#include "ui/shell/keys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShortcut>
#include <QTextEdit>

#include "ui/shell/messages.h"

namespace keys {

namespace {

// Return or Enter (the keypad's too) with no other modifier.
bool is_enter(const QKeyEvent* key) {
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

class EnterOpensRow : public QObject {
public:
    EnterOpensRow(QAbstractItemView* view, std::function<void(const QModelIndex&)> open)
        : QObject(view), view_(view), open_(std::move(open)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !is_enter(static_cast<QKeyEvent*>(event))) return false;
        // A cell being edited takes its Return itself (it commits the edit): only a Return
        // pressed on the list itself opens the row.
        if (!view_->hasFocus()) return false;
        const QModelIndex current = view_->currentIndex();
        if (!current.isValid()) return false;
        open_(current);
        return true;
    }

private:
    QAbstractItemView* view_;
    std::function<void(const QModelIndex&)> open_;
};

class EscapeAsks : public QObject {
public:
    EscapeAsks(QDialog* dialog, std::function<bool()> unsaved)
        : QObject(dialog), dialog_(dialog), unsaved_(std::move(unsaved)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != dialog_ || event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
        if (unsaved_ && unsaved_() &&
            messages::question(dialog_, unsaved_title(), unsaved_question(),
                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
            return true;
        dialog_->reject();
        return true;
    }

private:
    QDialog* dialog_;
    std::function<bool()> unsaved_;
};

}  // namespace

QString tip_with(const QString& what, const QKeySequence& key) {
    const QString line =
        QStringLiteral("کلید میان‌بر: ") + key.toString(QKeySequence::PortableText);
    return what.isEmpty() ? line : what + QLatin1Char('\n') + line;
}

void show_in_tooltip(QWidget* widget, const QKeySequence& key) {
    widget->setToolTip(tip_with(widget->toolTip(), key));
}

QShortcut* on_key(QWidget* owner, const QKeySequence& key, std::function<void()> action) {
    auto* shortcut = new QShortcut(key, owner);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, owner, std::move(action));
    return shortcut;
}

QShortcut* press_with(QAbstractButton* button, const QKeySequence& key) {
    show_in_tooltip(button, key);
    // Owned by the button: Qt then matches it only while the button is visible and enabled.
    return on_key(button, key, [button] { button->click(); });
}

QShortcut* find_with(QWidget* owner, QLineEdit* search, const QKeySequence& key) {
    show_in_tooltip(search, key);
    return on_key(owner, key, [search] {
        search->setFocus(Qt::ShortcutFocusReason);
        search->selectAll();
    });
}

void open_rows_with_enter(QAbstractItemView* view, std::function<void(const QModelIndex&)> open) {
    view->installEventFilter(new EnterOpensRow(view, std::move(open)));
}

void tab_leaves_text_boxes(QWidget* root) {
    for (auto* box : root->findChildren<QTextEdit*>()) box->setTabChangesFocus(true);
    for (auto* box : root->findChildren<QPlainTextEdit*>()) box->setTabChangesFocus(true);
}

void ask_before_escape(QDialog* dialog, std::function<bool()> unsaved) {
    dialog->installEventFilter(new EscapeAsks(dialog, std::move(unsaved)));
}

QString unsaved_title() { return QStringLiteral("تغییرات ذخیره‌نشده"); }

QString unsaved_question() {
    return QStringLiteral(
        "تغییراتی که ذخیره نشده‌اند از دست می‌روند.\nپنجره "
        "بسته "
        "شود؟");
}

}  // namespace keys
