// Screen objects: a tree of named GameObjects with components. Sibling order is drawing
// order (later siblings draw on top). Objects are owned by their parent (the scene owns
// the root); everyone else refers to them through a checked Handle, which reads as empty
// once the object is gone.
//
// Destruction is deferred: destroy() deactivates and detaches the object at once and frees
// it when the frame ends, so a handler may destroy the object it was called on.
#pragma once

#include <cassert>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/math.h"

namespace engine {

class GameObject;
class Scene;

// A part attached to an object: picture, label, button, layout or a controller.
class Component {
  public:
    virtual ~Component() = default;
    GameObject& object() const { return *owner_; }
    // A deep copy for template cloning; the copy is attached to the new object.
    virtual std::unique_ptr<Component> clone() const = 0;

  protected:
    // Called when the owning object enters or leaves the active scene tree.
    virtual void onAttached() {}

  private:
    friend class GameObject;
    GameObject* owner_ = nullptr;
};

// Implements clone() for a copyable component type.
template <typename Derived, typename Base = Component>
class Cloneable : public Base {
  public:
    std::unique_ptr<Component> clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};

// A weak, checked reference to an object. Empty after the object is freed.
class Handle {
  public:
    Handle() = default;
    Handle(const GameObject* object);  // NOLINT: implicit from a live object
    // Objects live and die on the main thread only, so a reference that has not expired
    // still points at its object: no lock (two atomic counts) on every look, which the
    // controllers take many times a frame.
    GameObject* get() const { return ref_.expired() ? nullptr : object_; }
    // Reaching through a handle whose object is gone is a bug of the caller: check the
    // handle (or use get()) where the object may have gone.
    GameObject* operator->() const { return &**this; }
    GameObject& operator*() const {
        GameObject* object = get();
        assert(object && "dereferencing a Handle whose object is gone");
        return *object;
    }
    explicit operator bool() const { return get() != nullptr; }
    friend bool operator==(const Handle& a, const Handle& b) { return a.get() == b.get(); }

  private:
    std::weak_ptr<GameObject> ref_;
    GameObject* object_ = nullptr;
};

class GameObject : public std::enable_shared_from_this<GameObject> {
  public:
    explicit GameObject(std::string name = "object");
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    // Identity and tree.
    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    GameObject* parent() const { return parent_; }
    const std::vector<std::shared_ptr<GameObject>>& children() const { return children_; }
    size_t childCount() const { return children_.size(); }
    GameObject* child(size_t index) const;
    size_t siblingIndex() const;
    void setSiblingIndex(size_t index);
    void setAsLastSibling();
    Scene* scene() const { return scene_; }

    // Makes a new empty child at the end of the children.
    GameObject& addChild(std::string name);
    // Moves this object under `newParent` (last child). With keepWorldPosition the world
    // position and scale stay as they are; otherwise the local ones do.
    void setParent(GameObject& newParent, bool keepWorldPosition = true);

    // The direct child with this name, or a path of names separated by "/". The first
    // match in sibling order wins; nullptr when there is none.
    GameObject* find(std::string_view path) const;
    // Depth-first search of the whole subtree (this object excluded) by name.
    GameObject* findDeep(std::string_view name) const;

    // Activity: an object takes part (draws, ticks, gets input) when it and all its
    // parents are active.
    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    void setActive(bool active);

    // Geometry. Positions are local to the parent; the world position is derived.
    Vec3 localPosition() const { return localPosition_; }
    void setLocalPosition(Vec3 p) { localPosition_ = p; }
    Vec3 localScale() const { return localScale_; }
    void setLocalScale(Vec3 s) { localScale_ = s; }
    float rotation() const { return rotation_; }  // degrees, counter-clockwise
    void setRotation(float degrees) { rotation_ = degrees; }
    Vec2 size() const { return size_; }  // width and height before scaling
    void setSize(Vec2 s) { size_ = s; }
    Vec3 worldPosition() const;
    Vec3 worldScale() const;
    void setWorldPosition(Vec3 p);
    // True when the world point lies inside this object's scaled rectangle.
    bool containsWorldPoint(Vec2 p) const;
    // When false, pointer hits pass through this object to what lies below.
    bool blocksPointer() const { return blocksPointer_; }
    void setBlocksPointer(bool b) { blocksPointer_ = b; }

    // Components.
    template <typename T, typename... Args>
    T& add(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        attach(std::move(component));
        return ref;
    }
    template <typename T>
    T* get() const {
        for (auto& c : components_)
            if (auto* typed = dynamic_cast<T*>(c.get())) return typed;
        return nullptr;
    }
    // The component of type T on this object or its nearest parent that has one.
    template <typename T>
    T* getInParent() const {
        for (const GameObject* o = this; o; o = o->parent_)
            if (auto* c = o->get<T>()) return c;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // A deep copy (components and children are the copy's own), added as the last child
    // of `parent`. Controllers on the copy start like any new controller.
    GameObject& cloneInto(GameObject& parent) const;

    // Deactivates and detaches at once, frees at the end of the frame.
    void destroy();
    bool destroyed() const { return destroyed_; }

  private:
    friend class Scene;
    void attach(std::unique_ptr<Component> component);
    void adoptChild(std::shared_ptr<GameObject> child);
    std::shared_ptr<GameObject> detachFromParent();
    void setScene(Scene* scene);
    void notifyActiveChanged(bool wasActive);
    void copyStateFrom(const GameObject& other);

    std::string name_;
    GameObject* parent_ = nullptr;
    Scene* scene_ = nullptr;
    std::vector<std::shared_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Vec3 localPosition_{};
    Vec3 localScale_{1, 1, 1};
    float rotation_ = 0;
    Vec2 size_{100, 100};
    bool active_ = true;
    bool destroyed_ = false;
    bool blocksPointer_ = true;
};

}  // namespace engine
