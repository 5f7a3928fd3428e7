// The pass over a file's alternate streams (erase_streams.cpp), which the file erase runs
// before its main data.
#pragma once

#include <cstdint>
#include <string>

#include "eraser.h"
#include "platform.h"

// The unit of a pass's writes over a file's data and its streams.
const uint16_t kBlockSize = 4096;

// The erase of a file's alternate streams, one at a time as the platform lists them.
struct CEraser::StreamPass {
    CEraser* eraser;
    const EraseTarget* file;
    plat::Folder dir;
    plat::Object obj;
    const std::string* shown;  // the file as the user would write it
    EraseStep failed;  // a listed stream that could not be reached; kNone while all could
    int error;
    bool unpacked;     // a stream was compressed and was laid out plainly

    static void EraseOne(const std::string& stream, StreamPass* pass);
    static void RemoveErased(StreamPass* pass, const std::string& stream);
};
