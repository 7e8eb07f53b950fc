#include "ui/widgets/rtl_paragraphs.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTextOption>

namespace rtl_paragraphs {

void apply(QPlainTextEdit* editor) {
    QTextOption paragraphs = editor->document()->defaultTextOption();
    paragraphs.setTextDirection(Qt::RightToLeft);
    paragraphs.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    editor->document()->setDefaultTextOption(paragraphs);
}

}  // namespace rtl_paragraphs
