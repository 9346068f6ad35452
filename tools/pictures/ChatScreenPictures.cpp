/*
 * Draws the chat screen's icons from arcs, lines and filled shapes and passes them one after
 * another, by name and size, to a writer callback that reports success. The figures take a context
 * and a size and place their parts largely as fractions of that size; ring, handset and person are
 * parts that several icons share. A figure sets the colours and line widths it needs before
 * painting, so it doesn't depend on what was drawn before. The first write that returns false
 * stops the run and becomes the result; pictures handed over earlier are not undone.
 */
#include "tools/pictures/ChatScreenPictures.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/graphics/Path.h"

namespace {

using namespace platform::graphics;

constexpr double kPi = std::numbers::pi;
const Color kGrey = Color::rgba(120 / 255.0, 120 / 255.0, 120 / 255.0);
const Color kWhite = Color::whiteColor();

// The input bar's buttons: a grey ring with a mark inside.
void ring(Context& c, Size s) {
    // The circle is inset by 1 point, so the outer half of the 1.3-point line, 0.65, still fits
    // inside the picture. This leaves grey as the stroke colour, yet the marks set their own
    // again.
    c.setStrokeColor(kGrey);
    c.setLineWidth(1.3);
    c.stroke(Path::ellipse({1, 1, s.width - 2, s.height - 2}));
}

void voiceMark(Context& c, Size s) {
    ring(c, s);
    c.setStrokeColor(kGrey);
    c.setLineWidth(1.4);
    // The dot sits left of the middle to leave room for the waves: in a 29-point button it is at x
    // = 10.44, and the wider arc of radius 9 reaches 19.44, well inside the ring.
    const Point m{s.width * 0.36, s.height / 2};
    c.setFillColor(kGrey);
    c.fill(Path::ellipse({m.x - 1.8, m.y - 1.8, 3.6, 3.6}));
    for (double r : {5.5, 9.0}) {
        Path wave;
        wave.arc(m, r, -kPi / 4, kPi / 4);
        c.stroke(wave);
    }
}

void keyboardMark(Context& c, Size s) {
    ring(c, s);
    c.setStrokeColor(kGrey);
    c.setLineWidth(1.2);
    const Rect k{s.width * 0.22, s.height * 0.32, s.width * 0.56, s.height * 0.36};
    c.stroke(Path::roundedRect(k, 1.5));
    c.setFillColor(kGrey);
    for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 4; ++col) {
            // Four keys per row share the inner width evenly. At 29 points the case is 16.24 wide,
            // so the columns are (16.24 - 4) / 4 = 3.06 apart.
            c.fillRect(
                {k.minX() + 2 + col * (k.width() - 4) / 4, k.minY() + 2.5 + row * 3.5, 1.6, 1.6});
        }
    }
    c.fillRect({k.minX() + k.width() * 0.3, k.maxY() - 3, k.width() * 0.4, 1.2});
}

void plusMark(Context& c, Size s) {
    ring(c, s);
    c.setFillColor(kGrey);
    c.fillRect({s.width * 0.28, s.height / 2 - 0.7, s.width * 0.44, 1.4});
    c.fillRect({s.width / 2 - 0.7, s.height * 0.28, 1.4, s.height * 0.44});
}

void smileMark(Context& c, Size s) {
    ring(c, s);
    c.setFillColor(kGrey);
    c.fill(Path::ellipse({s.width * 0.34, s.height * 0.34, 2.4, 2.4}));
    c.fill(Path::ellipse({s.width * 0.58, s.height * 0.34, 2.4, 2.4}));
    c.setStrokeColor(kGrey);
    c.setLineWidth(1.3);
    Path mouth;
    // The y axis points down, so angles between 0.2 and 0.8 of pi lie below the centre and the arc
    // reads as a smile.
    mouth.arc({s.width / 2, s.height / 2}, s.width * 0.24, kPi * 0.2, kPi * 0.8);
    c.stroke(mouth);
}

// A telephone handset, centred, `size` wide.
void handset(Context& c, Point centre, double size, Color colour) {
    c.setStrokeColor(colour);
    c.setLineWidth(size * 0.22);
    Path arc;
    // These angles lie above the centre, so the grip arches over the two pads.
    arc.arc(centre, size * 0.38, kPi * 1.15, kPi * 1.85);
    c.stroke(arc);
    c.setFillColor(colour);
    for (double side : {-1.0, 1.0}) {
        // The pad is 0.28 of the size wide; taking off half of that, 0.14, centres it 0.36 of the
        // size to the left or right of the middle.
        const double x = centre.x + side * size * 0.36 - size * 0.14;
        c.fill(Path::roundedRect({x, centre.y - size * 0.12, size * 0.28, size * 0.26}, 2));
    }
}

// The head ends 0.06 of the size above the centre and the body starts at the centre, which leaves
// a thin gap between the two fills. The whole figure is 0.82 of the size high.
void person(Context& c, Point centre, double size, Color colour) {
    c.setFillColor(colour);
    c.fill(
        Path::ellipse({centre.x - size * 0.18, centre.y - size * 0.42, size * 0.36, size * 0.36}));
    c.fill(Path::roundedRect({centre.x - size * 0.34, centre.y, size * 0.68, size * 0.4},
                             size * 0.18));
}

void callMark(Context& c, Size s) {
    handset(c, {s.width / 2, s.height * 0.6}, s.width * 0.7, kWhite);
}

void meMark(Context& c, Size s) {
    person(c, {s.width / 2, s.height / 2 + 1}, s.width * 0.7, kWhite);
}

