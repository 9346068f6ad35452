// The one place where the phone platform's names that screens are written
// against resolve to this layer's classes and values: include it in a screen
// and write UIView, UILabel, CGRect, UIColor as the screen is described.
// Nothing here adds behaviour.
#pragma once

#include "platform/graphics/AffineTransform.h"
#include "platform/graphics/AttributedString.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/TextMeasure.h"
#include "platform/graphics/Utf16.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/DatePicker.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/GradientLayer.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/LongPressGestureRecognizer.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/PageControl.h"
#include "platform/uikit/PickerView.h"
#include "platform/uikit/PinchGestureRecognizer.h"
#include "platform/uikit/Responder.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/SegmentedControl.h"
#include "platform/uikit/Storyboard.h"
#include "platform/uikit/Switch.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TapGestureRecognizer.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

// Geometry and drawing values.
using CGFloat = double;
using CGPoint = platform::graphics::Point;
using CGSize = platform::graphics::Size;
using CGRect = platform::graphics::Rect;
using CGAffineTransform = platform::graphics::AffineTransform;
using UIEdgeInsets = platform::graphics::EdgeInsets;
using NSRange = platform::graphics::TextRange;
using UIColor = platform::graphics::Color;
using UIFont = platform::graphics::Font;
using UIImage = platform::graphics::Image;
using NSAttributedString = platform::graphics::AttributedString;
using NSMutableAttributedString = platform::graphics::AttributedString;
using NSTextAlignment = platform::graphics::TextAlignment;
using NSLineBreakMode = platform::graphics::LineBreakMode;

// Views, controls and their kin.
using UIResponder = platform::uikit::Responder;
using UIView = platform::uikit::View;
using UIWindow = platform::uikit::Window;
using UIScreen = platform::uikit::Screen;
using UITouch = platform::uikit::Touch;
using UIEvent = platform::uikit::Event;
using CALayer = platform::uikit::Layer;
using CAGradientLayer = platform::uikit::GradientLayer;
using CATransition = platform::uikit::LayerAnimation;
using UIControl = platform::uikit::Control;
using UILabel = platform::uikit::Label;
using UIButton = platform::uikit::Button;
using UIImageView = platform::uikit::ImageView;
using UITextField = platform::uikit::TextField;
using UITextFieldDelegate = platform::uikit::TextFieldDelegate;
using UITextView = platform::uikit::TextView;
using UITextViewDelegate = platform::uikit::TextViewDelegate;
using UISwitch = platform::uikit::Switch;
using UISegmentedControl = platform::uikit::SegmentedControl;
using UIPageControl = platform::uikit::PageControl;
using UIActivityIndicatorView = platform::uikit::ActivityIndicatorView;
using UIDatePicker = platform::uikit::DatePicker;
using UIPickerView = platform::uikit::PickerView;
using UIPickerViewDataSource = platform::uikit::PickerViewDataSource;
using UIPickerViewDelegate = platform::uikit::PickerViewDelegate;
using UIBarButtonItem = platform::uikit::BarButtonItem;
using UINavigationItem = platform::uikit::NavigationItem;
using UIGestureRecognizer = platform::uikit::GestureRecognizer;
using UITapGestureRecognizer = platform::uikit::TapGestureRecognizer;
using UILongPressGestureRecognizer = platform::uikit::LongPressGestureRecognizer;
using UIPinchGestureRecognizer = platform::uikit::PinchGestureRecognizer;

// Enumerations.
using UIControlEvents = platform::uikit::ControlEvents;
using UIControlState = platform::uikit::ControlState;
using UIViewAutoresizing = platform::uikit::AutoresizingMask;
using UIViewContentMode = platform::uikit::ContentMode;
using UIViewAnimationOptions = platform::uikit::AnimationOptions;
using UIViewAnimationCurve = platform::uikit::AnimationCurve;
using UIGestureRecognizerState = platform::uikit::GestureState;
using UIButtonType = platform::uikit::ButtonType;
using UIReturnKeyType = platform::uikit::ReturnKeyType;
using UIKeyboardType = platform::uikit::KeyboardType;
using UITextBorderStyle = platform::uikit::TextBorderStyle;
using UITextFieldViewMode = platform::uikit::TextFieldViewMode;
using UIDatePickerMode = platform::uikit::DatePickerMode;
using UIActivityIndicatorViewStyle = platform::uikit::ActivityIndicatorViewStyle;
using UIBarButtonItemStyle = platform::uikit::BarButtonItemStyle;
using UIBarButtonSystemItem = platform::uikit::BarButtonSystemItem;

// Keyboard notice and its keys.
using platform::uikit::UIKeyboardAnimationCurveUserInfoKey;
using platform::uikit::UIKeyboardAnimationDurationUserInfoKey;
using platform::uikit::UIKeyboardFrameBeginUserInfoKey;
using platform::uikit::UIKeyboardFrameEndUserInfoKey;
using platform::uikit::UIKeyboardWillChangeFrameNotification;

