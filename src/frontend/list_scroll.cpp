/*
 * Keeps a clamped scroll distance from the drags and, on every update, shifts the list by it and
 * hides the rows not wholly within the window.
 */
#include "frontend/list_scroll.h"

#include <algorithm>
#include <cassert>

void listScroll::onShow() {
    scrolled = 0;
    assert(content && "a list window wires the list it scrolls");
    topY_ = content->localPosition().y;
}

size_t listScroll::rows() const {
    size_t n = 0;
    if (content)
        for (auto& child : content->children())
            if (child->activeSelf() && !child->destroyed()) ++n;
    return n;
}

bool listScroll::onDrag(const engine::PointerEvent& e) {
    float window = object().size().y;
    // Ten rows of 50 in a window of 300 can scroll 200; a list shorter than the window stays at 0.
    float longest = std::max(0.0f, rows() * rowHeight - window);
    scrolled = std::clamp(scrolled + e.worldDelta.y, 0.0f, longest);
    return true;
}

void listScroll::update() {
    assert(content && "a list window wires the list it scrolls");
    engine::Vec3 at = content->localPosition();
    content->setLocalPosition({at.x, topY_ + scrolled, at.z});
    // The grid puts row i at i row heights below the top; a row shows when it lies
    // wholly inside the window.
    const float window = object().size().y;
    size_t index = 0;
    for (auto& child : content->children()) {
        if (!child->activeSelf() || child->destroyed()) continue;
        float top = index * rowHeight - scrolled;
        bool inside = top >= -0.5f && top + rowHeight <= window + 0.5f;
        // Hidden rows get a zero scale instead of being deactivated, because inactive rows are
        // left out of the count and the index.
        child->setLocalScale(inside ? engine::Vec3{1, 1, 1} : engine::Vec3{0, 0, 0});
        ++index;
    }
}
