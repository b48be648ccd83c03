/*
 * Keeps the tree of screen objects: parents hold their children through shared_ptr, while children
 * point back with a plain pointer. Changes that can switch a subtree on or off note its activity
 * beforehand and pass it to notifyActiveChanged() afterwards, which shows or hides controllers
 * only on a real difference. A new scene is set before that notice, so controllers are registered
 * by the time they are shown. Destroying hides first, then marks and detaches, and hands the
 * object to its scene until the frame ends.
 */
#include "platform/game_object.h"

#include <algorithm>

#include "platform/components.h"
#include "platform/controller.h"
#include "platform/log.h"
#include "platform/scene.h"

namespace engine {

// A null object sets nothing. weak_from_this() gives a live reference only for an object already
// owned by a shared_ptr, so a handle made inside the object's own constructor could not track it.
Handle::Handle(const GameObject* object) {
    if (!object) return;
    object_ = const_cast<GameObject*>(object);
    ref_ = object_->weak_from_this();
}

GameObject::GameObject(std::string name) : name_(std::move(name)) {}

GameObject::~GameObject() {
    for (auto& c : components_)
        if (auto* ctrl = dynamic_cast<Controller*>(c.get()); ctrl && scene_)
            scene_->removeController(*ctrl);
}

GameObject* GameObject::child(size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

size_t GameObject::siblingIndex() const {
    if (!parent_) return 0;
    auto& sibs = parent_->children_;
    for (size_t i = 0; i < sibs.size(); ++i)
        if (sibs[i].get() == this) return i;
    return 0;
}

// The index counts positions after this object has been taken out: with A, B, C, moving A to 1
// gives B, A, C. Larger values are clamped to the end, which setAsLastSibling() relies on.
void GameObject::setSiblingIndex(size_t index) {
    if (!parent_) return;
    auto& sibs = parent_->children_;
    size_t from = siblingIndex();
    auto self = sibs[from];
    sibs.erase(sibs.begin() + static_cast<long>(from));
    index = std::min(index, sibs.size());
    sibs.insert(sibs.begin() + static_cast<long>(index), std::move(self));
}

void GameObject::setAsLastSibling() {
    if (parent_) setSiblingIndex(parent_->children_.size());
}

GameObject& GameObject::addChild(std::string name) {
    auto child = std::make_shared<GameObject>(std::move(name));
    GameObject& ref = *child;
    adoptChild(std::move(child));
    return ref;
}

void GameObject::adoptChild(std::shared_ptr<GameObject> child) {
    bool wasActive = child->parent_ ? child->activeInHierarchy() : false;
    child->parent_ = this;
    children_.push_back(child);
    if (child->scene_ != scene_) child->setScene(scene_);
    child->notifyActiveChanged(wasActive);
}

std::shared_ptr<GameObject> GameObject::detachFromParent() {
    if (!parent_) return shared_from_this();
    auto& sibs = parent_->children_;
    auto it = std::find_if(sibs.begin(), sibs.end(), [this](auto& c) { return c.get() == this; });
    std::shared_ptr<GameObject> self = it != sibs.end() ? *it : shared_from_this();
    if (it != sibs.end()) sibs.erase(it);
    parent_ = nullptr;
    return self;
}

void GameObject::setParent(GameObject& newParent, bool keepWorldPosition) {
    if (&newParent == this || &newParent == parent_) return;
    for (GameObject* p = &newParent; p; p = p->parent_)
        if (p == this) {
            logWarn("setParent refused: '" + name_ + "' cannot move under its own child");
            return;
        }
    // Read before detaching: without the old parent these would give local values and perhaps a
    // different activity.
    Vec3 world = worldPosition();
    Vec3 worldScaleBefore = worldScale();
    bool wasActive = activeInHierarchy();
    auto self = detachFromParent();
    parent_ = &newParent;
    newParent.children_.push_back(self);
    if (scene_ != newParent.scene_) setScene(newParent.scene_);
    if (keepWorldPosition) {
        setWorldPosition(world);
        Vec3 ps = newParent.worldScale();
        // Under a zero parent scale the old world scale is kept as the local one; otherwise a
        // world scale of 2 under a parent of 4 becomes 0.5.
        auto div = [](float a, float b) { return b == 0 ? a : a / b; };
        localScale_ = {div(worldScaleBefore.x, ps.x), div(worldScaleBefore.y, ps.y),
                       div(worldScaleBefore.z, ps.z)};
    }
    notifyActiveChanged(wasActive);
}

// Follows one child name per segment and takes the first sibling that matches, without going back:
// if the first "a" has no "b", "a/b" fails even when a second "a" has one. An empty path gives
// null, not this object.
GameObject* GameObject::find(std::string_view path) const {
    const GameObject* node = this;
    while (node && !path.empty()) {
        size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const GameObject* next = nullptr;
        for (auto& c : node->children_)
            if (c->name_ == part) {
                next = c.get();
                break;
            }
        node = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return node == this ? nullptr : const_cast<GameObject*>(node);
}

// Searches depth first, so a match deep inside an earlier child wins over a later direct child.
GameObject* GameObject::findDeep(std::string_view name) const {
    for (auto& c : children_) {
        if (c->name_ == name) return c.get();
        if (auto* found = c->findDeep(name)) return found;
    }
    return nullptr;
}

bool GameObject::activeInHierarchy() const {
    for (const GameObject* o = this; o; o = o->parent_)
        if (!o->active_) return false;
    // The object's own mark is enough, since destroy() marks the whole subtree.
    return !destroyed_;
}

void GameObject::setActive(bool active) {
    if (active_ == active) return;
    bool wasActive = activeInHierarchy();
    active_ = active;
    notifyActiveChanged(wasActive);
}

// Tells the controllers of this subtree that their activity may have changed.
void GameObject::notifyActiveChanged(bool wasActive) {
    bool now = scene_ && activeInHierarchy();
    // Without a scene now is false, so a detached tree is not shown. A move between two active
    // parents of one scene also ends here, with no hide or show.
    if (now == wasActive) return;
    for (auto& c : components_) {
        auto* ctrl = dynamic_cast<Controller*>(c.get());
        if (!ctrl || !scene_) continue;
        if (now)
            scene_->showController(*ctrl);
        else
            scene_->hideController(*ctrl);
    }
    // A copy: a handler may reorder the children.
    auto kids = children_;
    // Children that are switched off themselves were inactive before and stay so; their subtrees
    // need no notice.
    for (auto& child : kids)
        if (child->active_) child->notifyActiveChanged(wasActive);
}

Vec3 GameObject::worldScale() const {
    Vec3 s = localScale_;
    for (const GameObject* p = parent_; p; p = p->parent_) s = scaled(s, p->localScale_);
    return s;
}

// Offsets are scaled by the parent but not rotated: local x 10 under a parent at x 100 with scale
// 2 lies at x 120.
Vec3 GameObject::worldPosition() const {
    if (!parent_) return localPosition_;
    return parent_->worldPosition() + scaled(localPosition_, parent_->worldScale());
}

void GameObject::setWorldPosition(Vec3 p) {
    if (!parent_) {
        localPosition_ = p;
        return;
    }
    Vec3 origin = parent_->worldPosition();
    Vec3 s = parent_->worldScale();
    auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    Vec3 d = p - origin;
    localPosition_ = {div(d.x, s.x), div(d.y, s.y), div(d.z, s.z)};
}

bool GameObject::containsWorldPoint(Vec2 p) const {
    Vec3 c = worldPosition();
    Vec3 s = worldScale();
    float halfW = std::abs(size_.x * s.x) / 2, halfH = std::abs(size_.y * s.y) / 2;
    return p.x >= c.x - halfW && p.x <= c.x + halfW && p.y >= c.y - halfH && p.y <= c.y + halfH;
}

void GameObject::attach(std::unique_ptr<Component> component) {
    component->owner_ = this;
    Component& ref = *component;
    components_.push_back(std::move(component));
    if (scene_ && dynamic_cast<GridLayout*>(&ref)) scene_->registerLayout(*this);
    auto* ctrl = dynamic_cast<Controller*>(&ref);
    if (!ctrl || !scene_) return;
    scene_->registerController(*ctrl);
    if (activeInHierarchy()) scene_->showController(*ctrl);
}

void GameObject::setScene(Scene* scene) {
    if (scene_ == scene) return;
    for (auto& c : components_) {
        if (scene && dynamic_cast<GridLayout*>(c.get())) scene->registerLayout(*this);
        auto* ctrl = dynamic_cast<Controller*>(c.get());
        if (!ctrl) continue;
        if (scene_) scene_->removeController(*ctrl);
        if (scene) scene->registerController(*ctrl);
    }
    // Changed only now, as the loop above still needs the old scene to remove controllers from.
    scene_ = scene;
    for (auto& child : children_) child->setScene(scene);
}

void GameObject::copyStateFrom(const GameObject& other) {
    localPosition_ = other.localPosition_;
    localScale_ = other.localScale_;
    rotation_ = other.rotation_;
    size_ = other.size_;
    active_ = other.active_;
    blocksPointer_ = other.blocksPointer_;
}

GameObject& GameObject::cloneInto(GameObject& parent) const {
    auto copy = std::make_shared<GameObject>(name_);
    copy->copyStateFrom(*this);
    // Build the copy's subtree detached, then adopt it, so that its controllers are shown
    // once, with the whole copy in place.
    for (auto& c : components_) {
        // A component whose clone() returns null, the default for controllers, is left out of the
        // copy.
        if (auto cloned = c->clone()) {
            cloned->owner_ = copy.get();
            copy->components_.push_back(std::move(cloned));
        }
    }
    // Children are cloned into the detached copy, which has no scene yet.
    for (auto& child : children_) child->cloneInto(*copy);
    GameObject& ref = *copy;
    // Adopted last: setScene registers the copy's controllers, then they are shown.
    copy->parent_ = &parent;
    parent.children_.push_back(copy);
    copy->setScene(parent.scene_);
    // An inactive copy or parent makes no difference here, so the controllers stay unshown until
    // the copy becomes active.
    copy->notifyActiveChanged(/*wasActive=*/false);
    return ref;
}

void GameObject::destroy() {
    if (destroyed_) return;
    bool wasActive = activeInHierarchy();
    // Hide first, while the object is still in the tree, so handlers can look around.
    if (wasActive && scene_) {
        // Switched off briefly so that notifyActiveChanged() sees a change, then restored;
        // wasActive implies that it was true.
        active_ = false;
        notifyActiveChanged(true);
        active_ = true;
    }
    std::function<void(GameObject&)> mark = [&](GameObject& o) {
        o.destroyed_ = true;
        for (auto& c : o.children_) mark(*c);
    };
    mark(*this);
    // Holds the object through the rest of this call; without a scene it may be freed on return.
    auto self = detachFromParent();
    if (scene_) scene_->keepUntilFrameEnd(std::move(self));
}

}  // namespace engine
