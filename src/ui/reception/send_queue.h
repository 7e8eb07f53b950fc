#pragma once
// The desk's side of the send queue: receptions saved locally while the backend could not be
// reached are sent from a worker thread of their own (the clerk's window never waits on the
// queue), every 30 seconds while any wait and at once when any backend call of the desk gets
// an answer. The main window shows a badge while the queue holds a car; the badge opens the
// queue's list, where a car can be sent now, opened in the form to be fixed, or deleted.

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include "core/json.h"

class QLabel;
class QPushButton;
class QTableWidget;
class QThread;
class QTimer;

// Runs the sending passes on its own thread. One per main window.
class SendQueue : public QObject {
    Q_OBJECT
public:
    explicit SendQueue(QObject* parent = nullptr);
    ~SendQueue() override;

    static constexpr int RETRY_MS = 30000;

    // Cars in the queue, stopped ones included, as last read from the store.
    int count() const { return count_; }
    bool sending() const { return sending_; }
    // The badge's text for `count` cars: "📤 ۳ پذیرش در صف ارسال".
    static QString badge_text(int count);

public slots:
    // A pass now; while one runs, one more after it.
    void send_now();
    // Reads the count again (after the clerk queued, deleted or fixed a car).
    void refresh_count();

signals:
    void count_changed(int count);
    // After each pass: cars stored, cars refused, and whether it ended without an answer.
    void pass_finished(int stored, int refused, bool offline);

private slots:
    void on_pass_done(int stored, int refused, bool offline);
    void on_backend_answered();

private:
    static void answered_from_any_thread();

    QThread* thread_ = nullptr;
    QObject* worker_ = nullptr;
    QTimer* timer_ = nullptr;
    int count_ = 0;
    int waiting_ = 0;  // not stopped
    bool sending_ = false;
    bool again_ = false;
};

// The queue's list: VIN, name, time queued and last error of each car, with send now, open and
// delete (delete asks first).
class SendQueueDialog : public QDialog {
    Q_OBJECT
public:
    explicit SendQueueDialog(SendQueue* queue, QWidget* parent = nullptr);

    QTableWidget* table = nullptr;
    QLabel* lbl_state = nullptr;
    QPushButton* btn_send = nullptr;
    QPushButton* btn_open = nullptr;
    QPushButton* btn_delete = nullptr;

    // The queued car's id on each row, in the table's order.
    QList<long long> row_ids;

public slots:
    void reload();
    void send_selected();
    void open_selected();
    void delete_selected();

private:
    long long selected_id() const;
    QPointer<SendQueue> queue_;
};
