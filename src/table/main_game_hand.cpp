// The hand: re-layouts after drags, the selection, and the groups with the life.
#include <algorithm>

#include "platform/log.h"
#include "platform/scene.h"
#include "platform/settings_store.h"
#include "platform/tween.h"
#include "scoring/current_level.h"
#include "table/card_movement.h"
#include "table/main_game.h"

namespace card::kuzo::quelmar {
namespace {

void hideChild(engine::GameObject& card, const char* name) {
    if (auto* child = card.find(name)) child->setActive(false);
}

}  // namespace

void mainGame::hideControls(engine::GameObject& card) {
    hideChild(card, "dropBtn");
    hideChild(card, "changeBtn");
}

void mainGame::moveToHandX(engine::GameObject& card, int position, float duration) {
    tweens().moveLocalX(card, handX(position), duration).snapping();
}

void mainGame::renameHand(const std::vector<engine::GameObject*>& order) {
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i]) order[i]->setName(handCardName(static_cast<int>(i)));
}

// ----- dragging -----

void mainGame::setDragPosition(engine::GameObject& whichCard, float startPosition) {
    whichCard.setAsLastSibling();
    const int count = std::clamp(static_cast<int>(playerCardNum), 0, maxHandSize);
    const int start = static_cast<int>(startPosition);
    const int target = dragTarget(whichCard.localPosition().x, start, count);
    std::vector<engine::GameObject*> cards = handCards();
    std::vector<engine::GameObject*> order;
    for (int old : dragOrder(count, start, target))
        order.push_back(old == start ? &whichCard : cards[static_cast<size_t>(old)]);
    renameHand(order);
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] && order[i] != &whichCard) moveToHandX(*order[i], static_cast<int>(i), 0.3f);
}

void mainGame::deselectAfterDrag() {
    for (engine::GameObject* card : handCards()) {
        if (!card) continue;
        tweens().moveLocalY(*card, restingY, 0.2f);
    }
    forgetSelection();
}

void mainGame::forgetSelection() {
    // A card's controls show only while it stands raised and selected; whatever lowers the
    // hand takes them, the flags and the lit group and life controls with it, so nothing on
    // screen offers an action on a card that is no longer chosen.
    for (engine::GameObject* card : handCards()) {
        if (!card) continue;
        hideControls(*card);
        if (auto* m = movementOf(*card)) m->selected = false;
    }
    selectedCard.clear();
    specialSelected = false;
    totalCardSelected = 0;
    setInteractable(groupBtn, false);
    setInteractable(lifeBtn, false);
}

void mainGame::arrangeCard() {
    setInteractable(groupBtn, false);
    selectedCard.clear();
    startTask(arrangeCardAfterDelay());
}

engine::Task mainGame::arrangeCardAfterDelay() {
    co_await engine::wait(0.5);
    hideGroupMarkers();
    std::vector<engine::GameObject*> cards = handCards();
    for (size_t x = 0; x < cards.size(); ++x)
        if (cards[x]) moveToHandX(*cards[x], static_cast<int>(x), 0.1f);
    showGroupMarkers();
}

void mainGame::changeSelectStatus() {
    for (engine::GameObject* card : handCards())
        if (card)
            if (auto* m = movementOf(*card)) m->selected = false;
    totalCardSelected = 0;
    selectedCard.clear();
}

void mainGame::deselectAllCards() {
    if (playerCardNum != 10) return;
    for (engine::GameObject* card : handCards()) {
        if (!card) continue;
        tweens().moveLocalY(*card, restingY, 0.2f);
        hideControls(*card);
    }
    specialSelected = false;
    totalCardSelected = 0;
}

// ----- groups and the life -----

void mainGame::checkLife() {
    const float lifeLength = currentLevel(settings());
    setInteractable(lifeBtn, totalCardSelected == lifeLength && !specialSelected);
    // A special card gets a letter only while it is the only selected card.
    if (selectedCard.size() < 2) return;
    for (auto& h : selectedCard)
        if (h) hideChild(*h, "changeBtn");
}

void mainGame::checkGroup() {
    // Lit exactly while something is selected: a lit control with nothing to group lies.
    setInteractable(groupBtn, totalCardSelected >= 1);
}

