// The erase of one file: its alternate streams, then its main data, then its name.
#include "eraser.h"
#include "platform.h"

namespace {

const uint16_t kBlockSize = 4096;

void Step(IProgressBar* bar) {
    if (bar) bar->StepIt();
}

struct StreamPass {
    CEraser* eraser;
    const EraseTarget* file;
};

// The stream's length, counted by reading it through: 0 when it cannot be opened.
int64_t CountStream(const plat::StreamChar* streamPath) {
    int fd;
    if (plat::OpenStream(streamPath, false, &fd) != 0) return 0;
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
void EraseOneStream(const plat::StreamChar* streamPath, void* ctx) {
    StreamPass* pass = static_cast<StreamPass*>(ctx);
    int64_t size = CountStream(streamPath);
    if (size == 0) return;
    EraseTarget stream = *pass->file;
    stream.size = size;
    stream.buffer = nullptr;
    stream.bufferBlocks = 0;
    if (plat::OpenStream(streamPath, true, &stream.fd) != 0) return;
    pass->eraser->Overwrite(&stream);
    FreePassBuffer(&stream);
    plat::TruncateToZero(stream.fd);
    plat::Close(stream.fd);
}

}  // namespace

int CEraser::GetLinkCount(const char* path) { return plat::LinkCount(path); }

int CEraser::EraseFile(const char* path, int64_t scheme) {
    IProgressBar* bar = m_pProgress;
    if (bar) {
        bar->SetRange(0, 10);
        bar->SetPos(0);
        bar->SetStep(1);
        bar->StepIt();
    }
    if (!path) return 0;

    EraseTarget file = {-1, path, 0, nullptr, 0, scheme, 0};
    plat::PathStatus st;
    if (plat::StatPath(path, &st) != 0) return 0;
    Step(bar);
    file.size = st.size;
    file.blockSize = kBlockSize;

    // Anything but a regular file (a directory, or a link that must never be written
    // through) only gets its random name and is removed.
    if (!st.isRegular) return RenameAndRemove(path);

    plat::StreamQuery query = plat::LookupStreamQuery();
    Step(bar);
    if (query) {
        plat::StreamList list;
        plat::QueryStreams(query, path, &list);
        Step(bar);
        StreamPass pass = {this, &file};
        plat::ForEachStream(list, path, EraseOneStream, &pass);
        plat::FreeStreamList(&list);
    }

    // Other names still reach the main data: it is not this erase's to overwrite.
    if (GetLinkCount(path) >= 2) {
        RenameAndRemove(path);
        return 0;
    }
    if (file.size == 0) return RenameAndRemove(path);

    if (plat::OpenWrite(path, &file.fd) != 0) return 0;
    Step(bar);
    Step(bar);
    Step(bar);

    if (Overwrite(&file) < 0) {
        FreePassBuffer(&file);
        plat::Close(file.fd);
        return 0;
    }
    Step(bar);
    FreePassBuffer(&file);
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

    return RenameAndRemove(path);
}
