/* The least an erase of a tree can do, as the floor for the tree benchmark: for every file
 * below the folder, open it, write three passes (0x57, 0xA8, then one block drawn from
 * rand() repeated) of the bytes the erase writes (the file's length, at least one block),
 * each followed by fdatasync as the erase flushes, cut it to zero length, close it, give it a
 * random 14-character name in its folder and remove it; then remove the emptied folders.
 * Everything is reached relative to its folder's descriptor, each pass is written at its
 * offset without a seek, and only as much of the buffer is filled as the file takes. No
 * checks, no streams, no progress: whatever the real erase costs beyond this is its price for
 * safety.
 *   minimal_erase FOLDER */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kBlock = 4096, kChunk = 1 << 20 };
static unsigned char g_buf[kChunk];

/* The bytes one write of a pass over a file of this length takes. */
static size_t chunk_for(off_t total) { return total < kChunk ? (size_t)total : kChunk; }

static int pass(int fd, off_t total) {
    off_t at = 0;
    while (at < total) {
        size_t n = chunk_for(total - at);
        ssize_t w = pwrite(fd, g_buf, n, at);
        if (w <= 0) return -1;
        at += w;
    }
    return fdatasync(fd);
}

static void fill(int byte, size_t n) { memset(g_buf, byte, n); }

static void fill_random(size_t n) {
    for (int i = 0; i < kBlock; ++i) g_buf[i] = (unsigned char)(rand() & 0xFF);
    for (size_t i = kBlock; i < n; i += kBlock) memcpy(g_buf + i, g_buf, n - i < kBlock ? n - i : kBlock);
}

static int erase_file(int dir, const char* name) {
    char rnd[15];
    int fd = openat(dir, name, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    off_t total = st.st_size < kBlock ? kBlock : st.st_size;
    size_t n = chunk_for(total);
    fill(0x57, n);
    if (pass(fd, total)) return -1;
    fill(0xA8, n);
    if (pass(fd, total)) return -1;
    fill_random(n);
    if (pass(fd, total)) return -1;
    if (ftruncate(fd, 0) != 0 || close(fd) != 0) return -1;
    for (int i = 0; i < 14; ++i) rnd[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[rand() % 36];
    rnd[14] = 0;
    if (renameat(dir, name, dir, rnd) != 0) return -1;
    return unlinkat(dir, rnd, 0);
}

/* Erases everything below the open folder fd, and closes it. */
static int erase_folder(int fd) {
    DIR* d = fdopendir(fd);
    if (!d) return -1;
    struct dirent* e;
    while ((e = readdir(d))) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        if (e->d_type == DT_DIR) {
            int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (sub < 0 || erase_folder(sub) || unlinkat(dirfd(d), e->d_name, AT_REMOVEDIR)) return -1;
        } else if (erase_file(dirfd(d), e->d_name)) {
            return -1;
        }
    }
    return closedir(d);
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    srand((unsigned)time(NULL) ^ (unsigned)getpid());
    int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 || erase_folder(fd) ? 1 : 0;
}
