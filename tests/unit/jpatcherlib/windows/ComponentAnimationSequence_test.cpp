// Component animations run one after another, with one change message at the
// end or when abandoned. Animations are short; the tests poll (bounded) for
// their end on the message loop.
#include <gtest/gtest.h>

#include "jpatcherlib/windows/ComponentAnimationSequence.h"

namespace {

// Counts the sequence's change messages. JUCE delivers these later from the message loop and
// merges those sent before delivery, so the tests pump the loop before they look at the count. The
// fixture gives two child components to one sequence and listens to it, and the animations
// themselves run in the desktop's shared animator.
struct Counter final : juce::ChangeListener {
    int changes = 0;
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++changes; }
};

// Runs the message loop until the predicate holds (at most five seconds).
template <typename P>
bool pumpUntil(P done)
{
    for (int i = 0; i < 250 && !done(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    // Asks once more, so that a condition met in the last slice still counts.
    return done();
}

class Sequence : public ::testing::Test {
protected:
    // The message manager has to exist before components and animations are used.
    static void SetUpTestSuite() { juce::MessageManager::getInstance(); }
    void SetUp() override
    {
        parent.setBounds(0, 0, 400, 400);
        for (auto* c : {&a, &b}) {
            parent.addAndMakeVisible(c);
            c->setBounds(0, 0, 10, 10);
        }
        seq.addChangeListener(&counter);
    }
    void TearDown() override
    {
        seq.removeChangeListener(&counter);
        // The animator is shared by the whole process, so leftovers must not reach the next test.
        // False leaves the components where they are.
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations(false);
    }
    juce::Component parent, a, b;
    ComponentAnimationSequence seq;
    Counter counter;
};

TEST_F(Sequence, StepsRunInOrderAndEndWithOneChange)
{
    seq.addAnimationStep(&a, {100, 100, 10, 10}, 1.0f, 40, false, 1.0, 1.0);
    seq.addAnimationStep(&b, {200, 50, 20, 20}, 1.0f, 40, false, 1.0, 1.0);
    EXPECT_EQ(seq.getComponentDestination(&a), juce::Rectangle<int>(200, 50, 20, 20)) << "the last step's, for any";
    seq.startAnimating();
    EXPECT_TRUE(seq.isAnimating());
    auto& animator = juce::Desktop::getInstance().getAnimator();
    EXPECT_TRUE(animator.isAnimating(&a));
    EXPECT_FALSE(animator.isAnimating(&b)) << "the second waits for the first";
    ASSERT_TRUE(pumpUntil([&] { return !seq.isAnimating(); }));
    ASSERT_TRUE(pumpUntil([&] { return counter.changes > 0; }));
    EXPECT_EQ(a.getBounds(), juce::Rectangle<int>(100, 100, 10, 10));
    EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(200, 50, 20, 20));
    // One more slice gives an unwanted second message time to arrive.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(counter.changes, 1);
}

TEST_F(Sequence, AnEmptySequenceNeitherRunsNorTells)
{
    seq.startAnimating();
    EXPECT_FALSE(seq.isAnimating());
    // With no steps there is no destination, so an empty rectangle comes back.
    EXPECT_TRUE(seq.getComponentDestination(&a).isEmpty());
    juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    EXPECT_EQ(counter.changes, 0);
}

TEST_F(Sequence, ClearingARunningSequenceTellsOnceAndForgetsItsSteps)
{
    // Long enough to be still running when the sequence is cleared.
    seq.addAnimationStep(&a, {100, 100, 10, 10}, 1.0f, 200, false, 1.0, 1.0);
    seq.addAnimationStep(&b, {200, 50, 20, 20}, 1.0f, 40, false, 1.0, 1.0);
    seq.startAnimating();
    seq.clear();
    EXPECT_FALSE(seq.isAnimating());
    EXPECT_EQ(seq.getNumSteps(), 0);
    ASSERT_TRUE(pumpUntil([&] { return counter.changes > 0; }));
    // Clearing may leave this movement in the animator. Its end is the moment when the second step
    // would have started.
    ASSERT_TRUE(pumpUntil([&] { return !juce::Desktop::getInstance().getAnimator().isAnimating(&a); }));
    EXPECT_EQ(b.getBounds(), juce::Rectangle<int>(0, 0, 10, 10)) << "the abandoned step never ran";
    EXPECT_EQ(counter.changes, 1);
}

}  // namespace
