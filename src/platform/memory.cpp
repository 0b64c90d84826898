// memory.cpp - buffers that start on a page boundary.
#include "platform/platform.h"

#include <new>

namespace platform {

namespace {

constexpr std::size_t PAGE_ALIGNMENT = 4096;

}  // namespace

void PageBufferDeleter::operator()(char* bytes) const noexcept
{
    ::operator delete[](bytes, std::align_val_t{PAGE_ALIGNMENT});
}

PageBuffer allocate_page_buffer(std::size_t size)
{
    // The aligned form of operator new calls the new handler when memory runs
    // out, as every other allocation of the program does.
    return PageBuffer(static_cast<char*>(::operator new[](size, std::align_val_t{PAGE_ALIGNMENT})));
}

}  // namespace platform
