// Reading the text screen of an emulated PC in tests: characters and attributes of a run of cells.
#pragma once

#include <cstdint>
#include <string>

#include "pc/emulated/emulated_pc.h"

// The characters of length cells from (row, column).
inline std::string textAt(const EmulatedPc& pc, int row, int column, int length) {
    return pc.textRow(row).substr(static_cast<size_t>(column), static_cast<size_t>(length));
}

// The attribute bytes of length cells from (row, column), one character each.
inline std::string attributesAt(const EmulatedPc& pc, int row, int column, int length) {
    std::string attributes;
    for (int i = 0; i < length; ++i) attributes += static_cast<char>(pc.textAttribute(row, column + i));
    return attributes;
}

// One attribute repeated, to compare with attributesAt.
inline std::string repeated(uint8_t attribute, int length) {
    return std::string(static_cast<size_t>(length), static_cast<char>(attribute));
}

// Puts a text into video memory at (row, column) with one attribute, as a screen left by an earlier program.
inline void paint(EmulatedPc& pc, int row, int column, const std::string& text, uint8_t attribute) {
    uint16_t offset = static_cast<uint16_t>((row * pc.columns() + column) * 2);
    for (char c : text) {
        pc.setMemory(pc.textSegment(), offset++, static_cast<uint8_t>(c));
        pc.setMemory(pc.textSegment(), offset++, attribute);
    }
}
