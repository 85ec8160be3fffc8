// jpatcherlib/view/BoxImageCache.cpp: see the header. Main thread only.
#include "jpatcherlib/view/BoxImageCache.h"
#include "jpatcherlib/view/ChildrenOnlyPainting.h"

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "core/object/debug_check.h"
#include "jpatcherlib/drawing/ExternalPixelData.h"
#include "jpatcherlib/drawing/toolkit_access.h"

namespace {

// Pictures come from blocks of this size, mapped once and asked to be backed
// by large pages: one page fault for a whole block instead of one per 4 KiB.
constexpr size_t kBlockBytes = size_t (2) << 20;
// Pictures up to this size come from the blocks; larger ones from the heap.
constexpr size_t kLargestPooled = size_t (256) << 10;
// Sizes round up to this, so pictures of near sizes reuse each other's space.
constexpr size_t kGrain = 256;

struct BoxPicturePool
{
    std::vector<unsigned char*> blocks;
    unsigned char* next = nullptr;   // the unused rest of the newest block
    size_t left = 0;
    // freed space by rounded size: cleared, and not cleared yet
    std::map<size_t, std::vector<unsigned char*>> spare;
    std::map<size_t, std::vector<unsigned char*>> freed;
    bool clearAsked = false;   // a clearing of the freed space waits in the message queue

    unsigned char* newBlock()
    {
        // twice the size, so a block aligned to its own size fits inside
        void* raw = mmap (nullptr, 2 * kBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            return nullptr;
        auto* base = static_cast<unsigned char*> (raw);
        auto* aligned = reinterpret_cast<unsigned char*> ((reinterpret_cast<uintptr_t> (base) + kBlockBytes - 1)
                                                          & ~(uintptr_t) (kBlockBytes - 1));
        // give the unaligned ends back
        if (aligned > base)
            munmap (base, (size_t) (aligned - base));
        unsigned char* end = aligned + kBlockBytes;
        if (end < base + 2 * kBlockBytes)
            munmap (end, (size_t) (base + 2 * kBlockBytes - end));
        madvise (aligned, kBlockBytes, MADV_HUGEPAGE);
        blocks.push_back (aligned);
        return aligned;
    }

    // Cleared memory of at least the rounded size: space cleared while the
    // program was idle first, then freed space cleared now, then new space.
    unsigned char* take (size_t rounded)
    {
        auto it = spare.find (rounded);
        if (it != spare.end() && ! it->second.empty())
        {
            unsigned char* p = it->second.back();
            it->second.pop_back();
            return p;
        }
        auto f = freed.find (rounded);
        if (f != freed.end() && ! f->second.empty())
        {
            unsigned char* p = f->second.back();
            f->second.pop_back();
            std::memset (p, 0, rounded);
            return p;
        }
        if (left < rounded)
        {
            // the rest of the newest block (never handed out: still zero)
            // waits as cleared space of its size
            if (left >= kGrain)
                spare[left - left % kGrain].push_back (next);
            next = newBlock();
            left = next != nullptr ? kBlockBytes : 0;
            if (next == nullptr)
                return nullptr;
        }
        unsigned char* p = next;   // never handed out before: still zero
        next += rounded;
        left -= rounded;
        return p;
    }

    // Freed space is cleared once the messages waiting now are handled (when
    // the program is idle, as after a view closed), so the pictures of the
    // next view need not clear it while they are painted.
    void give (unsigned char* p, size_t rounded)
    {
        freed[rounded].push_back (p);
        if (clearAsked)
            return;
        clearAsked = juce::MessageManager::callAsync ([] { picturePool().clearFreed(); });
    }

    void clearFreed()
    {
        clearAsked = false;
        for (auto& [rounded, list] : freed)
        {
            auto& cleared = spare[rounded];
            for (unsigned char* p : list)
            {
                std::memset (p, 0, rounded);
                cleared.push_back (p);
            }
            list.clear();
        }
    }

    static BoxPicturePool& picturePool();
};

BoxPicturePool& BoxPicturePool::picturePool()
{
    // kept for the process: pictures of closed views serve the next view
    static BoxPicturePool* pool = new BoxPicturePool();
    return *pool;
}

BoxPicturePool& picturePool()
{
    return BoxPicturePool::picturePool();
}

// Pixels laid out as the toolkit's own software images, in pool memory.
class PooledPixelData final : public qor::drawing::ExternalPixelData
{
public:
    PooledPixelData (juce::Image::PixelFormat format, int w, int h, unsigned char* data, size_t rounded)
        : ExternalPixelData (format, w, h, data, lineStrideFor (format, w)),
          bytes (rounded)
    {
    }

    ~PooledPixelData() override { picturePool().give (pixels, bytes); }

    static size_t bytesFor (juce::Image::PixelFormat format, int w, int h)
    {
        return (size_t) lineStrideFor (format, w) * (size_t) juce::jmax (1, h);
    }

private:
    static int lineStrideFor (juce::Image::PixelFormat format, int w)
    {
        return (pixelStrideOf (format) * juce::jmax (1, w) + 3) & ~3;
    }

