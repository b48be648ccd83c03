// Small helpers for screen layouts: a named child at a position with a size, and a text
// label on one. Every scene builder places its objects through these.
#pragma once

#include <functional>
#include <string>

#include "platform/components.h"
#include "platform/game_object.h"

namespace engine {

inline GameObject& place(GameObject& parent, const std::string& name, Vec3 at, Vec2 size) {
    GameObject& o = parent.addChild(name);
    o.setLocalPosition(at);
    o.setSize(size);
    return o;
}

// A one-line label: the object is as tall as the text needs.
inline GameObject& placeLabel(GameObject& parent, const std::string& name, Vec3 at, float width,
                              const std::string& text, float fontSize, Color color) {
    GameObject& o = place(parent, name, at, {width, fontSize * 1.4f});
    o.add<TextLabel>(text, fontSize).color = color;
    return o;
}

// A rounded button with a bold caption that runs `action` when clicked.
inline GameObject& placeButton(GameObject& parent, const std::string& name, Vec3 at, Vec2 size,
                               const std::string& text, Color face, Color textColor,
                               std::function<void()> action) {
    GameObject& o = place(parent, name, at, size);
    o.add<Panel>(face, 14);
    auto& caption = o.add<TextLabel>(text, size.y * 0.42f);
    caption.color = textColor;
    caption.bold = true;
    o.add<Button>(std::move(action));
    return o;
}

}  // namespace engine
