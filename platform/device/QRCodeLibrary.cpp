// The module over the barcode library (see QRCodeLibrary.h).
#include "platform/device/QRCodeLibrary.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include <exception>

// ZXing's view only refers to `luminance`, so the buffer must stay valid until the call returns.
// `*text` is written on success alone; a false answer leaves it as it was.
bool corvex_qr_decode(const uint8_t* luminance, int width, int height, int stride,
                      std::string* text) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    ZXing::ImageView view(luminance, width, height, ZXing::ImageFormat::Lum, stride);
    auto result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid()) {
        return false;
    }
    *text = result.text();
    return true;
}

bool corvex_qr_encode(const std::string* text, int pixelSize, int margin,
                      std::vector<uint8_t>* dark, int* width, int* height) {
    try {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(margin);
        // The size is read back from the matrix, not assumed to be `pixelSize`, because the writer
        // may return a larger one when the code does not fit. If encoding throws, none of the
        // outputs has been touched yet.
        auto matrix = writer.encode(*text, pixelSize, pixelSize);
        *width = matrix.width();
        *height = matrix.height();
        dark->clear();
        // Widened before multiplying, so the product is not computed in int.
        dark->reserve(static_cast<size_t>(*width) * static_cast<size_t>(*height));
        // Row by row: pixel (x, y) lands at y * width + x, so with a width of 30, (4, 2) is at 64.
        for (int y = 0; y < *height; ++y) {
            for (int x = 0; x < *width; ++x) {
                dark->push_back(matrix.get(x, y) ? 1 : 0);
            }
        }
        return true;
    } catch (const std::exception&) {
        // Too long a text for any QR code.
        return false;
    }
}
