#pragma once
// "موردی یافت نشد" in the middle of a list's table area while the list, loaded, shows no row:
// a search that matches nothing, or an empty answer from the backend. An empty table alone
// reads as "still loading" or "broken".

#include <QAbstractItemModel>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractItemView;

class EmptyResultNote : public QObject {
    Q_OBJECT
public:
    // Watches the view's model; the note stays hidden until the owner says the list loaded.
    explicit EmptyResultNote(QAbstractItemView* view);

    static QString text();

    // Whether the rows on screen are an answer (the last load succeeded). While they are
    // not (never loaded, or the last load failed), an empty table says nothing.
    void set_loaded(bool loaded);
    bool loaded() const { return loaded_; }

    QLabel* label() const { return label_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    QPointer<QAbstractItemModel> model_;
    QPointer<QLabel> label_;
    bool loaded_ = false;
};
