/*
 * Checks the object tree: copying a template with its components and children, finding objects by
 * name or path, changing parents, ordering siblings and destroying. The fixture's scene holds one
 * template with an image, a marker and two children. Destruction takes effect in two steps, so
 * tests run a frame before they expect an object to be gone.
 */
#include <gtest/gtest.h>

#include "platform/components.h"
#include "platform/controller.h"
#include "platform/engine.h"

using namespace engine;

namespace {

// Passes itself as the template argument so that cloneInto can make a copy of the right type, with
// its value included.
class Marker : public CloneableController<Marker> {
  public:
    int value = 0;
    int shows = 0;
    void onShow() override { ++shows; }
};

class ObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        engine.registerScene("s", [this](Scene& s) {
            root = &s.root();
            templ = &root->addChild("cardBack");
            templ->add<Image>("card/cardBack");
            templ->add<Marker>().value = 7;
            templ->addChild("dropBtn").add<Button>();
            templ->addChild("changeBtn");
            templ->setLocalPosition({10, 20, 0});
        });
        engine.openScene("s");
    }
    Engine engine;
    GameObject* root = nullptr;
    // Owned by the scene, like root. After destroy() and a frame this pointer dangles, so a test
    // must then look the object up by name.
    GameObject* templ = nullptr;
};

TEST_F(ObjectTest, TemplateCopyIsIndependent) {
    GameObject& cont = root->addChild("playerCardCont");
    GameObject& copy = templ->cloneInto(cont);
    copy.setName("playerCard0");
    copy.get<Image>()->setPicture("card/Card_A");
    copy.get<Marker>()->value = 1;
    copy.find("dropBtn")->setActive(false);
    copy.setLocalPosition({1, 2, 3});

    // The picture name is the last part of the path given: "card/cardBack" is reported as
    // "cardBack".
    EXPECT_EQ(templ->get<Image>()->pictureName(), "cardBack");
    EXPECT_EQ(copy.get<Image>()->pictureName(), "Card_A");
    EXPECT_EQ(templ->get<Marker>()->value, 7);
    EXPECT_TRUE(templ->find("dropBtn")->activeSelf());
    EXPECT_EQ(templ->localPosition(), (Vec3{10, 20, 0}));
    EXPECT_EQ(copy.get<Marker>()->shows, 1);
    // The path uses the new name, so renaming the copy must affect lookup at once.
    EXPECT_EQ(root->find("playerCardCont/playerCard0/dropBtn"), copy.find("dropBtn"));
    EXPECT_NE(copy.find("dropBtn")->get<Button>(), templ->find("dropBtn")->get<Button>());

    templ->destroy();
    engine.frame(0.01);
    EXPECT_EQ(copy.get<Marker>()->value, 1);  // the copy outlives its template
    EXPECT_EQ(root->find("cardBack"), nullptr);
}

TEST_F(ObjectTest, FindByNameAndPath) {
    EXPECT_EQ(root->find("cardBack/changeBtn"), templ->find("changeBtn"));
    EXPECT_EQ(root->find("cardBack/missing"), nullptr);
    EXPECT_EQ(root->find(""), nullptr);
    // An empty part between two slashes matches nothing; it is not skipped.
    EXPECT_EQ(root->find("cardBack//dropBtn"), nullptr);
    // dropBtn is a grandchild of root: findDeep reaches it without the path that find needs.
    EXPECT_EQ(root->findDeep("dropBtn"), templ->find("dropBtn"));
}

TEST_F(ObjectTest, WorldPositionAndReparentingKeepWorld) {
    GameObject& pile = root->addChild("discardPile");
    pile.setLocalPosition({100, 50, 0});
    pile.setLocalScale({2, 2, 1});
    GameObject& card = root->addChild("card");
    card.setLocalPosition({140, 70, 0});
    // Keeping the world position means undoing the parent's offset and scale: (140 - 100) / 2 = 20
    // and (70 - 50) / 2 = 10, with the scale becoming 1 / 2 = 0.5.
    card.setParent(pile);
    EXPECT_EQ(card.localPosition(), (Vec3{20, 10, 0}));
    EXPECT_EQ(card.worldPosition(), (Vec3{140, 70, 0}));
    EXPECT_EQ(card.localScale(), (Vec3{0.5f, 0.5f, 1}));
    // With false the local values are kept instead, so the card moves in the world.
    card.setParent(*root, false);
    EXPECT_EQ(card.localPosition(), (Vec3{20, 10, 0}));
}

TEST_F(ObjectTest, HandlesEmptyAfterFrameAndSiblingOrder) {
    GameObject& a = root->addChild("a");
    GameObject& b = root->addChild("b");
    Handle ha(&a);
    a.setAsLastSibling();
    EXPECT_EQ(root->children().back().get(), &a);
    b.setSiblingIndex(0);
    EXPECT_EQ(root->child(0), &b);
    a.destroy();
    EXPECT_TRUE(ha);  // still there until the frame ends
    // Lookup leaves out a destroyed object at once, although the handle still resolves until the
    // frame ends.
    EXPECT_EQ(root->find("a"), nullptr);
    engine.frame(0.01);
    EXPECT_FALSE(ha);
    EXPECT_EQ(ha.get(), nullptr);
#ifndef NDEBUG
    // Reaching through it is a bug of the caller; builds with asserts stop there.
    EXPECT_DEATH(ha->setActive(false), "dereferencing a Handle whose object is gone");
#endif
}

}  // namespace
