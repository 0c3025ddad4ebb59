#pragma once
// A minimal host of poolable objects: it activates an object around each use, deactivates it
// afterwards, and keeps it for the next use only when the object agrees to be pooled.

#include <functional>
#include <memory>
#include <vector>

#include "platform/component/object_control.h"
#include "platform/component/runtime.h"

namespace component {

class PoolHost {
public:
    explicit PoolHost(ClassId classId) : classId_(classId) {}

    // One activation: takes a pooled object or creates one, calls Activate, use, Deactivate,
    // then CanBePooled; an object that refuses pooling is released.
    void use(const std::function<void(Object&)>& use = {});

    std::size_t created() const { return created_; }
    std::size_t released() const { return released_; }
    std::size_t pooled() const { return pool_.size(); }

private:
    ClassId classId_;
    std::vector<std::shared_ptr<ObjectControl>> pool_;
    std::size_t created_ = 0;
    std::size_t released_ = 0;
};

inline void PoolHost::use(const std::function<void(Object&)>& use) {
    std::shared_ptr<ObjectControl> object;
    if (!pool_.empty()) {
        object = pool_.back();
        pool_.pop_back();
    } else {
        object = create<ObjectControl>(classId_);
        ++created_;
    }
    object->Activate();
    if (use) use(*object);
    object->Deactivate();
    if (fromVBool(object->CanBePooled())) {
        pool_.push_back(std::move(object));
    } else {
        object.reset();
        ++released_;
    }
}

}  // namespace component
