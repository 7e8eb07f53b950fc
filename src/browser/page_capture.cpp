// Screenshots of the window or of the whole page.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "browser/browser.h"

namespace browser {

namespace {

// Ends the screencast of a capture however the capture ends, without waiting for its answer.
class ScreencastEnd {
public:
    ScreencastEnd(Connection& conn, const std::string& session) : conn_(conn), session_(session) {}
    ~ScreencastEnd() {
        try {
            conn_.forget(conn_.send("Page.stopScreencast", Json::object(), session_));
        } catch (const std::exception&) {
            // The page or the browser has gone, and its screencast with it.
        }
    }
    ScreencastEnd(const ScreencastEnd&) = delete;
    ScreencastEnd& operator=(const ScreencastEnd&) = delete;

private:
    Connection& conn_;
    std::string session_;
};

}  // namespace

QByteArray Page::screenshot(bool full_page, int timeout_ms) {
    QDeadlineTimer deadline(limit(timeout_ms));
    auto left = [&] { return static_cast<int>(std::max<qint64>(1, deadline.remainingTime())); };
    Json params = Json::object();
    params["format"] = "png";
    // Screenshots are diagnostics kept on disk: a quicker encoding beats a smaller file.
    params["optimizeForSpeed"] = true;
    // A minimised window's view makes no frames, and every kind of capture waits for one: the
    // capture of the surface waits for the next frame, a frame of its own (captureBeyondViewport)
    // is drawn only when its new size makes the view draw, which a page as large as the window
    // never does and a larger one did not always do either (the request can come before the view
    // draws for a capture), and a picture of the window itself is never answered. A screencast
    // is Chrome's own way to have a hidden view make frames while the page stays hidden (no
    // visibility change, the window stays minimised): one runs while each picture is taken, the
    // window shown or not, since a person may minimise it at any moment. Its frames are never
    // acknowledged, so Chrome sends only the first few, as small as it can.
    Json screencast = Json::object();
    screencast["format"] = "jpeg";
    screencast["quality"] = 1;
    screencast["maxWidth"] = 8;
    screencast["maxHeight"] = 8;
    call("Page.startScreencast", screencast, left());
    const ScreencastEnd screencast_end(conn(), session_id_);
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
        // A page larger than the window is drawn whole in a frame of its own. A page that fits
        // is taken as the window shows it: in a frame of its own a right-to-left page slides
        // sideways, out of the picture.
        if (!fits) params["captureBeyondViewport"] = true;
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
