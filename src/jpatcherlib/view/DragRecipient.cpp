// Dropping the program's own drags: see DragRecipient.h.
#include "jpatcherlib/view/DragRecipient.h"

#include "core/object/plugin_call.h"
#include "jpatcherlib/patcher/jdrag.h"
#include "qor/qor.h"

namespace
{
// Turns the toolkit's drag callbacks into messages to a receiving object. Each callback first
// calls getDrag, which rebuilds the drag from its text and refreshes the receiver and reference
// that the message then uses. A message the receiver has no method for is skipped and counts as a
// null answer.
bool understands (t_object* o, const char* selector)
{
    return o != nullptr && zgetfn (o, gensym (selector)) != nullptr;
}

QOR_CALLS_PLUGIN void* tell (t_object* receiver, const char* selector, t_object* drag, t_object* reference,
                             double* xy, juce::Component* component)
{
    if (! understands (receiver, selector))
        return nullptr;
    return object_method (receiver, gensym (selector), drag, reference, xy, component);
}
} // namespace

t_object* DragRecipient::getDrag (const juce::var& description)
{
    // Kept once found; while the answer is null, each call asks again.
    if (receiver == nullptr)
        receiver = getDragReceiver();
    reference = getDragReference();
    return jdrag_fromstring (description.toString().toRawUTF8());
}

bool DragRecipient::isInterestedInDragSource (const SourceDetails& details)
{
    t_object* drag = getDrag (details.description);
    if (drag == nullptr || ! understands (receiver, "acceptsdrag"))
        return false;
    // Actions left from an earlier query are cleared before the receiver is asked, as itemDragMove
    // goes by the action count.
    jdrag_clearactions (drag);
    return tell (receiver, "acceptsdrag", drag, reference, nullptr, nullptr) != nullptr;
}

void DragRecipient::itemDragEnter (const SourceDetails& details)
{
    if (t_object* drag = getDrag (details.description))
    {
        double xy[2] = { (double) details.localPosition.x, (double) details.localPosition.y };
        tell (receiver, "dragenter", drag, reference, xy, details.sourceComponent.get());
    }
}

void DragRecipient::itemDragMove (const SourceDetails& details)
{
    t_object* drag = getDrag (details.description);
    // A drag with no actions sends no move messages, though enter, exit and drop are sent
    // regardless.
    if (drag == nullptr || jdrag_actioncount (drag) == 0)
        return;
    // The array lives on this stack frame, so a receiver must copy the two doubles if it needs
    // them after the call.
    double xy[2] = { (double) details.localPosition.x, (double) details.localPosition.y };
    tell (receiver, "dragmove", drag, reference, xy, details.sourceComponent.get());
}

void DragRecipient::itemDragExit (const SourceDetails& details)
{
    if (t_object* drag = getDrag (details.description))
        tell (receiver, "dragexit", drag, reference, nullptr, details.sourceComponent.get());
}

void DragRecipient::itemDropped (const SourceDetails& details)
{
    t_object* drag = getDrag (details.description);
    if (drag == nullptr)
        return;
    if (recipient != nullptr)
    {
        // Treats the drop position as local to the recipient component, so that must be the
        // component the drag was dropped on. The screen position is stored before "dragdrop" is
        // sent, so the receiver can read it there.
        const auto g = recipient->localPointToGlobal (details.localPosition);
        jdrag_setglobalcoords (drag, g.x, g.y);
    }
    double xy[2] = { (double) details.localPosition.x, (double) details.localPosition.y };
    tell (receiver, "dragdrop", drag, reference, xy, details.sourceComponent.get());
}
