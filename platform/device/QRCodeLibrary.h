// The barcode library (ZXing) lives in a module of its own (corvex_zxing),
// loaded by the first QR code read or drawn (QRCode.cpp): a run that shows no
// code does not map it. These are the module's entries, looked up by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The text of the first QR code in a luminance view (one byte a pixel,
// `stride` bytes a row); false when there is none.
extern "C" bool corvex_qr_decode(const uint8_t* luminance, int width, int height, int stride,
                                 std::string* text);
// The modules of the code for `text` drawn to about `pixelSize` pixels with a
// quiet margin of `margin` pixels (negative: the library's own): one byte a
// pixel, 1 for dark, `width` × `height`. False when the text cannot be
// encoded.
extern "C" bool corvex_qr_encode(const std::string* text, int pixelSize, int margin,
                                 std::vector<uint8_t>* dark, int* width, int* height);
