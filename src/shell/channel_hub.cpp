#include "shell/channel_hub.hpp"

#include "shell/progress_folding.hpp"

namespace installer::shell {

using commands::Json;

namespace {

// Ten deliveries a second move a progress bar smoothly; more only make the
// page render and paint more often, which on a machine without a graphics
// card takes processor time from the download it is showing.
constexpr std::chrono::milliseconds delivery_interval{100};

}  // namespace

class ChannelHub::Sender final : public commands::ChannelSender {
public:
    Sender(std::weak_ptr<ChannelHub> hub, std::uint64_t page, std::uint64_t channel)
        : hub_(std::move(hub)), page_(page), channel_(channel) {}

    bool send(const Json& message) override {
        auto hub = hub_.lock();
        return hub && hub->enqueue(page_, channel_, next_sequence_, message);
    }

private:
    std::weak_ptr<ChannelHub> hub_;
    std::uint64_t page_;
    std::uint64_t channel_;
    std::uint64_t next_sequence_ = 0;  // guarded by the hub's mutex
};

std::shared_ptr<ChannelHub> ChannelHub::create(std::shared_ptr<MainThreadQueue> main_thread, Deliver deliver) {
    return std::shared_ptr<ChannelHub>(new ChannelHub(std::move(main_thread), std::move(deliver)));
}

std::shared_ptr<commands::ChannelSender> ChannelHub::sender(const Json& reference) { return sender(reference, page()); }

std::shared_ptr<commands::ChannelSender> ChannelHub::sender(const Json& reference, std::uint64_t page) {
    if (!reference.is_object() || reference.size() != 1) return nullptr;
    const auto id = reference.find("__channel__");
    if (id == reference.end() || !id->is_number_integer() || id->get<std::int64_t>() < 0) return nullptr;
    return std::make_shared<Sender>(weak_from_this(), page, id->get<std::uint64_t>());
}

std::uint64_t ChannelHub::page() {
    std::lock_guard lock(mutex_);
    return page_;
}

bool ChannelHub::enqueue(std::uint64_t page, std::uint64_t channel, std::uint64_t& next_sequence, const Json& message) {
    std::lock_guard lock(mutex_);
    if (page != page_) return false;
    // Only the channel's newest waiting message may take a fold: one behind
    // another kind of message would otherwise overtake it.
    const auto newest = newest_queued_.find(channel);
    if (newest != newest_queued_.end() && fold_progress(queued_[newest->second].message, message)) return true;
    newest_queued_[channel] = queued_.size();
    queued_.push_back({channel, next_sequence++, message});
    if (!flush_scheduled_) {
        flush_scheduled_ = true;
        auto flush = [weak = weak_from_this()] {
            if (auto hub = weak.lock()) hub->flush();
        };
        const auto since_last = std::chrono::steady_clock::now() - last_flush_;
        if (since_last >= delivery_interval) {
            main_thread_->post_when_idle(std::move(flush));
        } else {
            main_thread_->post_when_idle_after(
                std::chrono::ceil<std::chrono::milliseconds>(delivery_interval - since_last), std::move(flush));
        }
    }
    return true;
}

void ChannelHub::flush() {
    std::vector<Queued> batch;
    {
        std::lock_guard lock(mutex_);
        flush_scheduled_ = false;
        batch.swap(queued_);
        newest_queued_.clear();
        if (!batch.empty()) last_flush_ = std::chrono::steady_clock::now();
    }
    if (batch.empty()) return;
    Json deliveries = Json::array();
    for (auto& queued : batch)
        deliveries.push_back(Json::array({queued.channel, queued.sequence, std::move(queued.message)}));
    deliver_(channel_batch_script(deliveries));
}

void ChannelHub::forget_page() {
    std::lock_guard lock(mutex_);
    ++page_;
    queued_.clear();
    newest_queued_.clear();
}

std::string channel_batch_script(const Json& batch) {
    // As a string for JSON.parse rather than as a literal: a batch can hold
    // hundreds of messages, and the page's script compiler takes far longer
    // over a literal that size than JSON.parse takes over its text.
    const std::string text = batch.dump(-1, ' ', false, Json::error_handler_t::replace);
    return "window.__ipc && window.__ipc.deliver(JSON.parse(" + Json(text).dump() + "));";
}

}  // namespace installer::shell
