#pragma once
// The car diagram on which the reception clerk marks body damage with free-hand strokes.
//
// The drawing (DefectsData) is a JSON array of strokes, each {"color", "width", "points"},
// every point {"x", "y"} a fraction of the widget's width and height rounded to four places,
// so a drawing made at one size lands on the same spot of the picture at any other size, and
// on the portal's own canvas that the robot draws on.
//
// Both host forms (the reception form and the free-customer edit form) use this one class;
// they differ only in how a stored drawing is read back (see LoadVariant).

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "core/json.h"

class QComboBox;
class QPainter;
struct PreparedStroke;
class QGroupBox;
class QPushButton;

class CarDefectCanvas : public QWidget {
    Q_OBJECT
public:
    // How load_defects_data reads a stored drawing.
    //  ReceptionForm: a stored list becomes the drawing unchanged.
    //  FreeCustomer: every entry is rebuilt as a clean stroke, and points of the older
    //  760 x 400 pixel drawing area (a coordinate above 1.0) are turned into fractions.
    enum class LoadVariant { ReceptionForm, FreeCustomer };

    static constexpr int MIN_WIDTH = 490;
    static constexpr int MIN_HEIGHT = 327;
    static constexpr int MAX_WIDTH = 694;
    static constexpr int MAX_HEIGHT = 464;
    // The drawing area of older free-customer drawings, which stored pixels.
    static constexpr double LEGACY_WIDTH = 760.0;
    static constexpr double LEGACY_HEIGHT = 400.0;

    explicit CarDefectCanvas(QWidget* parent = nullptr, LoadVariant variant = LoadVariant::ReceptionForm);

    void set_pen_color(const QString& hex_color);
    void set_pen_width(int width);
    void undo_last();
    void clear_canvas();
    // Back to the canvas of a freshly opened form: no strokes (so nothing left to undo), the
    // starting pen colour and width.
    void reset();
    // The stroke list the canvas keeps; read it at once (it changes with the next stroke).
    const Json& get_defects_data() const { return strokes_; }
    void load_defects_data(const Json& data);

    QString pen_color() const { return pen_color_; }
    int pen_width() const { return pen_width_; }
    LoadVariant load_variant() const { return variant_; }
    bool is_drawing() const { return current_stroke_ >= 0; }
    bool has_background() const { return !bg_pixmap_.isNull(); }
    // The file the picture came from; empty when none was found.
    QString background_path() const { return bg_path_; }
    // Shows another picture file; a path that does not load leaves the placeholder.
    void set_background_image(const QString& path);

    // The picture files in the order they are tried: the resource folder, then (packaged
    // builds only) the executable's folder, then the working directory.
    static QStringList background_candidates();
    // The first of `candidates` that is a regular file and loads as a non-empty image;
    // empty when none does.
    static QString first_usable_image(const QStringList& candidates);
    static QString find_background_image() { return first_usable_image(background_candidates()); }

signals:
    // The drawing changed: a stroke begun, one taken back, the canvas cleared or loaded.
    void defects_changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Json point_at(const QPointF& pos, bool clamp) const;
    void set_strokes(Json strokes);
    void invalidate_layer();
    void paint_background(QImage& layer) const;
    // The stroke as the raster paints it (points in device pixels), added to `out`; a stroke
    // without points adds nothing.
    static void prepare_stroke(const Json& stroke, double w, double h, double dpr,
                               std::vector<PreparedStroke>& out);

    LoadVariant variant_;
    Json strokes_ = Json::array();
    int current_stroke_ = -1;  // index into strokes_, -1 when not drawing
    QString pen_color_ = QStringLiteral("#ef4444");
    int pen_width_ = 3;
    QPixmap bg_pixmap_;
    QString bg_path_;

    // The picture with every finished stroke already painted on it, so a repaint costs one
    // blit plus the stroke being drawn, however large the drawing. Rebuilt after a resize,
    // undo, clear or load; finished strokes are added to it as they come.
    mutable QImage layer_;
    mutable int layer_strokes_ = 0;
    mutable bool layer_dirty_ = true;
    // The layer as it was before the last strokes were added to it, for a quick undo.
    mutable QImage layer_prev_;
    mutable int layer_prev_strokes_ = -1;
    // The picture stretched to the layer's size, kept until the size changes.
    mutable QImage bg_scaled_;
};

// The defects group both host forms put around their canvas: the toolbar (four colour discs,
// the width selector, undo and clear) and the canvas centred between two stretches. The
// canvas is placed into the group. The members are for the host and for tests.
struct DefectsGroup {
    QGroupBox* group = nullptr;
    QList<QPushButton*> color_buttons;  // in toolbar order: red, orange, blue, black
    QComboBox* cmb_pen_width = nullptr;
    QPushButton* btn_undo = nullptr;
    QPushButton* btn_clear = nullptr;
};

// The style of a colour disc of the toolbar: the colour ringed in white; with the focus a
// thick ring in the contrast to the colour.
QString disc_style(const QString& color);

DefectsGroup build_defects_group(CarDefectCanvas* canvas, QWidget* parent = nullptr);
