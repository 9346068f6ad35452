#include "platform/graphics/Context.h"

#include <algorithm>
#include <cmath>

#include "platform/graphics/CairoContext.h"
#include "platform/graphics/Image.h"

namespace platform::graphics {

namespace {

void setSource(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
}

void addPath(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    for (const auto& s : path.segments()) {
        switch (s.op) {
            case Path::Op::Move:
                cairo_move_to(cr, s.v[0], s.v[1]);
                break;
            case Path::Op::Line:
                cairo_line_to(cr, s.v[0], s.v[1]);
                break;
            case Path::Op::Curve:
                cairo_curve_to(cr, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5]);
                break;
            case Path::Op::Arc:
                if (s.v[5] != 0) {
                    cairo_arc_negative(cr, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4]);
                } else {
                    cairo_arc(cr, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4]);
                }
                break;
            case Path::Op::Close:
                cairo_close_path(cr);
                break;
        }
    }
}

// One piece of a nine-slice: source rectangle (pixels) into destination (points).
void drawPiece(cairo_t* cr, cairo_surface_t* src, double sx, double sy, double sw, double sh,
               double dx, double dy, double dw, double dh, double alpha) {
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) {
        return;
    }
    // A piece of its own, padded at its edges, so filtering never reads the
    // neighbouring piece's pixels.
    const bool whole = sx == 0 && sy == 0 && sw == cairo_image_surface_get_width(src) &&
                       sh == cairo_image_surface_get_height(src);
    cairo_surface_t* piece = whole ? cairo_surface_reference(src)
                                   : cairo_surface_create_for_rectangle(src, sx, sy, sw, sh);
    cairo_save(cr);
    if (!whole) {
        // Neighbouring pieces share their edges, which may fall inside a
        // pixel: each pixel goes to one piece by its centre, or both pieces'
        // partial covers would leave a faint seam between them.
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    }
    cairo_rectangle(cr, dx, dy, dw, dh);
    cairo_clip(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_translate(cr, dx, dy);
    cairo_scale(cr, dw / sw, dh / sh);
    cairo_set_source_surface(cr, piece, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_surface_destroy(piece);
}

// The bitmap drawn into `r` as its orientation turns it: the bitmap is laid
// into its own unturned box (r's sides swapped for a quarter turn) and that
// box is mapped onto r.
void drawTurned(cairo_t* cr, cairo_surface_t* src, ImageOrientation o, double pw, double ph,
                const Rect& r, double alpha) {
    const double w = r.size.width, h = r.size.height;
    // (xx, yx, xy, yy, x0, y0): a bitmap point (x, y) lands at
    // (xx x + xy y + x0, yx x + yy y + y0) within r.
    cairo_matrix_t m;
    switch (o) {
        case ImageOrientation::Down:
            cairo_matrix_init(&m, -1, 0, 0, -1, w, h);
            break;
        case ImageOrientation::Left:
            cairo_matrix_init(&m, 0, -1, 1, 0, 0, h);
            break;
        case ImageOrientation::Right:
            cairo_matrix_init(&m, 0, 1, -1, 0, w, 0);
            break;
        case ImageOrientation::UpMirrored:
            cairo_matrix_init(&m, -1, 0, 0, 1, w, 0);
            break;
        case ImageOrientation::DownMirrored:
            cairo_matrix_init(&m, 1, 0, 0, -1, 0, h);
            break;
        case ImageOrientation::LeftMirrored:
            cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
            break;
        case ImageOrientation::RightMirrored:
            cairo_matrix_init(&m, 0, -1, -1, 0, w, h);
            break;
        default:
            cairo_matrix_init_identity(&m);
            break;
    }
    const bool turned = isQuarterTurn(o);
    cairo_save(cr);
    cairo_rectangle(cr, r.origin.x, r.origin.y, w, h);
    cairo_clip(cr);
    cairo_translate(cr, r.origin.x, r.origin.y);
    cairo_transform(cr, &m);
    drawPiece(cr, src, 0, 0, pw, ph, 0, 0, turned ? h : w, turned ? w : h, alpha);
    cairo_restore(cr);
}

}  // namespace

std::unique_ptr<Context> makeContext(cairo_t* cr) {
    return std::make_unique<Context>(std::make_unique<Context::Impl>(cairo_reference(cr)));
}

