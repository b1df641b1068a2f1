// SPDX-License-Identifier: MIT
#include "PngFixture.h"

#include "draw/Pixmap.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <map>
#include <stdexcept>

namespace osp::rt::test {

namespace {

// Makes PNG bytes through libpng together with the pixels they should decode to, and takes such
// bytes apart into chunks and back. make_png derives the samples and the expected ARGB of a pixel
// from its number k, packs each row and passes the rows to write_png, which the two encode
// functions share. libpng hands its output to this callback, which appends it to the vector
// registered as the io pointer. For damaged files a caller runs split_chunks, edits the list and
// runs join_chunks, which computes fresh CRCs unless told to keep a given one.
void append_bytes(png_structp png, png_bytep data, std::size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// Samples of one pixel at the file's bit depth, and the ARGB it decodes to.
struct Pixel {
    unsigned s[4] = {};
    // How many entries of s are in use; pack_row writes that many per pixel at 8 and 16 bits and
    // reads only s[0] below that.
    int count = 0;
};

// Scales a sample to 0..255. Below 16 bits the division is exact, since 1, 3, 15 and 255 all
// divide 255: sample 7 at depth 4 gives 7 * 255 / 15 = 119.
unsigned to8(unsigned v, int depth) {
    if (depth == 16) return v / 257;  // samples are v*257 + n with n < 128
    return v * 255 / ((1u << depth) - 1);
}

// Adds a small offset so that the low byte matters. For v8 = 200 and k = 99 the sample is 51499:
// dividing by 257 gives 200 back, while taking the high byte alone would give 201. 255 gets no
// offset because 255 * 257 is already 65535, the 16-bit maximum.
unsigned sample16(unsigned v8, int k) { return v8 * 257 + (v8 < 255 ? unsigned(k % 100) : 0u); }

unsigned sample(unsigned v8, int depth, int k) {
    if (depth == 16) return sample16(v8, k);
    return v8 % (1u << depth);
}

// Each row must already be packed for the colour type and depth, with one entry in rows per image
// line. An empty palette writes no PLTE, and paletteAlpha takes precedence over trnsColour. A
// libpng error becomes a std::runtime_error.
Bytes write_png(int w, int h, int colorType, int depth, bool interlace, const std::vector<Bytes>& rows,
                const std::vector<png_color>& palette, const Bytes& paletteAlpha, const png_color_16* trnsColour) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> pointers;
    // These point into rows, which outlives the write; the cast is needed because libpng takes
    // non-const row pointers.
    for (const Bytes& r : rows) pointers.push_back(const_cast<png_bytep>(r.data()));
    // libpng reports errors by jumping back here with a non-zero value, so this must be set before
    // the calls below that can fail.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("test PNG writer failed");
    }
    png_set_write_fn(png, &out, append_bytes, nullptr);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), depth, colorType,
                 interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    if (!paletteAlpha.empty())
        png_set_tRNS(png, info, paletteAlpha.data(), int(paletteAlpha.size()), nullptr);
    else if (trnsColour)
        png_set_tRNS(png, info, nullptr, 0, trnsColour);
    // Writes the header chunks, so the palette and transparency have to be set before it.
    png_write_info(png, info);
    // Runs all seven passes itself for Adam7, so callers supply plain full-width rows either way.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// 16-bit samples go out high byte first. Smaller ones fill each byte from the top bit: 1, 2, 3, 0
// at depth 2 become 01101100, or 0x6C.
Bytes pack_row(const std::vector<Pixel>& px, int depth) {
    Bytes row;
    if (depth >= 8) {
        for (const Pixel& p : px)
            for (int c = 0; c < p.count; ++c) {
                if (depth == 16) row.push_back((unsigned char)(p.s[c] >> 8));
                row.push_back((unsigned char)(p.s[c] & 0xFF));
            }
        return row;
    }
    unsigned acc = 0;
    int bits = 0;
    for (const Pixel& p : px) {
        // The sample must be below 1 << depth, or it would spill into the bits of its neighbour.
        acc = (acc << depth) | p.s[0];
        bits += depth;
        if (bits == 8) row.push_back((unsigned char)acc), acc = 0, bits = 0;
    }
    // Left-aligns a partial last byte: 11 pixels at depth 1 leave 3 bits, shifted up by 5.
    if (bits) row.push_back((unsigned char)(acc << (8 - bits)));
    return row;
}

}  // namespace

