// A way to reach a private data member of a toolkit class the drawing code
// fills directly (a path's element list, an edge table's rows). Naming a
// private member is allowed in an explicit instantiation, and the friend it
// defines hands the pointer to member out. Tags live in this namespace (so
// that the friend is theirs), each instantiated once, in one file:
//   namespace qor::drawing {
//   struct Rows { friend auto member_of(Rows); };
//   template struct PrivateMember<Rows, &juce::EdgeTable::table>;
//   }
//   table.*member_of(qor::drawing::Rows {})
#pragma once

namespace qor::drawing {

template <typename Tag, auto Member>
struct PrivateMember {
    friend auto member_of(Tag) { return Member; }
};

}  // namespace qor::drawing
