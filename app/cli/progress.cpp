// The live line: its parts, their widths, and the quick count of a folder's tree.
#include "progress.h"

#include <vector>

#include "console.h"
#include "handles.h"
#include "platform.h"

namespace cli {

namespace {

// "12.3" from a value in tenths.
std::string Tenths(int64_t tenths) { return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10); }

// The code point of the well-formed UTF-8 sequence at text[i] and its length in *length; a
// byte that starts none is taken alone, as one column.
uint32_t Decode(const std::string& text, size_t i, size_t* length) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    *length = 1;
    if (more == 0 || text.size() - i <= more) return c;
    uint32_t u = c & (0x3Fu >> more);
    for (size_t k = 1; k <= more; ++k) {
        const unsigned char b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return c;
        u = (u << 6) | (b & 0x3F);
    }
    *length = more + 1;
    return u;
}

bool Within(uint32_t u, uint32_t from, uint32_t to) { return u >= from && u <= to; }

// The columns of one character: the East Asian wide and full-width ranges take two, the
// combining marks and zero-width characters none.
size_t CharColumns(uint32_t u) {
    if (Within(u, 0x0300, 0x036F) || Within(u, 0x1AB0, 0x1AFF) || Within(u, 0x1DC0, 0x1DFF) ||
        Within(u, 0x20D0, 0x20FF) || Within(u, 0xFE20, 0xFE2F) || Within(u, 0x200B, 0x200F) ||
        Within(u, 0x1160, 0x11FF))  // Hangul medial vowels and final consonants join the initial
        return 0;
    if (Within(u, 0x1100, 0x115F) || Within(u, 0x2E80, 0x303E) || Within(u, 0x3041, 0x33FF) ||
        Within(u, 0x3400, 0x4DBF) || Within(u, 0x4E00, 0x9FFF) || Within(u, 0xA000, 0xA4CF) ||
        Within(u, 0xA960, 0xA97F) || Within(u, 0xAC00, 0xD7A3) || Within(u, 0xF900, 0xFAFF) ||
        Within(u, 0xFE10, 0xFE19) || Within(u, 0xFE30, 0xFE6F) || Within(u, 0xFF00, 0xFF60) ||
        Within(u, 0xFFE0, 0xFFE6) || Within(u, 0x1F300, 0x1F64F) || Within(u, 0x1F900, 0x1F9FF) ||
        Within(u, 0x20000, 0x3FFFD))
        return 2;
    return 1;
}

// `parts` joined by two blanks, then `name` in the columns left (left out when fewer than a
// few columns are left for it).
std::string Compose(const std::vector<std::string>& parts, const std::string& name, size_t columns) {
    std::string line;
    for (const std::string& p : parts) {
        if (p.empty()) continue;
        if (!line.empty()) line += "  ";
        line += p;
    }
    if (Columns(line) > columns) return CutToColumns(line, columns);
    if (name.empty()) return line;
    const size_t used = Columns(line) + (line.empty() ? 0 : 2);
    if (used + 6 > columns) return line;
    return line + (line.empty() ? "" : "  ") + CutToColumns(name, columns - used);
}

}  // namespace

std::string FormatBytes(int64_t bytes) {
    if (bytes < 0) bytes = 0;
    if (bytes < 1024) return std::to_string(bytes) + " B";
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    int unit = 0;
    int64_t scale = 1024;
    while (unit < 5 && bytes / scale >= 1024) {
        scale *= 1024;
        ++unit;
    }
    const int64_t whole = bytes / scale;
    if (whole >= 100) return std::to_string(whole) + " " + kUnits[unit];
    int64_t tenth = (bytes % scale) / (scale / 10);
    if (tenth > 9) tenth = 9;
    return Tenths(whole * 10 + tenth) + " " + kUnits[unit];
}

std::string FormatRate(int64_t bytesPerSecond) { return FormatBytes(bytesPerSecond) + "/s"; }

std::string FormatDuration(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    auto two = [](int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    return h > 0 ? std::to_string(h) + ":" + two(m) + ":" + two(s) : std::to_string(m) + ":" + two(s);
}

int Percent(int64_t done, int64_t total) {
    if (total <= 0 || done <= 0) return 0;
    if (done >= total) return 100;
    // Split so that large totals do not overflow.
    const int64_t p = total > (int64_t(1) << 50) ? done / (total / 100) : done * 100 / total;
    return static_cast<int>(p > 99 ? 99 : p);
}

size_t Columns(const std::string& text) {
    size_t columns = 0;
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        columns += CharColumns(Decode(text, i, &n));
        i += n;
    }
    return columns;
}

