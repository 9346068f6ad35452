#include "platform/graphics/TextEngine.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <tuple>

#include "platform/dispatch/Queue.h"
#include "platform/graphics/FontSet.h"

namespace platform::graphics {

namespace {

// The packaged faces (fonts-dejavu-core, fonts-wqy-microhei, and
// fonts-noto-color-emoji for the pictures the other two lack).
const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
};
const char* const kFamilies = "DejaVu Sans,WenQuanYi Micro Hei,Noto Color Emoji";

// The CJK face has no bold: embolden it the way desktop configurations do.
const char* const kRules = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="font">
    <test name="weight" compare="less_eq"><const>medium</const></test>
    <test target="pattern" name="weight" compare="more"><const>medium</const></test>
    <edit name="embolden" mode="assign"><bool>true</bool></edit>
    <edit name="weight" mode="assign"><const>bold</const></edit>
  </match>
</fontconfig>
)";

FcConfig* pinnedConfig() {
    FcConfig* config = FcConfigCreate();
    FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kRules), FcFalse);
    for (const char* file : kFontFiles) {
        FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file));
    }
    return config;
}

}  // namespace

std::vector<std::string> pinnedFontFiles() {
    std::vector<std::string> files;
    for (const char* file : kFontFiles) {
        if (std::filesystem::exists(file)) {
            files.emplace_back(file);
        }
    }
    return files;
}

std::string systemFontFamilies() {
    return kFamilies;
}

void prepareFontsAhead() {
    dispatch::globalQueue()->async([] {
        auto& engine = TextEngine::shared();
        std::lock_guard guard(engine.lock());
        for (bool bold : {false, true}) {
            PangoLayout* layout = pango_layout_new(engine.context());
            pango_layout_set_font_description(layout, engine.description(17, bold));
            // Latin and CJK: both faces are opened and shaped once.
            pango_layout_set_text(layout, "Aa 09 \xE4\xB8\xAD\xE6\x96\x87", -1);
            int width = 0;
            int height = 0;
            pango_layout_get_pixel_size(layout, &width, &height);
            g_object_unref(layout);
        }
    });
}

}  // namespace platform::graphics

// Pango's font map sorts the faces for every new font description and
// language on two threads started for that one sort (its best match and its
// fallback list), and the layout that asked waits for them at once. With the
// three pinned faces a sort takes microseconds; the two threads cost far
// more: their start and end, the hand-offs, and on a busy machine a wait for
// a processor each, some fifty of them before the first frame. The program's
// definition comes before GLib's for every library that calls it, so these
// two sorts run on the thread that asked, and every other thread starts as
// GLib would start it.
extern "C" GThread* g_thread_new(const gchar* name, GThreadFunc func, gpointer data) {
    if (name != nullptr && (std::strcmp(name, "[pango] FcFontSetMatch") == 0 ||
                            std::strcmp(name, "[pango] FcFontSetSort") == 0)) {
        func(data);
        // The caller lets go of the thread it was given at once.
        return g_thread_ref(g_thread_self());
    }
    GError* error = nullptr;
    GThread* thread = g_thread_try_new(name, func, data, &error);
    if (thread == nullptr) {
        // As GLib's own does: a thread that cannot start is fatal.
        g_error("creating thread '%s': %s", name != nullptr ? name : "", error->message);
    }
    return thread;
}

namespace platform::graphics {

TextEngine& TextEngine::shared() {
    static TextEngine* engine = new TextEngine();  // lives for the process
    return *engine;
}

TextEngine::TextEngine() {
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    FcConfig* config = pinnedConfig();
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    FcConfigDestroy(config);
    pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72.0);
    context_ = pango_font_map_create_context(map);
    g_object_unref(map);
    // Unhinted outlines and metrics: the same layout at every scale and machine.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context_, FALSE);
    pango_context_set_language(context_, pango_language_from_string("zh-cn"));
}

const PangoFontDescription* TextEngine::description(double pointSize, bool bold) {
    static std::map<std::tuple<bool, double>, PangoFontDescription*> cache;
    std::lock_guard guard(mutex_);
    auto key = std::make_tuple(bold, pointSize);
    auto it = cache.find(key);
    if (it != cache.end()) {
        return it->second;
    }
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, kFamilies);
    pango_font_description_set_weight(d, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    double size = std::isfinite(pointSize) && pointSize > 0 ? pointSize : 1;
    pango_font_description_set_absolute_size(d, size * PANGO_SCALE);
    cache.emplace(key, d);
    return d;
}

}  // namespace platform::graphics
