/*
 * Stacks two rounded views once, in the constructor: the inner one is inset by the ring width on
 * each side, so the strip of the outer view it leaves uncovered is the ring.
 */
#include "ui/widgets/CVXTranslucentView.h"

CVXTranslucentView::CVXTranslucentView(const CGRect& frame) : UIView(frame) {
    double w = frame.size.width;
    double h = frame.size.height;
    double r = ringWidth_;
    setBackgroundColor(UIColor::clearColor());

    auto outer = UIView::create(bounds());
    outer->setBackgroundColor(UIColor::rgba(1, 1, 1, 0.2));
    outer->layer().setCornerRadius(h / 2);

    auto inner = UIView::create({r, r, w - 2 * r, h - 2 * r});
    UIColor top = UIColor::rgba(1 / 255.0, 11 / 255.0, 22 / 255.0, 0.4);
    UIColor bottom = UIColor::rgba(20 / 255.0, 52 / 255.0, 88 / 255.0, 0.4);
    inner->setBackgroundColor(top);
    auto gradient = std::make_shared<CAGradientLayer>();
    gradient->setFrame(inner->bounds());
    gradient->setColors({top, bottom});
    inner->layer().insertSublayer(gradient, 0);
    // Both curves share a centre: height 40 and ring 2 give radii 20 and 18.
    inner->layer().setCornerRadius((h - 2 * r) / 2);

    outer->addSubview(inner);
    addSubview(outer);
}
