#pragma once
#include <duktape.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tk {

// The memory of one script engine's heap (the JSON document's). A fresh heap and one decoded page take some four
// thousand small blocks, grow a thousand and give them all back; each call to the general allocator costs about
// as much as the engine's own work on the block. Here a block of one of a few sizes is carved from large slabs
// or taken from the list of its size, and everything goes back at once with the ScriptHeap (also a heap
// abandoned after a fatal error).
//
// Under the address sanitizer kSlabHeap is false and the engine takes every block from the general allocator,
// so that a read past the end of one is caught.
class ScriptHeap {
public:
    static const bool kSlabHeap;

    ScriptHeap() = default;
    ScriptHeap(const ScriptHeap&) = delete;
    ScriptHeap& operator=(const ScriptHeap&) = delete;
    ~ScriptHeap();

    // The engine's three memory functions, with the ScriptHeap as their user data.
    static void* allocate(void* self, duk_size_t size);
    static void release(void* self, void* block);
    static void* resize(void* self, void* block, duk_size_t size);

private:
    // Every block starts with the index of its size (kLargeClass for a block of its own), 8 bytes before the
    // address handed out; the engine needs no more than 8-byte alignment.
    static constexpr size_t kHead = 8;
    static constexpr size_t kSizes[] = {16, 32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048};
    static constexpr size_t kClasses = sizeof kSizes / sizeof kSizes[0];
    static constexpr uint64_t kLargeClass = kClasses;
    static constexpr size_t kSlabBytes = 64 * 1024;

    struct Large {
        Large* prev;
        Large* next;
        size_t size;
        uint64_t sizeClass; // kLargeClass, right before the block
    };
    static_assert(sizeof(Large) % 16 == 0);

    static uint64_t& classOf(void* block) { return *reinterpret_cast<uint64_t*>(static_cast<char*>(block) - kHead); }
    static size_t capacity(void* block);
    static size_t classFor(size_t size);

    void* take(size_t size);
    void give(void* block);

    std::vector<void*> m_slabs;
    char* m_next = nullptr;
    char* m_end = nullptr;
    void* m_free[kClasses] = {};
    Large* m_large = nullptr;
};

} // namespace tk