// Geometry helpers by their platform names.
inline CGRect CGRectMake(double x, double y, double w, double h) {
    // The order is origin, then size. The double parameters convert whole-number variables at the
    // call, which braces written straight at the call site would refuse as narrowing.
    return {x, y, w, h};
}
// Arithmetic in an argument is done before the conversion to double: CGPointMake(5 / 2, 0) has an
// x of 2, not 2.5.
inline CGPoint CGPointMake(double x, double y) {
    return {x, y};
}
// Width comes before height; both are plain doubles, so the compiler cannot notice a swap.
inline CGSize CGSizeMake(double w, double h) {
    return {w, h};
}
// The order runs top, left, bottom, right, not clockwise as in CSS. A text view's starting inset
// would be written UIEdgeInsetsMake(8, 0, 8, 0): 8 above and below, nothing at the sides.
inline UIEdgeInsets UIEdgeInsetsMake(double top, double left, double bottom, double right) {
    return {top, left, bottom, right};
}
// The second argument is a length, not an end: NSMakeRange(3, 2) covers units 3 and 4. Both are
// unsigned, so a caller must not pass a difference that falls below zero, since 2 - 3 would wrap
// to a huge number. For text inputs the units are UTF-16 units, not bytes.
inline NSRange NSMakeRange(size_t location, size_t length) {
    return {location, length};
}
// The edge readers below forward to the rectangle's own members and adjust nothing themselves, so
// a screen that mixes the two spellings gets the same numbers.
inline double CGRectGetMinX(const CGRect& r) {
    return r.minX();
}
inline double CGRectGetMinY(const CGRect& r) {
    return r.minY();
}
// The far edge is the origin plus the width, not the width alone: a rectangle at x 10 and 100 wide
// ends at 110.
inline double CGRectGetMaxX(const CGRect& r) {
    return r.maxX();
}
// The y axis grows downwards in views, so this is the bottom edge: y 20 with a height of 50 gives
// 70.
inline double CGRectGetMaxY(const CGRect& r) {
    return r.maxY();
}
// The middle is measured in the rectangle's own coordinate space, origin included: x 10 with a
// width of 100 gives 60, not 50.
inline double CGRectGetMidX(const CGRect& r) {
    return r.midX();
}
// To centre a child inside a view, take this from the view's bounds; its frame would add the
// view's place in its parent.
inline double CGRectGetMidY(const CGRect& r) {
    return r.midY();
}
// Gives the extent without the origin, so moving a rectangle leaves the answer unchanged.
inline double CGRectGetWidth(const CGRect& r) {
    return r.width();
}
inline double CGRectGetHeight(const CGRect& r) {
    return r.height();
}
// Both values must be in the same coordinate space, as nothing is converted here. Whether a point
// on an edge counts is settled by contains, so this and the member agree.
inline bool CGRectContainsPoint(const CGRect& r, const CGPoint& p) {
    return r.contains(p);
}
// Answers only whether the two overlap, not where; like the point test it needs both in one
// coordinate space.
inline bool CGRectIntersectsRect(const CGRect& a, const CGRect& b) {
    return a.intersects(b);
}
// The amounts are taken from both sides, so the size shrinks by twice as much: {0, 0, 100, 50}
// inset by 10 and 5 becomes {10, 5, 80, 40}. Negative amounts grow the rectangle.
inline CGRect CGRectInset(const CGRect& r, double dx, double dy) {
    return r.insetBy(dx, dy);
}
// Moves the origin and keeps the size. The argument is const and stays as it was, so the result
// has to be used or assigned.
inline CGRect CGRectOffset(const CGRect& r, double dx, double dy) {
    return r.offsetBy(dx, dy);
}
// Picks the overload of insetBy that takes a separate amount for each side. Insets of {8, 0, 8, 0}
// turn {0, 0, 100, 50} into {0, 8, 100, 34}.
inline CGRect UIEdgeInsetsInsetRect(const CGRect& r, const UIEdgeInsets& in) {
    return r.insetBy(in);
}
// The angle is passed on unconverted, in radians as the platform function takes it: a quarter turn
// is about 1.5708, not 90.
inline CGAffineTransform CGAffineTransformMakeRotation(double angle) {
    return CGAffineTransform::rotation(angle);
}
// A factor of 1 leaves its axis alone and a negative one mirrors it. A factor of 0 flattens the
// axis, and such a transform has no inverse.
inline CGAffineTransform CGAffineTransformMakeScale(double sx, double sy) {
    return CGAffineTransform::scale(sx, sy);
}
// Like the two makers above, this starts afresh: assigning the result to a view replaces its
// earlier transform instead of adding to it.
inline CGAffineTransform CGAffineTransformMakeTranslation(double tx, double ty) {
    return CGAffineTransform::translation(tx, ty);
}
// Takes its value from the default members of AffineTransform, so a change to those defaults
// changes this constant too. Being inline, the constants here are one object shared by all the
// sources that include the header.
inline const CGAffineTransform CGAffineTransformIdentity{};
// The zero values likewise rest on the defaults of their types; const lets screens copy them but
// not alter them.
inline const CGRect CGRectZero{};
inline const CGPoint CGPointZero{};
inline const CGSize CGSizeZero{};
inline const UIEdgeInsets UIEdgeInsetsZero{};

// Screens and their containers.
using UIViewController = platform::uikit::ViewController;
using UINavigationController = platform::uikit::NavigationController;
using UINavigationControllerDelegate = platform::uikit::NavigationControllerDelegate;
using UINavigationBar = platform::uikit::NavigationBar;
using UIBarStyle = platform::uikit::BarStyle;
using UITabBarController = platform::uikit::TabBarController;
using UITabBarControllerDelegate = platform::uikit::TabBarControllerDelegate;
using UITabBar = platform::uikit::TabBar;
using UITabBarItem = platform::uikit::TabBarItem;
using UIModalPresentationStyle = platform::uikit::ModalPresentationStyle;
using UIStoryboard = platform::uikit::Storyboard;
using UIStoryboardSegue = platform::uikit::StoryboardSegue;
using UINib = platform::uikit::Nib;
// The name is looked up in this layer's own ClassRegistry, not in an Objective-C runtime. The
// result points to a const description of the class, not to an instance of it.
inline const platform::uikit::ClassInfo* NSClassFromString(const std::string& name) {
    return platform::uikit::ClassRegistry::classFromString(name);
}