PositionGroups mainGame::groupPositions() const {
    PositionGroups groups;
    for (auto& group : allGroup) {
        PositionGroup positions;
        for (auto& h : group) {
            // A card that has left the hand is no longer part of its group's layout.
            if (!h || h->parent() != playerCardCont.get()) continue;
            if (auto p = handPositionOf(h->name())) positions.push_back(*p);
        }
        groups.push_back(std::move(positions));
    }
    return groups;
}

std::vector<int> mainGame::selectedPositions() const {
    std::vector<int> positions;
    for (auto& h : selectedCard) {
        if (!h || h->parent() != playerCardCont.get()) continue;
        if (auto p = handPositionOf(h->name())) positions.push_back(*p);
    }
    return positions;
}

void mainGame::removeGroups(const std::vector<size_t>& indices) {
    for (auto it = indices.rbegin(); it != indices.rend(); ++it)
        if (*it < allGroup.size()) allGroup.erase(allGroup.begin() + static_cast<long>(*it));
}

void mainGame::makeGroupOfSelection(bool asLife) {
    hideGroupMarkers();
    removeGroups(groupsOfSelection(groupPositions(), selectedPositions()));
    std::vector<engine::Handle> group;
    for (auto& h : selectedCard)
        if (h && h->parent() == playerCardCont.get()) group.push_back(h);
    if (asLife)
        allGroup.insert(allGroup.begin(), std::move(group));
    else
        allGroup.push_back(std::move(group));
}

void mainGame::createLife() {
    if (selectedCard.empty()) return;
    makeGroupOfSelection(true);
    applyGroupLayout();
    // The layout lowers the grouped cards; they are no longer selected either.
    forgetSelection();
    lifeSetNew = "true";
    // The layout shows the life marker while a life stands; breakLife hides it.
    if (lifeImg) lifeImg->setActive(true);
}

void mainGame::createGroup() {
    if (selectedCard.empty()) return;
    makeGroupOfSelection(false);
    resetGroup();
    forgetSelection();
}

void mainGame::breakLife() {
    if (lifeImg) lifeImg->setActive(false);
    lifeSetNew = "false";
}

void mainGame::breakGroup(engine::GameObject& whichCard) {
    auto position = handPositionOf(whichCard.name());
    if (!position) return;
    breakGroupsReaching(*position + 1);
}

void mainGame::breakGroupsReaching(int minPosition) {
    std::vector<size_t> broken = groupsReaching(groupPositions(), minPosition);
    // Without its group 0 the life is gone: a later group must not pass for it.
    if (!broken.empty() && broken.front() == 0) breakLife();
    removeGroups(broken);
}

void mainGame::breakAllGroups() {
    hideGroupMarkers();
    allGroup.clear();
    breakLife();
}

void mainGame::resetGroup() {
    applyGroupLayout();
}

void mainGame::applyGroupLayout() {
    std::vector<engine::GameObject*> cards = handCards();
    std::vector<engine::GameObject*> order;
    for (int old : groupLayoutOrder(groupPositions(), static_cast<int>(cards.size())))
        order.push_back(cards[static_cast<size_t>(old)]);
    renameHand(order);
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i])
            tweens()
                .moveLocal(*order[i], {handX(static_cast<int>(i)), restingY, 0}, 0.3f)
                .snapping();
    showGroupMarkers();
}

void mainGame::hideGroupMarkers() {
    for (auto& marker : groupImg)
        if (marker) marker->setActive(false);
}

void mainGame::showGroupMarkers() {
    for (size_t i = 0; i < allGroup.size() && i < groupImg.size(); ++i) {
        auto& group = allGroup[i];
        if (group.empty()) continue;
        float factor = static_cast<float>(group.size()) * 1.04f;
        startTask(setGroupImg(groupImg[i], group.front(), factor));
    }
}

engine::Task mainGame::setGroupImg(engine::Handle img, engine::Handle refImg, float scaleVal) {
    co_await engine::wait(0.4);
    if (!img || !refImg) co_return;
    img->setActive(true);
    img->setLocalPosition({refImg->localPosition().x - 52, -205.5f, 0});
    tweens().scaleX(*img, scaleVal, 0.2f);
}

}  // namespace card::kuzo::quelmar
