// Choice of the reader's loop, for tests that check both loops give the same
// results: the direct loop (the default) reads the common shapes by descent
// and hands anything else to the byte-by-byte state machine.
#pragma once

namespace qor::jsonread {

void use_direct_loop(bool on);
bool direct_loop_in_use();

}  // namespace qor::jsonread
