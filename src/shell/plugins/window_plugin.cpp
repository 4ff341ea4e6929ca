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
        {"title", [](const WindowFacts& f) { return Json(f.title); }},
        {"inner_size", [](const WindowFacts& f) { return size_of(f.inner_width, f.inner_height); }},
        {"outer_size", [](const WindowFacts& f) { return size_of(f.outer_width, f.outer_height); }},
        {"inner_position", [](const WindowFacts& f) { return position_of(f.inner_x, f.inner_y); }},
        {"outer_position", [](const WindowFacts& f) { return position_of(f.outer_x, f.outer_y); }},
        {"scale_factor", [](const WindowFacts& f) { return Json(f.scale_factor); }},
        {"is_resizable", [](const WindowFacts& f) { return Json(f.resizable); }},
        {"is_closable", [](const WindowFacts& f) { return Json(f.closable); }},
        {"is_decorated", [](const WindowFacts& f) { return Json(f.decorated); }},
        {"is_maximizable", [](const WindowFacts& f) { return Json(f.maximizable); }},
        {"is_minimizable", [](const WindowFacts& f) { return Json(f.minimizable); }},
        {"is_maximized", [](const WindowFacts& f) { return Json(f.maximized); }},
        {"is_minimized", [](const WindowFacts& f) { return Json(f.minimized); }},
        {"is_visible", [](const WindowFacts& f) { return Json(f.visible); }},
        {"is_focused", [](const WindowFacts& f) { return Json(f.focused); }},
        {"is_fullscreen", [](const WindowFacts& f) { return Json(f.fullscreen); }},
        {"is_enabled", [](const WindowFacts&) { return Json(true); }},
        {"is_always_on_top", [](const WindowFacts&) { return Json(false); }},
    };
    return queries;
}

}  // namespace

bool WindowPlugin::handle(std::string_view space, PluginCall call) {
    WebWindow* window = services().window("main");
    if (window == nullptr) {
        call.respond(Answer::reject("window not found"));
        return true;
    }
    const auto& op = call.operation;
    if (space == "webview") {
        if (op == "list") call.respond(Answer::resolve(Json::array({window->label()})));
        else if (op == "size") call.respond(Answer::resolve(window_queries().at("inner_size")(window->facts())));
        else if (op == "position") call.respond(Answer::resolve(position_of(0, 0)));
        else return false;
        return true;
    }
    if (op == "close") {
        services().emit_to_page("close-requested", nullptr, [this](bool had_listeners) {
            if (had_listeners) return;
            if (WebWindow* still_there = services().window("main")) still_there->destroy();
        });
    } else if (op == "hide") {
        window->hide();
    } else if (op == "destroy") {
        window->destroy();
    } else if (op == "toggle_maximize") {
        window->toggle_maximize();
    } else if (op == "start_dragging") {
        window->start_dragging();
    } else if (op == "list") {
        call.respond(Answer::resolve(Json::array({window->label()})));
        return true;
    } else {
        return handle_query(*window, call);
    }
    call.respond(Answer::resolve());
    return true;
}

bool WindowPlugin::handle_query(WebWindow& window, PluginCall& call) {
    const auto& queries = window_queries();
    const auto query = queries.find(call.operation);
    if (query == queries.end()) return false;
    call.respond(Answer::resolve(query->second(window.facts())));
    return true;
}

}  // namespace installer::shell
