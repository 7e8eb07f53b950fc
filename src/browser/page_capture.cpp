// Screenshots of the window or of the whole page.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <optional>

#include "browser/browser.h"

namespace browser {

bool Page::window_hidden(QDeadlineTimer deadline) {
    const Json hidden =
        evaluate_retrying("document.visibilityState === 'hidden'", deadline, "taking a screenshot", true);
    return hidden.is_boolean() && hidden.get<bool>();
}

namespace {

// A minimised window's view makes no frames, and every kind of capture waits for one: the
// capture of the surface waits for the next frame, a frame of its own (captureBeyondViewport)
// is drawn only when its new size makes the view draw, which a page as large as the window
// never does and a larger one did not always do either (the request can come before the view
// draws for a capture), and a picture of the window itself is never answered. A screencast
// is Chrome's own way to have a hidden view make frames while the page stays hidden (no
// visibility change, the window stays minimised): one runs while the picture is taken. Its
// frames are never acknowledged, so Chrome sends only the first few, as small as it can.
class FramesWhileHidden {
public:
    FramesWhileHidden(Connection& conn, const std::string& session, int timeout_ms)
        : conn_(conn), session_(session) {
        Json params = Json::object();
        params["format"] = "jpeg";
        params["quality"] = 1;
        params["maxWidth"] = 8;
        params["maxHeight"] = 8;
        conn_.call("Page.startScreencast", params, session_, timeout_ms);
    }
    ~FramesWhileHidden() {
        try {
            conn_.forget(conn_.send("Page.stopScreencast", Json::object(), session_));
        } catch (const std::exception&) {
            // The page or the browser has gone, and its screencast with it.
        }
    }
    FramesWhileHidden(const FramesWhileHidden&) = delete;
    FramesWhileHidden& operator=(const FramesWhileHidden&) = delete;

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
    std::optional<FramesWhileHidden> frames;
    if (window_hidden(deadline)) {
        ensure_open();
        frames.emplace(conn(), session_id_, left());
    }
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
