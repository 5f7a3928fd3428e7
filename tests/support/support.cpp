#include "support.h"

#include "child.h"
#include "random_name.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#include <direct.h>

#include "handle.h"
#else
#include <dirent.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace qt {

std::string Join(const std::string& a, const std::string& b) {
    std::string r = a;
    if (!r.empty() && r.back() != plat::kSep) r += plat::kSep;
    for (char c : b) r += (c == '/' ? plat::kSep : c);
    return r;
}

TempDir::TempDir() {
    static int counter = 0;
#ifdef _WIN32
    char base[MAX_PATH];
    GetTempPathA(sizeof base, base);
    for (;;) {
        m_path = Join(base, "qe" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter));
        if (CreateDirectoryA(m_path.c_str(), nullptr)) break;
    }
#else
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qeXXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) std::abort();
    m_path = buf.data();
    chmod(m_path.c_str(), 0777);  // reachable by the unprivileged checks too
    (void)counter;
#endif
}

TempDir::~TempDir() { RemoveTree(m_path); }

std::string TempDir::operator/(const std::string& name) const { return Join(m_path, name); }

std::string HostPath(const std::string& linuxPath) {
#ifdef _WIN32
    if (linuxPath.empty() || linuxPath[0] != '/') return linuxPath;
    std::string p = "Z:" + linuxPath;
    for (char& c : p) c = (c == '/' ? '\\' : c);
    return p;
#else
    return linuxPath;
#endif
}

