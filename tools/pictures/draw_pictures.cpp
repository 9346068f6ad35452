// Draws the pictures the screens name that are ours to make: the screens'
// background, the pill button background, the two card pictures of the
// login help overlay, the chat bubbles and failure mark, the emotion faces,
// the emotion keyboard's delete key, the line icons of the Messages tab, its
// quick menu and the in-call screen, the photo picker's marks and row arrow,
// the contact screens' search backdrop, search bar, magnifier, cabin-call
// button and sex marks, the Me tab's row icons, the schedule's kind icons,
// marks, heart, place pin and clock, the about logo, and the chat's voice
// icons. Usage: corvex_draw_pictures <images folder> [<ship media folder>].
// Each picture is written as <name>@2x.png; with a second folder, the local
// ship's chat photo (deck-photo.jpg, 640 x 960) is written there too.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Path.h"
#include "platform/graphics/TextLayout.h"
#include "tools/pictures/ChatScreenPictures.h"

namespace {

using namespace platform::graphics;

// Colour components run from 0 to 1, so byte values are divided by 255.0; an integer divisor would
// round them down to 0.
const Color kNavy = Color::rgba(20 / 255.0, 52 / 255.0, 88 / 255.0);
const Color kDeep = Color::rgba(8 / 255.0, 26 / 255.0, 48 / 255.0);
const Color kAccent = Color::rgba(8 / 255.0, 160 / 255.0, 222 / 255.0);
const Color kGold = Color::rgba(1, 0.82, 0.3);

// Lays the string out in the given width and draws it with its top left corner at `at`. Centring
// works within that width, so centred callers pass the width of the area they want to fill.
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
    // The ship is drawn in its own units, 100 wide, with `at` as the origin. The funnels rise to y
    // = -6, above that origin, and the hull ends at 34. Saving and restoring keeps the shift and
    // scale from reaching the caller's next shapes.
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
        // Rows lie 3.2 amplitudes apart. With amplitude 4 that is 12.8 points, so six rows
        // starting at y = 547 end at y = 611.
        double y = top + r * amplitude * 3.2;
        Path wave;
        wave.moveTo({0, y});
        // One period is 40 points, and the last one may run past the width: 375 takes ten periods
        // and ends at 400. The control points rise and fall by the same amount, so neighbouring
        // periods join without a kink.
        for (double x = 0; x < width; x += 40) {
            wave.curveTo({x + 10, y - amplitude}, {x + 30, y + amplitude}, {x + 40, y});
        }
        c.stroke(wave);
    }
}

// The screens' background: night sea, a few stars, waves near the bottom.
void background(Context& c, Size s) {
    // The middle stop at 0.6 keeps the upper part of the sky dark and puts the change to the
    // lighter sea colour in the lower 40 percent.
    c.drawLinearGradient({kDeep, kNavy, Color::rgba(14 / 255.0, 74 / 255.0, 110 / 255.0)},
                         {0, 0.6, 1}, {0, 0}, {0, s.height});
    c.setFillColor(Color::white(1, 0.55));
    // Fixed places, so the picture is the same at every run.
    const Point stars[] = {{30, 40},   {92, 88},  {150, 30},  {210, 70},  {300, 50},
                           {340, 110}, {60, 150}, {250, 140}, {180, 120}, {20, 230}};
    for (const auto& p : stars) {
        c.fill(Path::ellipse({p.x, p.y, 1.6, 1.6}));
    }
    // Drawn last and nearly transparent, so the waves tint the gradient beneath them instead of
    // covering it.
    waves(c, s.width, s.height - 120, 4, Color::white(1, 0.08), 6);
}

// The pill button's background: 22-point caps around one stretchable point.
void pill(Context& c, Size s) {
    Path shape = Path::roundedRect({0, 0, s.width, s.height}, s.height / 2);
    c.save();
    // A gradient has no outline of its own, so the clip gives it the pill's shape. The restore
    // takes the clip away again before the edge is stroked.
    c.clip(shape);
    c.drawLinearGradient({Color::rgba(40 / 255.0, 184 / 255.0, 240 / 255.0), kAccent,
                          Color::rgba(4 / 255.0, 128 / 255.0, 186 / 255.0)},
                         {0, 0.5, 1}, {0, 0}, {0, s.height});
    c.restore();
    c.setStrokeColor(Color::white(1, 0.35));
    c.setLineWidth(1);
    // Half a point of inset on each side puts the 1-point line wholly inside the picture. The
    // radius shrinks by the same half point, so the line follows the filled shape.
    c.stroke(Path::roundedRect({0.5, 0.5, s.width - 1, s.height - 1}, s.height / 2 - 0.5));
}

// A mark around what the passenger looks for on a card.
void highlight(Context& c, const Rect& r) {
    c.setStrokeColor(kGold);
    c.setLineWidth(2);
    c.stroke(Path::roundedRect(r, 4));
}

// Fills a rounded rectangle with a gradient from its top left to its bottom right corner. The clip
// is undone before returning, so callers can draw text and marks beyond the card.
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
    // In the 240 x 200 picture the card is 212 x 134 and ends at y = 142. The two caption lines at
    // 152 and 174 therefore stand below it. What is printed on the card is placed relative to this
    // rectangle.
    Rect r{14, 8, s.width - 28, 134};
    card(c, r, Color::rgba(16 / 255.0, 70 / 255.0, 120 / 255.0), kDeep);
    waves(c, r.size.width, r.origin.y + 100, 3, Color::white(1, 0.12), 2);
    ship(c, {r.origin.x + 128, r.origin.y + 22}, 0.7, Color::white(1, 0.85));
    text(c, "CORVEX", {r.origin.x + 14, r.origin.y + 12}, 0, 15, Color::whiteColor(), true);
    text(c, "船卡  SHIP CARD", {r.origin.x + 14, r.origin.y + 32}, 0, 10, Color::white(1, 0.8));
    text(c, "ZHANG SAN", {r.origin.x + 14, r.origin.y + 66}, 0, 11, Color::whiteColor());
    text(c, "1 2 3 4 5 6 7 8", {r.origin.x + 14, r.origin.y + 98}, 0, 16, kGold, true);
    // The frame starts 6 points left of the number and 4 above it. It must move together with the
    // text line before it.
    highlight(c, {r.origin.x + 8, r.origin.y + 94, 140, 28});
    text(c, "账号：船卡上的8位号码", {0, 152}, s.width, 13, kDeep, true, TextAlignment::Center);
    text(c, "Your account is the 8-digit card number.", {10, 174}, s.width - 20, 9, kNavy, false,
         TextAlignment::Center);
}

