// What the system answers deep inside a primitive, where no call of the interface can stand
// in for it: a file system that derives file ids from the place of a name's entry, a listing
// class the volume refuses, a system without /proc, a Cloud Files placeholder, a packed file.
// Tests set these to make such a system's answer happen here; every member is
// null in the programs, and a null member means the system's own answer. The failures and
// races a test makes at the interface itself go through the test build's seam
// (seam/seam.h) instead. Not for the engine.
#pragma once

#include <cstdint>

#include "storage.h"

namespace plat {

struct SystemAnswers {
    // Asked before an open file is reached again through the system's own path to its
    // descriptor (/proc/self/fd on Linux): a non-zero error number makes that path fail with
    // it, as on a system without /proc, and the by-name ways are taken instead. Windows has
    // no such path and never asks.
    int (*procFd)();
    // Windows only: given every file id the system reports for an object (from a handle or
    // a listing), to change it as a file system that derives ids from the place of the
    // name's entry (FAT) does when a rename moves that entry. POSIX never asks.
    void (*fileId)(ObjectId* id);
    // Windows only: asked before a folder listing's first query with the information class it
    // asks for; a non-zero status is taken as the system's answer to that query.
    int32_t (*listClass)(int infoClass);
    // Windows only: given the attributes and reparse tag an open object's handle reports to
    // the cloud look (LookCloud, cloud.h), with the object's identity, to change them as a
    // Cloud Files placeholder reports them. POSIX never asks.
    void (*cloudLook)(const ObjectId& id, uint32_t* attributes, uint32_t* reparseTag);
    // Stand in for LookPacking, ControlPacking, LookStreamPacking and PlainStream
    // (storage.h) where Unpack and UnpackStream ask them.
    int (*packLook)(PackLook* look);
    int (*packControl)(PackControl what);
    int (*streamLook)(StreamPacking* packing);
    int (*streamControl)();
    // Windows only: asked instead of the stream listing's query (FileStreamInformation) on
    // the open file `file` (its HANDLE): an NT status, and on success the list in `buffer`
    // (`room` bytes) as the query writes it, its length in *written. Wine keeps no such list.
    int32_t (*streamList)(void* file, void* buffer, uint32_t room, uint32_t* written);
    // Windows only: given the flags the volume reports for an open object, to change them as
    // a volume that keeps named streams reports them (Wine never sets FILE_NAMED_STREAMS).
    void (*volumeFlags)(uint32_t* flags);
    // Windows only: asked instead of an open of the stream `name` (":name:$DATA") relative to
    // its file's handle `file`, with that open's access, disposition and options: an NT
    // status, and on success the stream's HANDLE in *stream. Wine opens nothing relative to a
    // file's handle; it reaches a stream only by its full path.
    int32_t (*streamOpen)(void* file, const wchar_t* name, uint32_t access, uint32_t disposition,
                          uint32_t options, void** stream);
    // Stands in for the place of the user's state folder (the folder that holds it, as a full
    // path): a test's own, so that a test of a foreign owner, a link or open permissions
    // needs no account of its own and leaves the system's folder alone.
    const char* (*stateFolder)();
};
extern SystemAnswers g_answers;

}  // namespace plat
