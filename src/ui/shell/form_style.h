#pragma once
// The look the two intake forms share (the reception form and the free-customer edit form),
// and the dialogs that hold a form or fields of their own (the reception statements, the
// windows a reception is edited in): dark cards on the night-blue page, in the desk's
// palette, and the two action buttons at their foot. One place, so they cannot drift apart.

#include <QString>

// The forms' style sheet. The combo boxes' arrow is a picture among the shipped resources;
// "{resource_dir}" stands for their folder, which form_style_sheet() fills in.
extern const char* const FORM_STYLE_SHEET;
// FORM_STYLE_SHEET with the resource folder filled in: what a form sets on itself.
QString form_style_sheet();

namespace form_style {

// The green save button at the foot of either form.
extern const char* const SAVE_BUTTON_STYLE;
// The grey cancel / clear button beside it.
extern const char* const CANCEL_BUTTON_STYLE;

}  // namespace form_style
