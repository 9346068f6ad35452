// A drawing context over a Cairo surface, in points: state, clipping,
// transforms, fills and strokes, gradients, images (nine-slice when they have
// caps) and text. Not thread-safe; one drawing pass owns it. It never owns the
// surface it draws on (a Bitmap does).
#pragma once

#include <memory>

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Path.h"

namespace platform::graphics {

class Image;
struct CairoState;

class Context {
public:
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void save();
    void restore();
    void translate(double x, double y);
    void scale(double sx, double sy);
    void rotate(double angle);
    void concat(const AffineTransform& t);

    void clip(const Path& path);
    void clipToRect(const Rect& r);
    // Whether a rectangle (in current coordinates) can show anything.
    bool isClippedOut(const Rect& r) const;

    void setFillColor(const Color& c);
    void setStrokeColor(const Color& c);
    void setLineWidth(double w);
    void fill(const Path& path);
    void stroke(const Path& path);
    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    // Colours spread evenly between two points.
    void drawLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations,
                            Point start, Point end);

    // Scales the image into the rectangle; an image with caps keeps its caps
    // and stretches its middle (nine-slice).
    void drawImage(const Image& image, const Rect& r, double alpha = 1);

    // Everything drawn until endTransparencyLayer() is composited with `alpha`.
    void beginTransparencyLayer(double alpha);
    void endTransparencyLayer();

    using Impl = CairoState;
    explicit Context(std::unique_ptr<Impl> impl);
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// The context that operations drawing "into the current context" use: the
// innermost one made current on this thread by a scope (a view's draw, an
// image context); null outside any.
Context* currentContext();

class CurrentContextScope {
public:
    explicit CurrentContextScope(Context& context);
    ~CurrentContextScope();
    CurrentContextScope(const CurrentContextScope&) = delete;
    CurrentContextScope& operator=(const CurrentContextScope&) = delete;

private:
    Context* previous_;
};

}  // namespace platform::graphics
