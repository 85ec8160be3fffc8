// A collective file written byte by byte, as the file format stands: a
// header, the entries' bytes in order, then the directory ("dlst") of one
// "dire" chunk per entry. For tests that hand the real executable a
// collective without linking the writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace collective_bytes {

using Bytes = std::string;

inline void put32(Bytes& b, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<char>(v >> (8 * i)));
}

inline Bytes chunk(const char* id, const Bytes& payload)
{
    Bytes b(id, 4);
    put32(b, static_cast<uint32_t>(payload.size() + 8));
    return b + payload;
}

inline Bytes u32(const char* id, uint32_t v)
{
    Bytes p;
    put32(p, v);
    return chunk(id, p);
}

inline Bytes str(const char* id, const std::string& s)
{
    Bytes p = s;
    p.push_back('\0');
    while (p.size() % 4)
        p.push_back('\0');
    return chunk(id, p);
}

struct Entry {
    std::string name, data;
    uint32_t flags;                // 0x1 loaded at open, 0x10 the top-level patcher
    uint32_t type = 0x4a534f4e;    // 'JSON'
    uint32_t moddate = 0;          // the entry's modification date ("mdat")
};

// A collective of the entries, in order.
inline Bytes collective(const std::vector<Entry>& entries)
{
    Bytes data, dir;
    uint32_t offset = 16;
    for (const Entry& e : entries) {
        dir += chunk("dire", u32("type", e.type) + str("fnam", e.name) + u32("sz32", uint32_t(e.data.size())) +
                                 u32("of32", offset) + u32("vers", 0) + u32("flag", e.flags) +
                                 u32("mdat", e.moddate));
        data += e.data;
        offset += static_cast<uint32_t>(e.data.size());
    }
    Bytes head("qz@c", 4);
    put32(head, 16);
    put32(head, 0);
    put32(head, offset);
    return head + data + chunk("dlst", dir);
}

}  // namespace collective_bytes
