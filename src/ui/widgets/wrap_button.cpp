#include "ui/widgets/wrap_button.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace {

// The width a line of text takes as a button draws it (a mnemonic's marker not counted).
int advance(const QFontMetrics& metrics, const QString& line) {
    return metrics.size(Qt::TextShowMnemonic, line).width();
}

}  // namespace

WrapButton::WrapButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    // It may be given less than its one-line width, and grows in height for a second line.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList WrapButton::words() const {
    // A leading icon stays with the first word.
    QStringList words = text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() > 1 &&
        std::none_of(words[0].cbegin(), words[0].cend(), [](QChar c) { return c.isLetterOrNumber(); })) {
        words[1] = words[0] + QLatin1Char(' ') + words[1];
        words.removeFirst();
    }
    return words;
}

int WrapButton::text_width(int width) const {
    QStyleOptionButton option;
    initStyleOption(&option);
    option.rect = QRect(0, 0, width, std::max(height(), minimumHeight()));
    return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
}

QStringList WrapButton::shown_lines(int width) const {
    const QFontMetrics metrics = fontMetrics();
    const int room = text_width(width < 0 ? this->width() : width);
    const QString whole = text();
    if (advance(metrics, whole) <= room) return {whole};
    // Words go on a line while they fit; a word wider than the room stands on a line alone.
    QStringList lines;
    QString line;
    for (const QString& word : words()) {
        const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (line.isEmpty() || advance(metrics, longer) <= room) {
            line = longer;
        } else {
            lines << line;
            line = word;
        }
    }
    if (!line.isEmpty()) lines << line;
    return lines;
}

QSize WrapButton::minimumSizeHint() const {
    // As narrow as two balanced lines allow (a single word: that word), one line high.
    const QFontMetrics metrics = fontMetrics();
    const QStringList parts = words();
    int narrowest = advance(metrics, text());
    for (qsizetype cut = 1; cut < parts.size(); ++cut) {
        const int first = advance(metrics, parts.mid(0, cut).join(QLatin1Char(' ')));
        const int second = advance(metrics, parts.mid(cut).join(QLatin1Char(' ')));
        narrowest = std::min(narrowest, std::max(first, second));
    }
    const int padding = sizeHint().width() - advance(metrics, text());
    return QSize(narrowest + std::max(0, padding), one_line_height());
}

int WrapButton::one_line_height() const {
    // The height the button was given for one line, else its own measure.
    return minimumHeight() > 0 ? minimumHeight() : QPushButton::sizeHint().height();
}

QSize WrapButton::sizeHint() const { return QSize(QPushButton::sizeHint().width(), one_line_height()); }

int WrapButton::heightForWidth(int width) const {
    const int lines = int(shown_lines(width).size());
    return one_line_height() + std::max(0, lines - 1) * fontMetrics().lineSpacing();
}

void WrapButton::paintEvent(QPaintEvent* event) {
    const QStringList lines = shown_lines();
    if (lines.size() <= 1) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = lines.join(QLatin1Char('\n'));
    painter.drawControl(QStyle::CE_PushButton, option);
}
