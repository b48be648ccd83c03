// SURRENDER and the back key ask first, in a dialog that the pointer and the keys answer.
#include <gtest/gtest.h>

#include "look/confirm_dialog.h"
#include "tests/table/table_fixture.h"

namespace card::kuzo::quelmar {
namespace {

// The dialog's parts are reached by path under confirmDialog, so these tests depend on the child
// names title, message, yesBtn and noBtn.
class AskFirst : public testing::TableFixture {
  protected:
    look::ConfirmDialog& dialog() { return *named("confirmDialog").get<look::ConfirmDialog>(); }
    std::string dialogText(const char* child) {
        return named(std::string("confirmDialog/") + child).get<engine::TextLabel>()->text;
    }
    void press(const char* button) { tap(named(std::string("confirmDialog/") + button)); }
    // Takes the Input method as a pointer so one helper serves both the back and the confirm key;
    // the frame afterwards lets the key take effect before the test looks.
    void key(void (engine::Input::*which)()) {
        (input().*which)();
        frame();
    }
    // True once anything has been sent, whatever it was, so the surrender case also reads the
    // surrender field of the message.
    bool surrendered() { return table->exchange().hasSent(); }
    bool quit() { return client->engine().quitRequested(); }
};

TEST_F(AskFirst, SurrenderAsksAndOnlyAYesSurrenders) {
    tap(named("mainGame/surrenderBtn"));
    EXPECT_FALSE(dialog().asking()) << "before play there is nothing to give up";
    deal();
    tap(named("mainGame/surrenderBtn"));
    ASSERT_TRUE(dialog().asking());
    EXPECT_EQ(dialogText("title"), "Surrender this round?");
    EXPECT_EQ(dialogText("message"), "You lose 20 points.");
    EXPECT_FALSE(surrendered());
    // The dimmed backdrop takes the pointer: the table behind it cannot be played.
    tap(card(0));
    EXPECT_FALSE(table->movementOf(card(0))->selected);
    // Each answer closes the dialog, so the button is tapped again before the next way of
    // answering: No, then the back key, then the confirm key.
    press("noBtn");
    EXPECT_FALSE(dialog().asking());
    EXPECT_FALSE(surrendered());
    tap(named("mainGame/surrenderBtn"));
    key(&engine::Input::backKey);
    EXPECT_FALSE(dialog().asking());
    EXPECT_FALSE(surrendered());
    EXPECT_FALSE(quit()) << "Escape answered the dialog, nothing more";
    tap(named("mainGame/surrenderBtn"));
    key(&engine::Input::confirmKey);
    EXPECT_TRUE(surrendered());
    EXPECT_EQ(table->exchange().sent().surrender, "true");
    EXPECT_FALSE(dialog().asking());
}

TEST_F(AskFirst, EscapeInAMatchAsksBeforeQuitting) {
    deal();
    key(&engine::Input::backKey);
    ASSERT_TRUE(dialog().asking());
    EXPECT_FALSE(quit());
    EXPECT_EQ(dialogText("title"), "Quit the game?");
    EXPECT_EQ(dialogText("message"), "The match ends and your opponent wins.");
    key(&engine::Input::backKey);  // Escape again: stay
    EXPECT_FALSE(dialog().asking());
    EXPECT_FALSE(quit());
    // The back key opens the question when none is shown and declines it when one is, so this
    // third press opens it again for the No button.
    key(&engine::Input::backKey);
    press("noBtn");
    EXPECT_FALSE(quit());
    key(&engine::Input::backKey);
    press("yesBtn");
    EXPECT_TRUE(quit());
}

TEST_F(AskFirst, EnterAnswersYesToTheQuestionOfEscape) {
    // Without deal() the key still asks before quitting; the message is the one without a loss.
    key(&engine::Input::backKey);
    ASSERT_TRUE(dialog().asking());
    EXPECT_EQ(dialogText("message"), "You can come back any time.") << "no match in play yet";
    key(&engine::Input::confirmKey);
    EXPECT_TRUE(quit());
}

}  // namespace
}  // namespace card::kuzo::quelmar