// The cabin card: the room's key card, which carries the first password.
void cabinCard(Context& c, Size s) {
    // The same rectangle as on the ship card, so the two pictures have their card and captions at
    // equal heights.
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
    // This frame takes in both the label at offset 86 and the number at offset 102, since it spans
    // offsets 82 to 126.
    highlight(c, {r.origin.x + 8, r.origin.y + 82, 110, 44});
    text(c, "初始密码：房卡上的密码", {0, 152}, s.width, 13, kDeep, true, TextAlignment::Center);
    text(c, "The first password is printed on the cabin card.", {10, 174}, s.width - 20, 9, kNavy,
         false, TextAlignment::Center);
}

// The chat bubbles: a rounded body with a small tail at the bottom, towards
// the avatar (left for received, right for sent). Small enough that their
// caps (14 at the top and the sent side, 22 at the received side) fit a
// one-line bubble; the tail lies in the bottom cap.
void bubble(Context& c, Size s, bool sent, Color fill, Color edge) {
    const double tail = 7;
    // The body leaves 7 points for the tail on one side. In the 36-point picture it runs from 0.5
    // to 28.5 when sent and from 7.5 to 35.5 when received.
    Rect body{sent ? 0.5 : tail + 0.5, 0.5, s.width - tail - 1, s.height - 1};
    Path shape = Path::roundedRect(body, 10);
    Path point;
    double y = s.height - 13.5;
    if (sent) {
        // The tail's base lies 2 points inside the body, so the two fills overlap and no gap shows
        // between them. At a height of 29 the tip is at y = 20.5.
        point.moveTo({body.maxX() - 2, y});
        point.lineTo({s.width - 0.5, y + 5});
        point.lineTo({body.maxX() - 2, y + 10});
    } else {
        point.moveTo({body.minX() + 2, y});
        point.lineTo({0.5, y + 5});
        point.lineTo({body.minX() + 2, y + 10});
    }
    point.close();
    c.setFillColor(fill);
    c.fill(shape);
    c.fill(point);
    c.setStrokeColor(edge);
    c.setLineWidth(1);
    c.stroke(shape);
}

// A voice message's sound: a dot at the mouth and `waves` arcs spreading from
// it, to the right or to the left.
void voiceWaves(Context& c, Size s, bool toRight, int waves, Color colour) {
    // The dot keeps 1.5 points from the edge, which is its own radius, so it touches the edge
    // without being cut. The parameter `waves` hides the function of that name in here.
    const double mouthX = toRight ? 1.5 : s.width - 1.5;
    const Point mouth{mouthX, s.height / 2};
    c.setFillColor(colour);
    c.fill(Path::ellipse({mouth.x - 1.5, mouth.y - 1.5, 3, 3}));
    c.setStrokeColor(colour);
    c.setLineWidth(1.4);
    for (int n = 1; n <= waves; ++n) {
        // The radii are 3.6, 6.2 and 8.8 for the first three arcs. They span 0.8 radians to both
        // sides of the direction of the sound; a count of 0 leaves the dot alone.
        const double r = 2.6 * n + 1;
        Path arc;
        const double a = toRight ? 0 : M_PI;
        arc.arc(mouth, r, a - 0.8, a + 0.8);
        c.stroke(arc);
    }
}

void failMark(Context& c, Size s) {
    c.setFillColor(Color::rgba(0.88, 0.22, 0.2));
    // The disc follows the given size, but the vertical places of the bar and the dot below are
    // fixed numbers that fit a height of 30. Another size needs them changed too.
    c.fill(Path::ellipse({4, 4, s.width - 8, s.height - 8}));
    c.setFillColor(Color::whiteColor());
    c.fillRect({s.width / 2 - 1.25, 8.5, 2.5, 8.5});
    c.fill(Path::ellipse({s.width / 2 - 1.5, 19, 3, 3}));
}

