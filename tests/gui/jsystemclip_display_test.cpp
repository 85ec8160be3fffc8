// Images on the X clipboard (run under xvfb-run): an owner on a connection of
// its own offers "image/png" and sends it whole or in increments (INCR, in
// small pieces); the clipboard layer reads the same image either way, and
// reports no image when the owner offers none or stops half way.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <thread>
#include <vector>

#include "jpatcherlib/drawing/jgraphics_internal.h"
#include "jpatcherlib/windows/jsystemclip.h"
#include "juceext/XDisplay.h"
#include "qor/qor_jgraphics.h"
#include "window_owner_double.h"

namespace {

// Owns CLIPBOARD on its own connection and answers requests until stopped.
class ImageOwner {
public:
    // pieceSize 0 sends the image whole; stopAfter > 0 stops answering after
    // that many pieces (an owner that goes away half way).
    ImageOwner(std::vector<unsigned char> png, size_t pieceSize, int stopAfter = 0, bool offerPng = true)
        : png_(std::move(png)), pieceSize_(pieceSize), stopAfter_(stopAfter), offerPng_(offerPng)
    {
        // The constructor uses the connection only until the thread starts. From then on run() is
        // its sole user until the destructor has joined the thread, so no two threads touch it at
        // once.
        d_ = XOpenDisplay(nullptr);
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
        XSetSelectionOwner(d_, clipboard_, w_, CurrentTime);
        XSync(d_, False);
        // XSetSelectionOwner reports no outcome, so the server is asked who holds the selection;
        // tests assert this through owned() before reading.
        owned_ = XGetSelectionOwner(d_, clipboard_) == w_;
        thread_ = std::thread([this] { run(); });
    }
    ~ImageOwner()
    {
        // The join must come before the window and connection go, because run() uses both until it
        // returns. It checks the flag once per outer pass, after draining the pending events.
        stop_ = true;
        thread_.join();
        XDestroyWindow(d_, w_);
        XCloseDisplay(d_);
    }
    bool owned() const { return owned_; }
    int piecesSent() const { return pieces_; }

private:
    // Thread body: answers selection requests and, for an incremental transfer, keeps its place in
    // requestor, property and sent between events. There is one such place, so a new incremental
    // request replaces the transfer under way.
    void run()
    {
        const Atom targets = XInternAtom(d_, "TARGETS", False);
        const Atom png = XInternAtom(d_, "image/png", False);
        const Atom incr = XInternAtom(d_, "INCR", False);
        Window requestor = None;
        Atom property = None;
        size_t sent = 0;
        bool sending = false;
        while (!stop_) {
            // XNextEvent blocks on an empty queue, which would keep the loop from seeing stop_; it
            // is called only when XPending reports an event.
            while (XPending(d_) > 0) {
                XEvent ev;
                XNextEvent(d_, &ev);
                if (ev.type == SelectionRequest) {
                    const XSelectionRequestEvent& r = ev.xselectionrequest;
                    // The reply echoes the request's fields so the reader can match it. The
                    // property stays as requested when data was written there, and becomes None to
                    // refuse.
                    XEvent reply {};
                    reply.xselection.type = SelectionNotify;
                    reply.xselection.requestor = r.requestor;
                    reply.xselection.selection = r.selection;
                    reply.xselection.target = r.target;
                    reply.xselection.time = r.time;
                    reply.xselection.property = r.property;
                    if (r.target == targets) {
                        std::vector<Atom> list {targets};
                        // Without the PNG offer the list holds TARGETS alone, and a direct request
                        // for the image ends in the refusal branch.
                        if (offerPng_)
                            list.push_back(png);
                        XChangeProperty(d_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                                        reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
                    } else if (r.target == png && offerPng_ && pieceSize_ == 0) {
                        XChangeProperty(d_, r.requestor, r.property, png, 8, PropModeReplace, png_.data(),
                                        static_cast<int>(png_.size()));
                    } else if (r.target == png && offerPng_) {
                        // announce the size, then send a piece each time the requestor deletes the property
                        long size = static_cast<long>(png_.size());
                        // Selected before the reply goes out, so the reader's first delete of the
                        // property cannot be missed. Event masks are kept per client, so the
                        // reader's own selection on its window is unaffected.
                        XSelectInput(d_, r.requestor, PropertyChangeMask);
                        // Xlib takes format 32 data as an array of long, whatever the width of
                        // long, hence the type of size.
                        XChangeProperty(d_, r.requestor, r.property, incr, 32, PropModeReplace,
                                        reinterpret_cast<unsigned char*>(&size), 1);
                        requestor = r.requestor;
                        property = r.property;
                        sent = 0;
                        sending = true;
                    } else {
                        reply.xselection.property = None;
                    }
                    // Sent after the property is written, since the reader looks for the data as
                    // soon as it is notified.
                    XSendEvent(d_, r.requestor, False, 0, &reply);
                    XFlush(d_);
                } else if (ev.type == PropertyNotify && sending && ev.xproperty.window == requestor &&
                           ev.xproperty.atom == property && ev.xproperty.state == PropertyDelete) {
                    // With stopAfter 3, the deletes that find 0, 1 and 2 pieces sent are answered;
                    // the one that finds 3 is not, so the reader never gets the empty piece that
                    // ends a transfer.
                    if (stopAfter_ > 0 && pieces_ >= stopAfter_) {
                        sending = false;
                        continue;
                    }
                    // 2500 bytes in pieces of 1000 go out as 1000, 1000, 500 and then 0; the empty
                    // piece tells the reader the image is complete, and it counts in pieces_ too.
                    const size_t n = std::min(pieceSize_, png_.size() - sent);
                    XChangeProperty(d_, requestor, property, png, 8, PropModeReplace, png_.data() + sent,
                                    static_cast<int>(n));
                    XFlush(d_);
                    sent += n;
                    ++pieces_;
                    if (n == 0) {
                        sending = false;
                        XSelectInput(d_, requestor, NoEventMask);
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::vector<unsigned char> png_;
    size_t pieceSize_;
    int stopAfter_;
    bool offerPng_;
    Display* d_ = nullptr;
    Window w_ = None;
    Atom clipboard_ = None;
    bool owned_ = false;
    // Atomic because the test's thread sets stop_ and reads pieces_ while run() does the opposite.
    std::atomic<bool> stop_ {false};
    std::atomic<int> pieces_ {0};
    std::thread thread_;
};

// A 300 x 200 PNG, red on the left half and blue on the right, with noise
// that keeps it from compressing to a few bytes.
std::vector<unsigned char> picture()
{
    juce::Image image(juce::Image::ARGB, 300, 200, true);
    // The fixed seed gives the same picture on each call. Noise is 0 to 15, so the strong channel
    // lies in 240 to 247 (at least 0.94 of full) and the weak ones stay at or below 0.06, within
    // the 0.9 and 0.1 limits tested below.
    juce::Random random(7);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) {
            const auto noise = static_cast<juce::uint8>(random.nextInt(16));
            image.setPixelAt(x, y, x < 150 ? juce::Colour(static_cast<juce::uint8>(240 + noise / 2), noise, noise)
                                           : juce::Colour(noise, noise, static_cast<juce::uint8>(240 + noise / 2)));
        }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    const auto* bytes = static_cast<const unsigned char*>(out.getData());
    return {bytes, bytes + out.getDataSize()};
}

class ClipboardImage : public ::testing::Test {
protected:
    void SetUp() override
    {
        windowtest::startToolkit();
        ASSERT_TRUE(qor::xdisplay::available()) << "gui tests run on an X display (xvfb-run -a)";
        // as in the program: an X error is logged and carried on from (the
        // owner here may answer a reader that gave up and destroyed its window)
        qor::xdisplay::installErrorHandler();
    }
};

TEST_F(ClipboardImage, TheSameImageArrivesWholeOrInIncrements)
{
    const std::vector<unsigned char> png = picture();
    ASSERT_GT(png.size(), 20000u) << "large enough for many pieces";
    // Piece 0 takes the whole-image path, the other sizes the incremental one. Each round's owner
    // is destroyed before the next claims the clipboard.
    for (size_t piece : {size_t {0}, size_t {4096}, size_t {1000}}) {
        ImageOwner owner(png, piece);
        ASSERT_TRUE(owner.owned());
        // A null argument asks only whether an image can be had; the same call gives -1 when none
        // is offered.
        EXPECT_EQ(systemclip_getimage(nullptr), 0) << "piece " << piece;
        void* surface = nullptr;
        ASSERT_EQ(systemclip_getimage(&surface), 0) << "piece " << piece;
        ASSERT_NE(surface, nullptr);
        auto* s = static_cast<t_jsurface*>(surface);
        EXPECT_EQ(jgraphics_image_surface_get_width(s), 300);
        EXPECT_EQ(jgraphics_image_surface_get_height(s), 200);
        t_jrgba left {}, right {};
        jgraphics_image_surface_get_pixel(s, 20, 100, &left);
        jgraphics_image_surface_get_pixel(s, 280, 100, &right);
        EXPECT_GT(left.red, 0.9) << "piece " << piece;
        EXPECT_LT(left.blue, 0.1);
        EXPECT_GT(right.blue, 0.9);
        EXPECT_LT(right.red, 0.1);
        jgraphics_surface_destroy(s);
        if (piece > 0) {
            // The division counts full pieces only, so it is a lower bound: 20500 bytes by 1000
            // gives 20, while one transfer sends 21 and the empty one.
            EXPECT_GE(owner.piecesSent(), static_cast<int>(png.size() / piece)) << "sent in increments";
        }
    }
}

TEST_F(ClipboardImage, NoImageWhenNoneIsOfferedOrTheOwnerStopsHalfWay)
{
    const std::vector<unsigned char> png = picture();
    {
        ImageOwner owner(png, 0, 0, false);
        ASSERT_TRUE(owner.owned());
        EXPECT_EQ(systemclip_getimage(nullptr), -1);
    }
    {
        ImageOwner owner(png, 1000, 3);
        ASSERT_TRUE(owner.owned());
        void* surface = nullptr;
        EXPECT_EQ(systemclip_getimage(&surface), -1) << "a cut-off image is no image";
        EXPECT_EQ(surface, nullptr);
    }
}

}  // namespace
