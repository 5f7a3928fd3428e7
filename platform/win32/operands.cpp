// Win32: the operands' wildcards, matched against the folder's own listing (the UTF-16 names
// NtQueryDirectoryFile gives), not by FindFirstFile's pattern, which also matches the short
// 8.3 names the user never typed ("*.htm" would reach "page.html" through "PAGE~1.HTM").
#include <algorithm>

#include "internal.h"
#include "operands.h"
#include "wtf8.h"

namespace plat {

const bool kWindowsCommandLine = true;

namespace {

// The name in capitals as the invariant locale has them, so that a pattern matches as the
// file system compares names. A name the mapping cannot take stays as it is.
std::wstring Upper(const std::wstring& name) {
    if (name.empty()) return name;
    std::wstring out(name.size(), L'\0');
    int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.c_str(), static_cast<int>(name.size()), &out[0],
                          static_cast<int>(out.size()), nullptr, nullptr, 0);
    if (n != static_cast<int>(name.size())) return name;
    return out;
}

// The length in units of the character at s[i]: a surrogate pair is one character.
size_t CharUnits(const std::wstring& s, size_t i) {
    if (i + 1 < s.size() && s[i] >= 0xD800 && s[i] <= 0xDBFF && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) return 2;
    return 1;
}

// `*` any run of characters, `?` one character, anything else itself. The last `*` seen is
// the one to stretch when the rest fails to match.
bool Matches(const std::wstring& pattern, const std::wstring& name) {
    size_t p = 0, n = 0;
    size_t starP = std::wstring::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == L'?') {
            ++p;
            n += CharUnits(name, n);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starP != std::wstring::npos) {
            p = starP + 1;
            starN += CharUnits(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    return p == pattern.size();
}

}  // namespace

// Only the exact `\\?\` is taken as it stands (as FullPath takes it); "//?/" and the like
// go through the system's normalising, and their `?` would be matched as a wildcard.
size_t VerbatimPrefixLength(const std::string& operand) { return operand.compare(0, 4, "\\\\?\\") == 0 ? 4 : 0; }

Status MatchNames(const char* folder, const char* pattern, std::vector<std::string>* names,
                  std::vector<std::string>* folders) {
    names->clear();
    folders->clear();
    std::wstring wide;
    if (!Wtf8ToWide(pattern, &wide)) return Status::Failed(EINVAL);
    const std::wstring upperPattern = Upper(wide);
    Folder f = nullptr;
    ObjectInfo info;
    if (Status failed = OpenFolder(folder, &f, &info); !failed.ok()) return failed;
    Status result;
    for (;;) {
        Entry e;
        bool end = false;
        result = ReadFolder(f, &e, &end);
        if (!result.ok() || end) break;
        std::wstring name;
        if (!Wtf8ToWide(e.name.c_str(), &name)) continue;
        if (!Matches(upperPattern, Upper(name))) continue;
        // A wildcard stands for files: a folder named "old.txt" under "*.txt" would be refused
        // in file mode and end the run before the files beside it were reached.
        (e.kind == kObjectFolder ? folders : names)->push_back(e.name);
    }
    CloseFolder(f);
    if (!result.ok()) {
        names->clear();
        folders->clear();
        return result;
    }
    std::sort(names->begin(), names->end());
    std::sort(folders->begin(), folders->end());
    return {};
}

}  // namespace plat
