#pragma once
// The strip a list shows above its table while its last load failed: the rows below are what
// was shown before, not what the backend holds now. It stays until a load succeeds; its button
// asks for the load again.

#include <QFrame>

class QLabel;
class QPushButton;

class OfflineBanner : public QFrame {
    Q_OBJECT
public:
    explicit OfflineBanner(QWidget* parent = nullptr);

    // Shown after a failed load, hidden after a successful one.
    void set_failed(bool failed);

    QLabel* lbl_text = nullptr;
    QPushButton* btn_retry = nullptr;

signals:
    void retry_requested();
};
