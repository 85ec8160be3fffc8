// Console and system-log capture for tests (see console_capture.h).
#include "console_capture.h"

namespace qortest {

// Registers itself with the console and the system log, and stores what they report until it is
// destroyed. The static callbacks receive the capture as their context pointer and append to its
// lists; the query methods read those lists. Callbacks and queries take the same mutex, so posting
// and reading may happen on different threads.
ConsoleCapture::ConsoleCapture() : listener_{&ConsoleCapture::onLine, &ConsoleCapture::onShow, this}
{
    // Done in the body, when all members are built, since a line can arrive as soon as the
    // listener is added.
    console_addlistener(&listener_);
    syslog_addhook(&ConsoleCapture::onSyslog, this);
}

ConsoleCapture::~ConsoleCapture()
{
    // The function and context pair names this capture's hook, leaving those of other captures in
    // place. Both removals run before the members are destroyed.
    syslog_removehook(&ConsoleCapture::onSyslog, this);
    console_removelistener(&listener_);
}

void ConsoleCapture::onLine(void* ctx, const t_console_line* line)
{
    auto* self = static_cast<ConsoleCapture*>(ctx);
    std::lock_guard<std::mutex> lock(self->mutex_);
    // The text is copied and null becomes empty. The object is kept as a bare pointer, so it may
    // be stale by the time a test reads it.
    self->lines_.push_back({line->object, line->name, line->level, line->flags, line->text ? line->text : ""});
}

void ConsoleCapture::onShow(void* ctx)
{
    auto* self = static_cast<ConsoleCapture*>(ctx);
    std::lock_guard<std::mutex> lock(self->mutex_);
    ++self->shows_;
}

void ConsoleCapture::onSyslog(void* ctx, t_syslog_kind kind, const char* text)
{
    auto* self = static_cast<ConsoleCapture*>(ctx);
    std::lock_guard<std::mutex> lock(self->mutex_);
    (kind == SYSLOG_DEBUG ? self->debug_ : self->syslog_).push_back(text ? text : "");
}

std::vector<CapturedLine> ConsoleCapture::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, so later posts do not change what the caller holds.
    return lines_;
}

std::vector<CapturedLine> ConsoleCapture::lines(long level) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<CapturedLine> out;
    // Filters lines_ directly: calling lines() here would lock the same non-recursive mutex twice.
    for (const auto& l : lines_)
        if (l.level == level)
            out.push_back(l);
    return out;
}

std::vector<std::string> ConsoleCapture::texts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
        out.push_back(l.text);
    return out;
}

std::vector<std::string> ConsoleCapture::texts(long level) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const auto& l : lines_)
        if (l.level == level)
            out.push_back(l.text);
    return out;
}

bool ConsoleCapture::contains(long level, const std::string& text) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_)
        if (l.level == level && l.text == text)
            return true;
    return false;
}

bool ConsoleCapture::contains(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& l : lines_)
        if (l.text == text)
            return true;
    return false;
}

// Counts lines, not occurrences: "a a" counts once for "a". An empty fragment matches each line at
// that level.
std::size_t ConsoleCapture::countContaining(long level, const std::string& fragment) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const auto& l : lines_)
        if (l.level == level && l.text.find(fragment) != std::string::npos)
            ++n;
    return n;
}

std::size_t ConsoleCapture::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Console lines only; system-log records and debug output are not included.
    return lines_.size();
}

std::vector<std::string> ConsoleCapture::syslog() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return syslog_;
}

std::vector<std::string> ConsoleCapture::debugOutput() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return debug_;
}

std::size_t ConsoleCapture::syslogCount(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    // Debug output is kept in its own list and is not searched here.
    for (const auto& r : syslog_)
        if (r == text)
            ++n;
    return n;
}

int ConsoleCapture::showRequests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return shows_;
}

void ConsoleCapture::clear()
{
    // One lock covers all four resets, so no record lands between them. The capture stays
    // registered and goes on recording.
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
    syslog_.clear();
    debug_.clear();
    shows_ = 0;
}

}  // namespace qortest
