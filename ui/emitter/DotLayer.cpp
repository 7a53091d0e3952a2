#include "ui/emitter/DotLayer.h"

#include <cmath>

#include <cstring>

namespace
{
/** Where an ellipse crosses one pixel row: its x span on each of the row's sub-rows (an empty
    span has left >= right), and the extremes of those spans. */
struct RowSpans
{
    float left[DotLayer::subRows];
    float right[DotLayer::subRows];
    float leftmost, rightmost;   // over the non-empty spans
    float innerLeft, innerRight; // the part every span covers, when none is empty
    bool any, every;
};

inline void findRowSpans (RowSpans& spans, int row, float cx, float cy, float rx, float inverseRy, float left,
                          float right) noexcept
{
    spans.leftmost = right;
    spans.rightmost = left;
    spans.innerLeft = left;
    spans.innerRight = right;
    spans.any = false;
    spans.every = true;

    for (int k = 0; k < DotLayer::subRows; ++k)
    {
        const float t = ((float) row + ((float) k + 0.5f) / (float) DotLayer::subRows - cy) * inverseRy;
        const float half = t * t < 1.0f ? rx * std::sqrt (1.0f - t * t) : 0.0f;
        const float l = juce::jmax (left, cx - half);
        const float r = juce::jmin (right, cx + half);
        spans.left[k] = l;
        spans.right[k] = r;
        spans.innerLeft = juce::jmax (spans.innerLeft, l);
        spans.innerRight = juce::jmin (spans.innerRight, r);

        if (l >= r)
        {
            spans.every = false;
            continue;
        }
        spans.any = true;
        spans.leftmost = juce::jmin (spans.leftmost, l);
        spans.rightmost = juce::jmax (spans.rightmost, r);
    }
}

/** The smallest integer not below a non-negative value. */
inline int roundUp (float value) noexcept
{
    const int whole = (int) value;
    return whole + ((float) whole < value ? 1 : 0);
}

/** How much of pixel column px the sub-row spans cover, summed over the sub-rows (0..subRows). */
inline float pixelCoverage (int px, const RowSpans& spans) noexcept
{
    float coverage = 0.0f;
    for (int k = 0; k < DotLayer::subRows; ++k)
        coverage +=
            juce::jmax (0.0f, juce::jmin ((float) (px + 1), spans.right[k]) - juce::jmax ((float) px, spans.left[k]));
    return coverage;
}
} // namespace

void DotLayer::begin (int width, int height, float pixelScale)
{
    scale = pixelScale > 0.0f ? pixelScale : 1.0f;
    const int w = juce::jmax (1, (int) std::ceil ((float) width * scale));
    const int h = juce::jmax (1, (int) std::ceil ((float) height * scale));

    if (! image.isValid() || image.getWidth() != w || image.getHeight() != h)
        image = juce::Image (juce::Image::ARGB, w, h, false, juce::SoftwareImageType());

    // A software image keeps its pixels where they are; they stay valid with the image.
    juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);
    pixels = data.data;
    lineStride = data.lineStride;
    pixelStride = data.pixelStride;
    for (int y = 0; y < h; ++y)
        std::memset (pixels + y * lineStride, 0, (size_t) (w * pixelStride));
}

void DotLayer::fillEllipse (float x, float y, float width, float height, juce::Colour colour)
{
    if (pixels == nullptr || ! (width > 0.0f && height > 0.0f))
        return;

    const float rx = 0.5f * width * scale;
    const float ry = 0.5f * height * scale;
    const float cx = x * scale + rx;
    const float cy = y * scale + ry;

    const int left = juce::jmax (0, (int) std::floor (cx - rx));
    const int right = juce::jmin (image.getWidth(), (int) std::ceil (cx + rx));
    const int top = juce::jmax (0, (int) std::floor (cy - ry));
    const int bottom = juce::jmin (image.getHeight(), (int) std::ceil (cy + ry));
    if (left >= right || top >= bottom)
        return;

    const auto source = colour.getPixelARGB(); // premultiplied
    const bool opaque = source.getAlpha() == 0xff;
    const float inverseRy = 1.0f / ry;

    RowSpans spans;

    for (int row = top; row < bottom; ++row)
    {
        findRowSpans (spans, row, cx, cy, rx, inverseRy, (float) left, (float) right);
        if (! spans.any)
            continue;

        // The spans lie within [left, right], so truncation rounds down.
        const int first = (int) spans.leftmost;
        const int last = juce::jmin (right, roundUp (spans.rightmost));

        // Pixels that every sub-row covers whole take the colour at full strength; only the
        // few at the ends need their coverage worked out.
        int innerFirst = last, innerLast = last;
        if (spans.every)
        {
            innerFirst = juce::jmax (first, roundUp (spans.innerLeft));
            innerLast = juce::jmin (last, (int) spans.innerRight);
            if (innerFirst >= innerLast)
                innerFirst = innerLast = last;
        }

        auto* line = reinterpret_cast<juce::PixelARGB*> (pixels + row * lineStride);

        // Coverage 0..4 sub-rows becomes 0..256, which blends nothing .. everything.
        auto blendEdge = [&] (int px) {
            const float coverage = juce::jmin (pixelCoverage (px, spans), (float) subRows);
            line[px].blend (source, (juce::uint32) (coverage * (256.0f / (float) subRows)));
        };

        for (int px = first; px < innerFirst; ++px)
            blendEdge (px);

        if (opaque)
            for (int px = innerFirst; px < innerLast; ++px)
                line[px].set (source);
        else
            for (int px = innerFirst; px < innerLast; ++px)
                line[px].blend (source);

        for (int px = innerLast; px < last; ++px)
            blendEdge (px);
    }
}

void DotLayer::drawTo (juce::Graphics& g) const
{
    if (! image.isValid())
        return;

    // Images are drawn at the context's current opacity, which the caller's last colour set.
    g.setOpacity (1.0f);

    if (scale == 1.0f)
        g.drawImageAt (image, 0, 0);
    else
        g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale));
}
