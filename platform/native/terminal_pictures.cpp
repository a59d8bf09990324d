/*
 * Turns resource bytes into a grid of 0xRRGGBB values. The two loaders find the raw bytes by id
 * and pass them to DecodeDib, which checks the header, sizes and colour table before it writes to
 * the caller's Picture, so a failed decode leaves that Picture as it was. Run-length bits are
 * first expanded to one palette index a byte, after which they share the pixel loop with
 * uncompressed bits. No state is kept between calls.
 */
#include "terminal_pictures.h"

#include "module_resources.h"

#include <cstdlib>

namespace native::terminal {
namespace {

using standin::FindResourceData;
using standin::kResourceBitmap;
using standin::kResourceGroupIcon;
using standin::kResourceIcon;
using standin::ResourceData;

constexpr size_t kInfoHeaderSize = 40;
constexpr int kMaxSide = 4096;
constexpr DWORD kUncompressed = 0;  // BI_RGB
constexpr DWORD kRunLength8 = 1;    // BI_RLE8
constexpr DWORD kRunLength4 = 2;    // BI_RLE4

// Both readers build the value byte by byte, lowest byte first, so they work at odd addresses and
// on a host of either byte order. They check no bounds; the caller must have done so.
uint32_t Read16(const unsigned char* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t Read32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Lets a failed check report and return in one statement. A null error is allowed, and the two
// loaders pass one.
bool Refuse(std::string* error, const char* reason) {
    if (error) *error = reason;
    return false;
}

// Rows are padded to whole 32-bit words. For example, 33 pixels at 1 bit give (33 + 31) / 32 * 4 =
// 8 bytes.
size_t RowBytes(int width, int bitsPerPixel) {
    return (static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel) + 31) / 32 * 4;
}

// Expands BI_RLE8 or BI_RLE4 bits into palette indices, bottom row first.
// Pixels the runs leave out keep index 0, as Windows leaves them.
bool ExpandRunLength(const unsigned char* bits, size_t size, int bitsPerPixel, int width, int rows,
                     std::vector<unsigned char>* indices, std::string* error) {
    indices->assign(static_cast<size_t>(width) * static_cast<size_t>(rows), 0);
    // Pixels outside the bitmap are dropped, while x still advances in the callers. A run that is
    // too long is therefore clipped at the row's edge and does not wrap into the next row.
    auto put = [&](int x, int y, unsigned value) {
        if (x >= 0 && x < width && y >= 0 && y < rows)
            (*indices)[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<unsigned char>(value);
    };
    // At 4 bits a byte holds two pixels, high half first: 0x4A gives 4 for even i and 10 for odd
    // i.
    auto pixelOf = [&](unsigned byte, int i) { return bitsPerPixel == 8 ? byte : (i % 2 ? byte & 0x0F : byte >> 4); };
    int x = 0, y = 0;
    size_t pos = 0;
    // Codes come in pairs of bytes. A count above zero repeats the value; a count of zero makes
    // the second byte an escape: 0 ends the row, 1 ends the bitmap, 2 moves the position, and 3 or
    // more announces that many literal pixels.
    while (pos + 2 <= size) {
        const unsigned count = bits[pos], value = bits[pos + 1];
        pos += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) put(x++, y, pixelOf(value, static_cast<int>(i)));
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            // The end marker is the one way to succeed. Data that runs out without it is refused,
            // even if every pixel has been set.
            return true;
        } else if (value == 2) {
            if (pos + 2 > size) break;
            // The move is relative to the current position, and both bytes are unsigned, so it
            // goes only right and towards later rows.
            x += bits[pos];
            y += bits[pos + 1];
            pos += 2;
        } else {
            const size_t bytes = bitsPerPixel == 8 ? value : (value + 1) / 2;
            if (pos + bytes > size) break;
            for (unsigned i = 0; i < value; ++i)
                put(x++, y, pixelOf(bits[pos + (bitsPerPixel == 8 ? i : i / 2)], static_cast<int>(i)));
            // Literal pixels are padded to an even number of bytes. Five pixels at 4 bits take 3
            // bytes, so pos moves on by 4; without this the next pair would be read one byte off.
            pos += (bytes + 1) / 2 * 2;
        }
    }
    return Refuse(error, "run-length bits end too soon");
}

}  // namespace

