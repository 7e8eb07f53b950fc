#pragma once
// Printing the reception sheet from the desk: the print dialog (with "ذخیره PDF" beside the
// printers), then the printer or a PDF file. Every question and outcome goes through the
// message seam.

#include <QString>
#include <optional>
#include <vector>

#include "core/json.h"
#include "reports/reception_sheet.h"

class QWidget;

namespace sheet_printing {

// The text of the desk's print buttons.
inline constexpr const char* PRINT_BUTTON_TEXT = "🖨️ چاپ برگه پذیرش";

// The sheet's options on the desk: the dealership's name from the setting and the car
// diagram's picture found the way the canvas finds it.
reports::SheetOptions desk_options();

// "reception_sheet_42.pdf" after the reception's id, else its heram number, else the date.
QString suggested_file_name(const Json& record);

// Asks how, then prints the sheet or writes it as a PDF file; tells the clerk what came of it.
void print_sheet(QWidget* parent, const Json& record, const std::vector<Json>& statements);

// The stored reception's sheet: the record and its statements read afresh from the backend.
void print_stored_reception(QWidget* parent, const Json& reception_id);

// The stored reception's statements for its sheet; nothing, after a warning box, when they
// could not be read (a sheet is never printed without them).
std::optional<std::vector<Json>> statements_for_sheet(QWidget* parent, const Json& reception_id);

}  // namespace sheet_printing