// With trns on a grey or RGB format, the image needs at least four pixels: the colour comes from k
// == 3, and without that pixel no tRNS chunk is written.
PngSample make_png(const PngFormat& f, int w, int h) {
    PngSample out;
    out.expected = Pixmap(w, h);
    std::vector<png_color> palette;
    Bytes paletteAlpha;
    const int d = f.depth;
    if (f.colorType == PNG_COLOR_TYPE_PALETTE) {
        // At depth 8 the palette stops short of the 256 possible entries, so indices are taken
        // modulo its real size.
        const int n = d == 8 ? 180 : 1 << d;
        for (int i = 0; i < n; ++i)
            palette.push_back({png_byte(i * 37 % 256), png_byte(i * 91 % 256), png_byte(255 - i * 53 % 256)});
        // Covers only part of the palette; PNG treats entries beyond the tRNS data as opaque. With
        // n = 4 the alphas are 0, 97 and 194, and entry 3 stays at 255.
        if (f.trns)
            for (int i = 0; i < n / 2 + 1; ++i) paletteAlpha.push_back(png_byte(i * 97 % 256));
    }
    // The transparent colour of grey and RGB files is that of pixel 3.
    png_color_16 trns{};
    bool trnsSet = false;
    std::vector<Bytes> rows;
    for (int y = 0; y < h; ++y) {
        std::vector<Pixel> px(std::size_t(w), Pixel{});
        for (int x = 0; x < w; ++x) {
            const int k = x + y * w;
            Pixel& p = px[std::size_t(x)];
            unsigned a8 = 255, r8 = 0, g8 = 0, b8 = 0;
            switch (f.colorType) {
            case PNG_COLOR_TYPE_PALETTE: {
                const unsigned i = unsigned(k * 3 + y) % unsigned(palette.size());
                p.s[0] = i, p.count = 1;
                r8 = palette[i].red, g8 = palette[i].green, b8 = palette[i].blue;
                if (i < paletteAlpha.size()) a8 = paletteAlpha[i];
                break;
            }
            case PNG_COLOR_TYPE_GRAY:
            case PNG_COLOR_TYPE_GRAY_ALPHA: {
                const unsigned v = d == 16 ? unsigned(k * 37 % 256) : unsigned(k * 7 + y) % (1u << d);
                p.s[0] = d == 16 ? sample16(v, k) : v, p.count = 1;
                r8 = g8 = b8 = to8(p.s[0], d);
                if (f.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
                    a8 = unsigned(k * 53 % 256);
                    // The expected alpha can stay a8, since a 16-bit sample divided by 257 gives
                    // a8 back and an 8-bit one equals it.
                    p.s[1] = sample(a8, d, k), p.count = 2;
                } else if (f.trns) {
                    if (k == 3) trns.gray = png_uint_16(p.s[0]), trnsSet = true;
                }
                break;
            }
            default: {  // RGB, RGBA
                const unsigned v[3] = {unsigned(k * 29 % 256), unsigned((k * 71 + y * 5) % 256),
                                       unsigned((k * 13 + x) % 256)};
                for (int c = 0; c < 3; ++c) p.s[c] = sample(v[c], d, k);
                p.count = 3;
                r8 = to8(p.s[0], d), g8 = to8(p.s[1], d), b8 = to8(p.s[2], d);
                if (f.colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
                    a8 = unsigned(k * 53 % 256);
                    p.s[3] = sample(a8, d, k), p.count = 4;
                } else if (f.trns && k == 3) {
                    trns.red = png_uint_16(p.s[0]), trns.green = png_uint_16(p.s[1]), trns.blue = png_uint_16(p.s[2]);
                    trnsSet = true;
                }
            }
            }
            out.expected.pixels[std::size_t(k)] = (a8 << 24) | (r8 << 16) | (g8 << 8) | b8;
        }
        rows.push_back(pack_row(px, d));
    }
    // Pixels sharing the transparent colour decode with alpha 0.
    if (trnsSet) {
        // A second pass is needed because pixels before number 3 are done before the colour is
        // known. It recomputes the samples, so its formulas must stay the same as those in the
        // first loop.
        for (int y = 0; y < h; ++y) {
            // Compare raw samples: the same 8-bit colour may come from different 16-bit values.
            for (int x = 0; x < w; ++x) {
                const int k = x + y * w;
                unsigned& e = out.expected.pixels[std::size_t(k)];
                bool same;
                if (f.colorType == PNG_COLOR_TYPE_GRAY) {
                    const unsigned v = d == 16 ? unsigned(k * 37 % 256) : unsigned(k * 7 + y) % (1u << d);
                    same = (d == 16 ? sample16(v, k) : v) == trns.gray;
                } else {
                    const unsigned v[3] = {unsigned(k * 29 % 256), unsigned((k * 71 + y * 5) % 256),
                                           unsigned((k * 13 + x) % 256)};
                    same = sample(v[0], d, k) == trns.red && sample(v[1], d, k) == trns.green &&
                           sample(v[2], d, k) == trns.blue;
                }
                // Clears only the alpha; the colour channels stay in the expected pixel.
                if (same) e &= 0x00FFFFFFu;
            }
        }
    }
    out.bytes = write_png(w, h, f.colorType, d, f.interlace, rows, palette, paletteAlpha, trnsSet ? &trns : nullptr);
    return out;
}

