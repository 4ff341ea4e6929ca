// Loaded by the web engine into its web process. Gives every frame's window
// the bridge's post function, which hands the message to the shell together
// with what only this process knows for sure: whether the main frame's
// function was called, from which document, and how many other frames the
// page holds at that moment. A page cannot forge any of them.
//
// A same-origin child frame can reach the main frame's function (parent.X),
// and nothing in the engine says which realm called it. But code of another
// frame can only run while that frame is in the page (no other window ever
// opens), so a call the main frame's function takes while the page holds no
// other frame is the main frame's own.

#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>

#include "shell/gobject_ref.hpp"
#include "shell/gtk/frame_messages.hpp"
#include "shell/page_scripts.hpp"

namespace installer::shell {
namespace {

struct FrameOfFunction {
    GObjectRef<WebKitWebPage> page;
    GObjectRef<WebKitFrame> frame;
};

// Ours alone: the page's scripts cannot shadow what is read here.
WebKitScriptWorld* counting_world() {
    static WebKitScriptWorld* world = webkit_script_world_new();
    return world;
}

// The page's frames besides the main one; the most there can be when the
// count cannot be read, so that the call is refused.
guint32 other_frames(WebKitFrame* main_frame) {
    auto context =
        GObjectRef<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(main_frame, counting_world()));
    auto count = GObjectRef<JSCValue>::adopt(jsc_context_evaluate(context.get(), "window.length", -1));
    if (!count || !jsc_value_is_number(count.get()) || jsc_context_get_exception(context.get()) != nullptr) {
        jsc_context_clear_exception(context.get());
        return G_MAXUINT32;
    }
    const gint32 frames = jsc_value_to_int32(count.get());
    return frames < 0 ? G_MAXUINT32 : static_cast<guint32>(frames);
}

struct PendingReply {
    GObjectRef<JSCValue> resolve;
    GObjectRef<JSCValue> reject;
};

void call_with_text(JSCValue* function, const char* text) {
    GObjectRef<JSCValue>::adopt(jsc_value_function_call(function, G_TYPE_STRING, text, G_TYPE_NONE));
}

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
    GErrorSlot error;
    auto reply = GObjectRef<WebKitUserMessage>::adopt(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, error.out()));
    GVariant* envelope = reply ? webkit_user_message_get_parameters(reply.get()) : nullptr;
    if (envelope == nullptr || !g_variant_is_of_type(envelope, G_VARIANT_TYPE_STRING)) {
        return call_with_text(pending->reject.get(), error ? error.message() : "the shell gave no answer");
    }
    call_with_text(pending->resolve.get(), g_variant_get_string(envelope, nullptr));
}

// Frame-side: post(text, resolve, reject).
void post_from_frame(const char* text, JSCValue* resolve, JSCValue* reject, gpointer data) {
    auto* origin = static_cast<FrameOfFunction*>(data);
    const char* uri = webkit_frame_get_uri(origin->frame.get());
    const bool main_frame = webkit_frame_is_main_frame(origin->frame.get());
    GVariant* parameters =
        g_variant_new(FRAME_INVOKE_PARAMETERS, text != nullptr ? text : "", main_frame, uri != nullptr ? uri : "",
                      main_frame ? other_frames(origin->frame.get()) : 0U);
    auto message = GObjectRef<WebKitUserMessage>::retain(webkit_user_message_new(FRAME_INVOKE_MESSAGE, parameters));
    auto* pending = new PendingReply{GObjectRef<JSCValue>::retain(resolve), GObjectRef<JSCValue>::retain(reject)};
    webkit_web_page_send_message_to_view(origin->page.get(), message.get(), nullptr, on_reply, pending);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    auto context = GObjectRef<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
    auto* origin = new FrameOfFunction{GObjectRef<WebKitWebPage>::retain(page), GObjectRef<WebKitFrame>::retain(frame)};
    auto native = GObjectRef<JSCValue>::adopt(jsc_value_new_function(
        context.get(), nullptr, G_CALLBACK(post_from_frame), origin,
        [](gpointer data) { delete static_cast<FrameOfFunction*>(data); }, G_TYPE_NONE, 3, G_TYPE_STRING,
        JSC_TYPE_VALUE, JSC_TYPE_VALUE));
    static constexpr char wrap[] =
        "(post) => (message) => new Promise((resolve, reject) => post(String(message), resolve, reject))";
    auto wrapper = GObjectRef<JSCValue>::adopt(jsc_context_evaluate(context.get(), wrap, -1));
    auto send =
        GObjectRef<JSCValue>::adopt(jsc_value_function_call(wrapper.get(), JSC_TYPE_VALUE, native.get(), G_TYPE_NONE));
    auto global = GObjectRef<JSCValue>::adopt(jsc_context_get_global_object(context.get()));
    const std::string name(BRIDGE_POST_FUNCTION);
    jsc_value_object_define_property_data(global.get(), name.c_str(), JSC_VALUE_PROPERTY_CONFIGURABLE, send.get());
}

}  // namespace
}  // namespace installer::shell

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(installer::shell::on_window_object_cleared), nullptr);
    webkit_web_extension_send_message_to_context(
        extension, webkit_user_message_new(installer::shell::FRAME_BRIDGE_READY_MESSAGE, nullptr), nullptr, nullptr,
        nullptr);
}
