// SPDX-License-Identifier: GPL-3.0-or-later
// Packs PNG pictures into one Windows icon file, each size stored as its PNG, as Windows reads icons
// since Vista: the 256 × 256 picture takes a few kilobytes instead of the quarter of a megabyte of
// its pixels.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Appends a little-endian integer of size bytes.
void appendLittleEndian(std::string& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(char(value >> (8 * i) & 0xff));
}

// Returns the big-endian 32-bit integer at offset.
std::uint32_t bigEndian(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | std::uint8_t(bytes[offset + i]);
    return value;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s output.ico picture.png...\n", argv[0]);
        return 2;
    }
    std::vector<std::string> pictures;
    for (int i = 2; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        // The signature, then the header chunk with the width and height.
        if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 ||
            bytes.compare(12, 4, "IHDR") != 0 || bigEndian(bytes, 16) > 256 || bigEndian(bytes, 20) > 256) {
            std::fprintf(stderr, "%s: %s is no PNG picture of at most 256 × 256\n", argv[0], argv[i]);
            return 1;
        }
        pictures.push_back(std::move(bytes));
    }
    // The icon's header, one entry for each picture, then the pictures.
    std::string icon;
    appendLittleEndian(icon, 0, 2);
    appendLittleEndian(icon, 1, 2); // an icon, not a cursor
    appendLittleEndian(icon, std::uint32_t(pictures.size()), 2);
    std::uint32_t offset = 6 + 16 * std::uint32_t(pictures.size());
    for (const std::string& picture : pictures) {
        // 256 is written as 0.
        appendLittleEndian(icon, bigEndian(picture, 16) & 0xff, 1);
        appendLittleEndian(icon, bigEndian(picture, 20) & 0xff, 1);
        appendLittleEndian(icon, 0, 2);  // no palette
        appendLittleEndian(icon, 1, 2);  // planes
        appendLittleEndian(icon, 32, 2); // bits per pixel
        appendLittleEndian(icon, std::uint32_t(picture.size()), 4);
        appendLittleEndian(icon, offset, 4);
        offset += std::uint32_t(picture.size());
    }
    for (const std::string& picture : pictures)
        icon += picture;
    std::ofstream output(argv[1], std::ios::binary | std::ios::trunc);
    output.write(icon.data(), std::streamsize(icon.size()));
    output.close();
    if (!output) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
