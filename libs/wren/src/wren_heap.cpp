// Pages of equal-sized cells for small objects, a list of single allocations for the rest.
#include "wren_heap.h"

#include "wren_value.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A free cell's header (its type byte and free-list link) stays readable; the rest is poisoned, so a stale
// reference that reads an object's fields after it was freed is reported.
#define WREN_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define WREN_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define WREN_POISON(p, n) ((void)(p), (void)(n))
#define WREN_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr uint8_t kFreeType = 0xff;
constexpr size_t kPageBytes = 64 * 1024;

}  // namespace

struct HeapPage {
  HeapPage* next;
  HeapPage* nextFree;  // the next page with free cells, on the list allocation takes pages from
  FreeCell* freeList;  // while the page is the one cells are taken from, its list is the heap's instead
  uint32_t cellBytes;
  uint32_t numCells;
  uint32_t freeCount;  // counted by the sweep; 0 once allocation has taken the page's list
};

struct LargeObj {
  LargeObj* next;
  size_t bytes;  // the whole allocation, this header included
};

namespace {

constexpr size_t kPageHeader = (sizeof(HeapPage) + kCellGranule - 1) / kCellGranule * kCellGranule;
static_assert(sizeof(LargeObj) % kCellGranule == 0, "objects after the header stay aligned");
static_assert(sizeof(FreeCell) <= kCellGranule, "a free cell fits the smallest cell");

char* PageCells(HeapPage* page) { return reinterpret_cast<char*>(page) + kPageHeader; }
Obj* LargeObject(LargeObj* large) { return reinterpret_cast<Obj*>(large + 1); }

void MakeFree(FreeCell* cell, size_t cellBytes) {
  cell->type = kFreeType;
  WREN_POISON(reinterpret_cast<char*>(cell) + sizeof(FreeCell), cellBytes - sizeof(FreeCell));
}

bool IsFreeCell(const char* cell) { return static_cast<uint8_t>(*cell) == kFreeType; }

// Lays out [page] as cells of size [index], all free in address order, on the list of pages of that size.
void FormatPage(WrenVM* vm, HeapPage* page, int index) {
  size_t cellBytes = CellBytes(index);
  page->cellBytes = static_cast<uint32_t>(cellBytes);
  page->numCells = static_cast<uint32_t>((kPageBytes - kPageHeader) / cellBytes);
  page->freeCount = page->numCells;
  page->nextFree = nullptr;
  page->next = vm->heap.pages[index];
  vm->heap.pages[index] = page;
  char* cells = PageCells(page);
  FreeCell* head = nullptr;
  for (uint32_t i = page->numCells; i-- > 0;) {
    auto* cell = reinterpret_cast<FreeCell*>(cells + i * cellBytes);
    MakeFree(cell, cellBytes);
    cell->next = head;
    head = cell;
  }
  page->freeList = head;
}

// Takes a page from the allocator. The whole page counts towards the heap from now on, whatever its cells
// hold: the caller has made room for it.
HeapPage* AddPage(WrenVM* vm, int index) {
  void* memory = vm->config.reallocateFn(nullptr, kPageBytes, vm->config.userData);
  if (memory == nullptr) throw WrenOutOfMemory{};
  vm->bytesAllocated += kPageBytes;
  auto* page = static_cast<HeapPage*>(memory);
  FormatPage(vm, page, index);
  return page;
}

void ReleasePage(WrenVM* vm, HeapPage* page) {
  WREN_UNPOISON(page, kPageBytes);
  vm->config.reallocateFn(page, 0, vm->config.userData);
  vm->bytesAllocated -= kPageBytes;
}

bool PageIsEmpty(const HeapPage* page) { return page->freeCount == page->numCells; }

// Makes the next page with free cells the page cells are taken from: one of this size, else an empty page
// of any size made over, else a new one.
void TakePage(WrenVM* vm, int index) {
  WrenHeap& heap = vm->heap;
  HeapPage* page = heap.nextPage[index];
  if (page != nullptr) {
    heap.nextPage[index] = page->nextFree;
  } else if (heap.emptyPages != nullptr) {
    page = heap.emptyPages;
    heap.emptyPages = page->next;
    heap.emptyPageCount--;
    WREN_UNPOISON(page, kPageBytes);
    FormatPage(vm, page, index);
  } else {
    page = AddPage(vm, index);
  }
  heap.freeCells[index] = page->freeList;
  page->freeList = nullptr;
  page->freeCount = 0;
  heap.current[index] = page;
}

// Sweeps the pages of one size. Only dead objects are written to: survivors keep their mark (the next
// collection marks with the other epoch), and free cells stay on their page's list. A page left without
// objects joins the empty pages, which serve every size. Returns the bytes of the other pages that no
// object takes.
size_t SweepPages(WrenVM* vm, int index) {
  WrenHeap& heap = vm->heap;
  if (HeapPage* current = heap.current[index]) {
    current->freeList = heap.freeCells[index];
    heap.freeCells[index] = nullptr;
    heap.current[index] = nullptr;
  }
  GcMark epoch = vm->markEpoch;
  HeapPage* withFree = nullptr;
  HeapPage** tail = &withFree;
  HeapPage** link = &heap.pages[index];
  size_t unused = 0;
  while (HeapPage* page = *link) {
    size_t cellBytes = page->cellBytes;
    char* cell = PageCells(page);
    char* end = cell + page->numCells * cellBytes;
    uint32_t freeCount = 0;
    // The cells freed now go first, in address order, so that the next allocations fill them in order.
    FreeCell* freed = nullptr;
    FreeCell** freedTail = &freed;
    for (; cell < end; cell += cellBytes) {
      auto* obj = reinterpret_cast<Obj*>(cell);
      if (IsFreeCell(cell)) {
        freeCount++;
        continue;
      }
      if (obj->mark == epoch) continue;
      WrenFreeObj(vm, obj);
      auto* free = reinterpret_cast<FreeCell*>(cell);
      MakeFree(free, cellBytes);
      *freedTail = free;
      freedTail = &free->next;
      freeCount++;
    }
    *freedTail = page->freeList;
    page->freeList = freed;
    page->freeCount = freeCount;
    if (PageIsEmpty(page)) {
      *link = page->next;
      WREN_POISON(PageCells(page), kPageBytes - kPageHeader);
      page->next = heap.emptyPages;
      heap.emptyPages = page;
      heap.emptyPageCount++;
      continue;
    }
    if (page->freeCount > 0) {
      *tail = page;
      tail = &page->nextFree;
    }
    unused += kPageBytes - (page->numCells - page->freeCount) * cellBytes;
    link = &page->next;
  }
  *tail = nullptr;
  heap.nextPage[index] = withFree;
  return unused;
}

}  // namespace

