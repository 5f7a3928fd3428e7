// The erase engine: one CEraser per erase command.
// It knows the platform layer only; the dialog (or any other front end) reaches it through
// the two small display interfaces below.
#pragma once

#include <cstdint>

namespace plat {
struct FolderState;
struct ObjectState;
struct ObjectId;
}  // namespace plat

// The progress bar that EraseFile drives: range, position, step and step-it.
class IProgressBar {
public:
    virtual void SetRange(int lower, int upper) = 0;
    virtual void SetPos(int pos) = 0;
    virtual void SetStep(int step) = 0;
    virtual void StepIt() = 0;

protected:
    ~IProgressBar() = default;
};

// The label that shows the running count of files ("%d개").
class ICountLabel {
public:
    virtual void SetText(const char* text) = 0;
    // Told the path of each file the folder walk is about to erase; a dialog has no use for it.
    virtual void ShowFile(const char* /*path*/) {}

protected:
    ~ICountLabel() = default;
};

// One open file or stream under overwrite.
struct EraseTarget {
    int fd;              // open for writing in binary mode; -1 when closed
    const char* path;    // the file's path, not owned
    int64_t size;        // bytes to overwrite from offset 0
    unsigned char* buffer;  // the pass buffer; allocated by Overwrite, released by its caller
    uint16_t blockSize;  // length of the pass buffer and of every whole-block write
    int64_t scheme;      // position in the scheme list; -1 when none is selected
    // How many copies of the pass block the buffer has room for; 0 or 1: the block alone.
    // Overwrite makes room for up to 1 MiB, so that a large target takes few writes; the
    // bytes on the disk are the same as with one write per block.
    uint32_t bufferBlocks;
};

enum { kSchemeCount = 9 };
// The nine labels in list order: the position of a label is its scheme number.
extern const char* const kSchemeLabels[kSchemeCount];

class CEraser {
public:
    CEraser(IProgressBar* progress, ICountLabel* countLabel)
        : m_nFileCount(0), m_pProgress(progress), m_pCountLabel(countLabel) {}

    int m_nFileCount;             // files started by the folder walk during this command
    IProgressBar* m_pProgress;    // borrowed; may be null
    ICountLabel* m_pCountLabel;   // borrowed; may be null

    // Erases every file below folder, depth first, and removes the emptied sub-folders; the
    // folder itself stays. Paths are UTF-8. Returns 1 when the walk ran to its end, 0 at the
    // first failure, also when a sub-folder changed into something else or is a mounted
    // volume (neither is ever walked into).
    int EraseFolder(const char* folder, int64_t scheme);

    // Overwrites the file's streams and main data, cuts them to zero length, gives the file
    // a random name and removes it. Returns 1 on success, 0 otherwise.
    int EraseFile(const char* path, int64_t scheme);

    // The erase of the child `name` of an open folder, from the look at the object on: the
    // object is opened once and every later step acts on it. `seen` is the object the
    // folder's listing showed under the name (a zero file part: none), and anything else
    // found there is refused.
    int EraseChild(plat::FolderState* dir, const char* name, const plat::ObjectId& seen, int64_t scheme);

    // RenameAndRemove on an open object: the random name and the removal reach that object
    // and nothing that took its name meanwhile. Returns 1 or 0.
    int RenameAndRemoveObject(plat::FolderState* dir, plat::ObjectState* obj, const char* name);

    // The number of names that reach the file's data, or -1 when it cannot be learned.
    int GetLinkCount(const char* path);

    // Runs every pass of the target's scheme. Allocates target->buffer (null when the
    // allocation failed); the caller releases it whatever the result.
    // Returns 0 when every pass succeeded, -1 otherwise.
    int Overwrite(EraseTarget* target);

    int FillPass(EraseTarget* target, int pass, uint8_t byte);
    int PatternPass(EraseTarget* target, int pass, uint8_t b1, uint8_t b2, uint8_t b3);
    int RandomPass(EraseTarget* target, int firstPass, int count);
    int AlnumPass(EraseTarget* target, int firstPass, int count);
    // Writes the buffer over the whole target once and flushes it: 0 or -1.
    int WritePass(EraseTarget* target, int pass);
    // Writes count bytes completely: count, the negative result of a failed write, or -1
    // for a negative descriptor or a null pointer.
    int WriteAll(int fd, const unsigned char* data, int count);

    // Gives the file or directory a random 14-character name in its own directory, then
    // removes it. Returns 1 when both happened, 0 otherwise.
    int RenameAndRemove(const char* path);

private:
    void StartBar();
};

// One erase command: seeds the generator, builds the command's CEraser over the given
// display and erases a file (kind 0) or a folder's contents (any other kind).
// Returns the engine's result unchanged, 1 for a null path.
int RunErase(const char* path, int scheme, int kind, IProgressBar* progress, ICountLabel* countLabel);

// Releases a target's pass buffer and clears the field.
void FreePassBuffer(EraseTarget* target);
