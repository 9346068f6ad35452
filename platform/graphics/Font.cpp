/*
 * Builds font values and answers their metrics from Pango. The factories only record name, size
 * and weight; the text engine is first asked when a metric is read, and the result is then cached
 * for the process.
 */
#include "platform/graphics/Font.h"

#include <map>
#include <mutex>
#include <tuple>

#include "platform/graphics/TextEngine.h"

namespace platform::graphics {

namespace {

struct Metrics {
    double ascent, descent;
};

Metrics metricsOf(const Font& font) {
    auto& engine = TextEngine::shared();
    // Guards the shared Pango context and the cache below alike.
    std::lock_guard guard(engine.lock());
    static std::map<std::tuple<bool, double>, Metrics> cache;
    // The name is left out of the key because named fonts draw in the same pinned faces.
    auto key = std::make_tuple(font.isBold(), font.pointSize());
    auto it = cache.find(key);
    if (it != cache.end()) {
        return it->second;
    }
    PangoFontMetrics* m = pango_context_get_metrics(
        engine.context(), engine.description(font.pointSize(), font.isBold()),
        pango_context_get_language(engine.context()));
    // Pango counts in 1/PANGO_SCALE units; dividing by a double keeps the fraction.
    Metrics out{pango_font_metrics_get_ascent(m) / double(PANGO_SCALE),
                pango_font_metrics_get_descent(m) / double(PANGO_SCALE)};
    pango_font_metrics_unref(m);
    cache.emplace(key, out);
    return out;
}

}  // namespace

Font Font::systemFontOfSize(double pointSize) {
    return Font("System", pointSize, false);
}

Font Font::boldSystemFontOfSize(double pointSize) {
    return Font("System-Bold", pointSize, true);
}

Font Font::fontWithName(std::string name, double pointSize) {
    // The match is case-sensitive, so "Semibold" needs its own test: it does not contain "Bold".
    bool bold = name.find("Bold") != std::string::npos || name.find("Heavy") != std::string::npos ||
                name.find("Semibold") != std::string::npos;
    return Font(std::move(name), pointSize, bold);
}

Font Font::withSize(double pointSize) const {
    return Font(name_, pointSize, bold_);
}

double Font::ascender() const {
    return metricsOf(*this).ascent;
}

double Font::descender() const {
    return metricsOf(*this).descent;
}

double Font::lineHeight() const {
    Metrics m = metricsOf(*this);
    return m.ascent + m.descent;
}

}  // namespace platform::graphics
