/*
 * Checks how messages sent on page channels are collected and handed to the page as scripts.
 * Senders made by the hub may be used from any thread; a flush on the main thread then delivers
 * what has gathered as one batch of [channel, sequence, message] entries. The fixture records each
 * script and runs turns by hand, so a test decides what falls into the same batch. Further tests
 * cover the pacing of flushes, the folding of progress messages and what happens to senders once
 * their page is gone.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "shell/channel_hub.hpp"
#include "shell/shell_call_context.hpp"
#include "shell_test_queue.hpp"

using namespace installer;
using namespace installer::testing;
using commands::Json;

namespace {

// The batch a delivery script carries: "window.__ipc && window.__ipc.deliver(JSON.parse("[...]"));"
Json batch_of(const std::string& script) {
    const std::string open = "deliver(JSON.parse(";
    const auto start = script.find(open) + open.size();
    // Searches from the end, because a message inside the batch could contain the same characters.
    const auto end = script.rfind("));");
    // Parsed twice: the script holds a string literal, which the inner parse turns into JSON text
    // and the outer one into the array.
    return Json::parse(Json::parse(script.substr(start, end - start)).get<std::string>());
}

// A hub whose deliveries the test collects, on a main thread it drains by hand.
class ShellChannels : public ::testing::Test {
protected:
    // Declared before the hub because members are initialised in this order and creating the hub
    // needs the queue.
    std::shared_ptr<ManualMainThread> main_thread = std::make_shared<ManualMainThread>();
    std::vector<std::string> evaluations;
    std::shared_ptr<shell::ChannelHub> hub =
        shell::ChannelHub::create(main_thread, [this](const std::string& script) { evaluations.push_back(script); });
};

}  // namespace

TEST_F(ShellChannels, ManyMessagesFromManyThreadsArriveInOrderInOneEvaluationPerTurn) {
    constexpr int producers = 4, messages = 500;
    std::vector<std::thread> threads;
    for (int channel = 1; channel <= producers; ++channel) {
        threads.emplace_back([&, channel] {
            auto sender = hub->sender(Json{{"__channel__", channel}});
            for (int n = 0; n < messages; ++n) ASSERT_TRUE(sender->send(Json{{"n", n}}));
        });
    }
    // All sends are over before the first turn, so the 4 * 500 = 2000 messages have to be in a
    // single batch.
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(main_thread->run_turn(), 1u);  // one flush scheduled, however many messages
    ASSERT_EQ(evaluations.size(), 1u);
    std::map<int, int> next_sequence;
    const Json batch = batch_of(evaluations.front());
    EXPECT_EQ(batch.size(), static_cast<size_t>(producers * messages));
    for (const auto& delivery : batch) {
        const int channel = delivery[0];
        // The channels may be mixed in any way within the batch, so order is checked for each
        // channel on its own; a channel seen for the first time starts at 0.
        EXPECT_EQ(delivery[1], next_sequence[channel]);
        EXPECT_EQ(delivery[2]["n"], next_sequence[channel]);
        ++next_sequence[channel];
    }

    EXPECT_EQ(main_thread->run_turn(), 0u);  // nothing left over
}

// The sequence belongs to the channel and not to the batch: `c` is alone in the second script and
// still gets number 2.
TEST_F(ShellChannels, MessagesAfterAFlushGoInTheNextTurnWithContinuingSequence) {
    auto sender = hub->sender(Json{{"__channel__", 7}});
    sender->send("a");
    sender->send("b");
    main_thread->run_turn();
    sender->send("c");
    main_thread->run_turn();
    ASSERT_EQ(evaluations.size(), 2u);
    EXPECT_EQ(batch_of(evaluations[0]), Json::parse(R"([[7,0,"a"],[7,1,"b"]])"));
    EXPECT_EQ(batch_of(evaluations[1]), Json::parse(R"([[7,2,"c"]])"));
}

TEST_F(ShellChannels, AFloodIsHandedOverAtMostTenTimesASecondAndAQuietMessageAtOnce) {
    auto sender = hub->sender(Json{{"__channel__", 3}});

    sender->send("first");
    main_thread->run_turn();
    EXPECT_TRUE(main_thread->delays().empty()) << "the first message waits for nothing";

    sender->send("right after");
    sender->send("and another");
    const auto delays = main_thread->delays();
    ASSERT_EQ(delays.size(), 1u) << "one paced flush for the messages of the next tenth of a second";
    // The wait is what remains of the 100 ms since the last flush: if 3 ms have passed, about 97
    // are left.
    EXPECT_GT(delays[0].count(), 0);
    EXPECT_LE(delays[0].count(), 100);
    main_thread->run_turn();
    ASSERT_EQ(evaluations.size(), 2u);
    EXPECT_EQ(batch_of(evaluations[1]), Json::parse(R"([[3,1,"right after"],[3,2,"and another"]])"));
}

TEST_F(ShellChannels, OnlyChannelReferencesGiveSendersAndAGonePageTakesNoMore) {
    // Only an object whose `__channel__` is a number counts; the number alone or the number as a
    // string gives no sender.
    for (const Json& not_a_channel : {Json("x"), Json(3), Json{{"__channel__", "1"}}, Json{{"id", 1}}, Json()}) {
        EXPECT_EQ(hub->sender(not_a_channel), nullptr) << not_a_channel;
    }
    auto sender = hub->sender(Json{{"__channel__", 1}});
    sender->send("before reload");
    // Also discards what is already queued: `before reload` was sent while the page was there, yet
    // no script may be evaluated for it.
    hub->forget_page();
    EXPECT_FALSE(sender->send("after reload"));
    main_thread->run_turn();
    EXPECT_TRUE(evaluations.empty());
}

namespace {

Json progress(std::uint64_t piece, std::uint64_t so_far, std::uint64_t total, std::uint64_t speed) {
    return Json{{"progress", piece}, {"progressTotal", so_far}, {"total", total}, {"transferSpeed", speed}};
}

}  // namespace

// Folding adds up `progress` and keeps the other fields of the latest message: 16384 + 16384 +
// 1000 = 33768 for channel 1 and 10 + 5 = 15 for channel 2. Messages of the other channel in
// between do not prevent it. A folded message uses one sequence number, so the next delivery on
// channel 1 has number 1.
TEST_F(ShellChannels, ProgressWaitingForOneDeliveryArrivesAsOneMessageWithTheSameTotals) {
    auto download = hub->sender(Json{{"__channel__", 1}});
    auto other = hub->sender(Json{{"__channel__", 2}});
    download->send(progress(16384, 16384, 100000, 0));
    other->send(progress(10, 10, 0, 0));
    download->send(progress(16384, 32768, 100000, 0));
    download->send(progress(1000, 33768, 100000, 2048));
    other->send(progress(5, 15, 0, 1024));
    main_thread->run_turn();

    download->send(progress(66232, 100000, 100000, 3072));
    main_thread->run_turn();

    ASSERT_EQ(evaluations.size(), 2u);
    EXPECT_EQ(batch_of(evaluations[0]), (Json{
                                            {1, 0, progress(33768, 33768, 100000, 2048)},
                                            {2, 0, progress(15, 15, 0, 1024)},
                                        }));
    EXPECT_EQ(batch_of(evaluations[1]), (Json{{1, 1, progress(66232, 100000, 100000, 3072)}}));
}

// All five messages must stay separate. The text keeps the two plain progress messages apart,
// since folding across it would change the order. A negative amount or an additional key means the
// message is not treated as progress to be added up.
TEST_F(ShellChannels, ProgressIsNeverFoldedPastAnotherMessageOrIntoOne) {
    auto sender = hub->sender(Json{{"__channel__", 4}});
    Json with_extra_key = progress(1, 1, 9, 0);
    with_extra_key["note"] = "x";
    sender->send(progress(1, 1, 9, 0));
    sender->send("in between");
    sender->send(progress(2, 3, 9, 0));
    sender->send(Json{{"progress", -1}, {"progressTotal", 2}, {"total", 9}, {"transferSpeed", 0}});
    sender->send(with_extra_key);
    main_thread->run_turn();

    ASSERT_EQ(evaluations.size(), 1u);
    const Json batch = batch_of(evaluations[0]);
    ASSERT_EQ(batch.size(), 5u) << batch;
    for (std::size_t i = 0; i < batch.size(); ++i) EXPECT_EQ(batch[i][1], i) << "sequence stays gapless";
    EXPECT_EQ(batch[2][2], progress(2, 3, 9, 0));
}

// A call waits its turn on the command thread; should the page reload
// meanwhile, the call's channels are the old page's and take nothing, and
// the new page's channel of the same number hears only its own calls.
TEST_F(ShellChannels, ACallsChannelsBelongToThePageThatMadeIt) {
    const auto shell_context = std::make_shared<shell::ShellCallContext>(shell::PathService("test.channels"), hub);
    // Ties the call to the page shown at this moment. The channel is looked up only after the page
    // has gone, and its sender still has to refuse.
    const auto call = shell_context->for_page_shown_now();
    hub->forget_page();
    EXPECT_FALSE(call->channel(Json{{"__channel__", 1}})->send("for the old page"));
    EXPECT_TRUE(shell_context->for_page_shown_now()->channel(Json{{"__channel__", 1}})->send("for the new page"));
    main_thread->run_turn();
    ASSERT_EQ(evaluations.size(), 1u);
    // Number 0 shows that the refused message took no place in the new page's sequence.
    EXPECT_EQ(batch_of(evaluations[0]), Json::parse(R"([[1,0,"for the new page"]])"));
}
