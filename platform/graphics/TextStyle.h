// How a block of text is laid out: alignment and line breaking, as labels and
// text inputs set them. Plain values.
#pragma once

namespace platform::graphics {

enum class TextAlignment { Left, Center, Right, Justified, Natural };

enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

}  // namespace platform::graphics
