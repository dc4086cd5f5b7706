/*
 * Implements the engine's three memory callbacks on top of a size-class allocator. A small request
 * is rounded up to one of the kSizes classes and carved sequentially from 64 KiB slabs, each block
 * preceded by an 8-byte class index. A freed small block goes onto its class's list, linked
 * through its own first bytes, and returns to malloc only when the slabs are freed in the
 * destructor. A request above 2048 bytes gets its own malloc with a Large header and sits in a
 * doubly linked list, so give can unlink it directly and the destructor can free any that are
 * left.
 */
#include "collect/script_heap.h"

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define TK_HAS_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TK_HAS_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef TK_HAS_ADDRESS_SANITIZER
#define TK_HAS_ADDRESS_SANITIZER 0
#endif

namespace tk {

// The value is true unless the address sanitizer was detected at compile time.
const bool ScriptHeap::kSlabHeap = !TK_HAS_ADDRESS_SANITIZER;

ScriptHeap::~ScriptHeap() {
    for (void* slab : m_slabs) std::free(slab);
    while (m_large) {
        Large* next = m_large->next;
        std::free(m_large);
        m_large = next;
    }
}

void* ScriptHeap::allocate(void* self, duk_size_t size) { return static_cast<ScriptHeap*>(self)->take(size); }

void ScriptHeap::release(void* self, void* block) { static_cast<ScriptHeap*>(self)->give(block); }

// Follows realloc: a null block allocates, and size 0 frees and returns null. A block is moved
// only when it outgrows its capacity; for example, a 20-byte request lives in class 32, so growing
// it to 30 returns the same block.
void* ScriptHeap::resize(void* self, void* block, duk_size_t size) {
    auto* memory = static_cast<ScriptHeap*>(self);
    if (!block) return memory->take(size);
    if (size == 0) {
        memory->give(block);
        return nullptr;
    }
    const size_t have = capacity(block);
    if (size <= have) return block;
    void* moved = memory->take(size);
    if (!moved) return nullptr; // the old block stays, as with realloc
    // Copying the whole capacity fits, because the new size exceeds it.
    std::memcpy(moved, block, have);
    memory->give(block);
    return moved;
}

size_t ScriptHeap::capacity(void* block) {
    const uint64_t c = classOf(block);
    if (c == kLargeClass) return reinterpret_cast<Large*>(static_cast<char*>(block) - sizeof(Large))->size;
    return kSizes[c];
}

// The smallest class that holds size; for example, 100 gives index 5 (128). take sends only sizes
// up to 2048 here, so the loop ends.
size_t ScriptHeap::classFor(size_t size) {
    size_t c = 0;
    while (kSizes[c] < size) ++c;
    return c;
}

void* ScriptHeap::take(size_t size) {
    // A zero request is rounded up so that it still gets a distinct block with a header.
    if (size == 0) size = 1;
    if (size > kSizes[kClasses - 1]) {
        auto* large = static_cast<Large*>(std::malloc(sizeof(Large) + size));
        if (!large) return nullptr;
        large->prev = nullptr;
        large->next = m_large;
        if (m_large) m_large->prev = large;
        m_large = large;
        large->size = size;
        large->sizeClass = kLargeClass;
        // The address just past the header: Large's last field, sizeClass, fills the 8 bytes
        // classOf reads.
        return large + 1;
    }
    const size_t c = classFor(size);
    if (void* block = m_free[c]) {
        m_free[c] = *static_cast<void**>(block);
        return block;
    }
    const size_t need = kHead + kSizes[c];
    // When the current slab's tail is too small, it is abandoned and a new slab is started.
    if (static_cast<size_t>(m_end - m_next) < need) {
        char* slab = static_cast<char*>(std::malloc(kSlabBytes));
        if (!slab) return nullptr;
        m_slabs.push_back(slab);
        m_next = slab;
        m_end = slab + kSlabBytes;
    }
    char* block = m_next + kHead;
    m_next += need;
    classOf(block) = c;
    return block;
}

void ScriptHeap::give(void* block) {
    if (!block) return;
    const uint64_t c = classOf(block);
    if (c == kLargeClass) {
        auto* large = reinterpret_cast<Large*>(static_cast<char*>(block) - sizeof(Large));
        if (large->prev) large->prev->next = large->next;
        else m_large = large->next;
        if (large->next) large->next->prev = large->prev;
        std::free(large);
        return;
    }
    *static_cast<void**>(block) = m_free[c];
    m_free[c] = block;
}

} // namespace tk