std::string CutToColumns(const std::string& text, size_t columns) {
    if (Columns(text) <= columns) return text;
    if (columns < 3) return std::string(columns, '.');
    // Characters taken from the end while they fit after "...".
    size_t room = columns - 3, start = text.size();
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size();) {
        starts.push_back(i);
        size_t n = 1;
        Decode(text, i, &n);
        i += n;
    }
    for (size_t k = starts.size(); k-- > 0;) {
        size_t n = 1;
        const size_t w = CharColumns(Decode(text, starts[k], &n));
        if (w > room) break;
        room -= w;
        start = starts[k];
    }
    return "..." + text.substr(start);
}

std::string FileLine(int pass, int passes, int64_t done, int64_t size, int64_t rate, int64_t secondsLeft,
                     const std::string& name, size_t columns) {
    std::vector<std::string> parts;
    parts.push_back("pass " + std::to_string(pass) + "/" + std::to_string(passes));
    parts.push_back(FormatBytes(done) + " of " + FormatBytes(size));
    parts.push_back(std::to_string(Percent(done, size)) + "%");
    if (rate >= 0) parts.push_back(FormatRate(rate));
    if (rate > 0 && secondsLeft >= 0) parts.push_back(FormatDuration(secondsLeft) + " left");
    return Compose(parts, name, columns);
}

std::string WalkLine(int64_t files, int64_t filesTotal, int64_t bytes, int64_t bytesTotal, const std::string& name,
                     size_t columns) {
    std::vector<std::string> parts;
    if (filesTotal >= 0) {
        parts.push_back(std::to_string(files) + "/" + std::to_string(filesTotal) + u8"\uAC1C");
        parts.push_back(FormatBytes(bytes) + " of " + FormatBytes(bytesTotal));
        parts.push_back(std::to_string(Percent(bytes, bytesTotal)) + "%");
    } else {
        parts.push_back(std::to_string(files) + u8"\uAC1C");
        parts.push_back(FormatBytes(bytes));
    }
    return Compose(parts, name, columns);
}

TreeCount CountTree(const std::string& folder, int64_t maxEntries, int maxMilliseconds) {
    TreeCount count;
    const auto deadline = LiveLine::Clock::now() + std::chrono::milliseconds(maxMilliseconds);
    std::vector<plat::FolderHandle> open;
    plat::FolderHandle top;
    plat::ObjectInfo info;
    if (!plat::OpenFolder(folder.c_str(), &top, &info).ok()) return count;
    open.push_back(std::move(top));
    int64_t entries = 0;
    while (!open.empty()) {
        plat::Entry e;
        bool end = false;
        if (!plat::ReadFolder(open.back().get(), &e, &end).ok()) return count;
        if (end) {
            open.pop_back();
            continue;
        }
        if (++entries > maxEntries || (entries % 64 == 0 && LiveLine::Clock::now() > deadline)) return count;
        if (e.kind == plat::kObjectFolder) {
            // Neither a link nor a mounted volume is walked into, by the count as by the walk.
            plat::FolderHandle sub;
            if (plat::OpenSubFolder(open.back().get(), e.name.c_str(), e.id, &sub).ok()) open.push_back(std::move(sub));
            continue;
        }
        ++count.files;
        if (e.kind != plat::kObjectFile) continue;
        plat::ObjectHandle obj;
        plat::ObjectInfo file;
        if (plat::OpenObject(open.back().get(), e.name.c_str(), &obj, &file).ok() && file.kind == plat::kObjectFile)
            count.bytes += file.size;
    }
    count.complete = true;
    return count;
}

bool LiveLine::Due() const { return !m_ever || Clock::now() - m_last >= std::chrono::milliseconds(200); }

void LiveLine::Draw(const std::string& line) {
    if (!m_live) return;
    const std::string shown = CutToColumns(line, Width());
    const size_t columns = Columns(shown);
    // Blanks over what is left of a longer line; the next draw starts at the line's start again.
    std::string out = "\r" + shown;
    if (columns < m_drawn) out += std::string(m_drawn - columns, ' ');
    m_drawn = columns;
    m_ever = true;
    m_last = Clock::now();
    (void)plat::WriteText(plat::kConsoleOut, out);
}

