// The command line's live line on a terminal: what a person watching a long erase reads. One
// line, rewritten in place with "\r" a few times a second at most and cleared before anything
// else is said; nothing of it when standard output is no terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace cli {

// "0 B", "1023 B", "1.5 KiB", "12.3 MiB", "512 MiB", "1.0 GiB": one decimal below 100 of a
// unit, none above; truncated, so that a count never shows more than is done.
std::string FormatBytes(int64_t bytes);
// FormatBytes + "/s".
std::string FormatRate(int64_t bytesPerSecond);
// "0:07", "12:05", "1:02:03".
std::string FormatDuration(int64_t seconds);
// 0 to 100, truncated: 100 only when all is done; 0 for an unknown or empty total.
int Percent(int64_t done, int64_t total);

// The columns a terminal gives the UTF-8 text: two for a wide character (Hangul, CJK, full
// width forms), none for a combining mark, one for the rest.
size_t Columns(const std::string& text);
// The text cut to at most `columns` columns: its end kept after "...", since a path's last
// part names the file; never inside a character.
std::string CutToColumns(const std::string& text, size_t columns);

// The line of one file: "pass 3/7  512 MiB of 1.0 GiB  50%  85.3 MiB/s  0:42 left" (the rate
// and the time left only where known, `rate` < 0 otherwise), then `name` in the columns left.
std::string FileLine(int pass, int passes, int64_t done, int64_t size, int64_t rate, int64_t secondsLeft,
                     const std::string& name, size_t columns);
// The line of a folder walk: "12/345개  4.5 MiB of 1.2 GiB  37%  dir/name", or without the
// totals (`filesTotal` < 0) where the count gave up: "12개  4.5 MiB  dir/name".
std::string WalkLine(int64_t files, int64_t filesTotal, int64_t bytes, int64_t bytesTotal, const std::string& name,
                     size_t columns);

// A quick count of the files below a folder and their bytes, by the walk the erase makes (no
// link followed, no mounted volume entered). It gives up past `maxEntries` entries or
// `maxMilliseconds`: a count that takes longer than a moment is not worth its wait.
struct TreeCount {
    int64_t files = 0;
    int64_t bytes = 0;
    // Only when the count saw everything the walk may meet: not where it gave up, a listing
    // broke off, or a folder could not be opened (or reached again) as it was listed.
    bool complete = false;
};
TreeCount CountTree(const std::string& folder, int64_t maxEntries, int maxMilliseconds);

// The live line itself. Names given to it are already escaped for the terminal.
class LiveLine {
public:
    using Clock = std::chrono::steady_clock;
    // `live`: standard output is a terminal; `columns`: its width, 0 when it does not tell.
    LiveLine(bool live, int columns) : m_live(live), m_columns(columns > 0 ? columns : 80) {}

    bool live() const { return m_live; }
    // The width a line may take: one column less than the terminal's, so that the cursor
    // never wraps to a new line.
    size_t Width() const { return static_cast<size_t>(m_columns > 4 ? m_columns - 1 : 3); }
    // Where the terminal tells its width anew (a resized window).
    void SetColumns(int columns) {
        if (columns > 0) m_columns = columns;
    }
    // True when a redraw is due: the first, or none in the last fifth of a second.
    bool Due() const;
    // Draws the line over the last one. Callers ask Due first unless the line must show now.
    void Draw(const std::string& line);
    // Blanks the line, so that what follows starts on an empty line.
    void Clear();

private:
    bool m_live;
    int m_columns;
    size_t m_drawn = 0;  // columns of the line on the terminal
    bool m_ever = false;
    Clock::time_point m_last;
};

// Follows an erase or a scrub and keeps the live line up to date with it: the pass and the
// bytes of a file, the files and bytes of a walk, the bytes of the scrub. Names come escaped.
class Progress {
public:
    Progress(bool live, int columns) : m_line(live, columns) {}

    // The totals of the walk to come, where the count was complete.
    void SetTotals(const TreeCount& count);
    // `index` as the engine gives it: 0 for a file erased alone, the walk's count otherwise.
    void FileStarted(int index, const std::string& name);
    void Written(int pass, int passes, int64_t done, int64_t size);
    void FileErased();
    void Preparing(int made, int count, int64_t free);
    void Filled(int64_t done, int64_t total);
    void Clear() { m_line.Clear(); }

private:
    void Show(bool now);
    // Bytes per second since `since`, -1 before a second has gone by (too early to tell).
    static int64_t Rate(int64_t bytes, LiveLine::Clock::time_point since);

    LiveLine m_line;
    // The walk.
    int64_t m_filesTotal = -1, m_bytesTotal = -1;
    int64_t m_filesDone = 0, m_bytesDone = 0;
    bool m_walk = false;
    // The file at hand.
    std::string m_name;
    int m_pass = 0, m_passes = 0;
    int64_t m_done = 0, m_size = 0;
    int64_t m_written = 0;      // bytes of every pass over the file so far, before this pass
    int64_t m_targetStart = 0;  // m_written when the current target's first pass began
    LiveLine::Clock::time_point m_fileStart;
    // The scrub.
    bool m_scrub = false;
    int m_made = 0, m_records = 0;
    int64_t m_free = -1, m_filled = 0, m_fillTotal = -1;
    bool m_filling = false;
    LiveLine::Clock::time_point m_fillStart;
};

}  // namespace cli
