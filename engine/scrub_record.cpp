// Names and paths may hold any byte but NUL, a line break among them: each is written with its
// length before it, never scanned for an end.
#include "scrub_record.h"

namespace {

const char kMagic[] = "quelmerase scrub record 1\n";

std::string Id(const plat::ObjectId& id) {
    return std::to_string(id.volume) + " " + std::to_string(id.file) + " " + std::to_string(id.fileHigh);
}

// The length counts bytes, so "a:b" is written as "3:a:b" and its own colon is never taken for the
// separator.
std::string Counted(const std::string& text) { return std::to_string(text.size()) + ":" + text; }

// Reads the text from `at` as it was written; every reader returns false at anything else.
class Reader {
public:
    Reader(const std::string& text, size_t at) : m_text(text), m_at(at) {}
    bool AtEnd() const { return m_at >= m_text.size(); }
    size_t Position() const { return m_at; }
    // The position moves only on a match, so a caller can try one keyword after another at the
    // same place.
    bool Word(const char* word) {
        const std::string w(word);
        if (m_text.compare(m_at, w.size(), w) != 0) return false;
        m_at += w.size();
        return true;
    }
    bool Number(uint64_t* value) {
        size_t start = m_at;
        uint64_t v = 0;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            const unsigned digit = static_cast<unsigned>(m_text[m_at] - '0');
            // Tested before the multiplication, which would wrap: after 1844674407370955161 a
            // further 5 still fits, a 6 is refused.
            if (v > (UINT64_MAX - digit) / 10) return false;
            v = v * 10 + digit;
            ++m_at;
        }
        *value = v;
        return m_at > start && m_at - start <= 20;
    }
    bool Id(plat::ObjectId* id) {
        return Number(&id->volume) && Word(" ") && Number(&id->file) && Word(" ") && Number(&id->fileHigh);
    }
    bool Text(std::string* text) {
        uint64_t n = 0;
        // A length larger than what remains means the line was cut short; refusing it keeps a
        // partial name from passing as a whole one.
        if (!Number(&n) || !Word(":") || n == 0 || n > m_text.size() - m_at) return false;
        text->assign(m_text, m_at, static_cast<size_t>(n));
        m_at += static_cast<size_t>(n);
        return text->find('\0') == std::string::npos;
    }

private:
    // Held by reference: the text must outlive the reader.
    const std::string& m_text;
    size_t m_at;
};

}  // namespace

std::string RecordHeader(uint64_t volume, uint64_t serial) {
    return kMagic + std::string("volume ") + std::to_string(volume) + " " + std::to_string(serial) + "\n";
}

std::string RecordPlace(const plat::ObjectId& id, const std::string& path) {
    return "place " + Id(id) + " " + Counted(path) + "\n";
}

std::string RecordMade(size_t place, const plat::ObjectId& id, uint64_t born, const std::string& name, bool folder) {
    return std::string(folder ? "folder " : "file ") + std::to_string(place) + " " + Id(id) + " " + std::to_string(born) +
           " " + Counted(name) + "\n";
}

bool IsRecorded(const plat::ObjectId& recorded, uint64_t recordedBorn, const plat::ObjectId& id, uint64_t born) {
    if (!plat::SameObject(recorded, id)) return false;
    // A file system may give a freed id to a new object, so differing births tell the two apart. A
    // birth of 0 is unknown, and the id alone then decides.
    return recordedBorn == 0 || born == 0 || recordedBorn == born;
}

std::string RecordReserve(int64_t reserve) { return "reserve " + std::to_string(reserve) + "\n"; }

// The header must be whole. After it, an entry is stored only once its closing line break is read,
// so the first malformed line ends the loop with the complete entries before it kept, and the
// result is still true.
bool ParseRecord(const std::string& text, ScrubRecord* record) {
    *record = ScrubRecord();
    Reader r(text, 0);
    if (!r.Word(kMagic) || !r.Word("volume ") || !r.Number(&record->volume) || !r.Word(" ") ||
        !r.Number(&record->serial) || !r.Word("\n"))
        return false;
    while (!r.AtEnd()) {
        if (r.Word("place ")) {
            ScrubRecord::Place p;
            if (!r.Id(&p.id) || !r.Word(" ") || !r.Text(&p.path) || !r.Word("\n")) break;
            record->places.push_back(p);
        } else if (r.Word("reserve ")) {
            uint64_t n = 0;
            // The bound keeps the cast from turning negative, where -1 stands for no reserve. A
            // later reserve line replaces an earlier one.
            if (!r.Number(&n) || !r.Word("\n") || n > INT64_MAX) break;
            record->reserve = static_cast<int64_t>(n);
        } else {
            ScrubRecord::Made m;
            m.folder = r.Word("folder ");
            if (!m.folder && !r.Word("file ")) break;
            uint64_t place = 0;
            // A place line must come before the lines that refer to it: with one place read, index
            // 0 is accepted and 1 ends the parse. Stored indexes are therefore valid in places.
            if (!r.Number(&place) || place >= record->places.size() || !r.Word(" ") || !r.Id(&m.id) || !r.Word(" ") ||
                !r.Number(&m.born) || !r.Word(" ") || !r.Text(&m.name) || !r.Word("\n"))
                break;
            // A name of a path with a separator in it is none the scrub gave.
            if (m.name.find('/') != std::string::npos || m.name.find('\\') != std::string::npos) break;
            m.place = static_cast<size_t>(place);
            record->made.push_back(m);
        }
    }
    return true;
}
