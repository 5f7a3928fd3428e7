// Shared test fixtures: real folders and files, a recording progress bar and label, and
// the fault hooks reset after every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "erase_progress.h"
#include "eraser.h"
#include "platform.h"
#include "seam.h"

namespace qt {

// A fresh folder for one test, removed with everything in it afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    // path() + separator + name (name may hold '/', turned into the platform's separator).
    std::string operator/(const std::string& name) const;

private:
    std::string m_path;
};

std::string Join(const std::string& a, const std::string& b);
// The path under which this build reaches a file of the Linux side: unchanged on Linux; under
// Wine the Linux root is drive Z: with backslashes.
std::string HostPath(const std::string& linuxPath);
// A UTF-8 path as the standard library takes it on every platform.
std::filesystem::path Fs(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);  // empty when unreadable
bool Exists(const std::string& path);
int64_t SizeOf(const std::string& path);  // -1 when missing
void MakeDir(const std::string& path);
// Every name in a folder, "." and ".." left out, sorted.
std::vector<std::string> ListDir(const std::string& path);
void MakeReadOnly(const std::string& path);
void MakeWritable(const std::string& path);
void RemoveTree(const std::string& path);
// Makes a symbolic link; under Wine, which makes none itself, a Linux one. False when the
// system cannot.
bool MakeSymlink(const std::string& target, const std::string& link, bool directory);
// True in the Windows build run by Wine, which shows a Linux link to a file as the file
// itself: an erase there refuses the link (it never reaches the target) and leaves it.
bool UnderWine();
// Makes a FIFO. False when the system cannot (Windows has none).
bool MakeFifo(const std::string& path);
bool MakeHardLink(const std::string& existing, const std::string& link);
std::string Marker(size_t size, const std::string& word);  // word repeated to size bytes
// How many times needle occurs in haystack, overlapping ones included.
size_t Count(const std::string& haystack, const std::string& needle);
// The 14-character random name an erase draws first after SeedRandom(seed), drawn by the
// engine's own function.
std::string NameAfterSeed(uint32_t seed);

// While alive, the file refuses to be opened for writing by the erase: on POSIX it is made
// read-only and checked as an unprivileged user (the tests run as root, who may write
// anything); on Windows another handle holds it without write sharing (Wine, run as root,
// opens read-only files for writing).
class WriteBlocked {
public:
    explicit WriteBlocked(const std::string& path);
    ~WriteBlocked();

private:
    std::string m_path;
    void* m_handle;
    int m_saved;
};

// While alive, permission checks on files happen as an unprivileged user, so a read-only
// file really refuses writing even when the tests run as root (POSIX); nothing on Windows.
class Unprivileged {
public:
    Unprivileged();
    ~Unprivileged();

private:
    int m_saved;
};

// While alive, the process's current folder is the given one.
class InFolder {
public:
    explicit InFolder(const std::string& path);
    ~InFolder();

private:
    std::string m_old;
};

// Records every call in order, and the position a real bar would show.
class ProgressRecorder : public IProgressBar {
public:
    void SetRange(int lower, int upper) override;
    void SetPos(int pos) override;
    void SetStep(int step) override;
    void StepIt() override;
    std::vector<std::string> calls;
    int pos = 0;
    int stepIts = 0;
    int lower = 0, upper = 100, step = 10;
};

class LabelRecorder : public ICountLabel {
public:
    void SetText(const char* text) override { texts.push_back(text); }
    std::vector<std::string> texts;
};

// Starts and ends each test with the seam's hooks and the system's stand-in answers empty.
// Every test binary also empties them after each test (support.cpp), so that a test stopped
// by a failed assertion leaves none set for the next.
class HooksTest : public ::testing::Test {
protected:
    void SetUp() override { plat::ResetHooks(); }
    void TearDown() override { plat::ResetHooks(); }
};

// The text "%d개" in the platform's own code page.
std::string CountText(int n);

}  // namespace qt

namespace qt {
// The system's own write and seek, for hooks that observe calls and still do them.
int RealWrite(int fd, const void* data, unsigned n);
// Opens an existing file for writing the way the engine does; -1 on failure.
int OpenForWrite(const std::string& path);
}  // namespace qt

#ifndef _WIN32
namespace qt {
// The file system a LoopVolume is made with.
struct LoopSpec {
    std::string type;  // "ext4", "btrfs", "xfs": through a loop device; "ntfs": through ntfs-3g;
                       // "exfat-fuse": through exfat-fuse; "fusefat": a FAT image through fusefat
    int megabytes;
    std::string mkfsOptions = "";   // besides the ones that make mkfs quiet and forced
    std::string mountOptions = "";  // mount's -o options besides "loop"; ntfs-3g's -o options
};

// A volume of its own for a test: an image file in a scratch folder of its own, formatted and
// mounted on a folder beside it; unmounted, and the image removed with the folder, when it
// goes, also after a failed assertion ended the test early. A test starts with
// QT_MOUNT_OR_SKIP: where no such volume can be had here (not root, the tools or a loop
// device or FUSE missing) the test is skipped and says why; where the tools are there and
// still fail, it fails.
class LoopVolume {
public:
    explicit LoopVolume(const LoopSpec& spec);
    ~LoopVolume();
    LoopVolume(const LoopVolume&) = delete;
    LoopVolume& operator=(const LoopVolume&) = delete;

    // Why this system cannot have the volume; empty when it can.
    const std::string& skip() const { return m_skip; }
    // What failed in making it, where it could have been made; empty once mounted.
    const std::string& failure() const { return m_failure; }
    bool mounted() const { return m_mounted; }
    const std::string& image() const { return m_image; }
    const std::string& mount() const { return m_mount; }
    // The scratch folder that holds the image and the mount point.
    const std::string& folder() const { return m_dir.path(); }
    // path() of the mounted volume + '/' + name.
    std::string operator/(const std::string& name) const;
    // Unmounts, so that the image can be read as written; Mount mounts it again. True when done.
    bool Unmount();
    bool Mount();

private:
    LoopSpec m_spec;
    TempDir m_dir;
    std::string m_image, m_mount, m_skip, m_failure;
    bool m_mounted = false;
};
}  // namespace qt

// Skips the test where `volume` cannot be had here and fails it where its making failed.
#define QT_MOUNT_OR_SKIP(volume)                                                   \
    do {                                                                           \
        if (!(volume).skip().empty()) GTEST_SKIP() << (volume).skip();             \
        ASSERT_TRUE((volume).mounted()) << (volume).failure();                     \
    } while (0)
#endif
