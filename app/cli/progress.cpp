// The live line: its parts, their widths, and the quick count of a folder's tree.
#include "progress.h"

#include <cstdint>
#include <vector>

#include "console.h"
#include "folder_walk.h"
#include "handles.h"
#include "platform.h"
#include "utf8_text.h"

namespace cli {

namespace {

// "12.3" from a value in tenths.
std::string Tenths(int64_t tenths) { return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10); }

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

size_t Columns(const std::string& text) { return text::Columns(text); }

std::string CutToColumns(const std::string& text, size_t columns) {
    if (Columns(text) <= columns) return text;
    if (columns < 3) return std::string(columns, '.');
    // Characters taken from the end while they fit after "...".
    size_t room = columns - 3, start = text.size();
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size();) {
        starts.push_back(i);
        uint32_t u = 0;
        i += text::NextChar(text, i, &u);
    }
    for (size_t k = starts.size(); k-- > 0;) {
        uint32_t u = 0;
        text::NextChar(text, starts[k], &u);
        const size_t w = text::Columns(u);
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

namespace {

// The count as a visit of the walk the erase makes: the same folders, reached the same way,
// with the same bound on the folders open at once. Every name is kept, so that a listing begun
// again after a reopen counts nothing twice.
class CountVisit : public FolderVisitor {
public:
    CountVisit(int64_t maxEntries, int maxMilliseconds)
        : m_maxEntries(maxEntries), m_deadline(LiveLine::Clock::now() + std::chrono::milliseconds(maxMilliseconds)) {}

    bool Found(FolderWalk& walk, const plat::Entry& e) override {
        if (++m_entries > m_maxEntries || (m_entries % 64 == 0 && LiveLine::Clock::now() > m_deadline)) {
            m_sawAll = false;
            walk.Stop();
            return false;
        }
        walk.Keep(e.name);
        if (e.kind == plat::kObjectFolder) return true;
        ++m_count.files;
        if (e.kind != plat::kObjectFile) return false;
        plat::ObjectHandle obj;
        plat::ObjectInfo file;
        if (plat::OpenObject(walk.Here(), e.name.c_str(), &obj, &file).ok() && file.kind == plat::kObjectFile)
            m_count.bytes += file.size;
        return false;
    }

    // Whatever the walk could not look into, the count did not see.
    void Failed(FolderWalk&, Failure, const std::string&, const plat::Status&) override { m_sawAll = false; }

    TreeCount Result(bool walked) const {
        TreeCount count = m_count;
        count.complete = walked && m_sawAll;
        return count;
    }

private:
    int64_t m_maxEntries;
    LiveLine::Clock::time_point m_deadline;
    int64_t m_entries = 0;
    bool m_sawAll = true;
    TreeCount m_count;
};

}  // namespace

TreeCount CountTree(const std::string& folder, int64_t maxEntries, int maxMilliseconds) {
    CountVisit count(maxEntries, maxMilliseconds);
    FolderWalk walk(&count);
    const bool walked = walk.Run(folder.c_str());
    return count.Result(walked);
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