void LiveLine::Clear() {
    if (!m_live || m_drawn == 0) return;
    (void)plat::WriteText(plat::kConsoleOut, "\r" + std::string(m_drawn, ' ') + "\r");
    m_drawn = 0;
    // Whatever was said in its place pushed it up: the next state shows at once.
    m_ever = false;
}

void Progress::SetTotals(const TreeCount& count) {
    if (!count.complete) return;
    m_filesTotal = count.files;
    m_bytesTotal = count.bytes;
}

void Progress::FileStarted(int index, const std::string& name) {
    m_walk = index > 0;
    if (m_walk) m_filesDone = index - 1;
    m_name = name;
    m_pass = m_passes = 0;
    m_done = m_size = m_written = m_targetStart = 0;
    m_fileStart = LiveLine::Clock::now();
    Show(false);
}

void Progress::Written(int pass, int passes, int64_t done, int64_t size) {
    // A stream's passes, then the main data's: each target starts again at pass 1.
    if (pass < m_pass || (pass == 1 && m_pass == m_passes && m_done == m_size && m_pass != 0)) m_targetStart = m_written;
    const bool newPass = pass != m_pass;
    m_written = m_targetStart + (pass - 1) * size + done;
    m_pass = pass;
    m_passes = passes;
    m_done = done;
    m_size = size;
    // A file's last pass over a target carries it into the walk's bytes once.
    if (m_walk && pass == passes && done == size) m_bytesDone += size;
    // Alone, a file shows each pass as it begins; a walk of many small files would flicker.
    Show(newPass && !m_walk);
}

void Progress::FileErased() {
    if (m_walk) ++m_filesDone;
}

void Progress::Preparing(int made, int count, int64_t free) {
    m_scrub = true;
    m_made = made;
    m_records = count;
    m_free = free;
    Show(made == 0);
}

void Progress::Filled(int64_t done, int64_t total) {
    m_scrub = true;
    if (!m_filling) m_fillStart = LiveLine::Clock::now();
    m_filling = true;
    m_filled = done;
    m_fillTotal = total;
    Show(false);
}

int64_t Progress::Rate(int64_t bytes, LiveLine::Clock::time_point since) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(LiveLine::Clock::now() - since).count();
    return ms < 1000 ? -1 : bytes * 1000 / ms;
}

void Progress::Show(bool now) {
    if (!m_line.live() || !(now || m_line.Due())) return;
    m_line.SetColumns(plat::TerminalColumns(plat::kConsoleOut));
    const size_t width = m_line.Width();
    std::string line;
    if (m_scrub) {
        const int64_t total = m_filling ? m_fillTotal : m_free;
        std::vector<std::string> parts = {"free space: " + FormatBytes(m_filling ? m_filled : 0) +
                                          (total >= 0 ? " of " + FormatBytes(total) : std::string())};
        if (total > 0) parts.push_back(std::to_string(Percent(m_filling ? m_filled : 0, total)) + "%");
        if (m_filling) {
            const int64_t rate = Rate(m_filled, m_fillStart);
            if (rate >= 0) parts.push_back(FormatRate(rate));
            if (rate > 0 && total > m_filled) parts.push_back(FormatDuration((total - m_filled) / rate) + " left");
        } else {
            parts.push_back("records " + std::to_string(m_made) + "/" + std::to_string(m_records));
        }
        line = Compose(parts, std::string(), width);
    } else if (m_walk) {
        // The file at hand counts by the share of its passes already written.
        int64_t partial = 0;
        if (m_passes > 0 && m_size > 0 && !(m_pass == m_passes && m_done == m_size))
            partial = ((m_pass - 1) * (m_size / m_passes) + m_done / m_passes);
        line = WalkLine(m_filesDone, m_filesTotal, m_bytesDone + partial, m_bytesTotal, m_name, width);
    } else if (m_passes > 0) {
        const int64_t rate = Rate(m_written, m_fileStart);
        const int64_t left = m_targetStart + int64_t(m_passes) * m_size - m_written;
        line = FileLine(m_pass, m_passes, m_done, m_size, rate, rate > 0 ? left / rate : -1, m_name, width);
    } else {
        line = CutToColumns(m_name, width);
    }
    m_line.Draw(line);
}

}  // namespace cli
