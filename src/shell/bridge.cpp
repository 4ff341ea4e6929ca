#include "shell/bridge.hpp"

#include <atomic>
#include <exception>

namespace installer::shell {

using commands::Answer;

namespace {

// A handler's exception rejects its call; it does not end the process.
template <typename Work>
void rejecting_on_exception(const std::string& cmd, const commands::Responder& respond, Work&& work) {
    try {
        work();
    } catch (const std::exception& error) {
        respond(Answer::reject(platform::Failure{cmd + " failed: " + error.what()}));
    }
}

}  // namespace

Bridge::Bridge(const WindowAccess& access, const PluginList& plugins, AppDispatcher dispatcher,
               std::function<std::shared_ptr<commands::CallContext>()> context, MainThreadQueue& main_thread,
               std::function<void()> before_reply)
    : access_(access),
      plugins_(plugins),
      dispatcher_(std::move(dispatcher)),
      context_(std::move(context)),
      main_thread_(MainThreadGate::open(main_thread)),
      before_reply_(std::move(before_reply)) {
    for (const auto& plugin : plugins_) {
        for (auto& operation : plugin->operations())
            plugin_operations_.emplace(operation.name, std::move(operation.run));
    }
}

// Tasks still running hold responders; from here on their answers go nowhere.
Bridge::~Bridge() { main_thread_->close(); }

void Bridge::handle(const MessageSender& sender, std::string_view text, Reply reply) {
    // Whatever thread answers, the page hears it on the main thread, once.
    struct Pending {
        std::atomic_bool answered{false};
        Reply reply;
    };
    auto pending = std::make_shared<Pending>();
    pending->reply = std::move(reply);
    // Responders may outlive the bridge (a task answering while the process
    // ends): they reach it only through work the gate runs while it is open.
    commands::Responder respond = [this, main_thread = main_thread_, pending](Answer answer) {
        if (pending->answered.exchange(true)) return;
        // Only the main-thread work keeps the reply from here: it holds the
        // page's objects, which are released there.
        main_thread->post([this, reply = std::move(pending->reply), envelope = envelope_text(answer)] {
            if (before_reply_) before_reply_();
            reply(envelope);
        });
    };

    // Before anything of the message is read: another page's words are not ours to weigh.
    if (auto heard = check_sender(access_, sender); !heard) return respond(Answer::reject(heard.failure()));
    const auto message = parse_invoke_message(text);
    if (!message) return respond(Answer::reject(message.failure()));
    if (auto granted = check_command(access_, message->cmd); !granted) {
        return respond(Answer::reject(granted.failure()));
    }
    rejecting_on_exception(message->cmd, respond, [&] { route(*message, respond); });
}

void Bridge::route(const InvokeMessage& message, commands::Responder respond) {
    const std::string_view cmd = message.cmd;
    if (!cmd.starts_with("plugin:")) {
        // Only what the work holds itself: it may still run after the bridge has gone.
        command_thread_.post([dispatcher = dispatcher_, message, context = context_(), respond = std::move(respond)] {
            rejecting_on_exception(message.cmd, respond, [&] {
                if (!dispatcher(message.cmd, message.args, context, respond)) {
                    respond(Answer::reject(platform::Failure{"command " + message.cmd + " not found"}));
                }
            });
        });
        return;
    }
    const auto operation = plugin_operations_.find(cmd);
    if (operation == plugin_operations_.end()) {
        return respond(Answer::reject(platform::Failure{message.cmd + " is not available on this platform"}));
    }
    operation->second(PluginCall{cmd, message.args, std::move(respond)});
}

}  // namespace installer::shell
