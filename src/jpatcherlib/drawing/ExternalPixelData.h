// Image pixels in memory the toolkit does not own (a caller's buffer, a pool's
// block), laid out by the given line stride. What gives the memory back is the
// subclass's destructor.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstring>

namespace qor::drawing {

// Lets toolkit images read and draw directly in a caller's buffer. Drawing and bitmap access both
// address that buffer through the line stride, and both announce a change when writing is
// possible; clone is the way to pixels that do not depend on it.
class ExternalPixelData : public juce::ImagePixelData {
public:
    static int pixelStrideOf(juce::Image::PixelFormat format)
    {
        return format == juce::Image::RGB ? 3 : format == juce::Image::ARGB ? 4 : 1;
    }

    // The buffer is not copied. It must hold h lines of lineStride bytes and last as long as this
    // object.
    ExternalPixelData(juce::Image::PixelFormat format, int w, int h, unsigned char* data, int lineStride)
        : juce::ImagePixelData(format, w, h), pixels(data), lineStride(lineStride), pixelStride(pixelStrideOf(format))
    {
    }

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        // Sent up front, since the renderer returned here will write to the pixels. The image it
        // draws on holds a counted reference to this object.
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer>(juce::Image(*this));
    }

    void initialiseBitmapData(juce::Image::BitmapData& bitmap, int x, int y,
                              juce::Image::BitmapData::ReadWriteMode mode) override
    {
        // For ARGB with a stride of 64, pixel (2, 3) lies at 2 * 4 + 3 * 64 = 200; with height 10,
        // the size left is 640 - 200 = 440. The casts keep the products out of int range limits.
        const size_t offset = (size_t)x * (size_t)pixelStride + (size_t)y * (size_t)lineStride;
        bitmap.data = pixels + offset;
        bitmap.size = (size_t)height * (size_t)lineStride - offset;
        bitmap.pixelFormat = pixelFormat;
        bitmap.lineStride = lineStride;
        bitmap.pixelStride = pixelStride;
        if (mode != juce::Image::BitmapData::readOnly)
            sendDataChangeMessage();
    }

    // A copy in the toolkit's own memory.
    juce::ImagePixelData::Ptr clone() override
    {
        // The new image is not cleared, because the loop overwrites each row.
        juce::Image copy(pixelFormat, width, height, false, juce::NativeImageType());
        juce::Image::BitmapData dst(copy, juce::Image::BitmapData::writeOnly);
        const size_t rowBytes = (size_t)width * (size_t)pixelStride;
        // Copied row by row, as the two strides can differ; padding after a row's pixels is left
        // out.
        for (int y = 0; y < height; ++y)
            std::memcpy(dst.getLinePointer(y), pixels + (size_t)y * (size_t)lineStride, rowBytes);
        return copy.getPixelData();
    }

    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::NativeImageType>(); }

protected:
    unsigned char* const pixels;
    const int lineStride;
    const int pixelStride;
};

}  // namespace qor::drawing
