// A heap-allocation counter to preload into a process (LD_PRELOAD). It counts the calls of
// malloc, calloc, realloc, reallocarray, memalign, aligned_alloc, posix_memalign and valloc
// (operator new reaches malloc), the bytes they were asked for, and the calls of free with a
// pointer, and hands everything on to the C library's allocator. The counts live in the file named
// by the environment variable ALLOC_COUNT_FILE, mapped shared, so that another process reads them
// at any moment: three little-endian unsigned 64-bit numbers, allocations, bytes and frees. Build:
// g++ -std=c++23 -O2 -shared -fPIC -o alloc_counter.so alloc_counter.cpp
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

// The C library's own allocator, under the names it exports for such wrappers.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void __libc_free(void* pointer);
}
// NOLINTEND(readability-identifier-naming)

namespace {

struct Counts {
  std::atomic<uint64_t> allocations{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> frees{0};
};

// Counts before the file is mapped (the loader and the C++ runtime allocate early) are kept
// here and carried over once it is.
Counts early_counts;
std::atomic<Counts*> counts{&early_counts};

void CountAllocation(size_t size) {
  Counts* target = counts.load(std::memory_order_relaxed);
  target->allocations.fetch_add(1, std::memory_order_relaxed);
  target->bytes.fetch_add(size, std::memory_order_relaxed);
}

void CountFree() {
  counts.load(std::memory_order_relaxed)->frees.fetch_add(1, std::memory_order_relaxed);
}

__attribute__((constructor)) void MapCountFile() {
  const char* path = getenv("ALLOC_COUNT_FILE");
  if (path == nullptr || *path == '\0') return;
  const int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  void* mapped = MAP_FAILED;
  if (ftruncate(fd, sizeof(Counts)) == 0) {
    mapped = mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  close(fd);
  if (mapped == MAP_FAILED) return;
  auto* shared = new (mapped) Counts;
  Counts* previous = counts.exchange(shared);
  shared->allocations.fetch_add(previous->allocations.load());
  shared->bytes.fetch_add(previous->bytes.load());
  shared->frees.fetch_add(previous->frees.load());
}

}  // namespace

// The C library's allocation functions, by their names.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" {

void* malloc(size_t size) {
  CountAllocation(size);
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  CountAllocation(count * size);
  return __libc_calloc(count, size);
}

// realloc of a block counts as a free and, unless it is to size 0, as an allocation, so that
// allocations less frees stays the number of live blocks.
void* realloc(void* pointer, size_t size) {
  if (pointer != nullptr) CountFree();
  if (pointer == nullptr || size != 0) CountAllocation(size);
  return __libc_realloc(pointer, size);
}

void* reallocarray(void* pointer, size_t count, size_t size) {
  size_t total = 0;
  if (__builtin_mul_overflow(count, size, &total)) {
    errno = ENOMEM;
    return nullptr;
  }
  return realloc(pointer, total);
}

void* memalign(size_t alignment, size_t size) {
  CountAllocation(size);
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
  CountAllocation(size);
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  CountAllocation(size);
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *result = pointer;
  return 0;
}

void* valloc(size_t size) {
  CountAllocation(size);
  return __libc_valloc(size);
}

void free(void* pointer) {
  if (pointer != nullptr) CountFree();
  __libc_free(pointer);
}

}  // extern "C"
// NOLINTEND(readability-identifier-naming)
