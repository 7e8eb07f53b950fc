#include "ui/shell/form_style.h"

#include <QDir>

#include "core/settings.h"

// In a right-to-left widget Qt mirrors a sub-control's position but neither its offsets nor
// the paddings: "top left" below puts the group titles at the top right, "top right" puts the
// combo boxes' drop-down at the left, "left: 16px" leaves 12 px between a title and the group's
// right edge, and the combo boxes' paddings stay where they are written (22 px at the left, for
// the arrow). "combobox-popup: 0" opens a combo's list as a plain list below it: the menu-like
// list of the base style has light strips at its top and bottom that no rule reaches.
const char* const FORM_STYLE_SHEET = R"QSS(
ReceptionForm, FreeCustomerEditForm, QDialog, QWidget#form_container {
    background-color: #0b1120;
    font-family: "Vazirmatn", "Segoe UI", Tahoma;
}
QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget#form_container {
    background-color: #0b1120;
    border: none;
}
QGroupBox {
    background-color: #1e293b;
    border: 1px solid #334155;
    border-radius: 10px;
    color: #38bdf8;
    font-size: 12.5px;
    font-weight: 700;
    margin-top: 14px;
    padding-top: 18px;
    padding-bottom: 8px;
    padding-left: 10px;
    padding-right: 10px;
}
QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 16px;
    top: 2px;
    padding: 2px 10px;
    background-color: #0f172a;
    border: 1px solid #0284c7;
    border-radius: 6px;
    color: #38bdf8;
    font-size: 11.5px;
    font-weight: bold;
}
QLabel {
    color: #94a3b8;
    font-weight: 600;
    font-size: 11.5px;
    background: transparent;
}
QLineEdit, QComboBox, QPlainTextEdit, QTextEdit {
    background-color: #0f172a;
    border: 1px solid #334155;
    border-radius: 6px;
    padding: 5px 10px;
    color: #f8fafc;
    font-size: 12px;
    selection-background-color: #0ea5e9;
}
QLineEdit, QComboBox {
    min-height: 20px;
}
QLineEdit:hover, QComboBox:hover, QPlainTextEdit:hover, QTextEdit:hover {
    border: 1px solid #475569;
}
QLineEdit:focus, QComboBox:focus, QPlainTextEdit:focus, QTextEdit:focus {
    border: 1px solid #38bdf8;
    background-color: #030712;
}
QComboBox {
    padding-right: 8px;
    padding-left: 22px;
    combobox-popup: 0;
}
QComboBox::drop-down {
    subcontrol-origin: padding;
    subcontrol-position: top right;
    width: 24px;
    border: none;
}
QComboBox::down-arrow {
    image: url("{resource_dir}/assets/img/combo_down_arrow.png");
    width: 8px;
    height: 5px;
    margin-left: 6px;
}
QComboBox QAbstractItemView {
    background-color: #1e293b;
    border: 1px solid #475569;
    border-radius: 6px;
    padding: 4px;
    color: #f8fafc;
    selection-background-color: #0ea5e9;
    selection-color: #ffffff;
}
QComboBox QAbstractItemView::item {
    min-height: 24px;
    padding: 0px 8px;
}
QRadioButton {
    color: #cbd5e1;
    font-size: 11.5px;
    font-weight: 500;
    spacing: 6px;
    border: 1px solid transparent;
    border-radius: 5px;
    padding: 1px 3px;
}
QRadioButton:focus {
    border: 1px solid #38bdf8;
    background-color: #0c4a6e;
    color: #ffffff;
}
QRadioButton::indicator {
    width: 15px;
    height: 15px;
}
QRadioButton::indicator:unchecked {
    border: 1.5px solid #64748b;
    border-radius: 8px;
    background-color: #0f172a;
}
QRadioButton::indicator:unchecked:hover {
    border: 1.5px solid #38bdf8;
}
QRadioButton::indicator:checked {
    border: 2px solid #38bdf8;
    border-radius: 8px;
    background-color: #0ea5e9;
}
QCheckBox {
    color: #cbd5e1;
    font-size: 11px;
    font-weight: 500;
    spacing: 6px;
    padding: 4px 8px;
    background-color: #0f172a;
    border: 1px solid #334155;
    border-radius: 6px;
}
QCheckBox:hover {
    border: 1px solid #38bdf8;
    background-color: #162032;
    color: white;
}
QCheckBox:checked {
    border: 1px solid #10b981;
    background-color: #064e3b;
    color: #a7f3d0;
}
QCheckBox:focus {
    border: 2px solid #38bdf8;
    padding: 3px 7px;
}
QCheckBox::indicator {
    width: 14px;
    height: 14px;
}
QCheckBox::indicator:unchecked {
    border: 1.5px solid #64748b;
    border-radius: 4px;
    background-color: #1e293b;
}
QCheckBox::indicator:checked {
    border: 1.5px solid #10b981;
    border-radius: 4px;
    background-color: #10b981;
}
QScrollBar:vertical {
    border: none;
    background: #0b1120;
    width: 6px;
}
QScrollBar::handle:vertical {
    background: #334155;
    border-radius: 3px;
}
QScrollBar::handle:vertical:hover {
    background: #475569;
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    height: 0px;
}
)QSS";

QString form_style_sheet() {
    return QString::fromUtf8(FORM_STYLE_SHEET)
        .replace(QStringLiteral("{resource_dir}"), QDir::fromNativeSeparators(settings::resource_base_dir()));
}

namespace form_style {

const char* const SAVE_BUTTON_STYLE = R"(
QPushButton {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #059669, stop:1 #10b981);
    color: #ffffff;
    font-weight: bold;
    font-size: 12.5px;
    border: none;
    border-radius: 7px;
    padding: 6px 16px;
}
QPushButton:hover {
    background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #10b981, stop:1 #34d399);
}
QPushButton:pressed {
    background: #047857;
}
QPushButton:focus {
    border: 2px solid #022c22;
    padding: 4px 14px;
}
)";

const char* const CANCEL_BUTTON_STYLE = R"(
QPushButton {
    background-color: #334155;
    color: #e2e8f0;
    font-size: 12px;
    font-weight: 600;
    border: 1px solid #475569;
    border-radius: 7px;
    padding: 6px 14px;
}
QPushButton:hover {
    background-color: #475569;
    color: #ffffff;
}
QPushButton:pressed {
    background-color: #1e293b;
}
QPushButton:focus {
    border: 2px solid #38bdf8;
    padding: 5px 13px;
}
)";

}  // namespace form_style