std::filesystem::path Fs(const std::string& path) { return std::filesystem::u8path(path); }

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(Fs(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
#ifndef _WIN32
    chmod(path.c_str(), 0666);  // writable under Unprivileged too
#endif
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(Fs(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) {
    plat::ObjectInfo st;
    return plat::StatPath(path.c_str(), &st).ok();
}

int64_t SizeOf(const std::string& path) {
    plat::ObjectInfo st;
    return plat::StatPath(path.c_str(), &st).ok() ? st.size : -1;
}

void MakeDir(const std::string& path) {
    std::error_code ec;
    ASSERT_TRUE(std::filesystem::create_directory(Fs(path), ec)) << path << ": " << ec.message();
#ifndef _WIN32
    chmod(path.c_str(), 0777);
#endif
}

std::vector<std::string> ListDir(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(Fs(path), ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().u8string());
    std::sort(names.begin(), names.end());
    return names;
}

void MakeReadOnly(const std::string& path) {
#ifdef _WIN32
    SetFileAttributesW(Fs(path).c_str(), FILE_ATTRIBUTE_READONLY);
#else
    chmod(path.c_str(), 0444);
#endif
}

void MakeWritable(const std::string& path) {
#ifdef _WIN32
    SetFileAttributesW(Fs(path).c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    chmod(path.c_str(), 0666);
#endif
}

void RemoveTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::symlink_status(Fs(path), ec);
    if (ec || !std::filesystem::exists(st)) return;
    if (std::filesystem::is_directory(st)) {
        for (const std::string& n : ListDir(path)) RemoveTree(Join(path, n));
    } else if (!std::filesystem::is_symlink(st)) {
        // chmod follows a link: a link's target is no part of the tree.
        MakeWritable(path);
    }
    std::filesystem::remove(Fs(path), ec);
}

#ifdef _WIN32
bool UnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

namespace {
// The Linux path Wine keeps behind a Windows path; "" when there is none.
std::string UnixPath(const std::string& path) {
    typedef char*(__cdecl * ToUnix)(const wchar_t*);
    ToUnix toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!toUnix) return "";
    char* unix = toUnix(Fs(path).wstring().c_str());
    if (!unix) return "";
    std::string out = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

// Under Wine a Windows program can start a Linux one: a Linux link, which Wine cannot make,
// is made by the Linux shell. Wine cannot wait on a Linux process (it hands back no process
// handle), so the shell leaves a plain file behind once it is done. Returns true when the
// command succeeded.
bool LinuxShell(const std::string& command, const std::string& nearPath) {
    std::string marker = nearPath + ".made";
    std::string unixMarker = UnixPath(marker);
    if (unixMarker.empty()) return false;
    Child shell;
    if (!shell.Start("Z:\\bin\\sh", {"-c", command + " && touch '" + unixMarker + "'"})) return false;
    for (int i = 0; i < 3000; ++i) {
        std::error_code ec;
        if (std::filesystem::remove(Fs(marker), ec)) return true;
        Sleep(10);
    }
    return false;
}

bool LinuxSymlink(const std::string& target, const std::string& link) {
    std::string t = UnixPath(target), l = UnixPath(link);
    return !t.empty() && !l.empty() && LinuxShell("ln -s '" + t + "' '" + l + "'", link);
}
}  // namespace

bool MakeFifo(const std::string&) { return false; }
#else
bool UnderWine() { return false; }
bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }
#endif

bool MakeSymlink(const std::string& target, const std::string& link, bool directory) {
#ifdef _WIN32
    DWORD flags = directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    // Wine answers success without making anything; there a Linux link is made instead.
    if (CreateSymbolicLinkW(Fs(link).c_str(), Fs(target).c_str(), flags) != 0 &&
        GetFileAttributesW(Fs(link).c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    return UnderWine() && LinuxSymlink(target, link);
#else
    (void)directory;
    return symlink(target.c_str(), link.c_str()) == 0;
#endif
}

bool MakeHardLink(const std::string& existing, const std::string& link) {
#ifdef _WIN32
    return CreateHardLinkA(link.c_str(), existing.c_str(), nullptr) != 0;
#else
    return ::link(existing.c_str(), link.c_str()) == 0;
#endif
}

std::string Marker(size_t size, const std::string& word) {
    std::string s;
    s.reserve(size + word.size());
    while (s.size() < size) s += word;
    s.resize(size);
    return s;
}

#ifdef _WIN32
WriteBlocked::WriteBlocked(const std::string& path)
    : m_path(path),
      m_handle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)),
      m_saved(0) {
    EXPECT_NE(m_handle, INVALID_HANDLE_VALUE) << path;
}
WriteBlocked::~WriteBlocked() {
    // Its owner closes the handle (none when the open failed).
    plat::win32::Handle owned(m_handle);
}
#else
WriteBlocked::WriteBlocked(const std::string& path) : m_path(path), m_handle(nullptr), m_saved(0) {
    chmod(path.c_str(), 0444);
    m_saved = setfsuid(65534);
}
WriteBlocked::~WriteBlocked() {
    setfsuid(m_saved);
    chmod(m_path.c_str(), 0666);
}
#endif

#ifdef _WIN32
Unprivileged::Unprivileged() : m_saved(0) {}
Unprivileged::~Unprivileged() {}
#else
Unprivileged::Unprivileged() : m_saved(setfsuid(65534)) {}
Unprivileged::~Unprivileged() { setfsuid(m_saved); }
#endif

InFolder::InFolder(const std::string& path) {
    char old[4096];
#ifdef _WIN32
    GetCurrentDirectoryA(sizeof old, old);
    EXPECT_TRUE(SetCurrentDirectoryA(path.c_str())) << path;
#else
    EXPECT_NE(getcwd(old, sizeof old), nullptr);
    EXPECT_EQ(chdir(path.c_str()), 0) << path;
#endif
    m_old = old;
}

InFolder::~InFolder() {
#ifdef _WIN32
    SetCurrentDirectoryA(m_old.c_str());
#else
    EXPECT_EQ(chdir(m_old.c_str()), 0);
#endif
}

void ProgressRecorder::SetRange(int lo, int hi) {
    calls.push_back("range " + std::to_string(lo) + " " + std::to_string(hi));
    lower = lo;
    upper = hi;
}
void ProgressRecorder::SetPos(int p) {
    calls.push_back("pos " + std::to_string(p));
    pos = p;
}
void ProgressRecorder::SetStep(int s) {
    calls.push_back("step " + std::to_string(s));
    step = s;
}
void ProgressRecorder::StepIt() {
    calls.push_back("stepit");
    ++stepIts;
    pos += step;
    if (pos >= upper) pos = lower + (pos - upper);  // a progress bar wraps at its end
}

std::string CountText(int n) { return std::to_string(n) + "개"; }

}  // namespace qt

#ifdef _WIN32
#include <io.h>
#endif

namespace qt {
int RealWrite(int fd, const void* data, unsigned n) {
#ifdef _WIN32
    return _write(fd, data, n);
#else
    return static_cast<int>(::write(fd, data, n));
#endif
}

int OpenForWrite(const std::string& path) {
    int fd = -1;
    return plat::OpenWrite(path.c_str(), &fd).ok() ? fd : -1;
}
size_t Count(const std::string& haystack, const std::string& needle) {
    size_t n = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

std::string NameAfterSeed(uint32_t seed) {
    plat::SeedRandom(seed);
    return RandomName(14);
}
}  // namespace qt

namespace qt {
namespace {
// Every test ends with the seam's hooks and stand-in answers empty, also one that a failed
// assertion stopped before it could empty them itself: the next test starts on the system.
class HooksReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override { plat::ResetHooks(); }
};
const bool kHooksResetAfterEachTest = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new HooksReset);
    return true;
}();
}  // namespace
}  // namespace qt