void* WrenHeapAllocate(WrenVM* vm, size_t bytes) {
  if (bytes > kMaxCellBytes) {
    auto* large = static_cast<LargeObj*>(WrenReallocate(vm, nullptr, 0, sizeof(LargeObj) + bytes));
    large->bytes = sizeof(LargeObj) + bytes;
    large->next = vm->heap.large;
    vm->heap.large = large;
    return LargeObject(large);
  }
  int index = CellSizeIndex(bytes);
  size_t cellBytes = CellBytes(index);
#ifdef WREN_GC_STRESS
  WrenAccountGrowth(vm, 0);  // collects
#endif
  if (vm->heap.freeCells[index] == nullptr) {
    // The heap grows only when no page with free cells is left: a page of cells counts whole, however few
    // of its cells the survivors of the collections keep.
    if (vm->heap.nextPage[index] == nullptr && vm->heap.emptyPages == nullptr) WrenAccountGrowth(vm, kPageBytes);
    TakePage(vm, index);
  }
  FreeCell* cell = vm->heap.freeCells[index];
  vm->heap.freeCells[index] = cell->next;
  WREN_UNPOISON(cell, cellBytes);
  return cell;
}

size_t WrenHeapEmptyPageBytes(WrenVM* vm) { return vm->heap.emptyPageCount * kPageBytes; }

void WrenHeapReleaseEmptyPages(WrenVM* vm, size_t keepBytes) {
  WrenHeap& heap = vm->heap;
  while (heap.emptyPages != nullptr && heap.emptyPageCount * kPageBytes > keepBytes) {
    HeapPage* page = heap.emptyPages;
    heap.emptyPages = page->next;
    heap.emptyPageCount--;
    ReleasePage(vm, page);
  }
}

size_t WrenHeapSweep(WrenVM* vm) {
  size_t unused = 0;
  for (int i = 0; i < kCellSizes; i++) unused += SweepPages(vm, i);
  LargeObj** link = &vm->heap.large;
  while (LargeObj* large = *link) {
    Obj* obj = LargeObject(large);
    if (obj->mark == vm->markEpoch) {
      link = &large->next;
      continue;
    }
    *link = large->next;
    WrenFreeObj(vm, obj);
    WrenReallocate(vm, large, large->bytes, 0);
  }
  return unused;
}

void WrenHeapForEach(WrenVM* vm, void (*visit)(WrenVM* vm, Obj* obj, void* context), void* context) {
  for (HeapPage* const& first : vm->heap.pages) {
    for (HeapPage* page = first; page; page = page->next) {
      if (PageIsEmpty(page)) continue;
      char* cell = PageCells(page);
      char* end = cell + page->numCells * page->cellBytes;
      for (; cell < end; cell += page->cellBytes)
        if (!IsFreeCell(cell)) visit(vm, reinterpret_cast<Obj*>(cell), context);
    }
  }
  for (LargeObj* large = vm->heap.large; large; large = large->next) visit(vm, LargeObject(large), context);
}

void WrenHeapFreeAll(WrenVM* vm) {
  WrenHeapForEach(vm, [](WrenVM* v, Obj* obj, void*) { WrenFreeObj(v, obj); }, nullptr);
  for (int i = 0; i < kCellSizes; i++) {
    HeapPage* page = vm->heap.pages[i];
    while (page) {
      HeapPage* next = page->next;
      ReleasePage(vm, page);
      page = next;
    }
    vm->heap.pages[i] = nullptr;
    vm->heap.current[i] = nullptr;
    vm->heap.nextPage[i] = nullptr;
    vm->heap.freeCells[i] = nullptr;
  }
  WrenHeapReleaseEmptyPages(vm, 0);
  LargeObj* large = vm->heap.large;
  while (large) {
    LargeObj* next = large->next;
    WrenReallocate(vm, large, large->bytes, 0);
    large = next;
  }
  vm->heap.large = nullptr;
}
