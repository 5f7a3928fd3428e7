// The profile rules of GetPrivateProfileStringA over an ini file's bytes: the POSIX reader's,
// and built on Windows too, where the tests hold it against the system's own function.
#include <cstring>

#include "switch_source.h"

namespace plat {

namespace {

// The profile functions count the end-of-file character 0x1A as a blank too.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x1A;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when [b, e) equals name without regard to ASCII case, name trimmed of blanks as the
// profile functions trim the names they are asked for.
bool SameName(const char* b, const char* e, const char* name) {
    const char* nb = name;
    const char* ne = name + std::strlen(name);
    while (nb < ne && IsBlank(*nb)) ++nb;
    while (ne > nb && IsBlank(ne[-1])) --ne;
    if (e - b != ne - nb) return false;
    for (; b < e; ++b, ++nb)
        if (Lower(*b) != Lower(*nb)) return false;
    return true;
}

size_t CopyValue(const char* b, const char* e, char* out, size_t outSize) {
    if (outSize == 0) return 0;
    // A quoted value loses its quotes only when both ends carry the same quote character.
    if (e - b >= 2 && (*b == '"' || *b == '\'') && e[-1] == *b) {
        ++b;
        --e;
    }
    size_t n = static_cast<size_t>(e - b);
    if (n > outSize - 1) n = outSize - 1;
    std::memcpy(out, b, n);
    out[n] = 0;
    return n;
}

}  // namespace

size_t ProfileString(const std::string& content, const char* section, const char* key,
                     const char* def, char* out, size_t outSize) {
    const char* p = content.data();
    const char* end = p + content.size();
    if (content.size() >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;

    bool inSection = false;   // inside the first section of the wanted name
    bool sectionSeen = false; // that section has been passed: later ones are not searched
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!lineEnd) lineEnd = end;
        const char* next = lineEnd < end ? lineEnd + 1 : end;
        const char* b = p;
        const char* e = lineEnd;
        p = next;
        while (b < e && IsBlank(*b)) ++b;
        while (e > b && IsBlank(e[-1])) --e;
        if (b >= e) continue;

        if (*b == '[') {
            const char* close = e;
            while (close > b && close[-1] != ']') --close;
            if (close > b) {  // close points just past the last ']'
                if (inSection) return CopyValue(def, def + std::strlen(def), out, outSize);
                if (!sectionSeen && SameName(b + 1, close - 1, section)) {
                    inSection = sectionSeen = true;
                }
                continue;
            }
            // No ']': not a section header, so the line is read as a key line below.
        }
        if (!inSection) continue;

        const char* eq = static_cast<const char*>(std::memchr(b, '=', static_cast<size_t>(e - b)));
        const char* nameEnd = eq ? eq : e;
        while (nameEnd > b && IsBlank(nameEnd[-1])) --nameEnd;
        if (!SameName(b, nameEnd, key)) continue;
        if (!eq) return CopyValue(def, def + std::strlen(def), out, outSize);
        const char* v = eq + 1;
        while (v < e && IsBlank(*v)) ++v;
        return CopyValue(v, e, out, outSize);
    }
    return CopyValue(def, def + std::strlen(def), out, outSize);
}

}  // namespace plat