    const size_t bytes;
};

// The software renderer's current state (its clip rectangles and image; the
// toolkit offers no call to read them).
using BoxSoftwareState = juce::RenderingHelpers::SoftwareRendererSavedState;
using BoxRectangleClip = juce::RenderingHelpers::ClipRegions<BoxSoftwareState>::RectangleListRegion;

// Copies the run of opaque pixels that starts at s (its first pixel is
// opaque) to d, at most n of them; answers how many. Four pixels at a time
// while all four are opaque, then one by one.
static_assert (sizeof (juce::PixelARGB) == 4, "a pixel is one 32-bit word");
int copyOpaqueRun (juce::PixelARGB* d, const juce::PixelARGB* s, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32 ((int) 0xff000000u);
    for (; i + 4 <= n; i += 4)
    {
        const __m128i p = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s + i));
        if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_and_si128 (p, alpha), alpha)) != 0xffff)
            break;
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (d + i), p);
    }
#else
    for (; i + 4 <= n; i += 4)
    {
        if (((s[i].getNativeARGB() & s[i + 1].getNativeARGB() & s[i + 2].getNativeARGB() & s[i + 3].getNativeARGB())
             >> 24) != 0xff)
            break;
        std::memcpy (d + i, s + i, 4 * sizeof (juce::PixelARGB));
    }
#endif
    for (; i < n && (s[i].getNativeARGB() >> 24) == 0xff; ++i)
        std::memcpy (d + i, s + i, sizeof (juce::PixelARGB));
    return i;
}

// Draws the area ink of a see-through picture at its own place in g, as
// g.drawImageAt does at full opacity, pixel for pixel: each picture pixel is
// blended over the window's with the toolkit's own blend. Only where the
// context is the software renderer on a 32-bit image, clipped to rectangles,
// moved by whole pixels only; false (nothing drawn) otherwise. The toolkit
// goes through a scan-converted clip for every row of a picture; this blends
// the rows straight, copies opaque pixels (the blend gives them unchanged)
// and passes over clear ones (the blend leaves the window's pixel as it was).
bool blendPicture (juce::Graphics& g, const juce::Image& picture, juce::Rectangle<int> ink)
{
    BoxSoftwareState* state = qor::drawing::software_renderer_state (g);
    if (state == nullptr || picture.getFormat() != juce::Image::ARGB)
        return false;
    BoxSoftwareState& st = *state;
    if (st.clip == nullptr || st.image.getFormat() != juce::Image::ARGB || st.fillType.colour.getAlpha() != 255)
        return false;
    auto* rects = dynamic_cast<BoxRectangleClip*> (st.clip.get());
    if (rects == nullptr)
        return false;
    const auto t = st.transform.getTransformWith (juce::AffineTransform::translation ((float) ink.getX(), (float) ink.getY()));
    if (t.mat00 != 1.0f || t.mat11 != 1.0f || t.mat01 != 0.0f || t.mat10 != 0.0f || t.mat02 != std::floor (t.mat02)
        || t.mat12 != std::floor (t.mat12) || std::abs (t.mat02) > 1.0e6f || std::abs (t.mat12) > 1.0e6f)
        return false;
    const int tx = (int) t.mat02, ty = (int) t.mat12;
    const auto area = juce::Rectangle<int> (tx, ty, ink.getWidth(), ink.getHeight()).getIntersection (st.image.getBounds());
    if (area.isEmpty())
        return true;
    const juce::Image::BitmapData dest (st.image, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData src (picture, juce::Image::BitmapData::readOnly);
    if (dest.pixelStride != 4 || src.pixelStride != 4)
        return false;
    for (const auto& r : rects->clip)
    {
        const auto part = r.getIntersection (area);
        for (int y = part.getY(); y < part.getBottom(); ++y)
        {
            auto* d = reinterpret_cast<juce::PixelARGB*> (dest.getPixelPointer (part.getX(), y));
            const auto* s = reinterpret_cast<const juce::PixelARGB*> (
                src.getPixelPointer (part.getX() - tx + ink.getX(), y - ty + ink.getY()));
            for (int n = part.getWidth(); n > 0;)
            {
                // an opaque pixel blends to itself, a clear one to the window's:
                // a run of opaque pixels is copied whole
                const juce::uint32 v = s->getNativeARGB();
                if ((v >> 24) == 0xff)
                {
                    const int run = copyOpaqueRun (d, s, n);
                    d += run;
                    s += run;
                    n -= run;
                    continue;
                }
                if (v != 0)
                    d->blend (*s);
                ++d;
                ++s;
                --n;
            }
        }
    }
    return true;
}

}  // namespace