// Starts after the 8-byte signature. The stored CRC is not copied: keepCrc stays false, so
// join_chunks computes a new one.
std::vector<Chunk> split_chunks(const Bytes& png) {
    std::vector<Chunk> chunks;
    std::size_t pos = 8;
    while (pos + 12 <= png.size()) {
        const std::size_t len = (std::size_t(png[pos]) << 24) | (std::size_t(png[pos + 1]) << 16) |
                                (std::size_t(png[pos + 2]) << 8) | png[pos + 3];
        Chunk c;
        c.type.assign(reinterpret_cast<const char*>(&png[pos + 4]), 4);
        c.data.assign(png.begin() + long(pos + 8), png.begin() + long(pos + 8 + len));
        chunks.push_back(std::move(c));
        // The 12 bytes are length, type and CRC: a 13-byte IHDR moves pos from 8 to 33.
        pos += 12 + len;
    }
    return chunks;
}

Bytes join_chunks(const std::vector<Chunk>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto put32 = [&](unsigned v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back((unsigned char)(v >> s));
    };
    for (const Chunk& c : chunks) {
        put32(unsigned(c.data.size()));
        // An offset rather than a pointer, because the inserts below may reallocate out.
        const std::size_t typeAt = out.size();
        out.insert(out.end(), c.type.begin(), c.type.end());
        out.insert(out.end(), c.data.begin(), c.data.end());
        // A PNG CRC covers the type and data but not the length; the 4 relies on a four-character
        // type.
        const unsigned crc = unsigned(crc32(0, &out[typeAt], uInt(4 + c.data.size())));
        put32(c.keepCrc ? c.crc : crc);
    }
    return out;
}

std::size_t find_chunk(const std::vector<Chunk>& chunks, const std::string& type) {
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == type) return i;
    throw std::runtime_error("no " + type + " chunk");
}

// The backdrop is transparent or opaque white. Positions scale with the size, but the insets are
// fixed: at width 100 the outer shape is 70 wide and the inner one 70 - 16 = 54.
Pixmap make_scene(int width, int height, bool translucent) {
    Pixmap p(width, height, translucent ? 0x00000000u : 0xFFFFFFFFu);
    const Rect all = p.bounds();
    fill_round_rect(p, {width / 10, height / 6, width * 7 / 10, height * 2 / 3}, height / 10, 0xFF202020u, all);
    fill_round_rect(p, {width / 10 + 8, height / 6 + 8, width * 7 / 10 - 16, height * 2 / 3 - 16}, height / 14,
                    0xFFFFFFFFu, all);
    fill_rect(p, {width / 10 + 16, height / 6 + 16, width * 4 / 10, height * 2 / 3 - 32}, 0xFF2EAD3Eu, all);
    fill_rect(p, {width * 8 / 10, height * 2 / 5, width / 20, height / 5}, 0xFF202020u, all);
    fill_circle(p, width * 9 / 10, height / 6, height / 12, 0xC0E03030u, all);
    return p;
}

// Numbers colours in order of first appearance. The key is the whole ARGB value, so one RGB colour
// with two alphas takes two entries.
Bytes encode_palette_png(const Pixmap& image) {
    std::map<std::uint32_t, int> index;
    std::vector<png_color> palette;
    Bytes alpha;
    std::vector<Bytes> rows;
    for (int y = 0; y < image.height; ++y) {
        Bytes row;
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = image.at(x, y);
            auto [it, added] = index.emplace(p, int(palette.size()));
            if (added) {
                // Checked before adding, so indices end at 255 and fit a byte; the 257th colour
                // throws.
                if (palette.size() == 256) throw std::runtime_error("more than 256 colours");
                palette.push_back({png_byte(p >> 16), png_byte(p >> 8), png_byte(p)});
                alpha.push_back(png_byte(p >> 24));
            }
            row.push_back((unsigned char)it->second);
        }
        rows.push_back(std::move(row));
    }
    bool opaque = true;
    for (unsigned char a : alpha) opaque = opaque && a == 255;
    // An empty list makes write_png leave out tRNS for a fully opaque picture.
    if (opaque) alpha.clear();
    return write_png(image.width, image.height, PNG_COLOR_TYPE_PALETTE, 8, false, rows, palette, alpha, nullptr);
}

Bytes encode_rgba_png(const Pixmap& image) {
    std::vector<Bytes> rows;
    for (int y = 0; y < image.height; ++y) {
        Bytes row;
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t p = image.at(x, y);
            // PNG wants R, G, B, A, so alpha moves from the top byte to the end: 0xC0E03030
            // becomes E0 30 30 C0.
            row.insert(row.end(),
                       {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p, (unsigned char)(p >> 24)});
        }
        rows.push_back(std::move(row));
    }
    return write_png(image.width, image.height, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, rows, {}, {}, nullptr);
}

}  // namespace osp::rt::test
