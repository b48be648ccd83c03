// The drawable and interactive parts of screen objects: pictures, text labels, buttons,
// grid layouts and sound sources. Plain data; the renderer and the input router read it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/game_object.h"
#include "platform/math.h"
#include "platform/pictures.h"

namespace engine {

// How a picture's fill amount hides part of it.
enum class FillMethod { none, horizontal, vertical, radial };

// A picture drawn over the object's rectangle. The picture is named by a path resolved by
// the picture library ("card/Card_A"); its name is the last path segment ("Card_A").
class Image : public Cloneable<Image> {
  public:
    Image() = default;
    explicit Image(std::string path) { setPicture(std::move(path)); }

    const std::string& picturePath() const { return path_; }
    // The picture's own name: the path after its last "/".
    const std::string& pictureName() const { return name_; }
    void setPicture(std::string path);

    Color tint{1, 1, 1, 1};
    float fillAmount = 1.0f;  // 0..1, with fillMethod
    FillMethod fillMethod = FillMethod::none;
    bool fillClockwise = true;
    // Rounded corners in layout units, drawn by the renderer.
    float cornerRadius = 0;
    // When false, pointer events pass through this picture.
    bool raycastTarget = true;

    // Pixels that came from elsewhere (a downloaded picture); drawn instead of the path.
    std::shared_ptr<const Bitmap> bitmap;

    // Sets the object's size to the picture's natural size (from the picture catalogue).
    void setNativeSize();

  private:
    std::string path_, name_;
};

enum class TextAlign { left, center, right };

class TextLabel : public Cloneable<TextLabel> {
  public:
    TextLabel() = default;
    explicit TextLabel(std::string t, float size = 28) : text(std::move(t)), fontSize(size) {}
    std::string text;
    float fontSize = 28;
    Color color{1, 1, 1, 1};
    TextAlign align = TextAlign::center;
    bool bold = false;
    bool raycastTarget = false;
};

// A control that runs its click action on a pointer press and release over it, while
// interactable. A button that is not interactable is drawn dimmed.
class Button : public Cloneable<Button> {
  public:
    Button() = default;
    explicit Button(std::function<void()> action) : onClick(std::move(action)) {}
    bool interactable = true;
    std::function<void()> onClick;
    // Simulates a click (tests, keyboard shortcuts): runs the action when interactable.
    void click() const {
        if (interactable && onClick) onClick();
    }
};

// Places the active children in rows of `columns`, cells of cellSize with spacing, the
// first cell at the top left of the object's rectangle. Applied every frame.
class GridLayout : public Cloneable<GridLayout> {
  public:
    int columns = 1;
    Vec2 cellSize{100, 100};
    Vec2 spacing{0, 0};
    void arrange(GameObject& o) const;
};

// A named sound, played through the engine's sound service (silent when there is none);
// plays are also counted so that headless runs and tests can see them.
class SoundSource : public Cloneable<SoundSource> {
  public:
    SoundSource() = default;
    explicit SoundSource(std::string clip) : clip(std::move(clip)) {}
    std::string clip;
    int plays = 0;
    void play();
};

// Plays the sound source of `parent`'s child named `clip`, when it has one.
void playChildSound(const Handle& parent, std::string_view clip);

// A plain coloured rectangle (panels, rings' backgrounds, overlays).
class Panel : public Cloneable<Panel> {
  public:
    Panel() = default;
    explicit Panel(Color c, float radius = 0) : color(c), cornerRadius(radius) {}
    Color color{0, 0, 0, 0.5f};
    float cornerRadius = 0;
    bool raycastTarget = true;
};

// Sets the text of the label that a screen layout put on `object`. The object and its label
// are the layout's promise to the controller that holds the handle: a missing one is a bug.
void setLabelText(const Handle& object, const std::string& text);

}  // namespace engine
