// Journals made by hand, as a stopped run would leave one or as someone could plant one: the layout that the
// durable write keeps beside a file, with a right checksum unless asked otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PlantedPiece {
    uint64_t offset = 0;
    std::vector<uint8_t> oldBytes;  // what a put-back writes
    std::vector<uint8_t> newBytes;  // what the stopped write was writing (as long as oldBytes)
};

struct PlantedJournal {
    uint64_t inode = 0;
    uint64_t sizeBefore = 0;
    uint64_t sizeAfter = 0;
    std::string fileName;
    std::vector<PlantedPiece> pieces;
};

// The journal's checksum over its bytes before the checksum itself (FNV-1a, 64 bits).
uint64_t journalChecksum(const uint8_t* bytes, size_t count);
// The journal's bytes: magic, numbers little-endian, the name, the pieces, and its checksum when asked.
std::vector<uint8_t> journalBytes(const PlantedJournal& journal, bool withChecksum = true);
// The inode of the file at the path (following a link).
uint64_t inodeOf(const std::string& path);
