#include "shell/shell_call_context.hpp"

#include "platform/task_runtime.hpp"

namespace installer::shell {

commands::TaskRunner& ShellCallContext::runtime() { return platform::TaskRuntime::shared(); }

class ShellCallContext::PageContext final : public commands::CallContext {
public:
    PageContext(std::shared_ptr<ShellCallContext> shell, std::uint64_t page) : shell_(std::move(shell)), page_(page) {}

    std::optional<std::filesystem::path> home_dir() const override { return shell_->home_dir(); }
    std::optional<std::filesystem::path> data_dir() const override { return shell_->data_dir(); }
    std::optional<std::filesystem::path> cache_dir() const override { return shell_->cache_dir(); }
    std::shared_ptr<commands::ChannelSender> channel(const commands::Json& reference) override {
        return shell_->channels_->sender(reference, page_);
    }
    commands::TaskRunner& runtime() override { return shell_->runtime(); }
    commands::WrittenDigests& written_digests() override { return shell_->written_digests(); }

private:
    std::shared_ptr<ShellCallContext> shell_;
    std::uint64_t page_;
};

std::shared_ptr<commands::CallContext> ShellCallContext::for_page_shown_now() {
    return std::make_shared<PageContext>(shared_from_this(), channels_->page());
}

}  // namespace installer::shell
