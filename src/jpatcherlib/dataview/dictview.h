// The "dict.view" box (alias "dictionaryview"): a named dictionary shown as a
// read-only tree, rebuilt whenever the dictionary reports a change; and the
// "dvwindow" box, which opens a window with a dict.view showing a dictionary
// of its own (a fixed sample until "read" gives it a file). Main thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "core/object/internal_linkage.h"
#include "qor/qor_types.h"

QOR_BEGIN_C

// Defines both classes (once); a step of the patcher library's start-up.
QOR_INTERNAL void dictionaryview_initclass(void);
// The sample dictionary a new dvwindow shows (the caller frees it).
QOR_INTERNAL t_dictionary* dvwindow_sampledictionary(void);
// A dvwindow's window patcher (null until it is made) and its dict.view box.
QOR_INTERNAL t_object* dvwindow_getpatcher(t_object* x);
QOR_INTERNAL t_object* dvwindow_getbox(t_object* x);
// The dictionary a dvwindow shows (its own).
QOR_INTERNAL t_dictionary* dvwindow_getdictionary(t_object* x);

QOR_END_C

namespace qor::dictview {

// The rows of a tree as text, depth first in display order: "  " per level,
// then the label, and for a row with a value ": " and the value
// ("a: 1", "c", "  d: x").
std::vector<std::string> rowsOf(const juce::TreeViewItem& root);
// The tree view of the newest component a dict.view box made (null for none).
juce::TreeView* treeOf(t_object* box);

}  // namespace qor::dictview