juce::Image BoxImageCache::makeImage (juce::Image::PixelFormat format, int width, int height)
{
    QOR_ASSERT_MAIN_THREAD();
    width = juce::jmax (1, width);
    height = juce::jmax (1, height);
    const size_t need = PooledPixelData::bytesFor (format, width, height);
    const size_t rounded = (need + kGrain - 1) / kGrain * kGrain;
    if (rounded <= kLargestPooled)
        if (unsigned char* p = picturePool().take (rounded))
            return juce::Image (new PooledPixelData (format, width, height, p, rounded));
    return juce::Image (format, width, height, true);
}

size_t BoxImageCache::poolBytes()
{
    return picturePool().blocks.size() * kBlockBytes;
}

namespace {

// The smallest rectangle holding every pixel of a see-through picture that is
// not all zero. Blending an all-zero pixel leaves its destination unchanged, so
// the rest of the picture need not be drawn.
juce::Rectangle<int> boxPictureInk (const juce::Image& image)
{
    if (image.getFormat() != juce::Image::ARGB)
        return image.getBounds();
    const juce::Image::BitmapData d (image, juce::Image::BitmapData::readOnly);
    const int w = d.width, h = d.height;
    auto row = [&d] (int y) { return reinterpret_cast<const uint32_t*> (d.getLinePointer (y)); };
    // the scans below look at four pixels at a time where they can
    auto clear4 = [] (const uint32_t* p) { return (p[0] | p[1] | p[2] | p[3]) == 0; };
    auto rowIsClear = [&] (int y) {
        const uint32_t* p = row (y);
        int x = 0;
        for (; x + 4 <= w; x += 4)
            if (! clear4 (p + x))
                return false;
        for (; x < w; ++x)
            if (p[x] != 0)
                return false;
        return true;
    };
    int top = 0, bottom = h;
    while (top < h && rowIsClear (top))
        ++top;
    if (top == h)
        return {};
    while (rowIsClear (bottom - 1))
        --bottom;
    int left = w, right = 0;
    for (int y = top; y < bottom; ++y)
    {
        const uint32_t* p = row (y);
        int x = 0;
        while (x + 4 <= left && clear4 (p + x))
            x += 4;
        while (x < left && p[x] == 0)
            ++x;
        left = x;
        int e = w;
        while (e - 4 >= right && clear4 (p + e - 4))
            e -= 4;
        while (e > right && p[e - 1] == 0)
            --e;
        right = e;
    }
    return { left, top, right - left, bottom - top };
}

}  // namespace

void BoxImageCache::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto compBounds = owner.getLocalBounds();
    const auto imageBounds = compBounds * scale;
    bool cleared = false;   // a picture just made is cleared already
    if (image.isNull() || image.getBounds() != imageBounds)
    {
        image = makeImage (owner.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, imageBounds.getWidth(),
                           imageBounds.getHeight());
        validArea.clear();
        cleared = true;
    }
    if (! validArea.containsRectangle (compBounds))
    {
        // redraw what is invalid, over a cleared background when see-through
        juce::Graphics imG (image);
        auto& lg = imG.getInternalContext();
        lg.addTransform (juce::AffineTransform::scale (scale));
        const bool whole = validArea.isEmpty();
        for (auto& r : validArea)
            lg.excludeClipRectangle (r);
        if (! owner.isOpaque() && ! cleared)
        {
            lg.setFill (juce::Colours::transparentBlack);
            lg.fillRect (compBounds, true);
            lg.setFill (juce::Colours::black);
        }
        clearTarget = whole && ! owner.isOpaque() && image.getFormat() == juce::Image::ARGB && scale == 1.0f ? &lg : nullptr;
        // the box, its text and what it contains: none opaque, the toolkit's
        // walk to cut them out of the box's own painting would cut nothing
        if (! ChildrenOnlyPainting::paintWithoutCuts (owner, imG))
            owner.paintEntireComponent (imG, true);
        clearTarget = nullptr;
        inkArea = boxPictureInk (image);
    }
    validArea = compBounds;
    g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
    if (imageBounds == compBounds && owner.getAlpha() == 1.0f)
    {
        // one pixel per unit at full opacity: only the part that is not all
        // clear changes the window
        if (! inkArea.isEmpty() && ! blendPicture (g, image, inkArea))
            g.drawImageAt (inkArea == image.getBounds() ? image : image.getClippedImage (inkArea), inkArea.getX(),
                           inkArea.getY());
        return;
    }
    g.drawImageTransformed (image,
                            juce::AffineTransform::scale ((float) compBounds.getWidth() / (float) imageBounds.getWidth(),
                                                          (float) compBounds.getHeight() / (float) imageBounds.getHeight()),
                            false);
}

juce::Image* BoxImageCache::takeClearPicture (juce::Graphics& g)
{
    if (clearTarget == nullptr || &g.getInternalContext() != clearTarget)
        return nullptr;
    clearTarget = nullptr;
    return &image;
}

bool BoxImageCache::invalidateAll()
{
    validArea.clear();
    return true;
}

bool BoxImageCache::invalidate (const juce::Rectangle<int>& area)
{
    validArea.subtract (area);
    return true;
}

void BoxImageCache::releaseResources()
{
    image = juce::Image();
    inkArea = {};
}
