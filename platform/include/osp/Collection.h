// SPDX-License-Identifier: MIT
// Osp::Base::Collection: lists of object pointers.
#pragma once

#include <osp/Base.h>
#include <vector>

namespace Osp {
namespace Base {
namespace Collection {

class IList : public Object {
public:
    ~IList() override;
    // The list stores the pointer; it deletes it only in RemoveAll(true).
    virtual result Add(Object* element) = 0;
    virtual int GetCount() const = 0;
    virtual Object* GetAt(int index) const = 0;
    virtual void RemoveAll(bool deallocate = false) = 0;
};

class ArrayList : public IList {
public:
    ArrayList();
    ~ArrayList() override;  // does not delete the elements

    result Construct(int capacity = 10);
    result Add(Object* element) override;
    int GetCount() const override;
    Object* GetAt(int index) const override;
    void RemoveAll(bool deallocate = false) override;

private:
    ArrayList(const ArrayList&) = delete;
    ArrayList& operator=(const ArrayList&) = delete;
    std::vector<Object*> elements_;
};

}  // namespace Collection
}  // namespace Base
}  // namespace Osp