#ifndef _WIN32
namespace qt {
namespace {
// How each kind of volume is made and reached. The FUSE drivers of exFAT and FAT give no
// number of their own to a listed entry (readdir shows FUSE's unknown number).
struct VolumeKind {
    const char* type;
    const char* mkfs;
    const char* force;   // mkfs's options that make it quiet and forced, where it has them
    const char* driver;  // the FUSE driver; empty for a loop device's kernel mount
    const char* name;    // as a skip names it
};
const VolumeKind kKinds[] = {
    {"ntfs", "mkntfs", " -F -Q -q ", "ntfs-3g", "an NTFS image"},
    {"exfat-fuse", "mkfs.exfat", " ", "mount.exfat-fuse", "an exFAT image"},
    {"fusefat", "mkfs.vfat", " ", "fusefat", "a FAT image"},
};
const VolumeKind* KindOf(const std::string& type) {
    for (const VolumeKind& k : kKinds)
        if (type == k.type) return &k;
    return nullptr;
}
}  // namespace

LoopVolume::LoopVolume(const LoopSpec& wanted) : m_spec(wanted) {
    const VolumeKind* fuse = KindOf(wanted.type);
    m_image = m_dir / (wanted.type + ".img");
    m_mount = m_dir / wanted.type;
    MakeDir(m_mount);
    if (geteuid() != 0) {
        m_skip = fuse ? std::string("mounting ") + fuse->name + " needs root" : "mounting a loop image needs root";
        return;
    }
    const std::string mkfs = fuse ? fuse->mkfs : "mkfs." + wanted.type;
    if (fuse && access("/dev/fuse", R_OK | W_OK) != 0) {
        m_skip = std::string("no /dev/fuse: ") + fuse->driver + " cannot mount";
        return;
    }
    if (Shell("command -v " + mkfs + (fuse ? std::string(" && command -v ") + fuse->driver : "") + " >/dev/null") != 0) {
        m_skip = mkfs + (fuse ? std::string(" or ") + fuse->driver : std::string()) +
                 " is missing (scripts/setup installs it)";
        return;
    }
    const std::string force = fuse ? fuse->force : wanted.type == "ext4" ? " -q -F " : " -q -f ";
    const std::string made = "truncate -s " + std::to_string(wanted.megabytes) + "M " + m_image + " && " + mkfs + force +
                             wanted.mkfsOptions + " " + m_image + " >/dev/null";
    if (Shell(made) != 0) {
        m_failure = "cannot make the volume: " + made;
        return;
    }
    if (!Mount()) {
        // A loop device is the system's to give; a FUSE driver, with FUSE there, must mount.
        // exfat-fuse, run as root, wants a block device: it gets a loop device too.
        if (!fuse) m_skip = "no loop device can be mounted here";
        else if (wanted.type == "exfat-fuse" && Shell("losetup -f >/dev/null 2>&1") != 0)
            m_skip = "no loop device for exfat-fuse here";
        else m_failure = std::string(fuse->driver) + " cannot mount " + m_image;
    }
}

LoopVolume::~LoopVolume() {
    // Still held (a failed assertion left a file open): let go once nothing holds it.
    if (m_mounted && !Unmount()) umount2(m_mount.c_str(), MNT_DETACH);
}

std::string LoopVolume::operator/(const std::string& name) const { return Join(m_mount, name); }

bool LoopVolume::Mount() {
    std::string command;
    if (m_spec.type == "ntfs") {
        command = "ntfs-3g -o " + m_spec.mountOptions + " " + m_image + " " + m_mount;
    } else if (m_spec.type == "exfat-fuse") {
        command = "mount -t exfat-fuse -o loop" + (m_spec.mountOptions.empty() ? "" : "," + m_spec.mountOptions) + " " +
                  m_image + " " + m_mount + " >/dev/null";
    } else if (m_spec.type == "fusefat") {
        // fusefat mounts read-only unless told "rw+". It stays in the foreground here, so that
        // the unmount can wait for it to have written everything and gone.
        const std::string pidFile = m_dir / "fusefat.pid";
        command = "fusefat -f -o rw+" + (m_spec.mountOptions.empty() ? "" : "," + m_spec.mountOptions) + " " +
                  m_image + " " + m_mount + " >/dev/null 2>&1 & echo $! >" + pidFile +
                  "; for i in $(seq 100); do mountpoint -q " + m_mount + " && exit 0; grep -qs fusefat /proc/$(cat " + pidFile +
                  ")/cmdline || exit 1; sleep 0.05; done; exit 1";
    } else {
        command = "mount -o loop" + (m_spec.mountOptions.empty() ? "" : "," + m_spec.mountOptions) + " " + m_image + " " +
                  m_mount;
    }
    m_mounted = Shell(command) == 0;
    return m_mounted;
}

bool LoopVolume::Unmount() {
    ::sync();
    // ntfs-3g finishes writing the image after its unmount returns: the image is whole once the
    // mount is gone. fusefat's is whole once fusefat has ended.
    std::string command;
    if (m_spec.type == "ntfs") {
        command = "(fusermount -u " + m_mount + " || fusermount3 -u " + m_mount + " || umount " + m_mount +
                  ") && for i in $(seq 100); do mountpoint -q " + m_mount + " || exit 0; sleep 0.1; done; exit 1";
    } else if (m_spec.type == "fusefat") {
        const std::string pid = "$(cat " + (m_dir / "fusefat.pid") + ")";
        // (A zombie has no command line: gone, even where nobody reaps it.)
        command = "umount " + m_mount + " && for i in $(seq 100); do grep -qs fusefat /proc/" + pid +
                  "/cmdline || exit 0; sleep 0.1; done; exit 1";
    } else {
        command = "umount " + m_mount;
    }
    if (Shell(command) != 0) return false;
    m_mounted = false;
    return true;
}
}  // namespace qt
#endif
