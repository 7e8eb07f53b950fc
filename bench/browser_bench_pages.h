#pragma once
// The pages and scripts both sides of the browser benchmark work on. The Playwright side
// (browser_bench_playwright.js) asks the same server for them, so the pages are identical;
// its copy of the drawing script must stay equal to kDrawScript here.

namespace bench_pages {

inline constexpr const char* kFormPage =
    "<!DOCTYPE html><html><body>"
    "<form method=\"post\" action=\"/bench/form\">"
    "<input id=\"name\" name=\"name\"><input id=\"km\" name=\"km\">"
    "<select id=\"fuel\" name=\"fuel\"><option value=\"0\">--</option><option value=\"1\">25</option>"
    "<option value=\"2\">50</option></select>"
    "<input type=\"checkbox\" id=\"belt\" name=\"belt\"><input type=\"checkbox\" id=\"abs\" name=\"abs\">"
    "<canvas id=\"myCanvas\" width=\"490\" height=\"340\"></canvas>"
    "<input type=\"submit\" id=\"send\" name=\"send\" value=\"send\">"
    "</form><div style=\"height:2500px\">tall</div></body></html>";

}  // namespace bench_pages
