// A file's alternate streams: each counted, overwritten by the file's scheme, cut, closed and
// removed, through the object the file erase opened.
#include <cerrno>
#include <string>
#include <vector>

#include "erase_streams.h"
#include "handles.h"
#include "platform.h"
#include "storage.h"
#include "write_all.h"

namespace {

// The stream's length in *size, counted by reading it through; failed when it cannot be
// opened or read.
plat::Status CountStream(plat::Folder dir, plat::Object obj, const std::string& stream, int64_t* size) {
    *size = 0;
    plat::UniqueFd fd;
    plat::Status r = plat::OpenStream(dir, obj, stream, false, &fd);
    if (!r.ok()) return r;
    unsigned char block[kBlockSize];
    for (;;) {
        unsigned n = 0;
        r = plat::Read(fd.get(), block, sizeof block, &n);
        if (!r.ok()) return r;
        if (n == 0) return {};
        *size += n;
    }
}

}  // namespace

// A stream that is listed but cannot be counted or opened for writing fails the file: its
// bytes would stay while the file was reported erased. Once one failed the rest are left
// alone. One whose overwrite, cut or close fails is still cut and closed, and does not change
// the result; it is noticed.
void CEraser::StreamPass::EraseOne(const std::string& stream, StreamPass* pass) {
    if (pass->failed != EraseStep::kNone) return;
    // A listed stream whose name could not even be made is one more that stays unwritten.
    if (stream.empty()) {
        pass->failed = EraseStep::kMemory;
        pass->error = ENOMEM;
        return;
    }
    int64_t size = 0;
    plat::Status counted = CountStream(pass->dir, pass->obj, stream, &size);
    if (!counted.ok()) {
        pass->failed = EraseStep::kStreams;
        pass->error = counted.error();
        return;
    }
    CEraser& eraser = *pass->eraser;
    if (size == 0) {
        // Nothing to write, but its name would stay in the file's record.
        RemoveErased(pass, stream);
        return;
    }
    EraseTarget target = *pass->file;
    target.size = size;
    plat::UniqueFd fd;
    plat::Status opened = plat::OpenStream(pass->dir, pass->obj, stream, true, &fd);
    if (!opened.ok()) {
        pass->failed = EraseStep::kOpen;
        pass->error = opened.error();
        return;
    }
    target.fd = fd.get();
    // NTFS compresses each stream on its own: one that stays compressed is never written.
    bool unpacked = false;
    plat::Status plain = plat::UnpackStream(target.fd, &unpacked);
    if (!plain.ok()) {
        pass->failed = EraseStep::kPacked;
        pass->error = plain.error();
        return;
    }
    if (unpacked) pass->unpacked = true;
    StepResult overwritten = eraser.Overwrite(target);
    // The stream's name reaches another file's stream now (ntfs-3g goes by the name for each
    // write): nothing more goes through it, and the file fails as changed.
    if (overwritten.step == EraseStep::kChanged) {
        pass->failed = EraseStep::kChanged;
        pass->error = overwritten.error;
        return;
    }
    // An interrupt is told by the main data's pass, which stops there too.
    if (!overwritten.ok() && overwritten.step != EraseStep::kInterrupted)
        eraser.Notice(NoticeKind::kStreamWrite, *pass->shown, overwritten.error);
    plat::Status cut = plat::TruncateToZero(target.fd);
    if (cut.outcome() == plat::kChanged) {
        pass->failed = EraseStep::kChanged;
        pass->error = cut.error();
        return;
    }
    if (!cut.ok()) eraser.Notice(NoticeKind::kStreamCut, *pass->shown, cut.error());
    plat::Status closed = fd.Close();
    if (!closed.ok()) eraser.Notice(NoticeKind::kStreamClose, *pass->shown, closed.error());
    // Only a stream whose every pass and cut went through goes: one that may still hold bytes
    // keeps its name, which the notice above has told.
    if (overwritten.ok() && cut.ok() && closed.ok()) RemoveErased(pass, stream);
}

// The stream's name, cut loose from its data, would outlive the file in its record (a listing
// of freed records shows it): the stream itself goes. Removal reaches only a stream of the
// file this erase opened; a failure leaves the erase standing.
void CEraser::StreamPass::RemoveErased(StreamPass* pass, const std::string& stream) {
    plat::Status removed = plat::RemoveListedStream(pass->dir, pass->obj, stream);
    if (!removed.ok()) pass->eraser->Notice(NoticeKind::kStreamLeft, *pass->shown, removed.error());
}
