#pragma once
// The two action buttons at the foot of the intake forms (the reception form and the
// free-customer edit form), which look the same on both. The forms' common palette is the
// reception form's FORM_STYLE_SHEET.

namespace form_style {

// The green save button at the foot of either form.
inline constexpr char SAVE_BUTTON_STYLE[] = R"(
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
)";

// The grey cancel / clear button beside it.
inline constexpr char CANCEL_BUTTON_STYLE[] = R"(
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
)";

}  // namespace form_style
