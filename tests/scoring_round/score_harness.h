// The score screen on a headless engine wired to a real kuzo-backend with WordNet: a
// "mainGame" scene holding a table object with the score screen built into it, hooks
// that record what the screen asks of the table, and a web client that can hold the
// dictionary's answers back and hand them over in a chosen order.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ads_local.h"
#include "scoring/round_rules.h"
#include "scoring/score_page.h"
#include "scoring/score_page_layout.h"
#include "scoring/winner_pop.h"
#include "tests/account_client/client_harness.h"

namespace card::kuzo::quelmar::testing {

// Forwards to the real client; while `holdFor` is set it keeps the answers until that many
// are in and then hands them on in `order` (indices of the requests in sending order).
class OrderedWebClient : public engine::WebClient {
  public:
    explicit OrderedWebClient(engine::WebClient& real) : real_(real) {}
    void hold(std::vector<size_t> order) {
        order_ = std::move(order);
        held_.clear();
        sent_ = 0;
    }
    void post(std::string url, engine::WebHeaders headers, std::string body,
              engine::WebDone done) override {
        if (order_.empty()) return real_.post(url, headers, body, std::move(done));
        size_t index = sent_++;
        real_.post(url, headers, body, [this, index, done](engine::WebResponse r) {
            held_.push_back({index, done, std::move(r)});
        });
    }
    void download(std::string url, engine::WebDone done) override {
        real_.download(std::move(url), std::move(done));
    }
    void poll() override {
        real_.poll();
        if (order_.empty() || held_.size() < order_.size()) return;
        auto held = std::move(held_);
        auto order = std::move(order_);
        order_.clear();
        for (size_t index : order)
            for (auto& h : held)
                if (h.index == index) h.done(h.response);
    }

  private:
    struct Held {
        size_t index;
        engine::WebDone done;
        engine::WebResponse response;
    };
    engine::WebClient& real_;
    std::vector<size_t> order_;
    std::vector<Held> held_;
    size_t sent_ = 0;
};

// A declared hand in the payload's text form.
struct Hand {
    std::string codes;  // "C,A,T,..."
    std::string sizes;
    CodeList list() const { return decodeHandCodes(codes).value_or(CodeList{}); }
};

class ScoreHarness : public client::testing::ClientHarness {
  protected:
    bool wantsDictionary() const override { return true; }

    // The dictionary address of the screen; a test may name one where nothing answers.
    virtual std::string dictionaryOrigin() const { return origin_; }

    void SetUp() override {
        ClientHarness::SetUp();
        config_.dictionaryUrl = dictionaryOrigin();
        engine_.provide<engine::WebClient>(&ordered_);
        engine_.addPoller([this] { ordered_.poll(); });
        engine_.provide<engine::AdService>(&ads_);
        settings_.setText("playerName", "player1");
        settings_.setFloat("points", startingPoints);
        settings_.setFloat("currentLevel", 5);
        settings_.setFloat("currentRound", 1);
        for (const char* key : {"gamePlayed", "gameWon", "roundPlayed", "roundWon"})
            settings_.setText(key, "0");
        settings_.setText("achievement", "0,0,0,0,0,0,0,0,0,0,");
        settings_.setText("score", "0");
        engine_.registerScene("mainGame", [this](engine::Scene& scene) {
            engine::GameObject& table = scene.root().addChild("mainGame");
            engine::GameObject& screen = table.addChild("scorePage");
            screen.setActive(false);
            page_ = &buildScorePage(screen);
            page_->hooks.kuzoClickPlayer = [this] { return declarer_; };
            page_->hooks.dealCard = [this] { ++deals_; };
            page_->hooks.restartRound = [this] { ++restarts_; };
            winner()->link.leaveRoom = [this] { ++leaves_; };
        });
        engine_.openScene("mainGame");
        engine_.frame(1.0 / 60);
    }

    // The screen goes with its scene while the services above are still alive.
    void TearDown() override {
        engine_.openScene("other");
        engine_.frame(1.0 / 60);
        ClientHarness::TearDown();
    }

    winnerPop* winner() { return page_->winnerPop->get<winnerPop>(); }

    // The table opens the screen, then hands over the exchanged hands.
    void declare(const Hand& local, const Hand& opponent, const std::string& surrender = "false",
                 const std::string& life = "true") {
        page_->object().setActive(true);
        page_->getAllWordInfo(opponent.list(), opponent.sizes, local.list(), local.sizes, surrender,
                              life);
    }
    bool evaluated(int count) {
        return runUntil([&] { return page_->evaluationCount() >= count; });
    }
    // Lets the countdown run out (31 s of real time in 0.1 s frames).
    void runCountdown() { engine_.runFor(31, 0.1); }
    float points() { return settings_.getFloat("points"); }

    OrderedWebClient ordered_{web_};
    engine::LocalAds ads_{engine_};
    scorePage* page_ = nullptr;
    std::string declarer_;
    int deals_ = 0, restarts_ = 0, leaves_ = 0;
};

}  // namespace card::kuzo::quelmar::testing
