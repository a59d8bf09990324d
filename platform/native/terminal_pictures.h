// The program's icons and bitmaps as pixels, read from its own resources, for
// the terminal to draw as small block pictures.
#ifndef NATIVE_TERMINAL_PICTURES_H
#define NATIVE_TERMINAL_PICTURES_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace native::terminal {

inline constexpr int32_t kTransparent = -1;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<int32_t> pixels;  // 0xRRGGBB, top row first, or kTransparent
    int32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Decodes a device-independent bitmap as a resource holds it: the header, the
// colour table and the bits; an icon image (height doubled) also has its
// transparency mask. Uncompressed 1, 4, 8, 24 and 32 bits per pixel. False,
// with the reason, for anything else or for bytes that end too soon.
bool DecodeDib(const unsigned char* bytes, size_t size, bool isIcon, Picture* picture, std::string* error);

// The first image of icon group `id`, or bitmap `id`, from the module's
// resources. False when there is none or it cannot be read.
bool LoadIconPicture(WORD id, Picture* picture);
bool LoadBitmapPicture(WORD id, Picture* picture);

}  // namespace native::terminal

#endif  // NATIVE_TERMINAL_PICTURES_H
