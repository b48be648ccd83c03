/*
 * Gives the plain-data components the steps that need a live object: taking a picture's size,
 * placing children, sounding a clip. A sound goes from its component through the object's scene
 * and engine to the SoundService, if one is provided.
 */
#include "platform/components.h"

#include <cassert>

#include "platform/clipboard.h"
#include "platform/engine.h"
#include "platform/pictures.h"
#include "platform/sound.h"

namespace engine {

void Image::setPicture(std::string path) {
    path_ = std::move(path);
    size_t slash = path_.rfind('/');
    name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    // Old pixels would otherwise still be drawn in place of the new path.
    bitmap.reset();
}

void Image::setNativeSize() {
    if (bitmap && bitmap->width > 0 && bitmap->height > 0) {
        object().setSize({static_cast<float>(bitmap->width), static_cast<float>(bitmap->height)});
        return;
    }
    object().setSize(describePicture(path_).naturalSize);
}

void setLabelText(const Handle& object, const std::string& text) {
    TextLabel* label = object->get<TextLabel>();
    assert(label && "setLabelText on an object without a label");
    label->text = text;
}

void GridLayout::arrange(GameObject& o) const {
    int cols = columns < 1 ? 1 : columns;
    Vec2 area = o.size();
    // Positions are cell centres measured from the rectangle's centre, y up: in a 300 by 200 area
    // with 100 unit cells, no spacing and 3 columns, index 4 lands at (0, -50).
    float left = -area.x / 2 + cellSize.x / 2;
    float top = area.y / 2 - cellSize.y / 2;
    int index = 0;
    for (auto& child : o.children()) {
        if (!child->activeSelf()) continue;
        int row = index / cols, col = index % cols;
        child->setLocalPosition({left + col * (cellSize.x + spacing.x),
                                 top - row * (cellSize.y + spacing.y), child->localPosition().z});
        ++index;
    }
}

}  // namespace engine

namespace engine {

void SoundSource::play() {
    // Counted first, so a play without a scene or service still shows in plays.
    ++plays;
    Scene* scene = object().scene();
    if (SoundService* sound = scene ? scene->engine().service<SoundService>() : nullptr)
        sound->play(clip);
}

void playChildSound(const Handle& parent, std::string_view clip) {
    GameObject* child = parent ? parent->find(clip) : nullptr;
    if (auto* sound = child ? child->get<SoundSource>() : nullptr) sound->play();
}

SoundService::~SoundService() = default;
Clipboard::~Clipboard() = default;

}  // namespace engine
