#pragma once
// What the robot's tests on the WebForms portal share: the portal host started once per test
// program (a missing Mono fails the test, it never skips), and the check of what a whole
// reception posted.

#include <QtTest>
#include <string>

#include "support/portal_replica.h"
#include "support/webforms_portal.h"

namespace webforms_test {

inline const std::string N = "ctl00$ContentPlaceHolder1$";

// The data rows of a test run in both rendering modes (column "partial").
inline void rendering_modes() {
    QTest::addColumn<bool>("partial");
    QTest::newRow("full postbacks") << false;
    QTest::newRow("partial rendering") << true;
}

// The post of a stage that carries the given field (the stage's submit); the last such post
// when there are several.
inline testing_support::PortalPost post_with(const testing_support::WebFormsPortal& portal,
                                             const std::string& stage, const std::string& field) {
    testing_support::PortalPost found;
    for (const auto& p : portal.posts_from(stage))
        if (p.has(field)) found = p;
    return found;
}

// The pixel of the canvas picture a defects-stage post carried as a data URL.
inline QColor canvas_pixel(const testing_support::PortalPost& post, int x, int y) {
    const std::string url = post.value("hfCanvas");
    const auto comma = url.find(',');
    if (comma == std::string::npos) return {};
    const QImage image =
        QImage::fromData(QByteArray::fromBase64(QByteArray::fromStdString(url.substr(comma + 1))), "PNG");
    if (image.isNull() || x >= image.width() || y >= image.height()) return {};
    return image.pixelColor(x, y);
}

}  // namespace webforms_test
