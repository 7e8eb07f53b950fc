#pragma once
// Every dialog of the desk fits the screen it opens on: a desk with a 1366 x 768 screen sees
// the whole dialog, its buttons included, without dragging it about. A dialog asks for the size
// it would like; it gets at most the screen's available area (less the window frame), its
// minimum size is cut the same way, and it is kept inside that area whenever it is shown, also
// on another screen than the one it was built on. Its content scrolls inside it.

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace screen_fit {

// The room a window manager's frame takes around a window whose frame is not known yet.
inline constexpr QMargins FRAME_ALLOWANCE{8, 32, 8, 8};

// `wanted` cut to what fits in `area` with `frame` around it (never below 1 x 1).
QSize fitted_size(const QSize& wanted, const QRect& area, const QMargins& frame = FRAME_ALLOWANCE);

// The available area of the screen `window` opens on: its own once it is on one, else its
// parent's, else the primary screen's.
QRect available_area(const QWidget* window);

// Sizes `dialog` to `wanted` (its present size when none is given) as far as the screen allows,
// and keeps it within the screen each time it is shown.
void fit_dialog(QWidget* dialog, const QSize& wanted = QSize());

}  // namespace screen_fit
