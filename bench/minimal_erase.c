/* The least an erase of a tree can do, as the floor for the tree benchmark: for every file
 * below the folder, open it, write three passes (0x57, 0xA8, then one block drawn from
 * rand() repeated), each followed by a flush, cut it to zero length, close it, give it a
 * random 14-character name and remove it; then remove the emptied folders. No checks, no
 * streams, no progress: whatever the real erase costs beyond this is its price for safety.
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

static int pass(int fd, off_t size) {
    off_t total = size < kBlock ? kBlock : size;
    if (lseek(fd, 0, SEEK_SET) != 0) return -1;
    while (total > 0) {
        size_t n = total < kChunk ? (size_t)total : kChunk;
        ssize_t w = write(fd, g_buf, n);
        if (w <= 0) return -1;
        total -= w;
    }
    return fdatasync(fd);
}

static void fill(int byte) { memset(g_buf, byte, sizeof g_buf); }

static void fill_random(void) {
    for (int i = 0; i < kBlock; ++i) g_buf[i] = (unsigned char)(rand() & 0xFF);
    for (int i = kBlock; i < kChunk; i += kBlock) memcpy(g_buf + i, g_buf, kBlock);
}

static int erase_file(const char* dir, const char* name) {
    char path[4096], to[4096], rnd[15];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    int fd = open(path, O_WRONLY);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    fill(0x57);
    if (pass(fd, st.st_size)) return -1;
    fill(0xA8);
    if (pass(fd, st.st_size)) return -1;
    fill_random();
    if (pass(fd, st.st_size)) return -1;
    if (ftruncate(fd, 0) != 0 || close(fd) != 0) return -1;
    for (int i = 0; i < 14; ++i) rnd[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[rand() % 36];
    rnd[14] = 0;
    snprintf(to, sizeof to, "%s/%s", dir, rnd);
    if (rename(path, to) != 0) return -1;
    return unlink(to);
}

static int erase_folder(const char* dir) {
    DIR* d = opendir(dir);
    if (!d) return -1;
    struct dirent* e;
    while ((e = readdir(d))) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        if (e->d_type == DT_DIR) {
            char sub[4096];
            snprintf(sub, sizeof sub, "%s/%s", dir, e->d_name);
            if (erase_folder(sub) || rmdir(sub)) return -1;
        } else if (erase_file(dir, e->d_name)) {
            return -1;
        }
    }
    return closedir(d);
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    srand((unsigned)time(NULL) ^ (unsigned)getpid());
    return erase_folder(argv[1]) ? 1 : 0;
}
