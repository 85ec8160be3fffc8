// Generator of patcher-like JSON documents (nested dictionaries and arrays:
// boxes, patch cords, subpatchers) written in the layout of the kernel's JSON
// writer, so that reading one into dictionaries and writing it back must give
// the same bytes. Deterministic for a given seed. Header-only: used by tests
// and benchmarks.
#pragma once

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qortest {

// Produces a pseudo-random patcher document in two stages: first a tree of Nodes in memory, then
// its text. make() starts makePatcher(), which fills its boxes through makeBox(), and that may
// call makePatcher() again for a subpatcher; writeDict() and writeValue() then recurse over the
// finished tree. Both stages' output depends on m_state and m_boxid, which run on through nested
// patchers and later make() calls, so a repeatable document needs a new generator with the same
// seed and the same sequence of calls. Adding, removing or reordering a pick() changes everything
// drawn after it.
class PatcherJsonGenerator {
public:
    // The added 1 keeps seed 0 from starting at state 0: seed 0 starts at 1, seed 1 at 2654435762.
    explicit PatcherJsonGenerator(uint64_t seed = 1) : m_state(seed * 2654435761u + 1) {}

    // A document of at least `bytes` bytes.
    std::string make(size_t bytes)
    {
        auto top = dict();
        auto patcher = makePatcher(0, bytes);
        add(top, "patcher", std::move(patcher));
        std::string out;
        // Only a hint with an eighth to spare; the string still grows if the text is longer.
        out.reserve(bytes + bytes / 8);
        writeDict(out, *top, 0);
        return out;
    }

private:
    struct Node;
    using NodePtr = std::unique_ptr<Node>;
    struct Node {
        // Selects which of the members below counts; the others keep their defaults.
        enum Kind { Int, Float, String, Array, Dict } kind;
        long long i = 0;
        double f = 0;
        std::string s;
        std::vector<NodePtr> items;                          // Array
        // A vector and not a map, because the fields are written in the order they were added.
        // add() does not look for a key that is already there.
        std::vector<std::pair<std::string, NodePtr>> fields; // Dict
    };

    uint64_t m_state;
    // The last id given out. It is shared by all nesting levels, so no two boxes of a document
    // have the same id.
    int m_boxid = 0;

    uint32_t next()
    {
        // A linear congruential step that relies on unsigned wrap-around. The low bits of such a
        // state are the least random, so the shift by 33 drops them and leaves a 31-bit result.
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(m_state >> 33);
    }
    // Gives 0 to n - 1; n must be greater than 0.
    int pick(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }

    static NodePtr num(long long v)
    {
        auto n = std::make_unique<Node>();
        n->kind = Node::Int;
        n->i = v;
        return n;
    }
    static NodePtr real(double v)
    {
        auto n = std::make_unique<Node>();
        n->kind = Node::Float;
        n->f = v;
        return n;
    }
    static NodePtr str(std::string v)
    {
        auto n = std::make_unique<Node>();
        n->kind = Node::String;
        n->s = std::move(v);
        return n;
    }
    static NodePtr arr()
    {
        auto n = std::make_unique<Node>();
        n->kind = Node::Array;
        return n;
    }
    static NodePtr dict()
    {
        auto n = std::make_unique<Node>();
        n->kind = Node::Dict;
        return n;
    }
    static void add(NodePtr& d, const char* key, NodePtr v) { d->fields.emplace_back(key, std::move(v)); }

    NodePtr rect()
    {
        auto r = arr();
        // Quarter steps from 0 to 999.75 need two decimals at most, so the six decimals of
        // writeFloat() hold them exactly.
        r->items.push_back(real(pick(4000) / 4.0));
        r->items.push_back(real(pick(4000) / 4.0));
        r->items.push_back(real(20 + pick(400)));
        r->items.push_back(real(22.0));
        return r;
    }

    std::string boxText()
    {
        static const char* const names[] = {"metro", "+", "pack", "route", "print", "sel", "line", "zl.group",
                                            "t b i", "prepend set"};
        // The argument must equal the number of names above.
        std::string t = names[pick(10)];
        int args = pick(4);
        for (int k = 0; k < args; ++k) {
            switch (pick(6)) {
            case 0: t += " " + std::to_string(pick(1000)); break;
            case 1: t += " $1"; break;
            // The value contains a backslash before each inner quote. writeString() escapes both
            // characters, so this exercises nested escaping.
            case 2: t += " \"quoted \\\"text\\\"\""; break;
            case 3: t += " caf\xc3\xa9"; break;
            case 4: t += " a\\b"; break;
            default: t += " 0.25"; break;
            }
        }
        return t;
    }

    NodePtr makeBox(int depth, size_t budget)
    {
        auto box = dict();
        add(box, "id", str("obj-" + std::to_string(++m_boxid)));
        // The last test draws a number only when depth and budget allow a subpatcher, so changing
        // either limit also shifts the later picks. The budget shrinks by 8 per level: 100000
        // allows a subpatcher with 12500, that one allows another with 1562, and there nesting
        // ends.
        const bool sub = depth < 4 && budget > 4000 && pick(40) == 0;
        add(box, "maxclass", str(sub ? "newobj" : (pick(3) ? "newobj" : "message")));
        add(box, "numinlets", num(1 + pick(3)));
        add(box, "numoutlets", num(pick(3)));
        auto types = arr();
        for (int k = 0, n = pick(3); k < n; ++k)
            types->items.push_back(str(pick(2) ? "" : "bang"));
        add(box, "outlettype", std::move(types));
        add(box, "patching_rect", rect());
        if (pick(5) == 0)
            add(box, "fontsize", real(10 + pick(8) / 2.0));
        if (pick(7) == 0) {
            auto color = arr();
            // 256ths can need more than six decimals: 1/256 is 0.00390625 and is written as
            // 0.003906. Reading that and writing it again gives the same text, so the round trip
            // still holds.
            for (int k = 0; k < 4; ++k)
                color->items.push_back(real(pick(256) / 256.0));
            add(box, "bgcolor", std::move(color));
        }
        if (sub) {
            // m_boxid is still this box's own number here; the call on the next line moves it on.
            add(box, "text", str("p sub" + std::to_string(m_boxid)));
            add(box, "patcher", makePatcher(depth + 1, budget / 8));
        } else {
            add(box, "text", str(boxText()));
        }
        auto wrap = dict();
        add(wrap, "box", std::move(box));
        return wrap;
    }

    NodePtr makePatcher(int depth, size_t budget)
    {
        auto p = dict();
        add(p, "fileversion", num(1));
        auto app = dict();
        add(app, "major", num(8));
        add(app, "minor", num(5));
        add(app, "revision", num(6));
        add(app, "architecture", str("x64"));
        add(app, "modernui", num(1));
        add(p, "appversion", std::move(app));
        add(p, "classnamespace", str("box"));
        add(p, "rect", rect());
        add(p, "bglocked", num(0));
        add(p, "default_fontsize", real(12.0));
        add(p, "gridsize", arr());
        // Reaches the array just added, so no other field may be added between "gridsize" and
        // these two lines.
        p->fields.back().second->items.push_back(real(15.0));
        p->fields.back().second->items.push_back(real(15.0));
        add(p, "description", str(""));
        auto boxes = arr();
        const int first = m_boxid + 1;
        // about 420 bytes per box at the top level
        size_t count = budget / 420 + 2;
        // Only nested patchers are capped, so the top level can grow to the requested size. With
        // 420000 bytes the top gets 1002 boxes; a subpatcher there has a budget of 52500, which
        // would give 127, and gets 60.
        if (depth > 0 && count > 60)
            count = 60;
        for (size_t k = 0; k < count; ++k)
            boxes->items.push_back(makeBox(depth, budget));
        const int last = m_boxid;
        add(p, "boxes", std::move(boxes));
        auto lines = arr();
        // One cord fewer than boxes. The count is at least 2, so there is at least one cord.
        for (size_t k = 0; k + 1 < count; ++k) {
            auto line = dict();
            auto dst = arr();
            dst->items.push_back(str("obj-" + std::to_string(first + pick(last - first + 1))));
            dst->items.push_back(num(pick(2)));
            auto src = arr();
            src->items.push_back(str("obj-" + std::to_string(first + pick(last - first + 1))));
            src->items.push_back(num(pick(2)));
            add(line, "destination", std::move(dst));
            add(line, "source", std::move(src));
            auto wrap = dict();
            add(wrap, "patchline", std::move(line));
            lines->items.push_back(std::move(wrap));
        }
        add(p, "lines", std::move(lines));
        add(p, "dependency_cache", arr());
        return p;
    }

    // --- the writer's layout ---------------------------------------------------

    static void tabs(std::string& out, int level)
    {
        out.append(static_cast<size_t>(level), '\t');
    }

    // Escapes the four characters listed and passes other bytes through unchanged, which keeps
    // UTF-8 sequences whole.
    static void writeString(std::string& out, const std::string& s)
    {
        out += '"';
        for (char c : s) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: out += c; break;
            }
        }
        out += '"';
    }

    static void writeFloat(std::string& out, double v)
    {
        char buf[64];
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
        char* end = r.ptr;
        // Drops trailing zeros but keeps one digit after the point, so the number still reads as a
        // float: 12.000000 becomes 12.0 and 250.750000 becomes 250.75.
        while (end - buf > 2 && end[-1] == '0' && end[-2] != '.')
            --end;
        out.append(buf, end);
    }

    static void writeValue(std::string& out, const Node& n, int level)
    {
        switch (n.kind) {
        case Node::Int: out += std::to_string(n.i); break;
        case Node::Float: writeFloat(out, n.f); break;
        case Node::String: writeString(out, n.s); break;
        case Node::Array:
            // With the closing part, an empty array comes out with two spaces between its
            // brackets.
            out += "[ ";
            for (size_t k = 0; k < n.items.size(); ++k) {
                if (k)
                    out += ", ";
                writeValue(out, *n.items[k], level + 1);
            }
            out += " ]";
            break;
        case Node::Dict: writeDict(out, n, level); break;
        }
    }

    static void writeDict(std::string& out, const Node& n, int level)
    {
        // The indentation is written even when the dictionary follows a key on the same line.
        // Since the end adds a line break too, the comma after a nested dictionary stands on a
        // line of its own.
        tabs(out, level);
        out += "{\n";
        for (size_t k = 0; k < n.fields.size(); ++k) {
            if (k)
                out += ",\n";
            tabs(out, level + 1);
            writeString(out, n.fields[k].first);
            out += " : ";
            writeValue(out, *n.fields[k].second, level + 1);
        }
        out += "\n";
        tabs(out, level);
        out += "}\n";
    }
};

}  // namespace qortest
