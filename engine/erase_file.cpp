// The erase of one file: its alternate streams, then its main data, then its name.
//
// The file is opened once, without following a link and without data access, and every
// later step acts on that open object: its kind, size and link count come from the handle,
// its data is written through a descriptor on the same object, and the rename and removal
// refuse anything that took its name meanwhile.
#include <string>

#include "eraser.h"
#include "platform.h"

namespace {

const uint16_t kBlockSize = 4096;

void Step(IProgressBar* bar) {
    if (bar) bar->StepIt();
}

// Closes the open object on every way out of the erase.
class ObjectGuard {
public:
    ObjectGuard() : obj(nullptr) {}
    ~ObjectGuard() { plat::CloseObject(obj); }
    plat::Object obj;
};

struct StreamPass {
    CEraser* eraser;
    const EraseTarget* file;
    plat::Folder dir;
    plat::Object obj;
};

// The stream's length, counted by reading it through: 0 when it cannot be opened.
int64_t CountStream(const StreamPass* pass, const plat::StreamChar* stream) {
    int fd;
    if (plat::OpenStream(pass->dir, pass->obj, stream, false, &fd) != 0) return 0;
    unsigned char block[kBlockSize];
    int64_t size = 0;
    for (;;) {
        int n = plat::Read(fd, block, sizeof block);
        if (n <= 0) break;
        size += n;
    }
    plat::Close(fd);
    return size;
}

// Failures here never change the file's result: a stream that cannot be counted or opened
// is left alone, and one whose overwrite fails is still cut and closed.
void EraseOneStream(const plat::StreamChar* stream, void* ctx) {
    StreamPass* pass = static_cast<StreamPass*>(ctx);
    int64_t size = CountStream(pass, stream);
    if (size == 0) return;
    EraseTarget target = *pass->file;
    target.size = size;
    target.buffer = nullptr;
    target.bufferBlocks = 0;
    if (plat::OpenStream(pass->dir, pass->obj, stream, true, &target.fd) != 0) return;
    pass->eraser->Overwrite(&target);
    FreePassBuffer(&target);
    plat::TruncateToZero(target.fd);
    plat::Close(target.fd);
}

}  // namespace

int CEraser::GetLinkCount(const char* path) { return plat::LinkCount(path); }

void CEraser::StartBar() {
    IProgressBar* bar = m_pProgress;
    if (!bar) return;
    bar->SetRange(0, 10);
    bar->SetPos(0);
    bar->SetStep(1);
    bar->StepIt();
}

int CEraser::EraseFile(const char* path, int64_t scheme) {
    StartBar();
    if (!path) return 0;
    plat::Folder dir;
    std::string leaf;
    if (plat::OpenParent(path, &dir, &leaf) != 0) return 0;
    const plat::ObjectId nothingSeen = {0, 0};
    int result = EraseChild(dir, leaf.c_str(), nothingSeen, scheme);
    plat::CloseFolder(dir);
    return result;
}

int CEraser::EraseChild(plat::Folder dir, const char* name, const plat::ObjectId& seen, int64_t scheme) {
    IProgressBar* bar = m_pProgress;
    EraseTarget file = {-1, name, 0, nullptr, 0, scheme, 0};

    plat::RaceCheckpoint(plat::kRaceBeforeOpen, name);
    ObjectGuard guard;
    plat::ObjectInfo info;
    if (plat::OpenObject(dir, name, &guard.obj, &info) != 0) return 0;
    // What the listing showed under this name is gone: whatever replaced it was never chosen.
    if (seen.file != 0 && !plat::SameObject(seen, info.id)) return 0;
    Step(bar);
    file.size = info.size;
    file.blockSize = kBlockSize;

    // Anything but a regular file (a folder, a link that must never be written through, a
    // FIFO or a device node) only gets its random name and is removed.
    if (info.kind != plat::kObjectFile) return RenameAndRemoveObject(dir, guard.obj, name);

    plat::StreamQuery query = plat::LookupStreamQuery();
    Step(bar);
    if (query) {
        plat::StreamList list;
        plat::QueryStreams(query, dir, guard.obj, &list);
        Step(bar);
        StreamPass pass = {this, &file, dir, guard.obj};
        plat::ForEachStream(list, name, EraseOneStream, &pass);
        plat::FreeStreamList(&list);
    }

    // Other names still reach the main data: it is not this erase's to overwrite.
    plat::ObjectInfo now;
    if (plat::Describe(guard.obj, &now) == 0 && now.links >= 2) {
        RenameAndRemoveObject(dir, guard.obj, name);
        return 0;
    }
    if (file.size == 0) return RenameAndRemoveObject(dir, guard.obj, name);

    if (plat::OpenData(guard.obj, &file.fd) != 0) return 0;
    Step(bar);
    Step(bar);
    Step(bar);

    int overwritten = Overwrite(&file);
    FreePassBuffer(&file);
    // Bytes that another process added meanwhile were never overwritten: cutting them loose
    // would leave them on the disk, so the file keeps its length and its name. The passes
    // themselves carry a file shorter than a block to one whole block.
    const int64_t written = file.size < file.blockSize ? file.blockSize : file.size;
    if (overwritten == 0 && (plat::Describe(guard.obj, &now) != 0 || now.size != written)) overwritten = -1;
    if (overwritten < 0) {
        plat::Close(file.fd);
        return 0;
    }
    Step(bar);
    if (plat::TruncateToZero(file.fd) != 0) {
        plat::Close(file.fd);
        return 0;
    }
    Step(bar);
    // The data is gone only if the descriptor closes cleanly: a failed close may have lost
    // the last writes.
    int closed = plat::Close(file.fd);
    file.fd = -1;
    if (closed != 0) return 0;
    if (bar) bar->SetPos(0);
    if (m_pCountLabel) m_pCountLabel->SetText("");

    plat::RaceCheckpoint(plat::kRaceBeforeRename, name);
    return RenameAndRemoveObject(dir, guard.obj, name);
}
