/*
 * Hands out anonymous read-write mappings rounded up to whole pages and remembers the start and
 * length of each. Allocation records the mapping, release takes the record out and unmaps the
 * stored length, and a query looks for the record that covers an address. The three calls share
 * one map behind one mutex, so an address that was never recorded is refused, not passed to the
 * system.
 */
#include "Source/Platform/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <mutex>

namespace Platform {
namespace {

// munmap needs the length and Windows callers do not pass it, so the live areas
// are kept by start address. Areas are large and few; a map is plenty.
struct AreaRegistry {
    std::mutex lock;
    std::map<uintptr_t, size_t> areas;
};

AreaRegistry& Registry() {
    static AreaRegistry registry;
    return registry;
}

size_t PageSize() {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

}  // namespace

void* VirtualAlloc(void* address, size_t size, DWORD allocationType, DWORD protect) {
    if (address != nullptr || size == 0 || (allocationType & MEM_COMMIT) == 0 ||
        (allocationType & ~(MEM_COMMIT | MEM_RESERVE)) != 0 || protect != PAGE_READWRITE)
        return nullptr;
    const size_t page = PageSize();
    if (size > SIZE_MAX - page) return nullptr;
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192. The check above keeps the
    // sum from wrapping.
    const size_t length = (size + page - 1) / page * page;
    void* area = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    AreaRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.areas.emplace(reinterpret_cast<uintptr_t>(area), length);
    return area;
}

BOOL VirtualFree(void* address, size_t size, DWORD freeType) {
    if (address == nullptr || size != 0 || freeType != MEM_RELEASE) return FALSE;
    AreaRegistry& registry = Registry();
    size_t length;
    {
        std::lock_guard<std::mutex> hold(registry.lock);
        auto found = registry.areas.find(reinterpret_cast<uintptr_t>(address));
        if (found == registry.areas.end()) return FALSE;
        length = found->second;
        // The record must go before munmap: once unmapped, the same address can be given to
        // another thread, whose new record would collide with this one.
        registry.areas.erase(found);
    }
    return munmap(address, length) == 0 ? TRUE : FALSE;
}

size_t VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info, size_t length) {
    if (info == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION)) return 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    AreaRegistry& registry = Registry();
    std::lock_guard<std::mutex> hold(registry.lock);
    // The first area starting after the address; only the one before it can contain the address,
    // and the size check below rejects gaps between areas.
    auto next = registry.areas.upper_bound(at);
    if (next == registry.areas.begin()) return 0;
    const auto area = std::prev(next);
    if (at - area->first >= area->second) return 0;
    // As on Windows: the region runs from the page of address to the area's end.
    const uintptr_t page = at / PageSize() * PageSize();
    *info = MEMORY_BASIC_INFORMATION{reinterpret_cast<void*>(page), reinterpret_cast<void*>(area->first),
                                     PAGE_READWRITE, area->first + area->second - page, MEM_COMMIT,
                                     PAGE_READWRITE, 0x20000};
    return sizeof(MEMORY_BASIC_INFORMATION);
}

}  // namespace Platform
