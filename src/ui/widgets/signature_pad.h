#pragma once
// The pad on which the customer signs at the desk, with the mouse, a pen or a finger.
//
// The signature is kept in the car diagram's form: a JSON list of strokes {"color", "width",
// "points"}, every point {"x", "y"} a fraction of the pad's width and height rounded to four
// places, so it is drawn the same on the printed sheet and on the portal's signature canvas.
// A pen's pressure, where the tablet reports one, sets the width of the stroke it starts.

#include <QWidget>

#include "core/json.h"

class QGroupBox;
class QPushButton;

class SignaturePad : public QWidget {
    Q_OBJECT
public:
    // The pad is three times as wide as high.
    static constexpr int MIN_WIDTH = 360;
    static constexpr int MIN_HEIGHT = 120;
    static constexpr int MAX_WIDTH = 600;
    static constexpr int MAX_HEIGHT = 200;
    // The ink: dark blue, 3 px on a pad of REFERENCE_WIDTH px (the sheet scales from it).
    static constexpr const char* INK_COLOR = "#1e3a8a";
    static constexpr int INK_WIDTH = 3;
    static constexpr int REFERENCE_WIDTH = 480;

    explicit SignaturePad(QWidget* parent = nullptr);

    // The strokes the pad keeps (an empty list when nothing was signed).
    const Json& get_signature_data() const { return strokes_; }
    // A stored signature: a list, or its JSON text; anything else (null, "", text that is not
    // JSON, a record) leaves the pad empty.
    void load_signature_data(const Json& data);
    void clear_signature();
    bool has_signature() const { return !strokes_.empty(); }
    bool is_drawing() const { return drawing_; }

    QSize sizeHint() const override { return {REFERENCE_WIDTH, REFERENCE_WIDTH / 3}; }

signals:
    // After each finished stroke and after clearing or loading.
    void signature_changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
#if QT_CONFIG(tabletevent)
    void tabletEvent(QTabletEvent* event) override;
#endif

private:
    Json point_at(const QPointF& pos) const;
    void begin_stroke(const QPointF& pos, int width);
    void extend_stroke(const QPointF& pos);
    void end_stroke();

    Json strokes_ = Json::array();
    bool drawing_ = false;
};

// The group the reception form shows around the pad: the pad and "پاک کردن امضا".
struct SignatureGroup {
    QGroupBox* group = nullptr;
    QPushButton* btn_clear = nullptr;
};
SignatureGroup build_signature_group(SignaturePad* pad, QWidget* parent = nullptr);
