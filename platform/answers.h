// What the system answers deep inside a primitive, where no call of the interface can stand
// in for it: a file system that derives file ids from the place of a name's entry, a listing
// class the volume refuses, a system without /proc, a Cloud Files placeholder, a packed file.
// The primitives of win32/, posix/ and common/ ask these; the programs link them from
// direct.cpp, where each is the system's own query or answer and nothing else, and the test
// binaries from seam/seam.cpp, where a test's stand-in answer (SystemAnswers, seam.h) is asked
// first. Not for the engine.
#pragma once

#include <cstdint>

#include "storage.h"

namespace plat {
namespace sys {

// Asked before an open file is reached again through the system's own path to its descriptor
// (/proc/self/fd on Linux): a non-zero error number makes that path fail with it, as on a
// system without /proc, and the by-name ways are taken instead. 0 in the programs. Windows
// has no such path and never asks.
int ProcFdError();
// Windows only: every file id the system reports for an object (from a handle or a listing),
// as the volume tells it. The programs keep it as the system gave it.
void TellFileId(ObjectId* id);
// Windows only: asked before a folder listing's first query with the information class it
// asks for; a non-zero status is taken as the system's answer to that query. 0 in the
// programs: the system is asked.
int32_t ListClassAnswer(int infoClass);
// Windows only: the attributes and reparse tag an open object's handle reports to the cloud
// look (LookCloud, cloud.h), with the object's identity. The programs keep them as the
// handle reported them.
void TellCloudLook(const ObjectId& id, uint32_t* attributes, uint32_t* reparseTag);
// LookPacking, ControlPacking, LookStreamPacking and PlainStream (storage.h) as Unpack and
// UnpackStream ask them: the error number, 0 when done.
int LookPackingOf(Object o, PackLook* look);
int ControlPackingOf(Object o, PackControl what);
int LookStreamPackingOf(int fd, StreamPacking* packing);
int PlainStreamOf(int fd);
// Windows only: the stream listing's query (FileStreamInformation, through `query`, the
// system's NtQueryInformationFile) on the open file `file` (its HANDLE): an NT status, and on
// success the list in `buffer` (`room` bytes) as the query writes it, its length in *written.
int32_t QueryStreamList(void* query, void* file, void* buffer, uint32_t room, uint32_t* written);
// Windows only: the flags the volume reports for an open object, as it tells them.
uint32_t TellVolumeFlags(uint32_t flags);
// Windows only: the open of the stream `name` (":name:$DATA") relative to its file's handle
// `file`, with that open's access, disposition and options: an NT status, and on success the
// stream's HANDLE in *stream (null on failure).
int32_t OpenStreamBelow(void* file, const wchar_t* name, uint32_t access, uint32_t disposition, uint32_t options,
                        void** stream);
// The place of the user's state folder given instead of the system's (the folder that holds
// it, as a full path), or null for the system's own place, as in the programs.
const char* StateFolderBase();

}  // namespace sys
}  // namespace plat
