/* LD_PRELOAD hook that logs every allocation of at least FRAME_ALLOC_BYTES
 * bytes (malloc, calloc, realloc, posix_memalign, aligned_alloc, memalign, and
 * anonymous mmap calls, which is how frame-sized matrices are made):
 * one line "ALLOC size" followed by the return addresses of the call as
 * "  module+offset", so that scan_page_bench.py can name the functions from
 * the binaries' symbol tables (a Release build has no line tables). Lines go
 * to FRAME_ALLOC_LOG (appended, so child processes add to it), else stderr.
 *
 * Built by scan_page_bench.py:  cc -O2 -shared -fPIC frame_alloc_hook.c -o frame_alloc_hook.so -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

static size_t threshold = (size_t)-1;
static int log_fd = 2;
static __thread int inside;
static char exe[256] = "?";

__attribute__((constructor)) static void start(void) {
    const char* bytes = getenv("FRAME_ALLOC_BYTES");
    const char* path = getenv("FRAME_ALLOC_LOG");
    if (path) {
        int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) log_fd = fd;
    }
    if (bytes) threshold = strtoull(bytes, NULL, 10);
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = '\0';
}

static void note(size_t size) {
    if (size < threshold || inside) return;
    inside = 1;
    void* frames[24];
    int n = backtrace(frames, 24);
    char line[512];
    int len = snprintf(line, sizeof line, "ALLOC %zu pid %d\n", size, (int)getpid());
    write(log_fd, line, (size_t)len);
    for (int i = 2; i < n; ++i) {
        Dl_info info;
        struct link_map* map = NULL;
        if (dladdr1(frames[i], &info, (void**)&map, RTLD_DL_LINKMAP) && map) {
            const char* name = map->l_name && map->l_name[0] ? map->l_name : exe;
            len = snprintf(line, sizeof line, "  %s+0x%lx\n", name,
                           (unsigned long)((char*)frames[i] - (char*)map->l_addr));
        } else {
            len = snprintf(line, sizeof line, "  ?+%p\n", frames[i]);
        }
        write(log_fd, line, (size_t)len);
    }
    inside = 0;
}

void* malloc(size_t size) {
    note(size);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    note(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* old, size_t size) {
    note(size);
    return __libc_realloc(old, size);
}

void* memalign(size_t alignment, size_t size) {
    note(size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    note(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    note(size);
    void* p = __libc_memalign(alignment, size);
    if (!p) return 12; /* ENOMEM */
    *out = p;
    return 0;
}

/* The C library's own mappings for large blocks do not come through here;
 * the malloc family above counts those. */
void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    static void* (*next)(void*, size_t, int, int, int, off_t);
    if (!next) next = (void* (*)(void*, size_t, int, int, int, off_t))dlsym(RTLD_NEXT, "mmap");
    if (flags & MAP_ANONYMOUS) note(length);
    return next(address, length, protection, flags, fd, offset);
}
