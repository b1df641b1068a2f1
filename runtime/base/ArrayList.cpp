// SPDX-License-Identifier: MIT
#include <osp/Collection.h>

namespace Osp::Base::Collection {

IList::~IList() = default;

ArrayList::ArrayList() = default;

// The elements belong to whoever added them unless RemoveAll(true) is called.
ArrayList::~ArrayList() = default;

result ArrayList::Construct(int capacity) {
    if (capacity < 0) return E_INVALID_ARG;
    // Only a hint: a huge capacity must not allocate up front.
    elements_.reserve(static_cast<std::size_t>(capacity < 4096 ? capacity : 4096));
    return E_SUCCESS;
}

// Accepted even before Construct: refusing would leak what callers hand over.
result ArrayList::Add(Object* element) {
    if (element == nullptr) return E_INVALID_ARG;
    elements_.push_back(element);
    return E_SUCCESS;
}

int ArrayList::GetCount() const { return static_cast<int>(elements_.size()); }

Object* ArrayList::GetAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= elements_.size()) return nullptr;
    return elements_[static_cast<std::size_t>(index)];
}

void ArrayList::RemoveAll(bool deallocate) {
    if (deallocate) {
        for (Object* element : elements_) delete element;
    }
    elements_.clear();
}

}  // namespace Osp::Base::Collection
