// The record a free-space scrub keeps in the user's own state folder while it runs: the volume
// it runs on, the reserve it let go, and every object it made with the identity that object
// had when made. A scrub killed before its cleanup is finished by the next scrub of the same
// volume from this record alone; nothing found in the folders it scrubbed can add to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

struct ScrubRecord {
    struct Place {  // a folder the scrub made things in
        plat::ObjectId id;
        std::string path;
    };
    struct Made {
        size_t place;  // index into places
        plat::ObjectId id;
        uint64_t born;  // as DescribeFd tells it; 0 where the system does not
        std::string name;
        bool folder;  // the scrub's own folder, and with it every file in it
    };
    uint64_t volume = 0, serial = 0;
    int64_t reserve = -1;  // the reserve it let go, -1 for none
    std::vector<Place> places;
    std::vector<Made> made;
};

// The lines of a record, each appended on its own as the scrub goes: a kill between two loses
// none written before.
std::string RecordHeader(uint64_t volume, uint64_t serial);
std::string RecordPlace(const plat::ObjectId& id, const std::string& path);
std::string RecordMade(size_t place, const plat::ObjectId& id, uint64_t born, const std::string& name, bool folder);

// Whether what a name reaches now (`id`, `born`) is the object recorded: the same id, and the
// same birth where both tell one.
bool IsRecorded(const plat::ObjectId& recorded, uint64_t recordedBorn, const plat::ObjectId& id, uint64_t born);
std::string RecordReserve(int64_t reserve);

// Reads a record's text. A line cut short (the kill came while it was written) and what comes
// after it are left out. false when the text is no record at all.
bool ParseRecord(const std::string& text, ScrubRecord* record);