void bookMark(Context& c, Size s) {
    person(c, {s.width * 0.38, s.height / 2 + 1}, s.width * 0.55, kWhite);
    // Drawn second, smaller and partly transparent, so this person reads as standing beside and
    // behind the first.
    person(c, {s.width * 0.66, s.height / 2 + 2}, s.width * 0.45, Color::white(1, 0.7));
}

void microphone(Context& c, Size s) {
    c.setFillColor(kWhite);
    c.fill(Path::roundedRect({s.width * 0.25, 4, s.width * 0.5, s.height * 0.52}, s.width * 0.25));
    c.setStrokeColor(kWhite);
    c.setLineWidth(3);
    Path cup;
    cup.arc({s.width / 2, s.height * 0.42}, s.width * 0.38, 0, kPi);
    c.stroke(cup);
    // The stem starts at the lowest point of the cup, its centre plus its radius. The foot below
    // starts where the stem ends, so changing one fraction means changing it in these lines
    // together.
    c.fillRect({s.width / 2 - 1.5, s.height * 0.42 + s.width * 0.38, 3, s.height * 0.14});
    c.fillRect(
        {s.width * 0.28, s.height * 0.42 + s.width * 0.38 + s.height * 0.14, s.width * 0.44, 3});
}

void cancelMark(Context& c, Size s) {
    // A curved arrow turning back.
    c.setStrokeColor(kWhite);
    c.setLineWidth(5);
    Path back;
    back.arc({s.width / 2, s.height / 2 + 6}, s.width * 0.26, kPi, kPi * 2.1);
    c.stroke(back);
    c.setFillColor(kWhite);
    Path head;
    // The arc starts at its leftmost point, and the arrowhead is built round that same point: in a
    // 100-point picture it is (24, 56), with the tip 12 below.
    const double x = s.width / 2 - s.width * 0.26, y = s.height / 2 + 6;
    head.moveTo({x - 10, y - 2});
    head.lineTo({x + 10, y - 2});
    head.lineTo({x, y + 12});
    head.close();
    c.fill(head);
}

void levelMeter(Context& c, Size s, int lit) {
    for (int i = 0; i < 8; ++i) {
        // Bars are stacked from the bottom up and grow wider. In the 18 x 61 picture the lowest
        // starts at y = 55 and is 4 wide, the highest at 3.2 and 15.9 wide. Bars from `lit`
        // upwards stay faint.
        const double y = s.height - 6 - i * 7.4;
        const double width = 4 + i * 1.7;
        c.setFillColor(i < lit ? kWhite : Color::white(1, 0.2));
        c.fillRect({0, y, width, 4});
    }
}

void cameraIcon(Context& c, Size s) {
    c.setFillColor(kWhite);
    c.fill(Path::roundedRect({s.width * 0.2, s.height * 0.34, s.width * 0.6, s.height * 0.4}, 3));
    c.fillRect({s.width * 0.38, s.height * 0.28, s.width * 0.24, s.height * 0.08});
    c.setFillColor(Color::rgba(180 / 255.0, 180 / 255.0, 180 / 255.0));
    // The lens takes both its extents from the width, so it stays round when the picture isn't
    // square.
    c.fill(Path::ellipse({s.width * 0.4, s.height * 0.42, s.width * 0.2, s.width * 0.2}));
}

void pictureIcon(Context& c, Size s) {
    c.setStrokeColor(kWhite);
    c.setLineWidth(2);
    const Rect frame{s.width * 0.22, s.height * 0.28, s.width * 0.56, s.height * 0.44};
    c.stroke(Path::rect(frame));
    c.setFillColor(kWhite);
    Path hill;
    hill.moveTo({frame.minX(), frame.maxY()});
    hill.lineTo({frame.minX() + frame.width() * 0.35, frame.minY() + frame.height() * 0.45});
    hill.lineTo({frame.minX() + frame.width() * 0.6, frame.maxY()});
    hill.close();
    c.fill(hill);
    c.fill(Path::ellipse({frame.maxX() - 9, frame.minY() + 4, 5, 5}));
}

void handsetIcon(Context& c, Size s) {
    handset(c, {s.width / 2, s.height * 0.58}, s.width * 0.5, kWhite);
}

void deskPhoneIcon(Context& c, Size s) {
    c.setFillColor(kWhite);
    c.fill(
        Path::roundedRect({s.width * 0.26, s.height * 0.48, s.width * 0.48, s.height * 0.26}, 3));
    handset(c, {s.width / 2, s.height * 0.42}, s.width * 0.42, kWhite);
}

}  // namespace

bool drawChatScreenPictures(const PictureWriter& write) {
    // The chain stops at the first failed write, and the loop below tests the same flag before it
    // starts.
    bool ok = write("message_session_voice", {29, 29}, voiceMark) &&
              write("message_session_keyboard", {29, 29}, keyboardMark) &&
              write("message_session_more", {29, 29}, plusMark) &&
              write("message_session_expression", {29, 29}, smileMark) &&
              write("message_session_call", {30, 30}, callMark) &&
              write("message_session_me", {30, 30}, meMark) &&
              write("telephone_book", {30, 30}, bookMark) &&
              write("record_recording", {50, 99}, microphone) &&
              write("record_cancel", {100, 100}, cancelMark) &&
              write("chat_more_icon1", {50, 50}, cameraIcon) &&
              write("chat_more_icon2", {50, 50}, pictureIcon) &&
              write("chat_more_icon3", {50, 50}, handsetIcon) &&
              write("chat_more_icon4", {50, 50}, deskPhoneIcon);
    for (int n = 1; ok && n <= 8; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "recording_signal%03d", n);
        // The level is captured by value, so the meter keeps its own count of lit bars: 1 for
        // recording_signal001 up to 8 for recording_signal008.
        ok = write(name, {18, 61}, [n](Context& c, Size s) { levelMeter(c, s, n); });
    }
    return ok;
}
