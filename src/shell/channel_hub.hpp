#pragma once

// Native-to-page message channels. Senders on any thread queue numbered
// messages; the main thread hands everything queued to the page in one
// script evaluation, at most ten times a second, so a fast producer (a
// download sends a message per 16 KiB piece) costs the page one call and
// one render per tenth of a second rather than one per message. A message
// after a quiet spell goes at once. Progress messages waiting for the same
// delivery on one channel are folded into one.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands/command_call.hpp"
#include "shell/main_thread.hpp"

namespace installer::shell {

class ChannelHub : public std::enable_shared_from_this<ChannelHub> {
public:
    // `deliver` runs on the main thread with one script for the whole batch.
    using Deliver = std::function<void(const std::string& script)>;

    // Keeps the queue as long as the hub: senders in tasks may outlive its owner.
    static std::shared_ptr<ChannelHub> create(std::shared_ptr<MainThreadQueue> main_thread, Deliver deliver);

    // A sender for the page's channel reference {"__channel__": id}; null
    // when the value is not one. Without `page`, the page shown now.
    std::shared_ptr<commands::ChannelSender> sender(const commands::Json& reference);
    std::shared_ptr<commands::ChannelSender> sender(const commands::Json& reference, std::uint64_t page);

    // Which page is shown: a new number for every page loaded.
    std::uint64_t page();

    // Main thread: hands every queued message to the page now.
    void flush();

    // Main thread: a new page has loaded; channels of the old one are gone
    // and their senders report that nothing is delivered any more.
    void forget_page();

private:
    ChannelHub(std::shared_ptr<MainThreadQueue> main_thread, Deliver deliver)
        : main_thread_(std::move(main_thread)), deliver_(std::move(deliver)) {}

    class Sender;
    struct Queued {
        std::uint64_t channel;
        std::uint64_t sequence;
        commands::Json message;
    };

    // False when the sender's page is gone.
    bool enqueue(std::uint64_t page, std::uint64_t channel, std::uint64_t& next_sequence,
                 const commands::Json& message);

    std::shared_ptr<MainThreadQueue> main_thread_;
    Deliver deliver_;
    std::mutex mutex_;
    std::vector<Queued> queued_;
    // Where each channel's newest message waits in `queued_`.
    std::unordered_map<std::uint64_t, std::size_t> newest_queued_;
    bool flush_scheduled_ = false;
    std::chrono::steady_clock::time_point last_flush_{};
    std::uint64_t page_ = 0;
};

// The script that hands a batch to the page's channels, in order.
std::string channel_batch_script(const commands::Json& batch);

}  // namespace installer::shell
