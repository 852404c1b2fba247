// model: the base of every model class. Objects of the family live on the general heap and are
// deleted only through the virtual destructor.
#pragma once

#include <cstddef>

class ViewerObject
{
  public:
    ViewerObject() = default;
    ViewerObject(const ViewerObject&) = delete;
    ViewerObject& operator=(const ViewerObject&) = delete;
    virtual ~ViewerObject() = default;

    // The family's allocation: a plain forward to the heap. Declared noexcept, so `new` gives
    // null instead of throwing when the heap is exhausted, and the constructor is not run.
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* memory) noexcept;
};
