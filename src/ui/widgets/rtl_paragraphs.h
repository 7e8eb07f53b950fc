#pragma once
// Persian text boxes whose paragraphs run right to left whatever the widget's direction was when
// the box was made: a box built before it is placed in a right-to-left window keeps its document
// left to right, and Persian text and the placeholder then start at the left edge.

class QPlainTextEdit;

namespace rtl_paragraphs {

// The editor's paragraphs right to left and set against its right edge.
void apply(QPlainTextEdit* editor);

}  // namespace rtl_paragraphs
