// Screenshots of the window or of the whole page.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "browser/browser.h"

namespace browser {

QByteArray Page::screenshot(bool full_page, int timeout_ms) {
    QDeadlineTimer deadline(limit(timeout_ms));
    auto left = [&] { return static_cast<int>(std::max<qint64>(1, deadline.remainingTime())); };
    Json params = Json::object();
    params["format"] = "png";
    // Screenshots are diagnostics kept on disk: a quicker encoding beats a smaller file.
    params["optimizeForSpeed"] = true;
    if (full_page) {
        Json metrics = call("Page.getLayoutMetrics", Json::object(), left());
        const Json& size =
            metrics.contains("cssContentSize") ? metrics["cssContentSize"] : metrics["contentSize"];
        Json clip = Json::object();
        clip["x"] = 0;
        clip["y"] = 0;
        clip["width"] = std::ceil(size.value("width", 800.0));
        clip["height"] = std::ceil(size.value("height", 600.0));
        clip["scale"] = 1;
        params["clip"] = clip;
        // This draws a frame of its own, so it works in a minimised window too.
        params["captureBeyondViewport"] = true;
    } else {
        // A minimised window paints nothing, and a capture of its surface would wait for a
        // frame that never comes: there the picture is asked of the page's view instead.
        const Json hidden =
            evaluate_retrying("document.visibilityState === 'hidden'", deadline, "taking a screenshot", true);
        if (hidden.is_boolean() && hidden.get<bool>()) params["fromSurface"] = false;
    }
    Json r = call("Page.captureScreenshot", params, left());
    return QByteArray::fromBase64(QByteArray::fromStdString(r.value("data", "")));
}

void Page::screenshot(const QString& path, bool full_page, int timeout_ms) {
    const QByteArray png = screenshot(full_page, timeout_ms);
    const QString dir = QFileInfo(path).absolutePath();
    QDir().mkpath(dir);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(png) != png.size())
        throw DriverError("Could not write the screenshot " + path.toStdString() + ": " +
                          f.errorString().toStdString());
}

}  // namespace browser