Context::Context(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Context::~Context() = default;

void Context::save() {
    cairo_save(impl_->cr);
    impl_->states.push_back(impl_->states.back());
}

void Context::restore() {
    cairo_restore(impl_->cr);
    if (impl_->states.size() > 1) {
        impl_->states.pop_back();
    }
}

void Context::translate(double x, double y) {
    cairo_translate(impl_->cr, x, y);
}

void Context::scale(double sx, double sy) {
    cairo_scale(impl_->cr, sx, sy);
}

void Context::rotate(double angle) {
    cairo_rotate(impl_->cr, angle);
}

void Context::concat(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(impl_->cr, &m);
}

void Context::clip(const Path& path) {
    addPath(impl_->cr, path);
    cairo_clip(impl_->cr);
}

void Context::clipToRect(const Rect& r) {
    cairo_rectangle(impl_->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    cairo_clip(impl_->cr);
}

bool Context::isClippedOut(const Rect& r) const {
    double x0, y0, x1, y1;
    cairo_clip_extents(impl_->cr, &x0, &y0, &x1, &y1);
    return !Rect(x0, y0, x1 - x0, y1 - y0).intersects(r);
}

void Context::setFillColor(const Color& c) {
    impl_->states.back().fill = c;
}

void Context::setStrokeColor(const Color& c) {
    impl_->states.back().stroke = c;
}

void Context::setLineWidth(double w) {
    cairo_set_line_width(impl_->cr, w);
}

void Context::fill(const Path& path) {
    addPath(impl_->cr, path);
    setSource(impl_->cr, impl_->states.back().fill);
    cairo_fill(impl_->cr);
}

void Context::stroke(const Path& path) {
    addPath(impl_->cr, path);
    setSource(impl_->cr, impl_->states.back().stroke);
    cairo_stroke(impl_->cr);
}

void Context::fillRect(const Rect& r) {
    cairo_new_path(impl_->cr);
    cairo_rectangle(impl_->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    setSource(impl_->cr, impl_->states.back().fill);
    cairo_fill(impl_->cr);
}

void Context::strokeRect(const Rect& r) {
    cairo_new_path(impl_->cr);
    cairo_rectangle(impl_->cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
    setSource(impl_->cr, impl_->states.back().stroke);
    cairo_stroke(impl_->cr);
}

void Context::drawLinearGradient(const std::vector<Color>& colors,
                                 const std::vector<double>& locations, Point start, Point end) {
    if (colors.empty()) {
        return;
    }
    cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (size_t i = 0; i < colors.size(); ++i) {
        double at = i < locations.size() ? locations[i]
                    : colors.size() == 1 ? 0
                                         : double(i) / double(colors.size() - 1);
        const Color& c = colors[i];
        cairo_pattern_add_color_stop_rgba(p, at, c.red, c.green, c.blue, c.alpha);
    }
    cairo_set_source(impl_->cr, p);
    cairo_paint(impl_->cr);
    cairo_pattern_destroy(p);
}

void Context::drawImage(const Image& image, const Rect& r, double alpha) {
    cairo_t* cr = impl_->cr;
    cairo_surface_t* src = cairoSurfaceOf(image);
    const double pw = image.pixelWidth(), ph = image.pixelHeight();
    if (!src || r.isEmpty() || pw <= 0 || ph <= 0) {
        return;
    }
    // A bundle picture may keep fewer pixels than it has (Image::
    // setNamedPictureLimit): its surface's pixels stand for all of them.
    const double sw = cairo_image_surface_get_width(src), sh = cairo_image_surface_get_height(src);
    const double kx = sw / pw, ky = sh / ph;
    if (image.imageOrientation() != ImageOrientation::Up && !image.capInsets()) {
        drawTurned(cr, src, image.imageOrientation(), sw, sh, r, alpha);
        return;
    }
    if (!image.capInsets()) {
        // Drawn at half its pixels or fewer both ways, unturned: from the
        // picture filtered down once to the pixels it covers, instead of
        // filtering every pixel of it at every frame.
        // The pixels covered count the target's own device scale too (a
        // window on a scale-2 display), which the matrix leaves out.
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        double ds = 1, dsy = 1;
        cairo_surface_get_device_scale(cairo_get_group_target(cr), &ds, &dsy);
        const double dw = std::abs(r.size.width * m.xx * ds),
                     dh = std::abs(r.size.height * m.yy * dsy);
        if (m.xy == 0 && m.yx == 0 && dw >= 1 && dh >= 1 && dw * 2 <= sw && dh * 2 <= sh) {
            const int tw = static_cast<int>(std::ceil(dw)), th = static_cast<int>(std::ceil(dh));
            if (cairo_surface_t* small = cairoSurfaceScaledTo(image, tw, th)) {
                drawPiece(cr, small, 0, 0, tw, th, r.origin.x, r.origin.y, r.size.width,
                          r.size.height, alpha);
                cairo_surface_destroy(small);
                return;
            }
        }
        drawPiece(cr, src, 0, 0, sw, sh, r.origin.x, r.origin.y, r.size.width, r.size.height,
                  alpha);
        return;
    }
    // Caps in pixels and in points; caps larger than the destination shrink to fit.
    const double s = image.scale();
    EdgeInsets in = *image.capInsets();
    double l = std::max(0.0, in.left), rt = std::max(0.0, in.right);
    double t = std::max(0.0, in.top), b = std::max(0.0, in.bottom);
    double fx = l + rt > r.size.width ? r.size.width / (l + rt) : 1;
    double fy = t + b > r.size.height ? r.size.height / (t + b) : 1;
    double xs[4] = {0, l * s * kx, (pw - rt * s) * kx, sw};
    double ys[4] = {0, t * s * ky, (ph - b * s) * ky, sh};
    double xd[4] = {r.minX(), r.minX() + l * fx, r.maxX() - rt * fx, r.maxX()};
    double yd[4] = {r.minY(), r.minY() + t * fy, r.maxY() - b * fy, r.maxY()};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            drawPiece(cr, src, xs[j], ys[i], xs[j + 1] - xs[j], ys[i + 1] - ys[i], xd[j], yd[i],
                      xd[j + 1] - xd[j], yd[i + 1] - yd[i], alpha);
        }
    }
}

void Context::beginTransparencyLayer(double alpha) {
    cairo_push_group(impl_->cr);
    impl_->layerAlphas.push_back(alpha);
}

void Context::endTransparencyLayer() {
    if (impl_->layerAlphas.empty()) {
        return;
    }
    cairo_pop_group_to_source(impl_->cr);
    cairo_paint_with_alpha(impl_->cr, impl_->layerAlphas.back());
    impl_->layerAlphas.pop_back();
}

namespace {
thread_local Context* tCurrentContext = nullptr;
}  // namespace

Context* currentContext() {
    return tCurrentContext;
}

CurrentContextScope::CurrentContextScope(Context& context) : previous_(tCurrentContext) {
    tCurrentContext = &context;
}

CurrentContextScope::~CurrentContextScope() {
    tCurrentContext = previous_;
}

}  // namespace platform::graphics