// Emotion n: a round face whose colour, eyes and mouth follow from n, so
// that every emotion looks different.
void emotionFace(Context& c, Size s, int n) {
    const Color tones[] = {Color::rgba(1, 0.8, 0.25),     Color::rgba(1, 0.66, 0.3),
                           Color::rgba(0.98, 0.55, 0.55), Color::rgba(0.55, 0.8, 0.95),
                           Color::rgba(0.6, 0.85, 0.55),  Color::rgba(0.8, 0.65, 0.95)};
    // Colour follows n % 6, eyes (n / 6) % 4, mouth (n / 3) % 5. For n = 10 that gives tone 4,
    // happy arcs, a frown and cheeks. Faces 24 apart share colour and eyes, but their mouths lie 8
    // steps apart, which is 3 modulo 5, so they still differ. n must not be negative, as it picks
    // an array element.
    Color face = tones[n % 6];
    c.setFillColor(face);
    c.fill(Path::ellipse({1.5, 1.5, s.width - 3, s.height - 3}));
    c.setStrokeColor(Color::rgba(0.45, 0.3, 0.1));
    c.setLineWidth(1);
    c.stroke(Path::ellipse({1.5, 1.5, s.width - 3, s.height - 3}));
    c.setFillColor(Color::rgba(0.25, 0.15, 0.05));
    c.setStrokeColor(Color::rgba(0.25, 0.15, 0.05));
    c.setLineWidth(1.4);
    // Eye and mouth places are fixed numbers for a 24-point face, with the eyes 4 points to either
    // side of the middle at x = 12.
    const double ey = 9.5, lx = 8, rx = 16;
    switch ((n / 6) % 4) {
        case 0:  // dots
            c.fill(Path::ellipse({lx - 1.5, ey - 1.5, 3, 3}));
            c.fill(Path::ellipse({rx - 1.5, ey - 1.5, 3, 3}));
            break;
        case 1: {  // happy arcs
            for (double x : {lx, rx}) {
                Path eye;
                eye.moveTo({x - 2.5, ey + 1});
                eye.curveTo({x - 1.5, ey - 2}, {x + 1.5, ey - 2}, {x + 2.5, ey + 1});
                c.stroke(eye);
            }
            break;
        }
        case 2: {  // lines
            for (double x : {lx, rx}) {
                Path eye;
                eye.moveTo({x - 2.5, ey});
                eye.lineTo({x + 2.5, ey});
                c.stroke(eye);
            }
            break;
        }
        // Reached for a remainder of 3, the last of the four eye shapes.
        default:  // wide open
            c.stroke(Path::ellipse({lx - 2.2, ey - 2.2, 4.4, 4.4}));
            c.stroke(Path::ellipse({rx - 2.2, ey - 2.2, 4.4, 4.4}));
            break;
    }
    const double my = 16;
    Path mouth;
    // The mouth changes after three faces and the eyes after six, so one pair of eyes is seen with
    // two different mouths in a row.
    switch ((n / 3) % 5) {
        case 0:  // smile
            mouth.moveTo({7, my - 1});
            mouth.curveTo({9.5, my + 3}, {14.5, my + 3}, {17, my - 1});
            c.stroke(mouth);
            break;
        case 1:  // laugh
            mouth.moveTo({7, my - 1.5});
            mouth.lineTo({17, my - 1.5});
            mouth.curveTo({16, my + 4}, {8, my + 4}, {7, my - 1.5});
            mouth.close();
            c.fill(mouth);
            break;
        case 2:  // flat
            mouth.moveTo({8.5, my});
            mouth.lineTo({15.5, my});
            c.stroke(mouth);
            break;
        case 3:  // frown
            mouth.moveTo({7.5, my + 2});
            mouth.curveTo({10, my - 1.5}, {14, my - 1.5}, {16.5, my + 2});
            c.stroke(mouth);
            break;
        default:  // surprised
            c.stroke(Path::ellipse({10, my - 2, 4, 4.5}));
            break;
    }
    // Cheeks go on after the mouth, half transparent, at mirrored places left and right of the
    // middle. They belong to the second face of each group of three.
    if (n % 3 == 1) {  // cheeks
        c.setFillColor(Color::rgba(1, 0.35, 0.35, 0.45));
        c.fill(Path::ellipse({3.5, 12, 3.5, 2.5}));
        c.fill(Path::ellipse({17, 12, 3.5, 2.5}));
    }
}

// The delete key: a left-pointing tag with a cross.
void deleteKey(Context& c, Size s, bool pressed) {
    Path tag;
    // The outline starts at the tip on the left and turns into the rectangular part at x = 8. The
    // insets of 1 and 1.5 leave room for half the line width.
    tag.moveTo({1, s.height / 2});
    tag.lineTo({8, 1.5});
    tag.lineTo({s.width - 1.5, 1.5});
    tag.lineTo({s.width - 1.5, s.height - 1.5});
    tag.lineTo({8, s.height - 1.5});
    tag.close();
    c.setFillColor(pressed ? Color::white(0.7) : Color::white(0.97));
    c.fill(tag);
    c.setStrokeColor(Color::white(0.4));
    c.setLineWidth(1.2);
    c.stroke(tag);
    Path cross;
    // The cross is moved 3 points right of the middle because the tip takes up the left side. In a
    // 30-point key it sits at x = 18, close to the middle of the rectangular part, which runs from
    // 8 to 28.5.
    double cx = s.width / 2 + 3, cy = s.height / 2;
    cross.moveTo({cx - 4, cy - 4});
    cross.lineTo({cx + 4, cy + 4});
    cross.moveTo({cx + 4, cy - 4});
    cross.lineTo({cx - 4, cy + 4});
    c.stroke(cross);
}

// ---- Line icons: white strokes on a clear ground, or on a round badge ----

void person(Context& c, Point head, double r) {
    // Strokes with whatever colour and line width the caller has set, so these must be chosen
    // first. The figure is measured in head radii: shoulders 2.1 to each side, ending 3.6 below
    // the head's centre and open at the bottom.
    c.stroke(Path::ellipse({head.x - r, head.y - r, 2 * r, 2 * r}));
    Path body;
    body.moveTo({head.x - 2.1 * r, head.y + 3.6 * r});
    body.curveTo({head.x - 2.1 * r, head.y + 1.4 * r}, {head.x + 2.1 * r, head.y + 1.4 * r},
                 {head.x + 2.1 * r, head.y + 3.6 * r});
    c.stroke(body);
}

void handset(Context& c, Point centre, double size) {
    c.save();
    // Moving to the centre before turning makes the handset turn about its own middle; the other
    // order would swing it round the picture's corner.
    c.translate(centre.x, centre.y);
    c.rotate(-0.75);
    double w = size, h = size * 0.28;
    // Fills with the caller's current colour. The grip is a thin bar, and the ear and mouth pieces
    // are deeper blocks at its ends: for size 28 the bar is about 4.7 thick and the blocks are
    // about 11 deep.
    c.fill(Path::roundedRect({-w / 2, -h / 2, w, h * 0.6}, h * 0.3));
    c.fill(Path::roundedRect({-w / 2, -h / 2, h * 0.8, h * 1.4}, h * 0.3));
    c.fill(Path::roundedRect({w / 2 - h * 0.8, -h / 2, h * 0.8, h * 1.4}, h * 0.3));
    c.restore();
}

void friends(Context& c, Size s) {
    c.setStrokeColor(Color::whiteColor());
    c.setLineWidth(1.6);
    person(c, {s.width * 0.38, s.height * 0.3}, s.width * 0.13);
    // A fainter colour and a smaller radius, 3 instead of 3.9 in a 30-point icon, put the second
    // person behind the first.
    c.setStrokeColor(Color::rgba(1, 1, 1, 0.6));
    person(c, {s.width * 0.68, s.height * 0.36}, s.width * 0.1);
}

