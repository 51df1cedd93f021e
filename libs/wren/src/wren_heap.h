// Where objects live. Small objects take a cell in a page of equal-sized cells (sixteen sizes; each page
// keeps a list of its free cells), so allocating is a list pop and the sweep walks memory in address order;
// larger ones are single allocations on a list. The collector marks in the objects' headers and sweeps
// through here.
#pragma once

#include <cstddef>
#include <cstdint>

struct Obj;
struct WrenVM;

constexpr size_t kCellGranule = 16;
constexpr int kCellSizes = 16;
constexpr size_t kMaxCellBytes = kCellGranule * kCellSizes;  // larger objects are single allocations

struct HeapPage;
struct LargeObj;

// A free cell: its first byte reads as no object type, and it links to the next free cell of its page.
struct FreeCell {
  uint8_t type;
  FreeCell* next;
};

struct WrenHeap {
  HeapPage* pages[kCellSizes] = {};
  FreeCell* freeCells[kCellSizes] = {};   // the free cells of the page cells are taken from
  HeapPage* current[kCellSizes] = {};     // that page
  HeapPage* nextPage[kCellSizes] = {};    // the other pages with free cells, next in line
  HeapPage* emptyPages = nullptr;         // pages without objects, kept to be made over for any size
  size_t emptyPageCount = 0;
  LargeObj* large = nullptr;
};

inline int CellSizeIndex(size_t bytes) { return static_cast<int>((bytes + kCellGranule - 1) / kCellGranule) - 1; }
inline size_t CellBytes(int index) { return static_cast<size_t>(index + 1) * kCellGranule; }

// Memory for a new object of [bytes] (a cell when it fits one). The heap counts what it holds: each page
// of cells whole from the moment it is taken from the allocator until it goes back, and each larger object.
// May collect first, like any allocation; throws WrenOutOfMemory when no memory is given. The caller sets
// the header.
void* WrenHeapAllocate(WrenVM* vm, size_t bytes);

// Frees every object that the last mark left unmarked. Pages left without objects join the empty pages,
// which stay counted until WrenHeapReleaseEmptyPages gives them back. Returns the bytes of the pages still
// in use that no object takes (free cells, page headers).
size_t WrenHeapSweep(WrenVM* vm);

// The bytes of the empty pages the heap keeps.
size_t WrenHeapEmptyPageBytes(WrenVM* vm);

// Gives empty pages back to the allocator until at most [keepBytes] of them are left.
void WrenHeapReleaseEmptyPages(WrenVM* vm, size_t keepBytes);

// Calls [visit] on every object, in no particular order. [visit] must not allocate.
void WrenHeapForEach(WrenVM* vm, void (*visit)(WrenVM* vm, Obj* obj, void* context), void* context);

// Frees every object and all heap memory, as the VM is freed.
void WrenHeapFreeAll(WrenVM* vm);
