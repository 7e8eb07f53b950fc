#pragma once
// JSON fixtures of the canvas drawing tests (kept apart: raw strings confuse moc).

namespace drawing_fixtures {

inline constexpr const char* kBlueStroke = R"JSON([{"color": "#3b82f6", "width": 4, "points": [{"x": 0.5, "y": 0.25}, {"x": 0.75, "y": 0.25}]}])JSON";

// A drag to the canvas's right edge stores x as exactly 1.0.
inline constexpr const char* kToRightEdge = R"JSON([{"color": "#3b82f6", "width": 4, "points": [{"x": 0.8, "y": 0.5}, {"x": 1.0, "y": 0.5}]}])JSON";

inline constexpr const char* kMixedEntries = R"JSON([
            {"points": [{"x": 0.1, "y": 0.5}, {"x": 0.3, "y": 0.5}]},
            {"color": "", "width": 0, "points": [[0.1, 0.9], [0.3, 0.9]]},
            {"color": "#00ff00", "width": 2, "points": [{"x": 120, "y": 0.5}, {"x": 120, "y": 100}]},
            [0.1, 0.2],
            {"x": 400, "y": 300},
            {"points": []},
            null,
            {"color": "#0000ff", "width": 6, "points": [{"x": 0.9, "y": 0.1}]}
        ])JSON";

inline constexpr const char* kNullPoint = R"JSON([
            {"color": "#3b82f6", "width": 4, "points": [{"x": 0.5, "y": 0.25}, {"x": 0.75, "y": 0.25}]},
            {"points": [{"x": 0.1, "y": 0.8}, null, {"x": 0.3, "y": 0.8}]},
            {"color": "#00ff00", "width": 4, "points": [{"x": 0.1, "y": 0.1}, {"x": 0.3, "y": 0.1}]}
        ])JSON";

}  // namespace drawing_fixtures