void plusRing(Context& c, Size s) {
    c.setStrokeColor(Color::whiteColor());
    c.setLineWidth(1.6);
    c.stroke(Path::ellipse({2, 2, s.width - 4, s.height - 4}));
    // The second moveTo starts a new piece of the same path, so the two bars are stroked in one
    // call and no line joins them.
    Path plus;
    plus.moveTo({s.width / 2, s.height * 0.28});
    plus.lineTo({s.width / 2, s.height * 0.72});
    plus.moveTo({s.width * 0.28, s.height / 2});
    plus.lineTo({s.width * 0.72, s.height / 2});
    c.stroke(plus);
}

void cross(Context& c, Size s) {
    c.setStrokeColor(Color::whiteColor());
    c.setLineWidth(2);
    Path x;
    x.moveTo({s.width * 0.32, s.height * 0.32});
    x.lineTo({s.width * 0.68, s.height * 0.68});
    x.moveTo({s.width * 0.68, s.height * 0.32});
    x.lineTo({s.width * 0.32, s.height * 0.68});
    c.stroke(x);
}

// The member grid's command cells: a grey dashed-looking ring with a plus
// (add members) or a minus (delete members).
void memberCommand(Context& c, Size s, bool add) {
    c.setFillColor(Color::rgba(0.95, 0.95, 0.95));
    c.fill(Path::ellipse({1, 1, s.width - 2, s.height - 2}));
    c.setStrokeColor(Color::rgba(0.62, 0.62, 0.62));
    c.setLineWidth(1.5);
    c.stroke(Path::ellipse({1.5, 1.5, s.width - 3, s.height - 3}));
    c.setLineWidth(2.5);
    Path mark;
    mark.moveTo({s.width * 0.3, s.height / 2});
    mark.lineTo({s.width * 0.7, s.height / 2});
    // The horizontal bar is common to both cells and already makes the minus. The plus needs just
    // the upright one added before the path is stroked.
    if (add) {
        mark.moveTo({s.width / 2, s.height * 0.3});
        mark.lineTo({s.width / 2, s.height * 0.7});
    }
    c.stroke(mark);
}

// The grid's badges: the owner's gold mark, the red removal mark.
void memberBadge(Context& c, Size s, bool owner) {
    c.setFillColor(owner ? Color::rgba(0.98, 0.72, 0.15) : Color::rgba(0.9, 0.2, 0.2));
    c.fill(Path::ellipse({2, 2, s.width - 4, s.height - 4}));
    c.setStrokeColor(Color::whiteColor());
    // Fill and stroke are both set to white because the branches differ: the crown is filled, the
    // minus is stroked.
    c.setFillColor(Color::whiteColor());
    c.setLineWidth(2);
    Path mark;
    if (owner) {
        // A small crown.
        mark.moveTo({s.width * 0.28, s.height * 0.66});
        mark.lineTo({s.width * 0.28, s.height * 0.36});
        mark.lineTo({s.width * 0.4, s.height * 0.5});
        mark.lineTo({s.width * 0.5, s.height * 0.32});
        mark.lineTo({s.width * 0.6, s.height * 0.5});
        mark.lineTo({s.width * 0.72, s.height * 0.36});
        mark.lineTo({s.width * 0.72, s.height * 0.66});
        mark.close();
        c.fill(mark);
    } else {
        mark.moveTo({s.width * 0.3, s.height / 2});
        mark.lineTo({s.width * 0.7, s.height / 2});
        c.stroke(mark);
    }
}

// Besides painting the disc, this leaves white as fill and stroke colour and 2.2 as the line
// width. The menu icons count on that state, since person and handset don't set colours
// themselves, so call it before drawing the figure.
void badge(Context& c, Size s, Color fill) {
    c.setFillColor(fill);
    c.fill(Path::ellipse({1, 1, s.width - 2, s.height - 2}));
    c.setFillColor(Color::whiteColor());
    c.setStrokeColor(Color::whiteColor());
    c.setLineWidth(2.2);
}

void menuCall(Context& c, Size s) {
    badge(c, s, Color::rgba(46 / 255.0, 184 / 255.0, 92 / 255.0));
    handset(c, {s.width / 2, s.height / 2}, s.width * 0.5);
}

void menuGroup(Context& c, Size s) {
    badge(c, s, Color::rgba(1.0, 159 / 255.0, 70 / 255.0));
    // Two persons again, but equally white, because the disc has already set the stroke. Size and
    // height alone tell the nearer from the farther one.
    person(c, {s.width * 0.4, s.height * 0.34}, s.width * 0.09);
    person(c, {s.width * 0.62, s.height * 0.4}, s.width * 0.07);
}

void menuAddFriend(Context& c, Size s) {
    badge(c, s, kAccent);
    person(c, {s.width * 0.42, s.height * 0.36}, s.width * 0.09);
    Path plus;
    // The plus stands to the right of the head: in a 56-point icon its middle is at about (39,
    // 23.5) and its arms are 5.6 long.
    plus.moveTo({s.width * 0.7, s.height * 0.32});
    plus.lineTo({s.width * 0.7, s.height * 0.52});
    plus.moveTo({s.width * 0.6, s.height * 0.42});
    plus.lineTo({s.width * 0.8, s.height * 0.42});
    c.stroke(plus);
}

void menuScan(Context& c, Size s) {
    badge(c, s, Color::rgba(36 / 255.0, 213 / 255.0, 192 / 255.0));
    // The corner places come from the width for both axes, so the frame is centred just in a
    // square picture. At 56 points the corners are at 16.8 and 39.2, with legs 6.72 long.
    double a = s.width * 0.3, b = s.width * 0.7, k = s.width * 0.12;
    Path corners;
    // A row holds a corner and the directions that lead inwards from it. For {b, a, -1, 1} the
    // line goes from (39.2, 23.52) up to the corner (39.2, 16.8) and left to (32.48, 16.8).
    for (auto [x, y, dx, dy] :
         {std::array<double, 4>{a, a, 1, 1}, {b, a, -1, 1}, {a, b, 1, -1}, {b, b, -1, -1}}) {
        corners.moveTo({x, y + dy * k});
        corners.lineTo({x, y});
        corners.lineTo({x + dx * k, y});
    }
    c.stroke(corners);
    Path line;
    line.moveTo({a, s.height / 2});
    line.lineTo({b, s.height / 2});
    c.stroke(line);
}

