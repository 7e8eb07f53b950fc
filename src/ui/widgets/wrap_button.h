#pragma once
// A push button that never cuts its text: given less width than its text needs on one line, it
// breaks the text between words onto two (or more) lines and grows in height to hold them. The
// button's text() stays the whole text as given.

#include <QPushButton>
#include <QStringList>

class WrapButton : public QPushButton {
    Q_OBJECT
public:
    explicit WrapButton(const QString& text, QWidget* parent = nullptr);

    // The lines the button shows at `width` (its own width when none is given).
    QStringList shown_lines(int width = -1) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The text's words, a leading icon joined to the first: a line never breaks inside one.
    QStringList words() const;
    int one_line_height() const;
    // The room for text inside the button's border and padding at `width`.
    int text_width(int width) const;
};
