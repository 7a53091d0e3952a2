#include "ui/emitters/DotLayer.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif
#include <cstring>

namespace
{
/** Where an ellipse crosses one pixel row: its x span on each of the row's four sub-rows (an
    empty span has left >= right), and the extremes of those spans. */
struct RowSpans
{
    alignas (16) float left[DotLayer::subRows];
    alignas (16) float right[DotLayer::subRows];
    float leftmost, rightmost;   // over the non-empty spans
    float innerLeft, innerRight; // the part every span covers, when none is empty
    bool any, every;
};

inline void findRowSpans (RowSpans& spans, int row, float cx, float cy, float rx, float inverseRy, float left, float right) noexcept
{
    static_assert (DotLayer::subRows == 4, "one vector of sub-rows");
#if defined(__SSE2__) || defined(_M_X64)
    auto horizontalMin = [] (__m128 v) {
        v = _mm_min_ps (v, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 0, 3, 2)));
        return _mm_cvtss_f32 (_mm_min_ps (v, _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 3, 0, 1))));
    };
    auto horizontalMax = [] (__m128 v) {
        v = _mm_max_ps (v, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 0, 3, 2)));
        return _mm_cvtss_f32 (_mm_max_ps (v, _mm_shuffle_ps (v, v, _MM_SHUFFLE (2, 3, 0, 1))));
    };

    const __m128 offsets = _mm_setr_ps (0.125f, 0.375f, 0.625f, 0.875f);
    const __m128 t = _mm_mul_ps (_mm_sub_ps (_mm_add_ps (_mm_set1_ps ((float) row), offsets), _mm_set1_ps (cy)),
                                 _mm_set1_ps (inverseRy));
    const __m128 tt = _mm_mul_ps (t, t);
    const __m128 inside = _mm_cmplt_ps (tt, _mm_set1_ps (1.0f));
    const __m128 half = _mm_and_ps (inside, _mm_mul_ps (_mm_set1_ps (rx),
                                                        _mm_sqrt_ps (_mm_max_ps (_mm_setzero_ps(), _mm_sub_ps (_mm_set1_ps (1.0f), tt)))));
    // Outside the ellipse a sub-row gets the empty span [cx, cx].
    const __m128 l = _mm_max_ps (_mm_set1_ps (left), _mm_sub_ps (_mm_set1_ps (cx), half));
    const __m128 r = _mm_min_ps (_mm_set1_ps (right), _mm_add_ps (_mm_set1_ps (cx), half));
    _mm_store_ps (spans.left, l);
    _mm_store_ps (spans.right, r);

    const __m128 valid = _mm_cmplt_ps (l, r);
    const int validLanes = _mm_movemask_ps (valid);
    spans.any = validLanes != 0;
    spans.every = validLanes == 0xf;
    spans.leftmost = horizontalMin (_mm_or_ps (_mm_and_ps (valid, l), _mm_andnot_ps (valid, _mm_set1_ps (right))));
    spans.rightmost = horizontalMax (_mm_or_ps (_mm_and_ps (valid, r), _mm_andnot_ps (valid, _mm_set1_ps (left))));
    spans.innerLeft = horizontalMax (l);
    spans.innerRight = horizontalMin (r);
#else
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
#endif
}

/** The smallest integer not below a non-negative value. */
inline int roundUp (float value) noexcept
{
    const int whole = (int) value;
    return whole + ((float) whole < value ? 1 : 0);
}

/** How much of pixel column px the sub-row spans cover, summed over the sub-rows (0..4). */
inline float pixelCoverage (int px, const float* spanLeft, const float* spanRight) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 overlap = _mm_max_ps (_mm_setzero_ps(), _mm_sub_ps (_mm_min_ps (_mm_set1_ps ((float) (px + 1)), _mm_load_ps (spanRight)),
                                                                     _mm_max_ps (_mm_set1_ps ((float) px), _mm_load_ps (spanLeft))));
    const __m128 pairs = _mm_add_ps (overlap, _mm_shuffle_ps (overlap, overlap, _MM_SHUFFLE (1, 0, 3, 2)));
    return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (2, 3, 0, 1))));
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
            const float coverage = juce::jmin (pixelCoverage (px, spans.left, spans.right), (float) subRows);
            line[px].blend (source, (juce::uint32) (coverage * (256.0f / (float) subRows)));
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