void menuBackdrop(Context& c, Size s) {
    // An alpha of 0.88 lets what lies under the menu shine through slightly.
    c.setFillColor(Color::rgba(8 / 255.0, 26 / 255.0, 48 / 255.0, 0.88));
    c.fillRect({0, 0, s.width, s.height});
}

void callHandset(Context& c, Size s) {
    c.setFillColor(Color::whiteColor());
    handset(c, {s.width / 2, s.height / 2}, s.width * 0.7);
}

void callDeskPhone(Context& c, Size s) {
    c.setFillColor(Color::whiteColor());
    c.fill(
        Path::roundedRect({s.width * 0.18, s.height * 0.42, s.width * 0.64, s.height * 0.42}, 3));
    // The handset uses the fill colour set for the body. Being equally white, the two merge into
    // one outline where they touch.
    handset(c, {s.width / 2, s.height * 0.3}, s.width * 0.5);
}

// The dial pad's call key: a green pill (stretched between its end caps)
// with a white handset in the middle.
void callKey(Context& c, Size s) {
    c.setFillColor(Color::rgba(46 / 255.0, 184 / 255.0, 92 / 255.0));
    c.fill(Path::roundedRect({0, 0, s.width, s.height}, s.height / 2));
    c.setFillColor(Color::whiteColor());
    // The handset is measured by the height, not the width, because the pill is the wider way: at
    // 64 x 50 it becomes 27.5 long.
    handset(c, {s.width / 2, s.height / 2}, s.height * 0.55);
}

// The mark of an outgoing call in the recent calls: an arrow up and right.
void outgoingMark(Context& c, Size s) {
    c.setStrokeColor(Color::white(1, 0.8));
    c.setLineWidth(1.5);
    Path arrow;
    // Two pieces in one path: the shaft, then the head, which runs along the top to the tip and
    // down the right side. Both pass through the same point at 0.8 and 0.2 of the size.
    arrow.moveTo({s.width * 0.2, s.height * 0.8});
    arrow.lineTo({s.width * 0.8, s.height * 0.2});
    arrow.moveTo({s.width * 0.4, s.height * 0.2});
    arrow.lineTo({s.width * 0.8, s.height * 0.2});
    arrow.lineTo({s.width * 0.8, s.height * 0.6});
    c.stroke(arrow);
}

// `name` without an extension is written as <name>@2x.png at scale 2; with
// one, as given at scale 1.
// The photo picker's marks: an empty ring on a faint disc, or a filled
// disc with a tick, in a square of side `side` points.
void mark(Context& c, Size s, bool chosen) {
    // Taking the shorter side keeps the mark round and centred in a rectangle too. At 22 points
    // the inset is 1.76, more than half of the 1.54-point ring line, so the ring isn't cut at the
    // edge.
    const double side = std::min(s.width, s.height), inset = side * 0.08;
    Rect disc{(s.width - side) / 2 + inset, (s.height - side) / 2 + inset, side - 2 * inset,
              side - 2 * inset};
    c.setFillColor(chosen ? kAccent : Color::rgba(0, 0, 0, 0.25));
    c.fill(Path::ellipse(disc));
    c.setStrokeColor(Color::rgba(1, 1, 1));
    c.setLineWidth(side * 0.07);
    c.stroke(Path::ellipse(disc));
    if (chosen) {
        Path tick;
        // The tick is placed in fractions of the disc and not of the picture, so it stays inside
        // the disc at 22 as well as at 26 points.
        tick.moveTo({disc.minX() + disc.width() * 0.26, disc.minY() + disc.height() * 0.52});
        tick.lineTo({disc.minX() + disc.width() * 0.44, disc.minY() + disc.height() * 0.70});
        tick.lineTo({disc.minX() + disc.width() * 0.76, disc.minY() + disc.height() * 0.34});
        // Thicker than the ring, and therefore set after the ring has been stroked.
        c.setLineWidth(side * 0.1);
        c.stroke(tick);
    }
}

// The album row's arrow: a thin chevron pointing right.
void arrow(Context& c, Size s) {
    // The path is left open, so the stroke gives two slanted lines meeting at the right and no
    // closing line on the left.
    Path p;
    p.moveTo({1, 1});
    p.lineTo({s.width - 1.5, s.height / 2});
    p.lineTo({1, s.height - 1});
    c.setStrokeColor(Color::rgba(0.6, 0.6, 0.6));
    c.setLineWidth(1.5);
    c.stroke(p);
}

// The search panel's backdrop: the night sea darkened, nearly opaque.
void floatingBackground(Context& c, Size s) {
    // Both ends have the same alpha of 0.95, so the gradient changes in colour alone and covers
    // evenly from top to bottom.
    c.drawLinearGradient({Color::rgba(4 / 255.0, 14 / 255.0, 28 / 255.0, 0.95),
                          Color::rgba(10 / 255.0, 34 / 255.0, 60 / 255.0, 0.95)},
                         {0, 1}, {0, 0}, {0, s.height});
}

// The search field's pill: a faint white fill and edge (stretched between
// its round caps).
void searchBar(Context& c, Size s) {
    c.setFillColor(Color::white(1, 0.14));
    // With a height of 44 the caps are 22 wide each, which leaves 3 of the 47 points in the middle
    // for stretching.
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
    // The handle starts a little inside the lens's rim, so the two strokes overlap and look like
    // one piece. At 22 points it runs from 12.1 to 19 on both axes.
    handle.moveTo({s.width * 0.55, s.height * 0.55});
    handle.lineTo({s.width - 3, s.height - 3});
    c.setLineWidth(2.5);
    c.stroke(handle);
}

