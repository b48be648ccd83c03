/*
 * Checks coroutine sequences run by controllers: what each kind of wait resumes on, and what ends
 * a sequence early. A sequence is started on a controller and then advanced by engine frames,
 * leaving a trace in a log or a step counter. Hiding or destroying the object, or leaving the
 * scene, ends its sequences for good. The log also records show, start and hide, which fixes their
 * order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controller.h"
#include "platform/engine.h"

using namespace engine;

namespace {

// Records what its sequence got to, with the game time of each step.
class Sequencer : public Controller {
  public:
    std::vector<std::string>* log = nullptr;
    // The sequence stays suspended on this until a test calls set(), however many frames pass.
    Completion<std::string> reply;

    void onShow() override { log->push_back("show"); }
    void onHide() override { log->push_back("hide"); }
    void start() override { log->push_back("start"); }

    Task run() {
        log->push_back("begin");
        co_await wait(2.0);
        // Game time is logged in whole tenths of a second, so 2.1 s reads as 21.
        log->push_back("after 2s at " +
                       std::to_string(static_cast<int>(engine().clock().gameTime() * 10)));
        co_await nextFrame();
        log->push_back("next frame");
        std::string text = co_await reply;
        log->push_back("reply " + text);
        co_await waitRealtime(1.0);
        log->push_back("after 1s real");
    }
};

class TaskTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Runs again each time "screen" is opened and points screen and seq at the new objects;
        // the old pointers are invalid by then.
        engine.registerScene("screen", [this](Scene& s) {
            screen = &s.root().addChild("screen");
            seq = &screen->add<Sequencer>();
            seq->log = &log;
        });
        engine.registerScene("other", [](Scene&) {});
        engine.openScene("screen");
    }
    std::vector<std::string> log;  // outlives the engine, whose teardown still hides screens
    Engine engine;
    GameObject* screen = nullptr;
    Sequencer* seq = nullptr;
};

TEST_F(TaskTest, SequenceWaitsGameTimeFramesCompletionsAndRealTime) {
    engine.frame(0.1);
    seq->startTask(seq->run());
    EXPECT_EQ(log.back(), "begin");  // runs synchronously to its first wait
    // Nineteen frames of 0.1 s leave the two-second wait just short. The next frame completes it
    // at 2.1 s of game time, since one frame ran before the sequence began.
    engine.runFor(1.9, 0.1);
    EXPECT_EQ(log.back(), "begin");
    engine.frame(0.1);
    EXPECT_EQ(log.back(), "after 2s at 21");
    engine.frame(0.1);
    EXPECT_EQ(log.back(), "next frame");
    engine.runFor(1.0, 0.1);
    EXPECT_EQ(log.back(), "next frame");  // waiting for the reply
    seq->reply.set("ok");
    engine.frame(0.1);
    EXPECT_EQ(log.back(), "reply ok");
    engine.clock().setTimeScale(0);  // real-time waits ignore the pause
    engine.runFor(1.0, 0.1);
    EXPECT_EQ(log.back(), "after 1s real");
    // A finished sequence is also dropped from the scene's task list.
    EXPECT_EQ(engine.scene()->tasks().count(), 0u);
}

TEST_F(TaskTest, LifecycleOrderShowStartThenHide) {
    engine.frame(0.016);
    engine.frame(0.016);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "show");
    EXPECT_EQ(log[1], "start");
    screen->setActive(false);
    // No frame runs between setActive and this check, so the hide call must happen inside
    // setActive. The same holds for show below.
    EXPECT_EQ(log.back(), "hide");
    screen->setActive(true);
    EXPECT_EQ(log.back(), "show");
    // Showing the screen again repeats onShow but not start, which belongs to the first time.
    EXPECT_EQ(std::count(log.begin(), log.end(), "start"), 1);
}

TEST_F(TaskTest, TaskOfHiddenScreenNeverResumes) {
    engine.frame(0.1);
    seq->startTask(seq->run());
    screen->setActive(false);
    screen->setActive(true);  // shown again: the old sequence stays ended
    // Five seconds is well past the two-second wait, so a surviving sequence would have logged its
    // next step.
    engine.runFor(5.0, 0.1);
    EXPECT_EQ(log.back(), "show");
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string("after 2s at 21")), 0);
}

TEST_F(TaskTest, TaskEndsWithItsSceneAndDestroyedObject) {
    engine.frame(0.1);
    seq->startTask(seq->run());
    // Changing scenes hides the old screen, which logs "hide", and ends its sequence; anything
    // logged later would replace that last entry.
    engine.openScene("other");
    EXPECT_EQ(engine.sceneName(), "other");
    engine.runFor(3.0, 0.1);
    EXPECT_EQ(log.back(), "hide");

    engine.openScene("screen");
    engine.frame(0.1);
    seq->startTask(seq->run());
    // The same check for destroying the object while its scene stays open. Three seconds would
    // outlast the first wait.
    screen->destroy();
    engine.runFor(3.0, 0.1);
    EXPECT_EQ(log.back(), "hide");
}

// A sequence that hides its own screen is ended at its next suspension.
class SelfHider : public Controller {
  public:
    int steps = 0;
    Task run() {
        ++steps;
        object().setActive(false);
        ++steps;  // still runs: the task ends when it next suspends
        // The cancelled sequence gets as far as this wait and is not resumed, so the counter stays
        // at 2.
        co_await wait(0.1);
        ++steps;
    }
};

TEST(TaskSelfCancel, HidingOwnScreenInsideTheSequence) {
    Engine engine;
    SelfHider* hider = nullptr;
    engine.registerScene("s", [&](Scene& s) { hider = &s.root().addChild("x").add<SelfHider>(); });
    engine.openScene("s");
    engine.frame(0.1);
    hider->startTask(hider->run());
    engine.runFor(1.0, 0.1);
    EXPECT_EQ(hider->steps, 2);
}

}  // namespace
