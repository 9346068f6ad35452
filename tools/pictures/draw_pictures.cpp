// Draws the pictures the screens name that are ours to make: the screens'
// background, the pill button background, the two card pictures of the
// login help overlay, and the contact screens' search backdrop, search bar,
// magnifier, cabin-call button and sex marks. Usage: corvex_draw_pictures <images folder>. Each
// picture is written as <name>@2x.png.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/TextLayout.h"

namespace {

using namespace platform::graphics;

const Color kNavy = Color::rgba(20 / 255.0, 52 / 255.0, 88 / 255.0);
const Color kDeep = Color::rgba(8 / 255.0, 26 / 255.0, 48 / 255.0);
const Color kAccent = Color::rgba(8 / 255.0, 160 / 255.0, 222 / 255.0);
const Color kGold = Color::rgba(1, 0.82, 0.3);

void text(Context& c, const std::string& s, Point at, double width, double size, Color colour,
          bool bold = false, TextAlignment alignment = TextAlignment::Left) {
    TextAttributes a;
    a.font = bold ? Font::boldSystemFontOfSize(size) : Font::systemFontOfSize(size);
    a.color = colour;
    a.alignment = alignment;
    TextLayout(s, a, width).draw(c, at);
}

// A ship seen from the side: hull, decks and two funnels.
void ship(Context& c, Point at, double scale, Color colour) {
    c.save();
    c.translate(at.x, at.y);
    c.scale(scale, scale);
    c.setFillColor(colour);
    Path hull;
    hull.moveTo({0, 20});
    hull.lineTo({100, 20});
    hull.lineTo({90, 34});
    hull.lineTo({8, 34});
    hull.close();
    c.fill(hull);
    c.fillRect({14, 12, 70, 7});
    c.fillRect({24, 5, 48, 6});
    c.fillRect({40, -6, 7, 10});
    c.fillRect({52, -6, 7, 10});
    c.restore();
}

void waves(Context& c, double width, double top, double amplitude, Color colour, int rows) {
    c.setStrokeColor(colour);
    c.setLineWidth(1.2);
    for (int r = 0; r < rows; ++r) {
        double y = top + r * amplitude * 3.2;
        Path wave;
        wave.moveTo({0, y});
        for (double x = 0; x < width; x += 40) {
            wave.curveTo({x + 10, y - amplitude}, {x + 30, y + amplitude}, {x + 40, y});
        }
        c.stroke(wave);
    }
}

// The screens' background: night sea, a few stars, waves near the bottom.
void background(Context& c, Size s) {
    c.drawLinearGradient({kDeep, kNavy, Color::rgba(14 / 255.0, 74 / 255.0, 110 / 255.0)},
                         {0, 0.6, 1}, {0, 0}, {0, s.height});
    c.setFillColor(Color::white(1, 0.55));
    // Fixed places, so the picture is the same at every run.
    const Point stars[] = {{30, 40},   {92, 88},  {150, 30},  {210, 70},  {300, 50},
                           {340, 110}, {60, 150}, {250, 140}, {180, 120}, {20, 230}};
    for (const auto& p : stars) {
        c.fill(Path::ellipse({p.x, p.y, 1.6, 1.6}));
    }
    waves(c, s.width, s.height - 120, 4, Color::white(1, 0.08), 6);
}

// The pill button's background: 22-point caps around one stretchable point.
void pill(Context& c, Size s) {
    Path shape = Path::roundedRect({0, 0, s.width, s.height}, s.height / 2);
    c.save();
    c.clip(shape);
    c.drawLinearGradient({Color::rgba(40 / 255.0, 184 / 255.0, 240 / 255.0), kAccent,
                          Color::rgba(4 / 255.0, 128 / 255.0, 186 / 255.0)},
                         {0, 0.5, 1}, {0, 0}, {0, s.height});
    c.restore();
    c.setStrokeColor(Color::white(1, 0.35));
    c.setLineWidth(1);
    c.stroke(Path::roundedRect({0.5, 0.5, s.width - 1, s.height - 1}, s.height / 2 - 0.5));
}

// A mark around what the passenger looks for on a card.
void highlight(Context& c, const Rect& r) {
    c.setStrokeColor(kGold);
    c.setLineWidth(2);
    c.stroke(Path::roundedRect(r, 4));
}

void card(Context& c, const Rect& r, Color top, Color bottom) {
    Path shape = Path::roundedRect(r, 10);
    c.save();
    c.clip(shape);
    c.drawLinearGradient({top, bottom}, {0, 1}, {r.origin.x, r.origin.y},
                         {r.origin.x + r.size.width, r.origin.y + r.size.height});
    c.restore();
}

// The ship card: the passenger's card, its 8-digit number is the account.
void shipCard(Context& c, Size s) {
    Rect r{14, 8, s.width - 28, 134};
    card(c, r, Color::rgba(16 / 255.0, 70 / 255.0, 120 / 255.0), kDeep);
    waves(c, r.size.width, r.origin.y + 100, 3, Color::white(1, 0.12), 2);
    ship(c, {r.origin.x + 128, r.origin.y + 22}, 0.7, Color::white(1, 0.85));
    text(c, "CORVEX", {r.origin.x + 14, r.origin.y + 12}, 0, 15, Color::whiteColor(), true);
    text(c, "船卡  SHIP CARD", {r.origin.x + 14, r.origin.y + 32}, 0, 10, Color::white(1, 0.8));
    text(c, "ZHANG SAN", {r.origin.x + 14, r.origin.y + 66}, 0, 11, Color::whiteColor());
    text(c, "1 2 3 4 5 6 7 8", {r.origin.x + 14, r.origin.y + 98}, 0, 16, kGold, true);
    highlight(c, {r.origin.x + 8, r.origin.y + 94, 140, 28});
    text(c, "账号：船卡上的8位号码", {0, 152}, s.width, 13, kDeep, true, TextAlignment::Center);
    text(c, "Your account is the 8-digit card number.", {10, 174}, s.width - 20, 9, kNavy, false,
         TextAlignment::Center);
}

// The cabin card: the room's key card, which carries the first password.
void cabinCard(Context& c, Size s) {
    Rect r{14, 8, s.width - 28, 134};
    card(c, r, Color::rgba(250 / 255.0, 250 / 255.0, 245 / 255.0),
         Color::rgba(206 / 255.0, 232 / 255.0, 240 / 255.0));
    c.setStrokeColor(Color::rgba(0, 0, 0, 0.12));
    c.setLineWidth(1);
    c.stroke(Path::roundedRect(r, 10));
    c.setFillColor(kAccent);
    c.fillRect({r.origin.x, r.origin.y + 22, r.size.width, 4});
    ship(c, {r.origin.x + 150, r.origin.y + 40}, 0.5,
         Color::rgba(20 / 255.0, 52 / 255.0, 88 / 255.0, 0.25));
    text(c, "房卡  CABIN CARD", {r.origin.x + 14, r.origin.y + 4}, 0, 11, kNavy, true);
    text(c, "房间 ROOM", {r.origin.x + 14, r.origin.y + 36}, 0, 10, kNavy);
    text(c, "8021", {r.origin.x + 14, r.origin.y + 50}, 0, 22, kDeep, true);
    text(c, "初始密码 PASSWORD", {r.origin.x + 14, r.origin.y + 86}, 0, 10, kNavy);
    text(c, "456789", {r.origin.x + 18, r.origin.y + 102}, 0, 16, Color::rgba(0.75, 0.2, 0.1),
         true);
    highlight(c, {r.origin.x + 8, r.origin.y + 82, 110, 44});
    text(c, "初始密码：房卡上的密码", {0, 152}, s.width, 13, kDeep, true, TextAlignment::Center);
    text(c, "The first password is printed on the cabin card.", {10, 174}, s.width - 20, 9, kNavy,
         false, TextAlignment::Center);
}

// The search panel's backdrop: the night sea darkened, nearly opaque.
void floatingBackground(Context& c, Size s) {
    c.drawLinearGradient({Color::rgba(4 / 255.0, 14 / 255.0, 28 / 255.0, 0.95),
                          Color::rgba(10 / 255.0, 34 / 255.0, 60 / 255.0, 0.95)},
                         {0, 1}, {0, 0}, {0, s.height});
}

// The search field's pill: a faint white fill and edge (stretched between
// its round caps).
void searchBar(Context& c, Size s) {
    c.setFillColor(Color::white(1, 0.14));
    c.fill(Path::roundedRect({0, 0, s.width, s.height}, s.height / 2));
    c.setStrokeColor(Color::white(1, 0.3));
    c.setLineWidth(1);
    c.stroke(Path::roundedRect({0.5, 0.5, s.width - 1, s.height - 1}, s.height / 2 - 0.5));
}

// A magnifier in white.
void magnifier(Context& c, Size s) {
    c.setStrokeColor(Color::white(1, 0.9));
    c.setLineWidth(2);
    c.stroke(Path::ellipse({3, 3, s.width * 0.55, s.height * 0.55}));
    Path handle;
    handle.moveTo({s.width * 0.55, s.height * 0.55});
    handle.lineTo({s.width - 3, s.height - 3});
    c.setLineWidth(2.5);
    c.stroke(handle);
}

// The cabin-call button: a rounded block of the accent, lighter at the top.
void cabinButton(Context& c, Size s) {
    Path shape = Path::roundedRect({0, 0, s.width, s.height}, 12);
    c.save();
    c.clip(shape);
    c.drawLinearGradient({Color::rgba(44 / 255.0, 200 / 255.0, 170 / 255.0),
                          Color::rgba(20 / 255.0, 150 / 255.0, 130 / 255.0)},
                         {0, 1}, {0, 0}, {0, s.height});
    c.restore();
}

// The sex marks beside a name: a small disc, blue or rose, with a white ring.
void sexMark(Context& c, Size s, Color colour) {
    c.setFillColor(colour);
    c.fill(Path::ellipse({1, 1, s.width - 2, s.height - 2}));
    c.setStrokeColor(Color::white(1, 0.9));
    c.setLineWidth(1.5);
    c.stroke(Path::ellipse({4, 4, s.width - 8, s.height - 8}));
}

bool write(const std::filesystem::path& dir, const std::string& name, Size size,
           const std::function<void(Context&, Size)>& draw) {
    auto bitmap = Bitmap::create(size, 2);
    if (!bitmap) {
        return false;
    }
    draw(bitmap->context(), size);
    auto file = dir / (name + "@2x.png");
    if (!bitmap->writePNG(file)) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return false;
    }
    std::printf("%s\n", file.c_str());
    return true;
}

}  // namespace

// The font library keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <images folder>\n", argv[0]);
        return 2;
    }
    std::filesystem::path dir = argv[1];
    bool ok = write(dir, "background", {375, 667}, background) &&
              write(dir, "frienddetail_button1", {45, 45}, pill) &&
              write(dir, "login_shipcard", {240, 200}, shipCard) &&
              write(dir, "login_cabincard", {240, 200}, cabinCard) &&
              write(dir, "floatingbg", {375, 667}, floatingBackground) &&
              write(dir, "friend_searchbar", {47, 44}, searchBar) &&
              write(dir, "friend_search2", {22, 22}, magnifier) &&
              write(dir, "frienddetail_button2", {25, 25}, cabinButton) &&
              write(dir, "male", {14, 14},
                    [](Context& c, Size s) {
                        sexMark(c, s, Color::rgba(50 / 255.0, 140 / 255.0, 230 / 255.0));
                    }) &&
              write(dir, "female", {14, 14}, [](Context& c, Size s) {
                  sexMark(c, s, Color::rgba(240 / 255.0, 100 / 255.0, 150 / 255.0));
              });
    return ok ? 0 : 1;
}