bool DecodeDib(const unsigned char* bytes, size_t size, bool isIcon, Picture* picture, std::string* error) {
    if (!bytes || size < kInfoHeaderSize) return Refuse(error, "shorter than a bitmap header");
    const size_t headerSize = Read32(bytes);
    // The colour table is located by this size, so longer headers are accepted and their extra
    // fields skipped.
    if (headerSize < kInfoHeaderSize || headerSize > size) return Refuse(error, "bad bitmap header size");
    const int32_t width = static_cast<int32_t>(Read32(bytes + 4));
    int32_t height = static_cast<int32_t>(Read32(bytes + 8));
    const int bitsPerPixel = static_cast<int>(Read16(bytes + 14));
    const DWORD compression = Read32(bytes + 16);
    const DWORD coloursUsed = Read32(bytes + 32);
    const bool runLength = (compression == kRunLength8 && bitsPerPixel == 8) ||
                           (compression == kRunLength4 && bitsPerPixel == 4);
    if (compression != kUncompressed && !runLength) return Refuse(error, "unsupported compression");
    if (runLength && isIcon) return Refuse(error, "icons are not run-length encoded");
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return Refuse(error, "unsupported bits per pixel");
    // An icon image's height counts its colour bits and its mask.
    if (isIcon) height /= 2;
    // A positive height means the bottom row is stored first, a negative one the top row. The sign
    // must be read before it is dropped for the row count.
    const bool bottomUp = height > 0;
    const int rows = height < 0 ? -height : height;
    // The side limit also keeps the size products below small: at most 4096 * 4096 pixels of 4
    // bytes each.
    if (width <= 0 || width > kMaxSide || rows == 0 || rows > kMaxSide) return Refuse(error, "bad bitmap size");

    size_t paletteCount = 0;
    if (bitsPerPixel <= 8) {
        // A count of zero means the full table for the depth, such as 16 entries at 4 bits.
        paletteCount = coloursUsed ? coloursUsed : (size_t{1} << bitsPerPixel);
        if (paletteCount > 256) return Refuse(error, "colour table too large");
    }
    const size_t paletteEnd = headerSize + paletteCount * 4;
    const size_t rowBytes = RowBytes(width, bitsPerPixel);
    if (paletteEnd > size) return Refuse(error, "colour table ends too soon");
    std::vector<unsigned char> expanded;  // run-length bits as one index a byte
    if (runLength && !ExpandRunLength(bytes + paletteEnd, size - paletteEnd, bitsPerPixel, width, rows,
                                      &expanded, error))
        return false;
    // Run-length data has no fixed length, so its end is taken as the end of the resource, and the
    // size check then passes.
    const size_t bitsEnd = runLength ? size : paletteEnd + rowBytes * static_cast<size_t>(rows);
    if (bitsEnd > size) return Refuse(error, "bitmap bits end too soon");
    const size_t maskRowBytes = RowBytes(width, 1);
    // The mask follows the colour bits, one bit a pixel with its own row padding. A 32 by 32 icon
    // at 4 bits has 512 bytes of colour, then 128 of mask. If the mask does not fit, the icon is
    // decoded as opaque.
    const bool hasMask = isIcon && bitsEnd + maskRowBytes * static_cast<size_t>(rows) <= size;

    picture->width = width;
    picture->height = rows;
    picture->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(rows), 0);
    for (int y = 0; y < rows; ++y) {
        // Maps the output row, counted from the top, to the stored one: with 32 rows bottom first,
        // y = 0 reads row 31. Colour bits, mask and expanded indices all use this same number.
        const size_t stored = static_cast<size_t>(bottomUp ? rows - 1 - y : y);
        const unsigned char* row = runLength ? nullptr : bytes + paletteEnd + stored * rowBytes;
        const unsigned char* mask = hasMask ? bytes + bitsEnd + stored * maskRowBytes : nullptr;
        for (int x = 0; x < width; ++x) {
            const size_t ux = static_cast<size_t>(x);
            int32_t rgb = 0;
            if (bitsPerPixel <= 8) {
                size_t index;
                if (runLength)
                    index = expanded[stored * static_cast<size_t>(width) + ux];
                else if (bitsPerPixel == 8)
                    index = row[ux];
                else if (bitsPerPixel == 4)
                    index = (row[ux / 2] >> ((ux % 2) ? 0 : 4)) & 0x0F;
                else
                    index = (row[ux / 8] >> (7 - ux % 8)) & 1;
                // An index past a shortened colour table stays black instead of reading beyond the
                // table.
                if (index < paletteCount) {
                    const unsigned char* entry = bytes + headerSize + index * 4;  // blue, green, red
                    rgb = entry[2] << 16 | entry[1] << 8 | entry[0];
                }
            } else {
                const unsigned char* p = row + ux * static_cast<size_t>(bitsPerPixel / 8);
                rgb = p[2] << 16 | p[1] << 8 | p[0];
            }
            // A set mask bit replaces whatever colour was decoded; the leftmost pixel is the
            // highest bit.
            if (hasMask && ((mask[ux / 8] >> (7 - ux % 8)) & 1)) rgb = kTransparent;
            picture->pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + ux] = rgb;
        }
    }
    return true;
}

bool LoadIconPicture(WORD id, Picture* picture) {
    ResourceData group;
    // The group header takes 6 bytes, with the image count at offset 4.
    if (!FindResourceData(kResourceGroupIcon, id, &group) || group.size < 6) return false;
    const size_t count = Read16(group.bytes + 4);
    constexpr size_t kEntrySize = 14;
    // The largest image of at most 32 pixels, as a 32-pixel icon control shows.
    int best = -1;
    int bestSide = 0;
    // Stops at the last entry that fits entirely, even when the count claims more.
    for (size_t i = 0; i < count && 6 + (i + 1) * kEntrySize <= group.size; ++i) {
        const unsigned char* entry = group.bytes + 6 + i * kEntrySize;
        // The width is one byte, in which 0 stands for 256.
        const int side = entry[0] ? entry[0] : 256;
        // The first entry is taken whatever its size, as a fallback. Widths of 48, 16, 32 select
        // 48, then 16 because 48 is over the limit, then 32. On equal widths the earlier entry
        // stays.
        if (best < 0 || (side <= 32 && (side > bestSide || bestSide > 32))) {
            best = static_cast<int>(i);
            bestSide = side;
        }
    }
    if (best < 0) return false;
    // The entry's last two bytes, at offset 12, hold the id of the icon resource with the actual
    // image.
    const WORD imageId = static_cast<WORD>(Read16(group.bytes + 6 + static_cast<size_t>(best) * kEntrySize + 12));
    ResourceData image;
    if (!FindResourceData(kResourceIcon, imageId, &image)) return false;
    return DecodeDib(image.bytes, image.size, true, picture, nullptr);
}

bool LoadBitmapPicture(WORD id, Picture* picture) {
    ResourceData bitmap;
    if (!FindResourceData(kResourceBitmap, id, &bitmap)) return false;
    return DecodeDib(bitmap.bytes, bitmap.size, false, picture, nullptr);
}

}  // namespace native::terminal
