// Repeating the clerk's defect strokes on the portal's canvas.

#include "core/log.h"
#include "services/portal/page_helpers.h"
#include "services/reception_record.h"

namespace portal {

namespace {

// One evaluation for every stroke: the cost is one round trip however much was drawn.
// Points at most 1.0 on both axes are fractions of the canvas (the car diagram's form);
// others are canvas pixels. Widths are pixels and are not scaled.
const char* kDrawScript = R"JS(defects => {
  const canvas = document.getElementById(CANVAS_ID);
  if (!canvas) return false;
  const ctx = canvas.getContext && canvas.getContext('2d');
  if (!ctx) return false;
  const w = canvas.width || 490;
  const h = canvas.height || 340;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  const coords = (p) => {
    let x = (p !== null && typeof p === 'object' && !Array.isArray(p) && 'x' in p) ? p.x : p[0];
    let y = (p !== null && typeof p === 'object' && !Array.isArray(p) && 'y' in p) ? p.y : p[1];
    if (x <= 1.0 && y <= 1.0) { x = x * w; y = y * h; }
    return [x, y];
  };
  for (const d of defects) {
    const isRecord = d !== null && typeof d === 'object' && !Array.isArray(d);
    if (isRecord && Array.isArray(d.points) && d.points.length > 0) {
      const color = d.color || '#ef4444';
      ctx.strokeStyle = color;
      ctx.fillStyle = color;
      ctx.lineWidth = d.width || 3;
      ctx.beginPath();
      d.points.forEach((p, i) => {
        const [x, y] = coords(p);
        if (i === 0) ctx.moveTo(x, y); else ctx.lineTo(x, y);
      });
      ctx.stroke();
    } else if ((isRecord && 'x' in d) || (Array.isArray(d) && d.length >= 2)) {
      const [x, y] = coords(d);
      ctx.fillStyle = 'red';
      ctx.strokeStyle = 'red';
      ctx.lineWidth = 3;
      ctx.beginPath();
      ctx.arc(x, y, 5, 0, Math.PI * 2);
      ctx.fill();
    }
  }
  canvas.dispatchEvent(new Event('change', { bubbles: true }));
  return true;
})JS";

// The drawing script for the canvas of that id (an id of ours, never outside text).
QString draw_script(const char* canvas_id) {
    return QString::fromUtf8(kDrawScript).replace(QStringLiteral("CANVAS_ID"), QStringLiteral("'%1'").arg(canvas_id));
}

bool is_nothing(const Json& v) {
    return v.is_null() || (v.is_string() && v.get<std::string>().empty()) || (v.is_array() && v.empty());
}

}  // namespace

void draw_defects_on_canvas(browser::Page* page, const Json& defects) {
    if (is_nothing(defects)) {
        logging::info(QStringLiteral("ℹ️ No defect data registered for this car."));
        return;
    }
    Json list = Json::array();
    if (defects.is_string()) {
        try {
            Json parsed = Json::parse(defects.get<std::string>());
            if (parsed.is_array()) list = std::move(parsed);
        } catch (const std::exception& e) {
            logging::warning(
                QStringLiteral("⚠️ Error parsing car_defects json: %1").arg(QString::fromUtf8(e.what())));
        }
    } else if (defects.is_array()) {
        list = defects;
    }
    if (list.empty()) {
        logging::info(QStringLiteral("ℹ️ Defects list is empty."));
        return;
    }
    logging::info(QStringLiteral("🎨 Drawing %1 defect strokes on canvas...").arg(list.size()));
    try {
        if (!page) throw browser::TargetClosedError("Page has been closed");
        const Json drawn = page->evaluate_function(draw_script("myCanvas"), list);
        if (drawn.is_boolean() && drawn.get<bool>())
            logging::info(QStringLiteral("✅ Defects successfully drawn on canvas."));
        else
            logging::warning(QStringLiteral("⚠️ Canvas element #myCanvas not found."));
    } catch (const std::exception& e) {
        logging::warning(
            QStringLiteral("⚠️ Error executing canvas draw: %1").arg(QString::fromUtf8(e.what())));
    }
}

void draw_signature_on_canvas(browser::Page* page, const Json& signature) {
    const Json strokes = reception::car_defects_strokes(signature);
    if (strokes.empty()) return;
    logging::info(QStringLiteral("✍️ رسم امضای مشتری روی بوم امضا (%1 خط)").arg(strokes.size()));
    try {
        if (!page) throw browser::TargetClosedError("Page has been closed");
        const Json drawn = page->evaluate_function(draw_script("canvasSign"), strokes);
        if (!(drawn.is_boolean() && drawn.get<bool>()))
            logging::warning(QStringLiteral("⚠️ Canvas element #canvasSign not found."));
    } catch (const std::exception& e) {
        logging::warning(QStringLiteral("⚠️ Error drawing the signature: %1").arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace portal