// The cabin-call button: a rounded block of the accent, lighter at the top.
void cabinButton(Context& c, Size s) {
    // A radius of 12 at a width of 25 leaves one point between the corners that can be stretched
    // without bending them.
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
    // The disc is inset by 1 point and the ring by 4, so at 14 points a 6-point circle is left
    // inside the ring's line.
    c.fill(Path::ellipse({1, 1, s.width - 2, s.height - 2}));
    c.setStrokeColor(Color::white(1, 0.9));
    c.setLineWidth(1.5);
    c.stroke(Path::ellipse({4, 4, s.width - 8, s.height - 8}));
}

// A round badge with a short word in it: the Me tab's row icons, the
// schedule's kind icons and marks ("_gray" ones for ended entries).
void roundWord(Context& c, Size s, const std::string& word, Color fill, Color ink) {
    c.setFillColor(fill);
    c.fill(Path::ellipse({0.5, 0.5, s.width - 1, s.height - 1}));
    // The size counts bytes, not characters. A Chinese character takes three bytes in UTF-8, so
    // one such character, or a plain "i", gets the larger 0.55; longer words get 0.42 so that they
    // fit the disc.
    const double size = s.height * (word.size() > 3 ? 0.42 : 0.55);
    text(c, word, {0, (s.height - size * 1.3) / 2}, s.width, size, ink, true,
         TextAlignment::Center);
}

// A tag with rounded ends: the inline marks of a schedule title.
void tagWord(Context& c, Size s, const std::string& word, Color fill) {
    c.setFillColor(fill);
    c.fill(Path::roundedRect({0.5, 0.5, s.width - 1, s.height - 1}, s.height / 2 - 0.5));
    // The same centring with a fixed font size: in a tag 16 points high the text starts at (16 -
    // 14.3) / 2 = 0.85.
    text(c, word, {0, (s.height - 11 * 1.3) / 2}, s.width, 11, Color::white(1), true,
         TextAlignment::Center);
}

void heart(Context& c, Size s, Color colour) {
    const double w = s.width, h = s.height;
    Path p;
    // Starts at the lower tip, goes up the left side to the notch and returns down the right. The
    // control points mirror each other about the middle, 0.05 with 0.95 and 0.15 with 0.85, and
    // must be changed in pairs.
    p.moveTo({w / 2, h * 0.85});
    p.curveTo({w * 0.05, h * 0.5}, {w * 0.15, h * 0.1}, {w / 2, h * 0.32});
    p.curveTo({w * 0.85, h * 0.1}, {w * 0.95, h * 0.5}, {w / 2, h * 0.85});
    c.setFillColor(colour);
    c.fill(p);
}

void pin(Context& c, Size s, Color colour) {
    const double w = s.width, h = s.height;
    Path p;
    // The tip touches the bottom edge at the middle, so that is the point of the picture which
    // marks the place.
    p.moveTo({w / 2, h});
    p.curveTo({w * 0.05, h * 0.5}, {w * 0.1, 0}, {w / 2, 0});
    p.curveTo({w * 0.9, 0}, {w * 0.95, h * 0.5}, {w / 2, h});
    c.setFillColor(colour);
    c.fill(p);
    c.setFillColor(Color::white(1));
    // Painted over in white rather than cut out, so the spot doesn't show the ground behind it.
    // Both extents use the width to keep it round.
    c.fill(Path::ellipse({w * 0.32, h * 0.2, w * 0.36, w * 0.36}));
}

void clockFace(Context& c, Size s) {
    c.setStrokeColor(kAccent);
    c.setLineWidth(2);
    c.stroke(Path::ellipse({3, 3, s.width - 6, s.height - 6}));
    Path hands;
    // One line makes both hands: down from the top to the centre, then right. At 24 points they
    // are 5 and 4 long, so the clock shows three.
    hands.moveTo({s.width / 2, 7});
    hands.lineTo({s.width / 2, s.height / 2});
    hands.lineTo({s.width - 8, s.height / 2});
    c.stroke(hands);
}

bool write(const std::filesystem::path& dir, const std::string& name, Size size,
           const std::function<void(Context&, Size)>& draw) {
    bool named = std::filesystem::path(name).has_extension();
    auto bitmap = Bitmap::create(size, named ? 1 : 2);
    if (!bitmap) {
        return false;
    }
    // The figure gets the size in points at either scale, so the drawing functions don't have to
    // know about pixels.
    draw(bitmap->context(), size);
    auto file = dir / (named ? name : name + "@2x.png");
    if (!bitmap->writePNG(file)) {
        std::fprintf(stderr, "cannot write %s\n", file.c_str());
        return false;
    }
    // The path goes to standard output only after the file has been written, while the error above
    // goes to standard error. The output is thus a list of the pictures made.
    std::printf("%s\n", file.c_str());
    return true;
}

}  // namespace

// The font library keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its plain C name, so it stands outside the unnamed
    // namespace and has C linkage. Without the entry, what the font library keeps would count as a
    // leak and make a sanitized run fail.
    return "leak:libfontconfig.so\n";
}

// The photo a passenger of the local ship sends: sky, sun, a ship on the sea.
bool writeDeckPhoto(const std::filesystem::path& dir) {
    const Size size{640, 960};
    // Scale 1 makes points and pixels the same, so the file gets exactly the 640 x 960 that the
    // size says.
    auto bitmap = Bitmap::create(size, 1);
    if (!bitmap) {
        return false;
    }
    Context& c = bitmap->context();
    c.drawLinearGradient({Color::rgba(0.53, 0.81, 0.92), Color::rgba(0.05, 0.24, 0.57)}, {0, 1},
                         {0, 0}, {0, 960});
    c.setFillColor(Color::rgba(0.96, 0.64, 0));
    c.fill(Path::ellipse({400, 190, 140, 140}));
    c.setFillColor(Color::rgba(0.04, 0.2, 0.45));
    c.fillRect({0, 620, 640, 340});
    // The ship comes after the sea because its hull reaches to 520 + 34 * 3 = 622, 2 pixels below
    // the horizon at 620. Drawn earlier, that strip would be covered.
    ship(c, {170, 520}, 3, Color::white(1));
    auto jpeg = bitmap->image()->bitmap()->jpegData(0.8);
    auto file = dir / "deck-photo.jpg";
    // Opened in binary mode, and not at all if the encoding gave nothing. One null check then
    // covers a failed encoding and a file that can't be opened.
    FILE* out = jpeg ? std::fopen(file.c_str(), "wb") : nullptr;
    if (!out) {
        return false;
    }
    bool ok = std::fwrite(jpeg->data(), 1, jpeg->size(), out) == jpeg->size();
    // The close stands before the `&&`, so it also happens after a short write. Its result counts
    // because buffered data may reach the disk only now, and a full disk would show here.
    ok = std::fclose(out) == 0 && ok;
    std::printf("%s\n", file.c_str());
    return ok;
}

