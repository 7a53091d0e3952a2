#include "ui/emitters/DotLayer.h"

#include <cmath>
#include <cstring>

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

    edges.assign ((size_t) w + 1, 0.0f);
    spans.assign ((size_t) w + 2, 0.0f);
}

void DotLayer::fillEllipse (float x, float y, float width, float height, juce::Colour colour)
{
    if (pixels == nullptr || ! (width > 0.0f && height > 0.0f))
        return;

    const float rx = 0.5f * width * scale;
    const float ry = 0.5f * height * scale;
    const float cx = x * scale + rx;
    const float cy = y * scale + ry;

    const int imageWidth = image.getWidth();
    const int left = juce::jmax (0, (int) std::floor (cx - rx));
    const int right = juce::jmin (imageWidth, (int) std::ceil (cx + rx));
    const int top = juce::jmax (0, (int) std::floor (cy - ry));
    const int bottom = juce::jmin (image.getHeight(), (int) std::ceil (cy + ry));
    if (left >= right || top >= bottom)
        return;

    const auto source = colour.getPixelARGB(); // premultiplied
    constexpr float weight = 1.0f / (float) subRows;

    for (int row = top; row < bottom; ++row)
    {
        bool any = false;

        for (int k = 0; k < subRows; ++k)
        {
            const float t = ((float) row + ((float) k + 0.5f) * weight - cy) / ry;
            if (t <= -1.0f || t >= 1.0f)
                continue;

            const float half = rx * std::sqrt (1.0f - t * t);
            const float l = juce::jmax ((float) left, cx - half);
            const float r = juce::jmin ((float) right, cx + half);
            if (l >= r)
                continue;

            any = true;
            const int il = (int) l;
            const int ir = (int) r;
            if (il == ir)
            {
                edges[(size_t) il] += (r - l) * weight;
                continue;
            }

            edges[(size_t) il] += ((float) (il + 1) - l) * weight;
            edges[(size_t) ir] += (r - (float) ir) * weight;
            spans[(size_t) il + 1] += weight;
            spans[(size_t) ir] -= weight;
        }

        if (! any)
            continue;

        auto* line = pixels + row * lineStride;
        float run = 0.0f;
        for (int px = left; px < right; ++px)
        {
            run += spans[(size_t) px];
            const float coverage = run + edges[(size_t) px];
            spans[(size_t) px] = 0.0f;
            edges[(size_t) px] = 0.0f;

            auto* pixel = reinterpret_cast<juce::PixelARGB*> (line + px * pixelStride);
            if (coverage >= 0.999f)
                pixel->blend (source);
            else if (coverage > 0.0f)
                pixel->blend (source, (juce::uint32) (coverage * 256.0f));
        }
        spans[(size_t) right] = 0.0f;
        edges[(size_t) right] = 0.0f;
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
