#pragma once
// The desk's keyboard: the shortcuts of the forms, lists and dialogs, built one way.
//
// A shortcut belongs to a widget of the window it works in and fires only while that widget
// is visible and enabled in the active window: a tab's shortcut sleeps while another tab is
// in front, and a window under a modal dialog takes none. Qt matches Ctrl+letter by the key,
// not by the text the key types, so a Persian keyboard layout triggers them as well.

#include <QKeySequence>
#include <QString>
#include <functional>

class QAbstractButton;
class QAbstractItemView;
class QDialog;
class QLineEdit;
class QModelIndex;
class QShortcut;
class QWidget;

namespace keys {

// The desk's shortcuts.
inline const QKeySequence SAVE{Qt::CTRL | Qt::Key_S};
inline const QKeySequence FIND{Qt::CTRL | Qt::Key_F};
inline const QKeySequence NEW_RECEPTION{Qt::CTRL | Qt::Key_N};
inline const QKeySequence REFRESH{Qt::Key_F5};
inline const QKeySequence OPEN_ROW{Qt::Key_Return};

// A tooltip that names the shortcut: the widget's own tooltip (or `what`, when it has none),
// then "کلید میان‌بر: Ctrl+S" on a line of its own.
QString tip_with(const QString& what, const QKeySequence& key);
void show_in_tooltip(QWidget* widget, const QKeySequence& key);

// The key clicks `button` (nothing while it is disabled or hidden: the shortcut goes with
// the button's state) and its tooltip names the key.
QShortcut* press_with(QAbstractButton* button, const QKeySequence& key);

// The key runs `action` while `owner` is visible in the active window.
QShortcut* on_key(QWidget* owner, const QKeySequence& key, std::function<void()> action);

// The key puts the focus into the search box of `owner` (a tab) with its text selected.
QShortcut* find_with(QWidget* owner, QLineEdit* search, const QKeySequence& key = FIND);

// Return or Enter in the list (with the focus on it, not in a cell's editor) opens the
// current row.
void open_rows_with_enter(QAbstractItemView* view, std::function<void(const QModelIndex&)> open);

// Tab and Shift+Tab move between fields in every multi-line box under `root` (a text box
// that typed a tab character would trap the keyboard user in it).
void tab_leaves_text_boxes(QWidget* root);

// Esc closes the dialog as a cancel, after asking when `unsaved` says it holds changes that
// would be lost: "No" is the default, so a second Esc or Return keeps the work.
void ask_before_escape(QDialog* dialog, std::function<bool()> unsaved);

// The question Esc asks (its title and text), for the boxes that show it.
QString unsaved_title();
QString unsaved_question();

}  // namespace keys
