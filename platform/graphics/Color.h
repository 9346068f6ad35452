// A colour: red, green, blue and alpha from 0 to 1 (sRGB). Plain value; the
// named colours are the ones screens ask for by name.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::graphics {

struct Color {
    double red = 0, green = 0, blue = 0, alpha = 0;

    static Color rgba(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    static Color white(double w, double a = 1) { return {w, w, w, a}; }
    // 0xRRGGBB.
    static Color hex(uint32_t rgb, double a = 1) {
        return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, a};
    }
    static Color clearColor() { return {}; }
    static Color blackColor() { return white(0); }
    static Color whiteColor() { return white(1); }
    static Color darkGrayColor() { return white(1.0 / 3); }
    static Color lightGrayColor() { return white(2.0 / 3); }
    static Color grayColor() { return white(0.5); }
    static Color redColor() { return {1, 0, 0, 1}; }
    static Color greenColor() { return {0, 1, 0, 1}; }
    static Color blueColor() { return {0, 0, 1, 1}; }
    static Color yellowColor() { return {1, 1, 0, 1}; }
    static Color orangeColor() { return {1, 0.5, 0, 1}; }
    // The tint of system buttons and selected controls.
    static Color tintColor() { return hex(0x007AFF); }

    Color withAlpha(double a) const { return {red, green, blue, a}; }
    bool isClear() const { return alpha <= 0; }
    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace platform::graphics
