#include "ui/emitters/DotLayer.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif
#include <cstring>

namespace
{
/** The ellipse's x span on each of the row's sub-rows, cut to [left, right]. */
inline void subRowSpans (int row, float cx, float cy, float rx, float inverseRy, float left, float right,
                         float* spanLeft, float* spanRight) noexcept
{
    static_assert (DotLayer::subRows == 4, "one vector of sub-rows");
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 offsets = _mm_setr_ps (0.125f, 0.375f, 0.625f, 0.875f);
    const __m128 t = _mm_mul_ps (_mm_sub_ps (_mm_add_ps (_mm_set1_ps ((float) row), offsets), _mm_set1_ps (cy)),
                                 _mm_set1_ps (inverseRy));
    const __m128 tt = _mm_mul_ps (t, t);
    const __m128 inside = _mm_cmplt_ps (tt, _mm_set1_ps (1.0f));
    const __m128 half = _mm_and_ps (inside, _mm_mul_ps (_mm_set1_ps (rx),
                                                        _mm_sqrt_ps (_mm_max_ps (_mm_setzero_ps(), _mm_sub_ps (_mm_set1_ps (1.0f), tt)))));
    // Outside the ellipse a sub-row gets the empty span [cx, cx].
    _mm_store_ps (spanLeft, _mm_max_ps (_mm_set1_ps (left), _mm_sub_ps (_mm_set1_ps (cx), half)));
    _mm_store_ps (spanRight, _mm_min_ps (_mm_set1_ps (right), _mm_add_ps (_mm_set1_ps (cx), half)));
#else
    for (int k = 0; k < DotLayer::subRows; ++k)
    {
        const float t = ((float) row + ((float) k + 0.5f) / (float) DotLayer::subRows - cy) * inverseRy;
        const float half = t * t < 1.0f ? rx * std::sqrt (1.0f - t * t) : 0.0f;
        spanLeft[k] = juce::jmax (left, cx - half);
        spanRight[k] = juce::jmin (right, cx + half);
    }
#endif
}

/** How much of pixel column px the sub-row spans cover, summed over the sub-rows (0..4). */
inline float pixelCoverage (int px, const float* spanLeft, const float* spanRight) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 overlap = _mm_max_ps (_mm_setzero_ps(), _mm_sub_ps (_mm_min_ps (_mm_set1_ps ((float) (px + 1)), _mm_load_ps (spanRight)),
                                                                     _mm_max_ps (_mm_set1_ps ((float) px), _mm_load_ps (spanLeft))));
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, overlap);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
    float coverage = 0.0f;
    for (int k = 0; k < DotLayer::subRows; ++k)
        coverage += juce::jmax (0.0f, juce::jmin ((float) (px + 1), spanRight[k]) - juce::jmax ((float) px, spanLeft[k]));
    return coverage;
#endif
}
/** Blends the colour at full strength over a run of pixels, exactly as PixelARGB::blend does,
    four at a time where the processor allows. */
inline void blendRun (juce::PixelARGB* dest, int count, juce::PixelARGB source) noexcept
{
    int i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i zero = _mm_setzero_si128();
    const __m128i source16 = _mm_unpacklo_epi8 (_mm_set1_epi32 ((int) source.getNativeARGB()), zero);
    const __m128i keep = _mm_set1_epi16 ((short) (0x100 - source.getAlpha()));

    for (; i + 4 <= count; i += 4)
    {
        const __m128i d = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (dest + i));
        const __m128i low = _mm_add_epi16 (source16, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (d, zero), keep), 8));
        const __m128i high = _mm_add_epi16 (source16, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (d, zero), keep), 8));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (dest + i), _mm_packus_epi16 (low, high));
    }
#endif
    for (; i < count; ++i)
        dest[i].blend (source);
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
    constexpr float weight = 1.0f / (float) subRows;

    const float inverseRy = 1.0f / ry;

    for (int row = top; row < bottom; ++row)
    {
        // The ellipse's span on each sub-row; empty ones get l >= r.
        alignas (16) float spanLeft[subRows];
        alignas (16) float spanRight[subRows];
        subRowSpans (row, cx, cy, rx, inverseRy, (float) left, (float) right, spanLeft, spanRight);

        float leftmost = (float) right, rightmost = (float) left;
        float innerLeft = (float) left, innerRight = (float) right;
        bool everySubRow = true;

        for (int k = 0; k < subRows; ++k)
        {
            if (spanLeft[k] >= spanRight[k])
            {
                everySubRow = false;
                continue;
            }
            leftmost = juce::jmin (leftmost, spanLeft[k]);
            rightmost = juce::jmax (rightmost, spanRight[k]);
            innerLeft = juce::jmax (innerLeft, spanLeft[k]);
            innerRight = juce::jmin (innerRight, spanRight[k]);
        }

        if (leftmost >= rightmost)
            continue;

        const int first = (int) leftmost;
        const int last = juce::jmin (right, (int) std::ceil (rightmost));

        // Pixels that every sub-row covers whole take the colour at full strength; only the
        // few at the ends need their coverage worked out.
        int innerFirst = last, innerLast = last;
        if (everySubRow)
        {
            innerFirst = juce::jmax (first, (int) std::ceil (innerLeft));
            innerLast = juce::jmin (last, (int) innerRight);
            if (innerFirst >= innerLast)
                innerFirst = innerLast = last;
        }

        auto* line = reinterpret_cast<juce::PixelARGB*> (pixels + row * lineStride);

        auto blendEdge = [&] (int px) {
            const float coverage = pixelCoverage (px, spanLeft, spanRight) * weight;

            if (coverage >= 0.999f)
                line[px].blend (source);
            else if (coverage > 0.0f)
                line[px].blend (source, (juce::uint32) (coverage * 256.0f));
        };

        for (int px = first; px < innerFirst; ++px)
            blendEdge (px);

        if (opaque)
            for (int px = innerFirst; px < innerLast; ++px)
                line[px].set (source);
        else
            blendRun (line + innerFirst, innerLast - innerFirst, source);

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