int main(int argc, char** argv) {
    // Exit codes: 2 for a wrong number of arguments, 1 for a picture that could not be written, 0
    // when the run is complete.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <images folder> [<ship media folder>]\n", argv[0]);
        return 2;
    }
    // The argument count is tested first, so the second folder is read only when it was given. A
    // failed photo ends the program before the first icon is drawn.
    if (argc == 3 && !writeDeckPhoto(argv[2])) {
        return 1;
    }
    // Nothing here creates the folder, so it has to exist before the program is started.
    std::filesystem::path dir = argv[1];
    // The flag runs through the rest of main: after a failed write the `&&` chains skip the
    // remaining pictures, and files written up to then stay in the folder.
    bool ok = write(dir, "background", {375, 667}, background) &&
              write(dir, "frienddetail_button1", {45, 45}, pill) &&
              write(dir, "login_shipcard", {240, 200}, shipCard) &&
              write(dir, "login_cabincard", {240, 200}, cabinCard);
    // Figures that need more than a context and a size are wrapped in a lambda that fixes the
    // extra arguments. That is how one function gives the sent and the received bubble, or the key
    // at rest and pressed.
    ok = ok &&
         write(dir, "message_session_bubble1", {36, 29},
               [](Context& c, Size s) {
                   bubble(c, s, true, Color::white(1), Color::rgba(0.7, 0.8, 0.88));
               }) &&
         write(dir, "message_session_bubble2", {36, 29},
               [](Context& c, Size s) {
                   bubble(c, s, false, Color::rgba(46 / 255.0, 150 / 255.0, 210 / 255.0),
                          Color::rgba(30 / 255.0, 120 / 255.0, 180 / 255.0));
               }) &&
         write(dir, "message_session_fail", {30, 30}, failMark) &&
         write(dir, "emotion-del", {30, 22}, [](Context& c, Size s) { deleteKey(c, s, false); }) &&
         write(dir, "emotion-del-selected", {30, 22},
               [](Context& c, Size s) { deleteKey(c, s, true); });
    ok = ok && write(dir, "phonebook_friend", {30, 30}, friends) &&
         write(dir, "floatingmore1", {28, 28}, plusRing) &&
         write(dir, "floatingmore2", {48, 48}, cross) &&
         write(dir, "floatingbg.png", {320, 568}, menuBackdrop) &&
         write(dir, "floating1", {56, 56}, menuCall) &&
         write(dir, "floating2", {56, 56}, menuGroup) &&
         write(dir, "floating3", {56, 56}, menuAddFriend) &&
         write(dir, "floating4", {56, 56}, menuScan) &&
         write(dir, "callmain_phone3", {30, 30}, callDeskPhone) &&
         write(dir, "callmain_phone4", {30, 30}, callHandset) &&
         write(dir, "callmain_call1", {64, 50}, callKey) &&
         write(dir, "callmain_make_calling", {14, 14}, outgoingMark);
    ok = ok &&
         write(dir, "photo_select0", {22, 22}, [](Context& c, Size s) { mark(c, s, false); }) &&
         write(dir, "photo_select", {22, 22}, [](Context& c, Size s) { mark(c, s, true); }) &&
         write(dir, "photo_preview_select0", {26, 26},
               [](Context& c, Size s) { mark(c, s, false); }) &&
         write(dir, "photo_preview_select1", {26, 26},
               [](Context& c, Size s) { mark(c, s, true); }) &&
         write(dir, "arrow9", {7, 12}, arrow);
    ok =
        ok && write(dir, "floatingbg", {375, 667}, floatingBackground) &&
        write(dir, "friend_searchbar", {47, 44}, searchBar) &&
        write(dir, "friend_search2", {22, 22}, magnifier) &&
        write(dir, "frienddetail_button2", {25, 25}, cabinButton) &&
        write(dir, "group_addperson", {55, 55},
              [](Context& c, Size s) { memberCommand(c, s, true); }) &&
        write(dir, "group_deleteperson", {55, 55},
              [](Context& c, Size s) { memberCommand(c, s, false); }) &&
        write(dir, "group_master", {25, 25}, [](Context& c, Size s) { memberBadge(c, s, true); }) &&
        write(dir, "group_prsondelete", {25, 25},
              [](Context& c, Size s) { memberBadge(c, s, false); }) &&
        write(dir, "male", {14, 14},
              [](Context& c, Size s) {
                  sexMark(c, s, Color::rgba(50 / 255.0, 140 / 255.0, 230 / 255.0));
              }) &&
        write(dir, "female", {14, 14}, [](Context& c, Size s) {
            sexMark(c, s, Color::rgba(240 / 255.0, 100 / 255.0, 150 / 255.0));
        });
    // Shared by the "_gray" variants below, which take the same figure with this colour in place
    // of their own.
    const Color grey = Color::rgba(193 / 255.0, 193 / 255.0, 193 / 255.0);
    const std::pair<const char*, const char*> rowIcons[] = {
        {"code", "码"}, {"days", "日"}, {"set", "设"}, {"about", "i"}};
    for (const auto& [name, word] : rowIcons) {
        // The flag is tested before the write, so after a failure the loop still runs through but
        // draws nothing.
        ok = ok && write(dir, name, {24, 24}, [word](Context& c, Size s) {
                 roundWord(c, s, word, kAccent, Color::white(1));
             });
    }
    struct Kind {
        // The middle part of the file name. It goes between "todaylist_" and an optional "_gray",
        // so changing it renames the files that the screens ask for.
        const char* name;
        const char* word;
        Color colour;
    };
    const Kind kinds[] = {
        {"foot", "食", Color::rgba(1, 0.6, 0.25)},
        {"chliren", "亲", Color::rgba(1, 0.5, 0.6)},
        {"move", "影", Color::rgba(0.5, 0.45, 0.9)},
        {"shopping", "购", Color::rgba(0.95, 0.4, 0.4)},
        {"ktv", "演", Color::rgba(0.75, 0.35, 0.85)},
        {"sport", "健", Color::rgba(0.3, 0.75, 0.4)},
        {"bet", "闲", Color::rgba(0.25, 0.65, 0.85)},
        {"info", "i", kAccent},
    };
    for (const auto& k : kinds) {
        ok =
            ok &&
            write(
                dir, std::string("todaylist_") + k.name, {24, 24},
                [&k](Context& c, Size s) { roundWord(c, s, k.word, k.colour, Color::white(1)); }) &&
            write(
                dir, std::string("todaylist_") + k.name + "_gray", {24, 24},
                [&k, grey](Context& c, Size s) { roundWord(c, s, k.word, grey, Color::white(1)); });
    }
    // The same record is used for the inline marks, but these are drawn as 18 x 16 tags instead of
    // 24-point discs.
    const Kind marks[] = {{"recommend", "荐", Color::rgba(0.2, 0.7, 0.35)},
                          {"pay", "付", Color::rgba(1, 0.6, 0.2)},
                          {"hot", "热", Color::rgba(0.95, 0.3, 0.3)}};
    for (const auto& m : marks) {
        ok = ok &&
             write(dir, std::string("todaylist_") + m.name, {18, 16},
                   [&m](Context& c, Size s) { tagWord(c, s, m.word, m.colour); }) &&
             write(dir, std::string("todaylist_") + m.name + "_gray", {18, 16},
                   [grey, &m](Context& c, Size s) { tagWord(c, s, m.word, grey); });
    }
    ok = ok &&
         write(dir, "todaylist_hert", {22, 22},
               [](Context& c, Size s) { heart(c, s, Color::rgba(0.95, 0.35, 0.45)); }) &&
         write(dir, "todaylist_hert_gray", {22, 22},
               [grey](Context& c, Size s) { heart(c, s, grey); }) &&
         write(dir, "todaylist_place", {12, 12}, [](Context& c, Size s) { pin(c, s, kAccent); }) &&
         write(dir, "todaylist_place_gray", {12, 12},
               [grey](Context& c, Size s) { pin(c, s, grey); }) &&
         write(dir, "todaylist_clock", {24, 24}, clockFace) &&
         write(dir, "about_logo", {80, 80}, [](Context& c, Size s) {
             c.setFillColor(kNavy);
             c.fill(Path::ellipse({0, 0, s.width, s.height}));
             // At scale 0.6 the ship is 60 points long, so starting at x = 10 centres it in the
             // 80-point disc.
             ship(c, {10, 28}, 0.6, Color::white(1));
         });
    // Received voices are white on the blue bubble, sent ones blue on white.
    const Color received = Color::white(1);
    // Sound on the received side spreads to the right and on the sent side to the left, which is
    // why the colour and the direction change together in the calls below.
    const Color sent = Color::rgba(0, 90 / 255.0, 152 / 255.0);
    const char* counts[] = {"one", "two", "three"};
    ok = ok &&
         write(dir, "message_session_voice1", {9, 13},
               [&](Context& c, Size s) { voiceWaves(c, s, true, 3, received); }) &&
         write(dir, "message_session_voice2", {9, 13},
               [&](Context& c, Size s) { voiceWaves(c, s, false, 3, sent); });
    for (int n = 0; ok && n < 3; ++n) {
        // Frame n has n + 1 arcs, so "one" shows a single arc and "three" looks like the resting
        // icon above. The "left" names go with the white arcs to the right, the "right" names with
        // the blue ones to the left.
        ok = write(dir, std::string("record_play_left_") + counts[n] + "_white", {9, 13},
                   [&](Context& c, Size s) { voiceWaves(c, s, true, n + 1, received); }) &&
             write(dir, std::string("record_play_right_") + counts[n], {9, 13},
                   [&](Context& c, Size s) { voiceWaves(c, s, false, n + 1, sent); });
    }
    // The names run from emotion-0 to emotion-44. The number is both the file name and the recipe
    // for the face, so renumbering changes the look of the faces.
    for (int n = 0; ok && n < 45; ++n) {
        ok = write(dir, "emotion-" + std::to_string(n), {24, 24},
                   [n](Context& c, Size s) { emotionFace(c, s, n); });
    }
    // The scanner's moving line: bright in the middle, fading to both ends.
    ok = ok && write(dir, "scan_line", {280, 14}, [](Context& c, Size s) {
             // Two layers: first a soft glow over the full height, from clear at the top to 0.35
             // at the bottom, then the bright line itself.
             c.drawLinearGradient(
                 {Color::rgba(0, 1, 228 / 255.0, 0), Color::rgba(0, 1, 228 / 255.0, 0.35)}, {0, 1},
                 {0, 0}, {0, s.height});
             c.save();
             // The clip limits the second gradient to the lowest 2 points, y from 12 to 14. It
             // runs sideways, and its end stops keep the hue and lose just the alpha.
             c.clipToRect({0, s.height - 2, s.width, 2});
             c.drawLinearGradient(
                 {Color::rgba(0, 1, 228 / 255.0, 0), Color::rgba(0, 1, 228 / 255.0, 1),
                  Color::rgba(0, 1, 228 / 255.0, 0)},
                 {0, 0.5, 1}, {0, s.height - 2}, {s.width, s.height - 2});
             c.restore();
         });
    // The chat pictures know nothing of folders. This adapter adds the output folder and passes on
    // the rest, so they follow the same naming, scale and error handling as the others.
    ok = ok && drawChatScreenPictures([&dir](const std::string& name, Size size, const auto& draw) {
             return write(dir, name, size, draw);
         });
    return ok ? 0 : 1;
}
