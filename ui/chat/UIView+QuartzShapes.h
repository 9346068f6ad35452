// Shapes for views to draw: a rounded rectangle and the two chat-bubble
// outlines (a rounded rectangle narrowed by the radius on the tail's side,
// whose bottom corner there sweeps out in a quarter circle to the frame's
// corner), and simple drawing operations that draw into the current context
// (a view's draw, an image context) with its fill colour, stroke colour and
// line width. Radii and angles are single precision, as the callers keep
// them; angles in radians, clockwise as seen on the screen. The drawing
// operations do nothing without a current context. Any thread.
#pragma once

#include <vector>

#include "platform/graphics/Path.h"
#include "platform/uikit/UIKitNames.h"

using CVXShapePath = platform::graphics::Path;

// Class forms.
CVXShapePath pathwithFrame(CGRect frame, float radius);
CVXShapePath rightTailpathwithFrame(CGRect frame, float radius);
CVXShapePath leftTailpathwithFrame(CGRect frame, float radius);
// Instance forms: the same paths whatever the view.
CVXShapePath pathwithFrame(const UIView& view, CGRect frame, float radius);
CVXShapePath rightTailpathwithFrame(const UIView& view, CGRect frame, float radius);
CVXShapePath leftTailpathwithFrame(const UIView& view, CGRect frame, float radius);

// Filled and stroked.
void drawRectangle(CGRect rect);
void drawRectangle(CGRect rect, float radius);
void drawRightTailRectangle(CGRect rect, float radius);
void drawLeftTailRectangle(CGRect rect, float radius);
// An open line through the points (no closing segment), filled and stroked;
// nothing for no points.
void drawPolygon(const std::vector<CGPoint>& points);
// The same open line, stroked; nothing for no points.
void drawLines(const std::vector<CGPoint>& points);
void drawLineFrom(CGPoint from, CGPoint to);
void drawCurveFrom(CGPoint from, CGPoint to, CGPoint controlPoint1, CGPoint controlPoint2);
void drawArcFromCenter(CGPoint center, float radius, float startAngle, float endAngle,
                       bool clockwise);
// A move to the centre, the arc, a line back; filled and stroked.
void drawSectorFromCenter(CGPoint center, float radius, float startAngle, float endAngle,
                          bool clockwise);
// One whole turn from the top, whatever the radius; filled and stroked.
void drawCircleWithCenter(CGPoint center, float radius);
