// model: heap forwarding for the model family.
#include "model/ViewerObject.h"

#include <cstdlib>

void* ViewerObject::operator new(std::size_t size) noexcept
{
    return std::malloc(size);
}

void ViewerObject::operator delete(void* memory) noexcept
{
    std::free(memory);
}
