// Small helpers for screen layouts: a named child at a position with a size, and a text
// label on one. Every scene builder places its objects through these.
#pragma once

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

}  // namespace engine
