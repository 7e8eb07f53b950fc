// Screenshots of the window or of the whole page.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "browser/browser.h"

namespace browser {

// A minimised window paints nothing, and a capture of its surface would wait for a frame that
// never comes: there the picture is asked of the page's view instead.
bool Page::window_hidden(QDeadlineTimer deadline) {
    const Json hidden =
        evaluate_retrying("document.visibilityState === 'hidden'", deadline, "taking a screenshot", true);
    return hidden.is_boolean() && hidden.get<bool>();
}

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
        const Json& view =
            metrics.contains("cssLayoutViewport") ? metrics["cssLayoutViewport"] : metrics["layoutViewport"];
        const bool fits = clip["width"].get<double>() <= view.value("clientWidth", 0.0) &&
                          clip["height"].get<double>() <= view.value("clientHeight", 0.0);
        // A page larger than the window, or any page of a minimised window (which paints
        // nothing), is drawn whole in a frame of its own. A page that fits a shown window is
        // taken as the window shows it: in a frame of its own a right-to-left page slides
        // sideways, out of the picture.
        if (!fits || window_hidden(deadline)) params["captureBeyondViewport"] = true;
    } else if (window_hidden(deadline)) {
        params["fromSurface"] = false;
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
