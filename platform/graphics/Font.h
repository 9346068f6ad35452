// A font: the pinned system family (a Latin face with the CJK face as its
// fallback) at a size in points, regular or bold; named fonts keep their name
// and draw in the pinned set, bold when the name says so. Plain value.
#pragma once

#include <string>

namespace platform::graphics {

class Font {
public:
    Font() = default;
    static Font systemFontOfSize(double pointSize);
    static Font boldSystemFontOfSize(double pointSize);
    static Font fontWithName(std::string name, double pointSize);

    const std::string& fontName() const { return name_; }
    double pointSize() const { return size_; }
    bool isBold() const { return bold_; }
    Font withSize(double pointSize) const;

    // Metrics of the pinned faces at this size, in points.
    double ascender() const;
    double descender() const;  // positive: the depth below the baseline
    double lineHeight() const;

    friend bool operator==(const Font&, const Font&) = default;

private:
    Font(std::string name, double size, bool bold)
        : name_(std::move(name)), size_(size), bold_(bold) {}
    std::string name_ = "System";
    double size_ = 17;
    bool bold_ = false;
};

}  // namespace platform::graphics
