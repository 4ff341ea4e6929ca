#include "shell/plugins/window_plugin.hpp"

#include <functional>
#include <map>

namespace installer::shell {

using commands::Answer;

namespace {

Json size_of(int width, int height) { return {{"width", width}, {"height", height}}; }
Json position_of(int x, int y) { return {{"x", x}, {"y", y}}; }

using Query = std::function<Json(const WindowFacts&)>;

const std::map<std::string_view, Query>& window_queries() {
    static const std::map<std::string_view, Query> queries{
        {"plugin:window|title", [](const WindowFacts& f) { return Json(f.title); }},
        {"plugin:window|inner_size", [](const WindowFacts& f) { return size_of(f.inner_width, f.inner_height); }},
        {"plugin:window|outer_size", [](const WindowFacts& f) { return size_of(f.outer_width, f.outer_height); }},
        {"plugin:window|inner_position", [](const WindowFacts& f) { return position_of(f.inner_x, f.inner_y); }},
        {"plugin:window|outer_position", [](const WindowFacts& f) { return position_of(f.outer_x, f.outer_y); }},
        {"plugin:window|scale_factor", [](const WindowFacts& f) { return Json(f.scale_factor); }},
        {"plugin:window|is_resizable", [](const WindowFacts& f) { return Json(f.resizable); }},
        {"plugin:window|is_closable", [](const WindowFacts& f) { return Json(f.closable); }},
        {"plugin:window|is_decorated", [](const WindowFacts& f) { return Json(f.decorated); }},
        {"plugin:window|is_maximizable", [](const WindowFacts& f) { return Json(f.maximizable); }},
        {"plugin:window|is_minimizable", [](const WindowFacts& f) { return Json(f.minimizable); }},
        {"plugin:window|is_maximized", [](const WindowFacts& f) { return Json(f.maximized); }},
        {"plugin:window|is_minimized", [](const WindowFacts& f) { return Json(f.minimized); }},
        {"plugin:window|is_visible", [](const WindowFacts& f) { return Json(f.visible); }},
        {"plugin:window|is_focused", [](const WindowFacts& f) { return Json(f.focused); }},
        {"plugin:window|is_fullscreen", [](const WindowFacts& f) { return Json(f.fullscreen); }},
        {"plugin:window|is_enabled", [](const WindowFacts&) { return Json(true); }},
        {"plugin:window|is_always_on_top", [](const WindowFacts&) { return Json(false); }},
    };
    return queries;
}

}  // namespace

std::vector<PluginOperation> WindowPlugin::operations() {
    // Answers from the page's window, or "window not found" once it is gone.
    const auto on_window = [this](std::function<Answer(WebWindow&)> work) {
        return [this, work](PluginCall call) {
            WebWindow* window = services().window("main");
            call.respond(window != nullptr ? work(*window) : Answer::reject("window not found"));
        };
    };
    const auto act = [&](void (WebWindow::*action)()) {
        return on_window([action](WebWindow& window) {
            (window.*action)();
            return Answer::resolve();
        });
    };
    const auto list = on_window([](WebWindow& window) { return Answer::resolve(Json::array({window.label()})); });
    std::vector<PluginOperation> operations{
        {"plugin:window|close", on_window([this](WebWindow&) {
             services().emit_to_page("close-requested", nullptr, [this](bool had_listeners) {
                 if (had_listeners) return;
                 if (WebWindow* still_there = services().window("main")) still_there->destroy();
             });
             return Answer::resolve();
         })},
        {"plugin:window|hide", act(&WebWindow::hide)},
        {"plugin:window|destroy", act(&WebWindow::destroy)},
        {"plugin:window|toggle_maximize", act(&WebWindow::toggle_maximize)},
        {"plugin:window|start_dragging", act(&WebWindow::start_dragging)},
        {"plugin:window|list", list},
        {"plugin:webview|list", list},
        {"plugin:webview|size", on_window([](WebWindow& window) {
             return Answer::resolve(window_queries().at("plugin:window|inner_size")(window.facts()));
         })},
        {"plugin:webview|position", on_window([](WebWindow&) { return Answer::resolve(position_of(0, 0)); })},
    };
    for (const auto& [name, query] : window_queries()) {
        operations.push_back({name, on_window([&query](WebWindow& window) { return Answer::resolve(query(window.facts())); })});
    }
    return operations;
}

}  // namespace installer::shell
